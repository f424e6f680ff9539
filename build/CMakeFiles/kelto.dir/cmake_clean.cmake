file(REMOVE_RECURSE
  "lib/kelto2.0/libkelto.pdb"
  "lib/kelto2.0/libkelto.so"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/kelto.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
