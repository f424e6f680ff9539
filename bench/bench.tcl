# bench.tcl --
#
#     Measures KELTO in one tclsh run and prints one table: per-call costs
#     against the floor extension, a whole document against the ways a Tcl
#     script could write it otherwise (KELTO bound to a channel and
#     captured among them), and large results against a memcpy
#     of their size.  Every figure is a ratio to a baseline measured in the same
#     run, so that a noisy machine still gives a fair comparison.
#
#     tclsh bench.tcl -lib LIB -floor FLOOR -native NATIVE -tmp DIR ?-smoke?
#         ?-parts PARTS?
#
#     LIB is the package's library, FLOOR the floor extension, NATIVE the native
#     baselines program; DIR receives the documents written.  -smoke runs
#     every measurement with tiny counts, only to show that all of it works.
#     PARTS lists the parts to run (calls document stdout large escape
#     data threads, all by default).

namespace eval ::bench {
    variable opt
    array set opt {-lib {} -floor {} -native {} -tmp {} -smoke 0
        -parts {calls document stdout large escape data threads}}
    variable rows {}   ;# the table: {measure kelto baseline ratio target met}
    variable missing   ;# key -> label of an alternative this Tcl lacks
    array set missing {}
}

proc ::bench::parseArgs {argv} {
    variable opt
    for {set i 0} {$i < [llength $argv]} {incr i} {
        set a [lindex $argv $i]
        switch -- $a {
            -smoke  {set opt(-smoke) 1}
            -parts  {set opt(-parts) [lindex $argv [incr i]]}
            -lib - -floor - -native - -tmp {
                set opt($a) [file normalize [lindex $argv [incr i]]]
            }
            default {error "unknown option $a"}
        }
    }
    foreach o {-lib -floor -native -tmp} {
        if {$opt($o) eq ""} {error "missing $o"}
    }
    file mkdir $opt(-tmp)
}

# Counts: full measurements, or tiny ones for the smoke run.
proc ::bench::count {full smoke} {
    variable opt
    expr {$opt(-smoke) ? $smoke : $full}
}

proc ::bench::addRow {measure kelto baseline ratio target met} {
    variable rows
    lappend rows [list $measure $kelto $baseline $ratio $target $met]
}

# Whether a figure meets its target; the smoke run's tiny counts are not
# judged.
proc ::bench::verdict {ok} {
    variable opt
    if {$opt(-smoke)} {
        return "not judged (smoke)"
    }
    expr {$ok ? "yes" : "**no**"}
}

# The two time rows of a large-text measurement: against the baseline
# (label, judged at limit times) and against a warm memcpy (judged at
# warmLimit times, when one is given).
proc ::bench::timeRows {what time baseline warm label limit {warmLimit ""}} {
    set ratio [expr {$time / $baseline}]
    addRow "$what: time" [format "%.2f ms" [expr {$time * 1e3}]] \
        [format "%s: %.2f ms" $label [expr {$baseline * 1e3}]] \
        [format "%.2f×" $ratio] "≤ ${limit}×" \
        [verdict [expr {$ratio <= $limit}]]
    set ratio [expr {$time / $warm}]
    if {$warmLimit eq ""} {
        set target ""
        set met ""
    } else {
        set target "≤ ${warmLimit}×"
        set met [verdict [expr {$ratio <= $warmLimit}]]
    }
    addRow "$what: time vs warm memcpy" \
        [format "%.2f ms" [expr {$time * 1e3}]] \
        [format "memcpy into a warm block, same process: %.2f ms" \
             [expr {$warm * 1e3}]] \
        [format "%.2f×" $ratio] $target $met
}

# ---------------------------------------------------------------------------
# Threads that share the process's streams: 1, 2, 4 and 8 threads, each
# writing a document of its own (the table above) to the one shared
# document file at once.  Throughput is the rows of all threads a second;
# each is judged against one thread alone.  Run unpinned
# (scripts/bench.sh), with the Thread package.

