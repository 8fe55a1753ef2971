# The entry point tests start the real program.
add_dependencies(brelvik_ui_app_tests quorvane)
target_compile_definitions(brelvik_ui_app_tests PRIVATE QUORVANE_EXE="$<TARGET_FILE:quorvane>")
