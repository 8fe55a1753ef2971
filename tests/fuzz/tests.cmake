# In the ordinary build every fuzz target's seeds and regression inputs are replayed through its
# entry point as a test (the libFuzzer build of its own is tests/fuzz/CMakeLists.txt; see run.sh).
include(${CMAKE_CURRENT_LIST_DIR}/fuzz_targets.cmake)
brelvik_fuzz_targets(REPLAY)
