file(REMOVE_RECURSE
  "CMakeFiles/kelto_objects.dir/src/defpkg/genelem.cpp.o"
  "CMakeFiles/kelto_objects.dir/src/defpkg/genelem.cpp.o.d"
  "CMakeFiles/kelto_objects.dir/src/defpkg/package.cpp.o"
  "CMakeFiles/kelto_objects.dir/src/defpkg/package.cpp.o.d"
  "CMakeFiles/kelto_objects.dir/src/defpkg/path.cpp.o"
  "CMakeFiles/kelto_objects.dir/src/defpkg/path.cpp.o.d"
  "CMakeFiles/kelto_objects.dir/src/init/init.cpp.o"
  "CMakeFiles/kelto_objects.dir/src/init/init.cpp.o.d"
  "CMakeFiles/kelto_objects.dir/src/init/table.cpp.o"
  "CMakeFiles/kelto_objects.dir/src/init/table.cpp.o.d"
  "CMakeFiles/kelto_objects.dir/src/markup/elements.cpp.o"
  "CMakeFiles/kelto_objects.dir/src/markup/elements.cpp.o.d"
  "CMakeFiles/kelto_objects.dir/src/markup/result.cpp.o"
  "CMakeFiles/kelto_objects.dir/src/markup/result.cpp.o.d"
  "CMakeFiles/kelto_objects.dir/src/markup/writers.cpp.o"
  "CMakeFiles/kelto_objects.dir/src/markup/writers.cpp.o.d"
  "CMakeFiles/kelto_objects.dir/src/stream/stream.cpp.o"
  "CMakeFiles/kelto_objects.dir/src/stream/stream.cpp.o.d"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/kelto_objects.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
