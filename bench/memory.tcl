# memory.tcl --
#
#     What the benchmark's child processes read of their own memory
#     (Linux): sourced by large.tcl and by the rows memory child.

# A field of /proc/self/status (VmRSS, VmHWM) in bytes.
proc status {field} {
    set f [open /proc/self/status]
    set text [read $f]
    close $f
    regexp "$field:\\s+(\\d+) kB" $text -> kb
    expr {$kb * 1024.0}
}

# Lets the peak start again from the present resident size (Linux 4.0
# on); where that cannot be done, the peak so far stands.
proc resetPeak {} {
    catch {
        set f [open /proc/self/clear_refs w]
        puts -nonewline $f 5
        close $f
    }
}