proc ::bench::sharedThreads {} {
    variable opt
    if {[catch {package require Thread}]} {
        addRow "threads sharing the streams" "" \
            "the Thread package: not available in Tcl [info patchlevel]" \
            "" "" ""
        return
    }
    set nrows [count 100000 200]
    set rounds [count 3 1]
    set file [file join $opt(-tmp) doc-threads.html]
    set one ""
    foreach n {1 2 4 8} {
        set threads {}
        for {set i 0} {$i < $n} {incr i} {
            set t [thread::create {thread::wait}]
            # Every load sets the shared streams back to standard output:
            # all threads load before the file opens.
            thread::send $t [list load $opt(-lib) Kelto]
            thread::send $t [list proc docTable {data} [info body docTable]]
            thread::send $t [list set data [makeData $nrows]]
            lappend threads $t
        }
        set best Inf
        for {set r 0} {$r < $rounds} {incr r} {
            output $file
            unset -nocomplain ::bench::done
            set t0 [clock microseconds]
            foreach t $threads {
                thread::send -async $t {docTable $data} ::bench::done($t)
            }
            foreach t $threads {
                if {![info exists ::bench::done($t)]} {
                    vwait ::bench::done($t)
                }
            }
            set time [expr {([clock microseconds] - $t0) / 1e6}]
            xml_
            if {$time < $best} {set best $time}
            # Every command of every thread, whole: its rows' tags and cells.
            set f [open $file]
            set text [read $f]
            close $f
            set cells [regexp -all {<td>r\d+c[0-4]</td>} $text]
            set rows [regexp -all {</tr>\n} $text]
            if {$cells != 5 * $n * $nrows || $rows != $n * $nrows} {
                error "$n threads: $rows rows and $cells cells, not whole"
            }
        }
        foreach t $threads {
            thread::release $t
        }
        set rate [expr {$n * $nrows / $best}]
        if {$one eq ""} {
            set one $rate
        }
        set ratio [expr {$rate / $one}]
        addRow "$n thread[expr {$n > 1 ? "s" : ""}] writing $nrows-row documents to the shared streams" \
            [format "%.0f rows/s" $rate] \
            [format "one thread: %.0f rows/s" $one] \
            [format "%.2f×" $ratio] [expr {$n == 8 ? "≥ 1×" : ""}] \
            [expr {$n == 8 ? [verdict [expr {$ratio >= 1}]] : ""}]
    }
}

# ---------------------------------------------------------------------------
# Per call

# Builds a procedure that runs the call ten times per turn of a loop of n
# turns and returns the microseconds it took.  An empty call gives the
# cost of the loop itself, which is subtracted.
proc ::bench::makeLoop {name call} {
    set body "set t \[clock microseconds\]\n"
    append body "for {set i 0} {\$i < \$n} {incr i} {\n"
    if {$call ne ""} {
        append body [string repeat "    $call\n" 10]
    }
    append body "}\nexpr {\[clock microseconds\] - \$t}\n"
    proc $name {n kb} $body
}

proc ::bench::perCall {} {
    variable opt
    set n [count 100000 200]
    set rounds [count 7 1]
    set kb [string repeat x 1024]
    output /dev/null
    floor_output /dev/null

    # The generated procedure and its floor: the same procedure with the
    # floor command in place of GenElem.
    set floorMemo [string map {GenElem floor_r} [info body _memo_]]
    set memoArgs {}
    foreach a [info args _memo_] {
        info default _memo_ $a d
        lappend memoArgs [list $a $d]
    }
    proc ::floor_memo_ $memoArgs $floorMemo

    # {label kelto-call floor-call}
    set cases {
        {`_p`}                      {_p}                     {floor_w}
        {`_p {class="x"}`}          {_p {class="x"}}         {floor_w {class="x"}}
        {`p_`}                      {p_}                     {floor_w}
        {`__br`}                    {__br}                   {floor_w}
        {`_td_ hello`}              {_td_ hello}             {floor_r hello}
        {`_td_ {class="x"} hello`}  {_td_ {class="x"} hello} {floor_r {class="x"} hello}
        {`_section`}                {_section}               {floor_w}
        {`_section_ hello`}         {_section_ hello}        {floor_r hello}
        {`quote` of 1 KB}           {quote $kb}              {floor_w $kb}
        {`GenElem 4 memo {} hello`} {GenElem 4 memo {} hello} {floor_r 4 memo {} hello}
        {generated `_memo_ {} hello`} {_memo_ {} hello}      {floor_memo_ {} hello}
    }
    # Not a target: what writing the same kilobyte costs a command at least.
    set extra {
        {`quote` of 1 KB vs writing it}  {quote $kb}          {floor_copy $kb}
    }
    lappend cases {*}$extra
    makeLoop ::bench::loop_empty ""
    set k 0
    foreach {label call floor} $cases {
        makeLoop ::bench::loop_k$k $call
        makeLoop ::bench::loop_f$k $floor
        incr k
    }
    # Warm up every loop once, then take the best of several rounds in
    # which the cases alternate with their floors.
    set names {empty}
    for {set i 0} {$i < $k} {incr i} { lappend names k$i f$i }
    foreach name $names {
        ::bench::loop_$name [expr {max(1, $n / 10)}] $kb
        set best($name) Inf
    }
    for {set r 0} {$r < $rounds} {incr r} {
        foreach name $names {
            set t [::bench::loop_$name $n $kb]
            if {$t < $best($name)} {set best($name) $t}
        }
    }
    output
    xml_
    floor_output
    set calls [expr {10.0 * $n}]
    set k 0
    foreach {label call floor} $cases {
        set kns [expr {max(0.01, ($best(k$k) - $best(empty)) * 1000.0 / $calls)}]
        set fns [expr {max(0.01, ($best(f$k) - $best(empty)) * 1000.0 / $calls)}]
        set ratio [expr {$kns / $fns}]
        if {$label in $extra} {
            set target ""
            set met ""
        } else {
            set target "≤ 1.2×"
            set met [verdict [expr {$ratio <= 1.2}]]
        }
        addRow "per call: $label" [format "%.1f ns" $kns] \
            [format "floor `%s`: %.1f ns" [lindex $floor 0] $fns] \
            [format "%.2f×" $ratio] $target $met
        incr k
    }
    addRow "per call: empty loop turn / 10" \
        [format "%.1f ns" [expr {$best(empty) * 1000.0 / $calls}]] \
        "(subtracted above)" "" "" ""
}

