# Fuzz targets for the readers of outside files, one folder each. BRELVIK_BUILD_FUZZ builds the
# libFuzzer executables when the compiler offers -fsanitize=fuzzer (clang); every build replays the
# seed corpora through the same entry points as an ordinary test.
option(BRELVIK_BUILD_FUZZ "Build the libFuzzer targets (needs a compiler with -fsanitize=fuzzer)" OFF)
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/dcc_paths ${CMAKE_BINARY_DIR}/tests/fuzz/dcc_paths)
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/material_presets ${CMAKE_BINARY_DIR}/tests/fuzz/material_presets)
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/thumbnail_obj ${CMAKE_BINARY_DIR}/tests/fuzz/thumbnail_obj)
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/radiance_hdr ${CMAKE_BINARY_DIR}/tests/fuzz/radiance_hdr)
