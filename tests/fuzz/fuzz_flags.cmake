# Compiler flags of the fuzz build, set before any target: every library is instrumented for
# coverage and checked by ASan and UBSan; a finding ends the run (no recovery), so libFuzzer
# reports it and keeps the input.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer")
check_cxx_source_compiles("
  #include <cstddef>
  #include <cstdint>
  extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }" BRELVIK_HAS_LIBFUZZER)
unset(CMAKE_REQUIRED_FLAGS)
if(NOT BRELVIK_HAS_LIBFUZZER)
  message(FATAL_ERROR "BRELVIK_FUZZ needs a compiler with -fsanitize=fuzzer (Debian: clang-14 and "
                      "libclang-rt-14-dev; configure with CC=clang-14 CXX=clang++-14)")
endif()
set(BRELVIK_FUZZ_SANITIZERS address,undefined)
add_compile_options(-fsanitize=fuzzer-no-link,${BRELVIK_FUZZ_SANITIZERS} -fno-sanitize-recover=all
                    -fno-omit-frame-pointer -gline-tables-only)
add_link_options(-fsanitize=${BRELVIK_FUZZ_SANITIZERS})