# ---------------------------------------------------------------------------
# Whole document: <table>, rows of <tr> with five <td> cells, </table>.

proc ::bench::makeData {nrows} {
    set data {}
    for {set i 0} {$i < $nrows} {incr i} {
        lappend data [list r${i}c0 r${i}c1 r${i}c2 r${i}c3 r${i}c4]
    }
    return $data
}

# The table with element commands and quote, as a script writes them.
proc ::bench::docTable {data} {
    _table
    foreach row $data {
        _tr
        foreach c $row {
            quote [_td_ $c]
        }
        tr_
    }
    table_
}

# KELTO: the table to a file opened with output, or to standard output
# when file is empty.
proc ::bench::docKelto {data file} {
    if {$file ne ""} {
        output $file
    }
    docTable $data
    xml_
}

# KELTO with one command for all the rows: the data as one flat list, the
# shape db eval returns.
proc ::bench::docRows {flat file} {
    if {$file ne ""} {
        output $file
    }
    _table
    kelto::rows 5 $flat
    table_
    xml_
}

# KELTO with the interpreter bound to a UTF-8 file channel (kelto::channel):
# every command's text reaches the channel as puts would write it.
proc ::bench::docBound {data file} {
    set f [open $file w]
    fconfigure $f -translation lf -encoding utf-8 -buffersize 65536
    kelto::channel $f
    docTable $data
    kelto::channel {}
    close $f
}

# KELTO captured into a string (kelto::capture), which one puts then
# writes to the file.  The capture calls the procedure, as a page would: a
# script evaluated in place, as by eval, runs its loops without the
# procedure's compiled variables, which costs Tcl twice the time.
proc ::bench::docCaptured {data file} {
    set text [kelto::capture {docTable $data}]
    set f [open $file w]
    fconfigure $f -translation binary
    puts -nonewline $f $text
    close $f
}

# Pure-Tcl procedures of the same command shapes, writing with puts.
namespace eval ::tclprocs {
    variable out
    proc output {file} {
        variable out
        set out [open $file w]
    }
    proc xml_ {} {
        variable out
        close $out
    }
    proc _table {} {variable out; puts -nonewline $out "<table>"}
    proc table_ {} {variable out; puts $out "</table>"}
    proc _tr {} {variable out; puts -nonewline $out "<tr>"}
    proc tr_ {} {variable out; puts $out "</tr>"}
    proc _td_ {c} {return "<td>$c</td>"}
    proc quote {text} {variable out; puts -nonewline $out $text}
}

proc ::bench::docProcs {data file} {
    ::tclprocs::output $file
    ::tclprocs::_table
    foreach row $data {
        ::tclprocs::_tr
        foreach c $row {
            ::tclprocs::quote [::tclprocs::_td_ $c]
        }
        ::tclprocs::tr_
    }
    ::tclprocs::table_
    ::tclprocs::xml_
}

# The html package: its tags and cells, one puts per row.
proc ::bench::docHtml {data file} {
    set out [open $file w]
    puts -nonewline $out [html::openTag table]
    foreach row $data {
        set line [html::openTag tr]
        foreach c $row {
            append line [html::cell "" $c]
        }
        append line [html::closeTag]
        puts $out $line
    }
    puts $out [html::closeTag]
    close $out
}

# tDOM as its users write documents: commands made by dom createNodeCmd,
# run by appendFromScript, then the tree serialised to the file.
namespace eval ::bench::domcmd {}
proc ::bench::docDomCmd {data file} {
    set doc [dom createDocument table]
    set root [$doc documentElement]
    $root appendFromScript {
        foreach row $data {
            domcmd::tr {foreach c $row {domcmd::td {domcmd::t $c}}}
            domcmd::t \n
        }
    }
    set out [open $file w]
    $root asXML -indent none -channel $out
    puts $out ""
    close $out
    $doc delete
}

# tDOM: the tree built node by node with the DOM methods, then serialised
# to the file.
proc ::bench::docDom {data file} {
    set doc [dom createDocument table]
    set root [$doc documentElement]
    foreach row $data {
        set tr [$doc createElement tr]
        $root appendChild $tr
        foreach c $row {
            set td [$doc createElement td]
            $tr appendChild $td
            $td appendChild [$doc createTextNode $c]
        }
        $root appendChild [$doc createTextNode \n]
    }
    set out [open $file w]
    $root asXML -indent none -channel $out
    puts $out ""
    close $out
    $doc delete
}

# Hand-written string building: append, one puts per row.
proc ::bench::docHand {data file} {
    set out [open $file w]
    puts -nonewline $out "<table>"
    foreach row $data {
        set line "<tr>"
        foreach c $row {
            append line "<td>" $c "</td>"
        }
        append line "</tr>"
        puts $out $line
    }
    puts $out "</table>"
    close $out
}

