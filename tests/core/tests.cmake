# The environment map tests write OpenEXR files of their own.
target_link_libraries(brelvik_core_image_tests PRIVATE OpenEXR::OpenEXR)
