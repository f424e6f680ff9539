# KeltoInstallPackage.cmake --
#
#     Run by cmake --install (see KeltoInstall.cmake): chooses the directory
#     for the package folder and installs it there.  Given:
#
#       CMAKE_INSTALL_PREFIX  the prefix of this install
#       KELTO_FOLDER          the package folder's name (kelto2.0)
#       KELTO_LIBRARIES       the libraries, KELTO_FILES the other files
#       KELTO_INSTALL_DIR     the directory chosen by the user, or empty
#       KELTO_LIBDIR          CMAKE_INSTALL_LIBDIR
#       KELTO_TCLSH           the tclsh built against
#       KELTO_SEARCHERS       the tclsh programs asked, in order (the ones
#                             on PATH, then KELTO_TCLSH), and for the n-th
#       KELTO_SEARCHED_n      the directories it searches, tcl_pkgPath first
#       KELTO_STRIP           strip, for cmake --install --strip
#
#     Without KELTO_INSTALL_DIR the directory is the first one searched
#     (by the first program, then the next) that lies under
#     <prefix>/<libdir>, else under <prefix>/lib (a library does not go
#     into share/), else <prefix>/<libdir>.  The builds for Tcl 8 and for
#     Tcl 9 ask the same programs, so the same prefix gives both the same
#     directory.  The install says where the package went and, when the
#     tclsh built against does not search there, what to add to auto_path.
#     file(INSTALL) puts DESTDIR in front of the destination itself.

cmake_path(SET prefix NORMALIZE "${CMAKE_INSTALL_PREFIX}/")

# within dir base: whether dir is base or lies below it.
function(kelto_within var dir base)
    cmake_path(SET dir NORMALIZE "${dir}/")
    cmake_path(SET base NORMALIZE "${base}/")
    string(FIND "${dir}" "${base}" at)
    if(at EQUAL 0)
        set(${var} TRUE PARENT_SCOPE)
    else()
        set(${var} FALSE PARENT_SCOPE)
    endif()
endfunction()

if(NOT KELTO_INSTALL_DIR STREQUAL "")
    cmake_path(ABSOLUTE_PATH KELTO_INSTALL_DIR BASE_DIRECTORY "${prefix}"
               NORMALIZE OUTPUT_VARIABLE dir)
else()
    set(candidates "")
    set(n 0)
    foreach(searcher IN LISTS KELTO_SEARCHERS)
        list(APPEND candidates ${KELTO_SEARCHED_${n}})
        math(EXPR n "${n} + 1")
    endforeach()
    set(dir "")
    foreach(base "${prefix}${KELTO_LIBDIR}" "${prefix}lib")
        foreach(candidate IN LISTS candidates)
            kelto_within(inside "${candidate}" "${base}")
            if(inside)
                set(dir "${candidate}")
                break()
            endif()
        endforeach()
        if(dir)
            break()
        endif()
    endforeach()
    if(NOT dir)
        cmake_path(SET dir NORMALIZE "${prefix}${KELTO_LIBDIR}")
    endif()
endif()
string(REGEX REPLACE "(.)/$" "\\1" dir "${dir}")

set(destination "${dir}/${KELTO_FOLDER}")
file(INSTALL DESTINATION "${destination}" TYPE MODULE FILES ${KELTO_LIBRARIES})
file(INSTALL DESTINATION "${destination}" TYPE FILE FILES ${KELTO_FILES})
if(CMAKE_INSTALL_DO_STRIP AND KELTO_STRIP)
    foreach(library IN LISTS KELTO_LIBRARIES)
        cmake_path(GET library FILENAME name)
        execute_process(
            COMMAND "${KELTO_STRIP}" "$ENV{DESTDIR}${destination}/${name}")
    endforeach()
endif()

# The programs asked that search dir.
set(finders "")
set(n 0)
foreach(searcher IN LISTS KELTO_SEARCHERS)
    foreach(candidate IN LISTS KELTO_SEARCHED_${n})
        cmake_path(COMPARE "${candidate}/" EQUAL "${dir}/" same)
        list(FIND finders "${searcher}" at)
        if(same AND at EQUAL -1)
            list(APPEND finders "${searcher}")
        endif()
    endforeach()
    math(EXPR n "${n} + 1")
endforeach()
list(FIND finders "${KELTO_TCLSH}" own)
if(NOT own EQUAL -1)
    message(STATUS "KELTO: package installed in ${dir}/${KELTO_FOLDER}, "
        "where ${KELTO_TCLSH} finds it")
else()
    if(finders)
        list(GET finders 0 finder)
        set(why "${finder} finds it there; ${KELTO_TCLSH} does not search ${dir}")
    elseif(KELTO_SEARCHERS)
        set(why "${KELTO_TCLSH} does not search ${dir}")
    else()
        set(why "no tclsh said where it searches")
    endif()
    message(STATUS "KELTO: package installed in ${dir}/${KELTO_FOLDER}; "
        "${why}: add ${dir} to auto_path (lappend auto_path ${dir}, "
        "or TCLLIBPATH=${dir} in the environment)")
endif()
