# all.tcl --
#
#     Runs the tcltest suite.  The library comes in through -load, for
#     example:  tclsh all.tcl -load {load build/lib/kelto2.0/libkelto.so}
#     The exit status is 1 when any test failed.

package require Tcl 8.6
package require tcltest 2.2
namespace import tcltest::*

configure {*}$argv -testdir [file dirname [file normalize [info script]]]
exit [runAllTests]
