# The fuzz targets, one folder each: tests/fuzz/<name>/ holds <name>_fuzz.cpp (and any other sources
# of the target), seeds/ (a small corpus made by the project), regressions/ (inputs that once
# crashed or hung), <name>.dict (a libFuzzer dictionary) and, for a reader outside the engine's
# libraries, extra_sources.txt (sources of the repository the target compiles in, one a line).
#
# brelvik_fuzz_targets(FUZZ) makes the libFuzzer executables of the fuzz build (run.sh runs them);
# brelvik_fuzz_targets(REPLAY) makes, in the ordinary build, one replay of each target's seeds and
# regression inputs through its entry point, as a test labelled core.
set(BRELVIK_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})

function(brelvik_fuzz_targets mode)
  # A link folder of the widgets' sources for the readers that live there (the fuzz build has no
  # widget library, so it has no link folder of its own).
  set(ui_links ${CMAKE_BINARY_DIR}/module-include/fuzz-ui)
  if(NOT EXISTS ${ui_links}/ui)
    file(MAKE_DIRECTORY ${ui_links})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/ui ${ui_links}/ui SYMBOLIC)
  endif()

  add_library(brelvik_fuzz_support_${mode} STATIC ${BRELVIK_FUZZ_DIR}/support/fuzz_support.cpp)
  target_include_directories(brelvik_fuzz_support_${mode} PUBLIC ${BRELVIK_FUZZ_DIR})
  target_link_libraries(brelvik_fuzz_support_${mode} PUBLIC brelvik_core Qt6::Gui)

  file(GLOB dirs LIST_DIRECTORIES true RELATIVE ${BRELVIK_FUZZ_DIR} CONFIGURE_DEPENDS ${BRELVIK_FUZZ_DIR}/*)
  set(names "")
  foreach(name IN LISTS dirs)
    set(dir ${BRELVIK_FUZZ_DIR}/${name})
    if(NOT IS_DIRECTORY ${dir} OR NOT EXISTS ${dir}/${name}_fuzz.cpp)
      continue()
    endif()
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(EXISTS ${dir}/extra_sources.txt)
      file(STRINGS ${dir}/extra_sources.txt extra)
      list(TRANSFORM extra PREPEND ${CMAKE_SOURCE_DIR}/)
      list(APPEND sources ${extra})
    endif()
    if(mode STREQUAL "FUZZ")
      set(target ${name}_fuzz)
      add_executable(${target} ${sources})
      target_link_options(${target} PRIVATE -fsanitize=fuzzer)
      set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    else()
      set(target brelvik_${name}_fuzz_replay)
      add_executable(${target} ${sources} ${BRELVIK_FUZZ_DIR}/support/replay_main.cpp)
      set(inputs "")
      foreach(sub seeds regressions)
        if(IS_DIRECTORY ${dir}/${sub})
          list(APPEND inputs ${dir}/${sub})
        endif()
      endforeach()
      string(REPLACE "_" ";" words ${name})
      set(camel "")
      foreach(word IN LISTS words)
        string(SUBSTRING ${word} 0 1 first)
        string(TOUPPER ${first} first)
        string(SUBSTRING ${word} 1 -1 rest)
        string(APPEND camel ${first}${rest})
      endforeach()
      add_test(NAME Fuzz.${camel}SeedsReplay COMMAND ${target} ${inputs})
      set_tests_properties(Fuzz.${camel}SeedsReplay PROPERTIES LABELS core TIMEOUT 300
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
    target_include_directories(${target} PRIVATE ${ui_links})
    target_link_libraries(${target} PRIVATE brelvik_core brelvik_fuzz_support_${mode})
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    list(APPEND names ${name})
  endforeach()
  message(STATUS "Fuzz targets (${mode}): ${names}")
endfunction()