proc ::bench::readFile {file} {
    set f [open $file rb]
    set bytes [read $f]
    close $f
    return $bytes
}

proc ::bench::wholeDocument {} {
    variable opt
    set nrows [count 100000 200]
    set rounds [count 3 1]
    set data [makeData $nrows]

    # The native program writes the reference bytes and gives the time of
    # fwrite from C.
    set ref [file join $opt(-tmp) doc-fwrite.html]
    set tc Inf
    for {set r 0} {$r < $rounds} {incr r} {
        set t [exec $opt(-native) doc $ref $nrows]
        if {$t < $tc} {set tc $t}
    }
    set expected [readFile $ref]
    set mb [expr {[string length $expected] / 1e6}]

    # {key label proc}; kelto::rows takes the data as one flat list.
    set flat [concat {*}$data]
    set ways {
        rows  "KELTO kelto::rows"            docRows
        kelto KELTO                          docKelto
        bound "KELTO bound to a file channel" docBound
        captured "KELTO captured, then one puts" docCaptured
        procs "pure-Tcl procs"               docProcs
        html  "tcllib html"                  docHtml
        domcmd "tDOM createNodeCmd"          docDomCmd
        dom   "tDOM createElement"           docDom
        hand  "hand-written string building" docHand
    }
    # An alternative whose package this Tcl cannot load is left out.
    variable missing
    set present {}
    foreach {key label procName} $ways {
        if {$key ni [array names missing]} {
            lappend present $key $label $procName
        }
    }
    set ways $present
    foreach {key label procName} $ways {
        set best($key) Inf
        set labels($key) $label
    }
    for {set r 0} {$r < $rounds} {incr r} {
        foreach {key label procName} $ways {
            set file [file join $opt(-tmp) doc-$key.html]
            set input [expr {$key eq "rows" ? $flat : $data}]
            set t0 [clock microseconds]
            $procName $input $file
            set t [expr {([clock microseconds] - $t0) / 1e6}]
            if {$t < $best($key)} {set best($key) $t}
            if {[readFile $file] ne $expected} {
                error "$label wrote other bytes than the reference"
            }
        }
    }
    set tk $best(kelto)
    set fmt {%.3f s, %.0f MB/s}
    set kelto [format $fmt $tk [expr {$mb / $tk}]]
    set what [format "whole document (%d rows × 5 cells, %.1f MB)" $nrows $mb]
    # The older DOM-method form of tDOM is shown without a target.
    foreach {key target} {procs 2 html 4 domcmd 1.5 dom {}} {
        if {[info exists missing($key)]} {
            addRow "$what vs $missing($key)" $kelto \
                "$missing($key): not available in Tcl [info patchlevel]" \
                "" "" ""
            continue
        }
        set label $labels($key)
        set speedup [expr {$best($key) / $tk}]
        if {$target eq ""} {
            set goal ""
            set met ""
        } else {
            set goal "≥ ${target}× faster"
            set met [verdict [expr {$speedup >= $target}]]
        }
        addRow "$what vs $label" $kelto \
            [format "$label: $fmt" $best($key) [expr {$mb / $best($key)}]] \
            [format "%.2f× faster" $speedup] $goal $met
    }
    # An interpreter with streams of its own against output, and against
    # the pure-Tcl procedures.
    foreach {key limit} {bound 1.2 captured 1.2} {
        set label $labels($key)
        set t $best($key)
        set ratio [expr {$t / $tk}]
        addRow "$what, $label" [format $fmt $t [expr {$mb / $t}]] \
            [format "KELTO with output: $fmt" $tk [expr {$mb / $tk}]] \
            [format "%.2f× the time" $ratio] "≤ ${limit}× the time" \
            [verdict [expr {$ratio <= $limit}]]
        set speedup [expr {$best(procs) / $t}]
        addRow "$what, $label, vs pure-Tcl procs" \
            [format $fmt $t [expr {$mb / $t}]] \
            [format "pure-Tcl procs: $fmt" $best(procs) \
                [expr {$mb / $best(procs)}]] \
            [format "%.2f× faster" $speedup] "≥ 2× faster" \
            [verdict [expr {$speedup >= 2}]]
    }
    set slower [expr {$tk / $best(hand)}]
    addRow "$what vs hand-written" $kelto \
        [format "hand-written: $fmt" $best(hand) [expr {$mb / $best(hand)}]] \
        [format "%.2f× the time" $slower] "≤ 1.6× the time" \
        [verdict [expr {$slower <= 1.6}]]
    addRow "$what vs fwrite from C" $kelto \
        [format "fwrite: $fmt" $tc [expr {$mb / $tc}]] \
        [format "%.2f× the time" [expr {$tk / $tc}]] "" ""

    # The same document with kelto::rows, its bytes checked above to be
    # the per-cell version's (both are the reference's).
    set tr $best(rows)
    set rows [format $fmt $tr [expr {$mb / $tr}]]
    set what [format "whole document (%d rows × 5 cells, %.1f MB),\
                      `kelto::rows`" $nrows $mb]
    set ratio [expr {$tr / $tc}]
    addRow "$what vs fwrite from C" $rows \
        [format "fwrite: $fmt" $tc [expr {$mb / $tc}]] \
        [format "%.2f× the time" $ratio] "≤ 2.5× the time" \
        [verdict [expr {$ratio <= 2.5}]]
    set speedup [expr {$best(hand) / $tr}]
    addRow "$what vs hand-written" $rows \
        [format "hand-written: $fmt" $best(hand) [expr {$mb / $best(hand)}]] \
        [format "%.2f× faster" $speedup] "≥ 3× faster" \
        [verdict [expr {$speedup >= 3}]]
    addRow "$what vs the per-cell commands" $rows \
        [format "KELTO per cell: $fmt" $tk [expr {$mb / $tk}]] \
        [format "%.2f× faster" [expr {$tk / $tr}]] "" ""
}

