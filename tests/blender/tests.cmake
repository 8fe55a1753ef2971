# Installs the Blender add-on with the real command line into a temporary home and checks that
# Blender lists and enables it and registers its import operator. Skipped without Blender.
add_test(NAME BlenderAddon.InstallsListsAndEnables
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install_addon_check.sh $<TARGET_FILE:quorvane>
          ${CMAKE_CURRENT_LIST_DIR}/addon_check.py)
set_tests_properties(BlenderAddon.InstallsListsAndEnables PROPERTIES
  LABELS blender SKIP_RETURN_CODE 77 TIMEOUT 300)

# Imports batch folders assembled from the golden recipe through the installed add-on, and runs the
# start-up script's timer function before and after the add-on registers its operator.
add_test(NAME BlenderAddon.ImportsBatchesAndRecipes
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install_addon_check.sh $<TARGET_FILE:quorvane>
          ${CMAKE_CURRENT_LIST_DIR}/import_check.py ${CMAKE_SOURCE_DIR}/tests/hosts
          ${CMAKE_SOURCE_DIR}/resources/dcc/blender_bootstrap.py)
set_tests_properties(BlenderAddon.ImportsBatchesAndRecipes PROPERTIES
  LABELS blender SKIP_RETURN_CODE 77 TIMEOUT 300)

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

# The sample job of examples/ exported by quorvane-engine: Blender's own OBJ importer reads its
# source.obj, and the installed add-on imports the batch with its textures and layer materials.
if(Python3_Interpreter_FOUND)
  add_test(NAME Blender.SampleExportObjImports
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/run_sample_export.py obj
            $<TARGET_FILE:quorvane-engine> ${CMAKE_SOURCE_DIR}/examples ${CMAKE_CURRENT_BINARY_DIR}/sample_obj)
  add_test(NAME BlenderAddon.ImportsTheSampleExport
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/run_sample_export.py addon
            $<TARGET_FILE:quorvane-engine> ${CMAKE_SOURCE_DIR}/examples ${CMAKE_CURRENT_BINARY_DIR}/sample_addon
            $<TARGET_FILE:quorvane> ${CMAKE_CURRENT_LIST_DIR}/install_addon_check.sh)
  # The same job with no mesh group selected and a film weight without thickness.
  add_test(NAME BlenderAddon.ImportsAWholeModelExportOnce
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/run_sample_export.py whole
            $<TARGET_FILE:quorvane-engine> ${CMAKE_SOURCE_DIR}/examples ${CMAKE_CURRENT_BINARY_DIR}/sample_whole
            $<TARGET_FILE:quorvane> ${CMAKE_CURRENT_LIST_DIR}/install_addon_check.sh)
  set_tests_properties(Blender.SampleExportObjImports BlenderAddon.ImportsTheSampleExport
                       BlenderAddon.ImportsAWholeModelExportOnce PROPERTIES
    LABELS blender SKIP_RETURN_CODE 77 TIMEOUT 600 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()

# The setup page's "Install Blender add-on…" button with the real Blender (label blender; each case
# skips itself when Blender is not installed).
add_executable(brelvik_blender_setup_tests ${CMAKE_CURRENT_LIST_DIR}/setup_tab_blender_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/ui/main.cpp)
target_link_libraries(brelvik_blender_setup_tests PRIVATE brelvik_test_support brelvik_ui)
target_compile_options(brelvik_blender_setup_tests PRIVATE -Wall -Wextra)
gtest_discover_tests(brelvik_blender_setup_tests
  DISCOVERY_MODE PRE_TEST
  PROPERTIES LABELS blender ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)

# The start-up script that "quorvane-engine batch --bootstrap" writes, run in Blender with the add-on
# installed and disabled: its timer enables the add-on for the session and imports the batch.
add_test(NAME BlenderAddon.StartUpScriptEnablesTheAddonAndImports
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install_addon_check.sh $<TARGET_FILE:quorvane>
          ${CMAKE_CURRENT_LIST_DIR}/bootstrap_check.py $<TARGET_FILE:quorvane-engine> ${CMAKE_SOURCE_DIR}/examples)
set_tests_properties(BlenderAddon.StartUpScriptEnablesTheAddonAndImports PROPERTIES
  LABELS blender SKIP_RETURN_CODE 77 TIMEOUT 300)

# The studio's "Blender" button with the real Blender under a display: every product of the batch
# is imported within 60 s of the launch, from a fresh install of the add-on.
add_executable(brelvik_send_dcc_check ${CMAKE_CURRENT_LIST_DIR}/send_dcc_check.cpp)
target_link_libraries(brelvik_send_dcc_check PRIVATE brelvik_ui brelvik_core)
if(Python3_Interpreter_FOUND)
  add_test(NAME BlenderAddon.SendToBlenderImportsEveryProduct
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/run_send_dcc_check.py $<TARGET_FILE:quorvane>
            $<TARGET_FILE:quorvane-engine> $<TARGET_FILE:brelvik_send_dcc_check> ${CMAKE_SOURCE_DIR}/examples
            ${CMAKE_CURRENT_BINARY_DIR}/send_dcc)
  set_tests_properties(BlenderAddon.SendToBlenderImportsEveryProduct PROPERTIES
    LABELS blender SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
