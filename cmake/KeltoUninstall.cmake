# KeltoUninstall.cmake --
#
#     Run by the uninstall target (cmake --build build --target uninstall):
#     removes the files that cmake --install put, as the install listed
#     them in the manifest, but those that a build for the other Tcl
#     installed into the same place still needs, and then the package
#     folder once it is empty.  Given:
#
#       KELTO_MANIFEST   the install's list of files (install_manifest.txt
#                        in the build tree), one path a line
#       KELTO_FOLDER     the package folder's name (kelto2.0)
#       KELTO_LIBRARIES  the file names of the package's library for each
#                        Tcl (libkelto.so;libtcl9kelto2.0.so)
#
#     The libraries listed go first.  The other files, the package index
#     and the manual page, serve every library of the package: the index
#     stays while its folder still holds one, the manual page while any
#     package folder of the manifest does, so that uninstalling one of two
#     builds in one prefix leaves the other loadable and documented.  The
#     manifest lists the paths without DESTDIR: a staged install is
#     removed with the same DESTDIR in the environment.  A file listed
#     that is gone already is named and passed over; nothing that the
#     manifest does not list is touched, so directories that other
#     packages share (lib/tcltk, share/man/mann) stay.

cmake_minimum_required(VERSION 3.25)

if(NOT EXISTS "${KELTO_MANIFEST}")
    message(FATAL_ERROR "Nothing to uninstall: ${KELTO_MANIFEST} is missing "
        "(cmake --install writes it; a DESTDIR install needs the same DESTDIR)")
endif()
file(STRINGS "${KELTO_MANIFEST}" files)

# kelto_remove path: removes the file path, or says it is not there.
function(kelto_remove path)
    if(EXISTS "${path}" OR IS_SYMLINK "${path}")
        message(STATUS "Removing: ${path}")
        file(REMOVE "${path}")
        if(EXISTS "${path}" OR IS_SYMLINK "${path}")
            message(FATAL_ERROR "Could not remove ${path}")
        endif()
    else()
        message(STATUS "Not there: ${path}")
    endif()
endfunction()

# The package folders of the manifest; the libraries first, then the rest.
set(folders "")
set(others "")
foreach(file IN LISTS files)
    set(path "$ENV{DESTDIR}${file}")
    cmake_path(GET path PARENT_PATH dir)
    cmake_path(GET dir FILENAME name)
    if(name STREQUAL KELTO_FOLDER)
        list(APPEND folders "${dir}")
    endif()
    cmake_path(GET path FILENAME file_name)
    if(file_name IN_LIST KELTO_LIBRARIES)
        kelto_remove("${path}")
    else()
        list(APPEND others "${path}")
    endif()
endforeach()
list(REMOVE_DUPLICATES folders)

# The libraries of the package that are still in each folder.
set(served "")
foreach(dir IN LISTS folders)
    foreach(library IN LISTS KELTO_LIBRARIES)
        if(EXISTS "${dir}/${library}")
            list(APPEND served "${dir}/${library}")
        endif()
    endforeach()
endforeach()

foreach(path IN LISTS others)
    cmake_path(GET path PARENT_PATH dir)
    set(needed "")
    foreach(library IN LISTS served)
        cmake_path(GET library PARENT_PATH library_dir)
        if(NOT dir IN_LIST folders OR library_dir STREQUAL dir)
            list(APPEND needed "${library}")
        endif()
    endforeach()
    if(needed AND EXISTS "${path}")
        list(GET needed 0 library)
        message(STATUS "Kept: ${path}, which ${library} still needs")
    else()
        kelto_remove("${path}")
    endif()
endforeach()

foreach(dir IN LISTS folders)
    file(GLOB left "${dir}/*" "${dir}/.*")
    if(IS_DIRECTORY "${dir}" AND NOT left)
        message(STATUS "Removing: ${dir}/")
        file(REMOVE_RECURSE "${dir}")
    elseif(IS_DIRECTORY "${dir}")
        message(STATUS "Kept: ${dir}/, which is not empty")
    endif()
endforeach()
