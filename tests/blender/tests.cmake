# OBJ files written by the engine import into Blender with the same counts and UVs (label blender;
# skipped when Blender is not installed).
find_package(Python3 COMPONENTS Interpreter)
add_executable(brelvik_write_import_fixtures ${CMAKE_CURRENT_LIST_DIR}/write_import_fixtures.cpp)
target_link_libraries(brelvik_write_import_fixtures PRIVATE brelvik_core)
if(Python3_Interpreter_FOUND)
  add_test(NAME Blender.ObjFilesImport
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/run_import_check.py
            $<TARGET_FILE:brelvik_write_import_fixtures> ${CMAKE_CURRENT_BINARY_DIR}/blender_import)
  set_tests_properties(Blender.ObjFilesImport PROPERTIES
    LABELS blender SKIP_RETURN_CODE 77 TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