# ---------------------------------------------------------------------------
# Whole document to standard output against the same document to a file
# opened with output, each written by a child tclsh of its own that times
# itself: standard output redirected to a file, and to a pipe that cat
# reads.  Both end with xml_, which flushes what is still buffered.

proc ::bench::stdoutDocument {} {
    variable opt
    set nrows [count 100000 200]
    set rounds [count 9 1]
    set child [file join $opt(-tmp) stdout-doc.tcl]
    set f [open $child w]
    puts $f [list load $opt(-lib) Kelto]
    foreach name {makeData docTable docKelto} {
        puts $f [list proc $name [info args ::bench::$name] \
                     [info body ::bench::$name]]
    }
    puts $f {
        lassign $argv nrows path
        set data [makeData $nrows]
        set t0 [clock microseconds]
        docKelto $data $path
        puts stderr [expr {([clock microseconds] - $t0) / 1e6}]
    }
    close $f
    set tclsh [info nameofexecutable]
    set file [file join $opt(-tmp) stdout-file.html]
    set redirected [file join $opt(-tmp) stdout-redirected.html]
    set times [file join $opt(-tmp) stdout-time.txt]
    foreach key {file redirected pipe} {
        set best($key) Inf
    }
    for {set r 0} {$r < $rounds} {incr r} {
        foreach key {file redirected pipe} {
            # Each run makes its file anew: emptying the last one's would
            # be timed in one case and not in the other.
            switch -- $key {
                file {
                    file delete $file
                    exec $tclsh $child $nrows $file >/dev/null 2>$times
                }
                redirected {
                    file delete $redirected
                    exec $tclsh $child $nrows {} >$redirected 2>$times
                }
                pipe {
                    exec $tclsh $child $nrows {} 2>$times | cat >/dev/null
                }
            }
            set t [string trim [readFile $times]]
            if {$t < $best($key)} {set best($key) $t}
        }
    }
    if {[readFile $redirected] ne [readFile $file]} {
        error "standard output got other bytes than the file"
    }
    set mb [expr {[file size $file] / 1e6}]
    set fmt {%.3f s, %.0f MB/s}
    set what [format "whole document (%d rows × 5 cells, %.1f MB) to stdout" \
        $nrows $mb]
    foreach {key label} {redirected "redirected to a file" pipe "a pipe"} {
        set ratio [expr {$best($key) / $best(file)}]
        addRow "$what, $label" [format $fmt $best($key) [expr {$mb / $best($key)}]] \
            [format "output to a file: $fmt" $best(file) \
                [expr {$mb / $best(file)}]] \
            [format "%.2f× the time" $ratio] "≤ 1.05× the time" \
            [verdict [expr {$ratio <= 1.05}]]
    }
}

# ---------------------------------------------------------------------------
# Large results, each measured in a child process of its own so that its
# peak resident memory is its own.

proc ::bench::largeResults {} {
    variable opt
    set size [count 16777216 65536]
    set rounds [count 5 1]
    set tm [exec $opt(-native) memcpy $size $rounds]
    set here [file dirname [file normalize [info script]]]
    set mib [expr {$size / 1048576.0}]
    foreach {label mode} [list "`_p_`" p "`GenElem 4`" genelem] {
        set out [exec [info nameofexecutable] [file join $here large.tcl] \
                     $opt(-lib) $opt(-floor) $mode $size $rounds]
        lassign $out time made during warm
        set what [format "%s with %s MiB content" $label \
                      [string trimright [format %.2f $mib] .0]]
        timeRows $what $time $tm $warm \
            "malloc and memcpy, another process" 2.5
        # Content plus what the call adds at its peak; Tcl's own overhead
        # in making the content is shown beside it, not counted.
        set total [expr {1.0 + $during}]
        addRow "$what: peak memory" \
            [format "content + %.2f MiB at the call's peak" \
                 [expr {$during * $mib}]] \
            [format "content: %.2f MiB (Tcl made it in %.2f MiB)" \
                 $mib [expr {$made * $mib}]] \
            [format "%.3f×" $total] "≤ 2×" \
            [verdict [expr {round($total * 100) <= 200}]]
    }
}

# ---------------------------------------------------------------------------
# Escaping text from outside: kelto::escape and kelto::attributes against
# the same work done with string map and with tcllib html's quoting
# (html::quoteFormValue, which maps the same five characters).

