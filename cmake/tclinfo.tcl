# tclinfo.tcl --
#
#     Run by KeltoTcl.cmake in the tclsh it found: prints the patch level
#     and the directories of the Tcl this tclsh belongs to (headers, then
#     libraries), one a line, an empty line where the Tcl does not say.

puts [info patchlevel]
foreach key {includedir,runtime libdir,runtime} {
    if {[catch {::tcl::pkgconfig get $key} dir]} {
        set dir ""
    }
    puts $dir
}
