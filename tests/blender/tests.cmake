# Installs the Blender add-on with the real command line into a temporary home and checks that
# Blender lists and enables it and registers its import operator. Skipped without Blender.
add_test(NAME BlenderAddon.InstallsListsAndEnables
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install_addon_check.sh $<TARGET_FILE:quorvane>
          ${CMAKE_CURRENT_LIST_DIR}/addon_check.py)
set_tests_properties(BlenderAddon.InstallsListsAndEnables PROPERTIES
  LABELS blender SKIP_RETURN_CODE 77 TIMEOUT 300)
