# The installation: `cmake --install` into a temporary prefix, then the installed program's
# installer, run from there, installs all three hosts; with resources/dcc taken out of the prefix,
# Houdini is not ok and names what is missing.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME Install.InstalledProgramInstallsTheHosts
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/install_check.py ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR}
            ${BRELVIK_INSTALL_APPDIR} ${CMAKE_INSTALL_BINDIR})
  set_tests_properties(Install.InstalledProgramInstallsTheHosts PROPERTIES LABELS core TIMEOUT 300)
endif()
