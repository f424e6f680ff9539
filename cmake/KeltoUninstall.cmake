# KeltoUninstall.cmake --
#
#     Run by the uninstall target (cmake --build build --target uninstall):
#     removes exactly the files that cmake --install put, as the install
#     listed them in the manifest, and then the package folder once it is
#     empty.  Given:
#
#       KELTO_MANIFEST  the install's list of files (install_manifest.txt
#                       in the build tree), one path a line
#       KELTO_FOLDER    the package folder's name (kelto2.0)
#
#     The manifest lists the paths without DESTDIR: a staged install is
#     removed with the same DESTDIR in the environment.  A file listed
#     that is gone already is named and passed over; nothing that the
#     manifest does not list is touched, so directories that other
#     packages share (lib/tcltk, share/man/mann) stay.

if(NOT EXISTS "${KELTO_MANIFEST}")
    message(FATAL_ERROR "Nothing to uninstall: ${KELTO_MANIFEST} is missing "
        "(cmake --install writes it; a DESTDIR install needs the same DESTDIR)")
endif()
file(STRINGS "${KELTO_MANIFEST}" files)
set(folders "")
foreach(file IN LISTS files)
    set(path "$ENV{DESTDIR}${file}")
    if(EXISTS "${path}" OR IS_SYMLINK "${path}")
        message(STATUS "Removing: ${path}")
        file(REMOVE "${path}")
        if(EXISTS "${path}" OR IS_SYMLINK "${path}")
            message(FATAL_ERROR "Could not remove ${path}")
        endif()
    else()
        message(STATUS "Not there: ${path}")
    endif()
    cmake_path(GET path PARENT_PATH dir)
    cmake_path(GET dir FILENAME name)
    if(name STREQUAL KELTO_FOLDER)
        list(APPEND folders "${dir}")
    endif()
endforeach()
list(REMOVE_DUPLICATES folders)
foreach(dir IN LISTS folders)
    file(GLOB left "${dir}/*" "${dir}/.*")
    if(IS_DIRECTORY "${dir}" AND NOT left)
        message(STATUS "Removing: ${dir}/")
        file(REMOVE_RECURSE "${dir}")
    elseif(IS_DIRECTORY "${dir}")
        message(STATUS "Kept: ${dir}/, which holds files the install did not put")
    endif()
endforeach()