# A kilobyte of prose that quotes markup, and a kilobyte with nothing to
# escape.
proc ::bench::escapeTexts {} {
    set line "Readers wrote that \"fish & chips\" on the <b> menu was fine,"
    append line " and that the rest of the page read like any other page of"
    append line " plain prose, with words, spaces and a full stop at the end.\n"
    set some [string range [string repeat $line 20] 0 1023]
    set none [string map {& + < ( > ) \" - ' -} $some]
    list $some $none
}

# The same list of name="value" pairs, with string map or html.
proc ::bench::attrsMap {pairs} {
    set out {}
    foreach {name value} $pairs {
        if {$out ne ""} {append out " "}
        append out $name =\" [string map {
            & &amp; < &lt; > &gt; \" &quot; ' &#39;
            \t &#9; \n &#10; \r &#13;
        } $value] \"
    }
    return $out
}

proc ::bench::attrsHtml {pairs} {
    set out {}
    foreach {name value} $pairs {
        if {$out ne ""} {append out " "}
        append out $name =\" [html::quoteFormValue $value] \"
    }
    return $out
}

# Like makeLoop, for calls of $text and $pairs.
proc ::bench::makeTextLoop {name call} {
    set body "set t \[clock microseconds\]\n"
    append body "for {set i 0} {\$i < \$n} {incr i} {\n"
    if {$call ne ""} {
        append body [string repeat "    $call\n" 10]
    }
    append body "}\nexpr {\[clock microseconds\] - \$t}\n"
    proc $name {n text pairs} $body
}

