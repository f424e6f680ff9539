# Tcl package index for KELTO: the library sits beside this file.
package ifneeded KELTO 2.0 [list load [file join $dir libkelto.so] Kelto]
