# The module edges are enforced by the build: a target sees only the headers of the modules it
# links. Each probe is a small library outside the default build; the tests build it and expect the
# forbidden include to be missing (and the control to build).
function(brelvik_layering_probe name source links)
  add_library(${name} STATIC EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/${source})
  target_link_libraries(${name} PRIVATE ${links})
  add_test(NAME Layering.${name}
    COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${name})
  # One build at a time in the build tree.
  set_tests_properties(Layering.${name} PROPERTIES LABELS core TIMEOUT 300 RESOURCE_LOCK build_tree ${ARGN})
endfunction()

brelvik_layering_probe(layering_base_uses_pdf base_uses_pdf.cpp brelvik_base
  PASS_REGULAR_EXPRESSION "core/pdf/pdf_document.h: No such file")
brelvik_layering_probe(layering_analysis_uses_mupdf_helpers analysis_uses_mupdf_helpers.cpp brelvik_analysis
  PASS_REGULAR_EXPRESSION "core/pdf/mupdf_support.h: No such file")
brelvik_layering_probe(layering_image_uses_base image_uses_base.cpp brelvik_image)