proc ::bench::escaping {} {
    variable opt
    variable missing
    # tcllib's html is compared where this Tcl has it.
    set haveHtml [expr {![info exists missing(html)]}]
    set ways [expr {$haveHtml ? {kelto map html} : {kelto map}}]
    set n [count 20000 50]
    set rounds [count 7 1]
    lassign [escapeTexts] some none
    set pairs [list class intro id p1 title {Fish & "chips"} lang en \
                   href {/menu?dish=fish&side=chips}]
    set map {& &amp; < &lt; > &gt; \" &quot; ' &#39;}

    # The three ways give the same text (html spells &quot; as &#34;).
    foreach text [list $some $none] {
        set want [string map $map $text]
        if {[kelto::escape $text] ne $want || ($haveHtml &&
            [string map {&#34; &quot;} [html::quoteFormValue $text]] ne $want)} {
            error "the ways of escaping disagree"
        }
    }
    if {[kelto::attributes $pairs] ne [attrsMap $pairs] || ($haveHtml &&
        [string map {&#34; &quot;} [attrsHtml $pairs]] ne [attrsMap $pairs])} {
        error "the ways of writing attributes disagree"
    }
    set toEscape [regexp -all {[&<>"']} $some]

    # {label text kelto-call map-call html-call target}
    set cases [list \
        "of 1 KB, $toEscape characters to escape" some \
            {kelto::escape $text} \
            "string map [list $map] \$text" {html::quoteFormValue $text} 25 \
        "of 1 KB, nothing to escape" none \
            {kelto::escape $text} \
            "string map [list $map] \$text" {html::quoteFormValue $text} "" \
        "five attributes" pairs \
            {kelto::attributes $pairs} \
            {::bench::attrsMap $pairs} {::bench::attrsHtml $pairs} "" \
    ]
    makeTextLoop ::bench::tloop_empty ""
    set names {empty}
    set textOf(empty) $some
    set k 0
    foreach {label which kelto map html target} $cases {
        foreach way $ways {
            makeTextLoop ::bench::tloop_$way$k [set $way]
            lappend names $way$k
            set textOf($way$k) [expr {$which eq "none" ? $none : $some}]
        }
        incr k
    }
    foreach name $names {
        ::bench::tloop_$name [expr {max(1, $n / 10)}] $textOf($name) $pairs
        set best($name) Inf
    }
    for {set r 0} {$r < $rounds} {incr r} {
        foreach name $names {
            set t [::bench::tloop_$name $n $textOf($name) $pairs]
            if {$t < $best($name)} {set best($name) $t}
        }
    }
    set calls [expr {10.0 * $n}]
    set k 0
    foreach {label which kelto map html target} $cases {
        set command [lindex $kelto 0]
        set ns [expr {max(0.01, ($best(kelto$k) - $best(empty)) * 1000.0 / $calls)}]
        foreach way {map html} baseline {
            "`string map`" "tcllib `html::quoteFormValue`"
        } {
            if {$way ni $ways} {
                addRow "per call: `$command` $label vs $baseline" \
                    [format "%.1f ns" $ns] \
                    "$baseline: not available in Tcl [info patchlevel]" \
                    "" "" ""
                continue
            }
            set bns [expr {max(0.01, ($best($way$k) - $best(empty)) * 1000.0 / $calls)}]
            set speedup [expr {$bns / $ns}]
            if {$way eq "map" && $target ne ""} {
                set want "≥ ${target}× faster"
                set met [verdict [expr {$speedup >= $target}]]
            } else {
                set want ""
                set met ""
            }
            addRow "per call: `$command` $label vs $baseline" \
                [format "%.1f ns" $ns] [format "%s: %.1f ns" $baseline $bns] \
                [format "%.2f× faster" $speedup] $want $met
        }
        incr k
    }

    # 16 MiB of the prose, in a process of its own (see largeResults).
    set size [count 16777216 65536]
    set tm [exec $opt(-native) memcpy $size [count 5 1]]
    set here [file dirname [file normalize [info script]]]
    lassign [exec [info nameofexecutable] [file join $here large.tcl] \
                 $opt(-lib) $opt(-floor) escape $size [count 5 1] $some] \
        time made during warm length
    set mib [expr {$size / 1048576.0}]
    set what [format "`kelto::escape` of %s MiB of that prose" \
                  [string trimright [format %.2f $mib] .0]]
    timeRows $what $time $tm $warm \
        "malloc and memcpy of the input, another process" 3 1.8
    # Input and output together are 1 + length content sizes.
    set total [expr {1.0 + $during}]
    addRow "$what: peak memory" \
        [format "input + %.2f MiB at the call's peak" [expr {$during * $mib}]] \
        [format "input + output: %.2f MiB + %.2f MiB" $mib \
             [expr {$length * $mib}]] \
        [format "%.2f× the input" $total] \
        [format "≤ %.2f× (input + output)" [expr {1.0 + $length}]] \
        [verdict [expr {round($total * 100) <= round((1.0 + $length) * 100)}]]

    # 16 MiB in which every character is escaped: against copies of the
    # output's size, warm in the same process and allocated anew in
    # another.  The output is above the C library's threshold for
    # mapping a block of its own, so each call takes fresh pages from the
    # system, as the copy into a new block does: that one is judged.
    lassign [exec [info nameofexecutable] [file join $here large.tcl] \
                 $opt(-lib) $opt(-floor) escape $size [count 5 1] {&<>"}] \
        time made during warm length warmOut
    set out [expr {round($length * $size)}]
    set tmOut [exec $opt(-native) memcpy $out [count 5 1]]
    set what [format "`kelto::escape` of %s MiB, every character escaped\
                      (%.2f MiB out)" \
                  [string trimright [format %.2f $mib] .0] \
                  [expr {$length * $mib}]]
    addRow "$what: time vs warm memcpy of the output's size" \
        [format "%.2f ms" [expr {$time * 1e3}]] \
        [format "memcpy of %.2f MiB into a warm block, same process: %.2f ms" \
             [expr {$length * $mib}] [expr {$warmOut * 1e3}]] \
        [format "%.2f×" [expr {$time / $warmOut}]] "" ""
    addRow "$what: time vs malloc and memcpy of the output's size" \
        [format "%.2f ms" [expr {$time * 1e3}]] \
        [format "malloc and memcpy of %.2f MiB, another process: %.2f ms" \
             [expr {$length * $mib}] [expr {$tmOut * 1e3}]] \
        [format "%.2f×" [expr {$time / $tmOut}]] "≤ 2×" \
        [verdict [expr {$time / $tmOut <= 2}]]
}

# ---------------------------------------------------------------------------
# Tables from data: a table of 100 × 100 short cells, the size that
# template benchmarks publish, per cell against the C program; and the
# peak memory of kelto::rows writing the whole document, in a child.

proc ::bench::makeFlat {nrows ncols} {
    set flat {}
    for {set i 0} {$i < $nrows} {incr i} {
        for {set j 0} {$j < $ncols} {incr j} {
            lappend flat r${i}c$j
        }
    }
    return $flat
}

proc ::bench::tableRows {flat columns file} {
    output $file
    _table
    kelto::rows $columns $flat
    table_
    xml_
}

proc ::bench::tableCells {flat columns file} {
    output $file
    _table
    for {set i 0} {$i < [llength $flat]} {incr i $columns} {
        _tr
        foreach c [lrange $flat $i [expr {$i + $columns - 1}]] {
            quote [_td_ $c]
        }
        tr_
    }
    table_
    xml_
}

proc ::bench::dataTables {} {
    variable opt
    set n [count 100 10]
    set rounds [count 200 2]
    set cells [expr {$n * $n}]
    set flat [makeFlat $n $n]
    set ref [file join $opt(-tmp) table-fwrite.html]
    set tc [exec $opt(-native) table $ref $n $n $rounds]
    set expected [readFile $ref]
    foreach way {tableRows tableCells} {
        set best($way) Inf
        set file [file join $opt(-tmp) table-$way.html]
        for {set r 0} {$r < $rounds} {incr r} {
            set t0 [clock microseconds]
            $way $flat $n $file
            set t [expr {([clock microseconds] - $t0) / 1e6}]
            if {$t < $best($way)} {set best($way) $t}
        }
        if {[readFile $file] ne $expected} {
            error "$way wrote other bytes than the reference"
        }
    }
    set what [format "table of %d × %d short cells (%.0f KB), time per cell" \
                  $n $n [expr {[string length $expected] / 1e3}]]
    set per [expr {$best(tableRows) * 1e9 / $cells}]
    set cper [expr {$tc * 1e9 / $cells}]
    addRow "$what, `kelto::rows`" [format "%.1f ns" $per] \
        [format "fwrite from C: %.1f ns" $cper] \
        [format "%.2f× the time" [expr {$per / $cper}]] "" ""
    set pper [expr {$best(tableCells) * 1e9 / $cells}]
    addRow "$what, the per-cell commands" [format "%.1f ns" $pper] \
        [format "fwrite from C: %.1f ns" $cper] \
        [format "%.2f× the time" [expr {$pper / $cper}]] "" ""

    # The peak memory of the whole document written with kelto::rows: a
    # child makes the data and writes it once to a file, then measures
    # writing it again to /dev/null.
    set nrows [count 100000 200]
    set child [file join $opt(-tmp) rows-memory.tcl]
    set f [open $child w]
    puts $f [list load $opt(-lib) Kelto]
    puts $f [list source [file join \
        [file dirname [file normalize [info script]]] memory.tcl]]
    puts $f [list proc docRows {flat file} [info body ::bench::docRows]]
    puts $f [list set flat [list]]
    puts $f {
        lassign $argv nrows file
        for {set i 0} {$i < $nrows} {incr i} {
            lappend flat r${i}c0 r${i}c1 r${i}c2 r${i}c3 r${i}c4
        }
        docRows $flat $file
        set rss [status VmRSS]
        resetPeak
        docRows $flat /dev/null
        set rises [list [expr {[status VmHWM] - $rss}]]
        # The same through a channel bound with kelto::channel.
        set out [open /dev/null w]
        kelto::channel $out
        set rss [status VmRSS]
        resetPeak
        _table
        kelto::rows 5 $flat
        table_
        lappend rises [expr {[status VmHWM] - $rss}]
        kelto::channel {}
        close $out
        puts $rises
    }
    close $f
    set file [file join $opt(-tmp) rows-memory.html]
    lassign [exec [info nameofexecutable] $child $nrows $file] rise bound
    set mb [expr {[file size $file] / 1e6}]
    foreach {label r} [list "" $rise ", to a bound channel" $bound] {
        addRow [format "whole document (%d rows × 5 cells, %.1f MB),\
                        `kelto::rows`%s: peak memory" $nrows $mb $label] \
            [format "%.0f KiB above the resident size before the call" \
                 [expr {$r / 1024.0}]] \
            "a buffer the size of the table: [format %.1f $mb] MB" "" \
            "≤ 1 MiB" [verdict [expr {$r <= 1048576}]]
    }
}

# ---------------------------------------------------------------------------

proc ::bench::printTable {} {
    variable rows
    puts "| Measure | KELTO | Baseline | Ratio | Target | Met |"
    puts "|---|---|---|---|---|---|"
    foreach row $rows {
        puts "| [join $row { | }] |"
    }
}

proc ::bench::main {argv} {
    variable opt
    parseArgs $argv
    load $opt(-lib) Kelto
    # The HTML5 set: the library's second entry point, under the second
    # name of its file that Tcl's load needs for it.
    load [file join [file dirname $opt(-lib)] . [file tail $opt(-lib)]] \
        Kelto_html5
    load $opt(-floor) Floor
    # The alternatives compared against; Debian builds them for Tcl 8
    # only.
    variable missing
    foreach {key package label} {
        html   html "tcllib html"
        domcmd tdom "tDOM createNodeCmd"
        dom    tdom "tDOM createElement"
    } {
        if {[catch {package require $package}]} {
            set missing($key) $label
        }
    }
    if {![info exists missing(domcmd)]} {
        namespace eval ::bench::domcmd {
            dom createNodeCmd elementNode tr
            dom createNodeCmd elementNode td
            dom createNodeCmd textNode t
        }
    }

    # A definition package with one element, memo, for the generated
    # procedure; it is written by a child, as a script of its own would.
    set dir [file join $opt(-tmp) defpkg]
    file mkdir $dir
    set gen [file join $dir memo.tcl]
    set f [open $gen w]
    puts $f [list load $opt(-lib) Kelto]
    puts $f {_xml [file join [file dirname [info script]] memo.xml]}
    puts $f {_doctype memo}
    puts $f {__element {memo (#PCDATA)}}
    puts $f {doctype_}
    puts $f {xml_}
    close $f
    exec [info nameofexecutable] $gen
    source [file join $dir memo.pro]

    foreach {part command} {
        calls perCall  document wholeDocument  stdout stdoutDocument
        large largeResults  escape escaping  data dataTables
        threads sharedThreads
    } {
        if {$part in $opt(-parts)} $command
    }

    set cpu $::tcl_platform(machine)
    catch {
        set f [open /proc/cpuinfo]
        regexp -line {^model name\s*:\s*(.*)$} [read $f] -> cpu
        close $f
    }
    puts [format "Tcl %s, %s, %s" [info patchlevel] $cpu \
              [expr {$opt(-smoke) ? "smoke run (tiny counts)" : "full run"}]]
    puts ""
    printTable
}

::bench::main $argv
