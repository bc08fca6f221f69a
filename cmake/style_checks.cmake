# Layout and lint checks, run by hand (they are not part of the test suite):
#   cmake --build --preset release --target check-format
#   cmake --build --preset release --target check-tidy
# Both call tools/check_style.py; clang-tidy reads the compile commands
# that the library and the two tools export here.
set_target_properties(mips mipsx PROPERTIES EXPORT_COMPILE_COMMANDS ON)
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_custom_target(check-format
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/check_style.py format
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} USES_TERMINAL)
  add_custom_target(check-tidy
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/check_style.py tidy ${CMAKE_BINARY_DIR}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} USES_TERMINAL)
endif()
