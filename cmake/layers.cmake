# mips_layer(NAME SOURCES... [LINKS lower layers...])
#
# Makes the static library mips_NAME from src/NAME. Its headers are reached
# as "NAME/header.h" only through an include folder of its own (a link to
# src/NAME under the build folder), which a target gets only by linking the
# layer: an include that runs up to a layer not linked fails to compile.
function(mips_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 LAYER "" "" "SOURCES;LINKS")
  set(include_root ${CMAKE_BINARY_DIR}/layers/${name})
  file(MAKE_DIRECTORY ${include_root})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${name} ${include_root}/${name} SYMBOLIC)
  add_library(mips_${name} STATIC ${LAYER_SOURCES})
  target_include_directories(mips_${name} PUBLIC ${include_root})
  target_link_libraries(mips_${name} PUBLIC ${LAYER_LINKS})
  set_target_properties(mips_${name} PROPERTIES EXPORT_COMPILE_COMMANDS ON)
endfunction()
