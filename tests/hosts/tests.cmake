# The host import scripts: each compiles, and the Houdini and Cinema 4D ones run against stub hou and
# c4d modules (neither host is available to the tests). The Blender ones run in Blender: tests/blender.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME HostScripts.Compile
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/compile_check.py ${CMAKE_SOURCE_DIR})
  add_test(NAME HostScripts.StubHosts
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/host_scripts_test.py ${CMAKE_SOURCE_DIR})
  set_tests_properties(HostScripts.Compile HostScripts.StubHosts PROPERTIES LABELS core TIMEOUT 120)
else()
  message(WARNING "python3 not found: the host script tests are not registered")
endif()
