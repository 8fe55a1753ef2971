# The entry point tests start the real program.
add_dependencies(brelvik_ui_app_tests quorvane)
target_compile_definitions(brelvik_ui_app_tests PRIVATE QUORVANE_EXE="$<TARGET_FILE:quorvane>")

# The setup page's fields are typed into with QTest's key events.
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(brelvik_ui_setup_tests PRIVATE Qt6::Test)
