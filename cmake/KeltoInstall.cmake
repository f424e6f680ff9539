# KeltoInstall.cmake --
#
#     Installs the package folder (kelto2.0/, the library and pkgIndex.tcl)
#     into a directory that the Tcl built against searches, so that a plain
#     tclsh finds the package after installing.  The directories that
#     TCL_TCLSH searches are asked for here; which of them is used is
#     decided when installing, since the prefix may be given only then
#     (cmake --install build --prefix DIR).  See KeltoInstallPackage.cmake.

set(KELTO_INSTALL_DIR "" CACHE STRING
    "Directory to install the package folder into (a relative one is under the install prefix); empty: one under the prefix that the Tcl searches, else CMAKE_INSTALL_LIBDIR")

# kelto_tcl_search_dirs var --
#
#     Sets var to the directories in which TCL_TCLSH looks for packages,
#     tcl_pkgPath first, as an installed system would run it (TCLLIBPATH
#     unset).  Empty when there is no tclsh to ask.
function(kelto_tcl_search_dirs var)
    set(dirs "")
    if(TCL_TCLSH)
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env --unset=TCLLIBPATH
                ${CMAKE_CROSSCOMPILING_EMULATOR} ${TCL_TCLSH}
                ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tcl-search-dirs.tcl
            OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc
            OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(rc EQUAL 0)
            string(REPLACE "\n" ";" dirs "${out}")
        else()
            message(WARNING "${TCL_TCLSH} did not say where it looks for "
                "packages (${rc}: ${err}); the package will be installed "
                "in <prefix>/${CMAKE_INSTALL_LIBDIR}")
        endif()
    endif()
    set(${var} "${dirs}" PARENT_SCOPE)
endfunction()

# kelto_install_package FOLDER name TARGETS target... FILES file... --
#
#     Installs the targets' files and the files into the package folder
#     name, in the directory chosen at install time.
function(kelto_install_package)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "FOLDER" "TARGETS;FILES")
    kelto_tcl_search_dirs(dirs)
    set(libraries "")
    foreach(target IN LISTS arg_TARGETS)
        list(APPEND libraries "$<TARGET_FILE:${target}>")
    endforeach()
    install(CODE "block(PROPAGATE CMAKE_INSTALL_MANIFEST_FILES)
    set(KELTO_FOLDER [[${arg_FOLDER}]])
    set(KELTO_LIBRARIES [[${libraries}]])
    set(KELTO_FILES [[${arg_FILES}]])
    set(KELTO_LIBDIR [[${CMAKE_INSTALL_LIBDIR}]])
    set(KELTO_TCLSH [[${TCL_TCLSH}]])
    set(KELTO_TCL_DIRS [[${dirs}]])
    set(KELTO_STRIP [[${CMAKE_STRIP}]])
    if(NOT DEFINED KELTO_INSTALL_DIR)
        set(KELTO_INSTALL_DIR [[${KELTO_INSTALL_DIR}]])
    endif()
    include([[${CMAKE_CURRENT_FUNCTION_LIST_DIR}/KeltoInstallPackage.cmake]])
endblock()")
endfunction()
