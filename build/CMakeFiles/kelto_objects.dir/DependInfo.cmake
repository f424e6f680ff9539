
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/main/src/defpkg/genelem.cpp" "CMakeFiles/kelto_objects.dir/src/defpkg/genelem.cpp.o" "gcc" "CMakeFiles/kelto_objects.dir/src/defpkg/genelem.cpp.o.d"
  "/work/main/src/defpkg/package.cpp" "CMakeFiles/kelto_objects.dir/src/defpkg/package.cpp.o" "gcc" "CMakeFiles/kelto_objects.dir/src/defpkg/package.cpp.o.d"
  "/work/main/src/defpkg/path.cpp" "CMakeFiles/kelto_objects.dir/src/defpkg/path.cpp.o" "gcc" "CMakeFiles/kelto_objects.dir/src/defpkg/path.cpp.o.d"
  "/work/main/src/init/init.cpp" "CMakeFiles/kelto_objects.dir/src/init/init.cpp.o" "gcc" "CMakeFiles/kelto_objects.dir/src/init/init.cpp.o.d"
  "/work/main/src/init/table.cpp" "CMakeFiles/kelto_objects.dir/src/init/table.cpp.o" "gcc" "CMakeFiles/kelto_objects.dir/src/init/table.cpp.o.d"
  "/work/main/src/markup/elements.cpp" "CMakeFiles/kelto_objects.dir/src/markup/elements.cpp.o" "gcc" "CMakeFiles/kelto_objects.dir/src/markup/elements.cpp.o.d"
  "/work/main/src/markup/result.cpp" "CMakeFiles/kelto_objects.dir/src/markup/result.cpp.o" "gcc" "CMakeFiles/kelto_objects.dir/src/markup/result.cpp.o.d"
  "/work/main/src/markup/writers.cpp" "CMakeFiles/kelto_objects.dir/src/markup/writers.cpp.o" "gcc" "CMakeFiles/kelto_objects.dir/src/markup/writers.cpp.o.d"
  "/work/main/src/stream/stream.cpp" "CMakeFiles/kelto_objects.dir/src/stream/stream.cpp.o" "gcc" "CMakeFiles/kelto_objects.dir/src/stream/stream.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
