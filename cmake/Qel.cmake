# Helpers shared by the plug-in folders.

# qel_embed_text(<out-var> <symbol> <file>): adds a generated .cpp that defines
# `extern const char <symbol>[]` holding the file's text, and appends it to <out-var>.
function(qel_embed_text out_var symbol file)
  get_filename_component(abs "${file}" ABSOLUTE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${abs} -DOUTPUT=${out} -DSYMBOL=${symbol}
            -P ${PROJECT_SOURCE_DIR}/cmake/EmbedText.cmake
    DEPENDS "${abs}" ${PROJECT_SOURCE_DIR}/cmake/EmbedText.cmake
    COMMENT "Embedding ${file}")
  set(${out_var} ${${out_var}} "${out}" PARENT_SCOPE)
endfunction()

# qel_add_plugin(<name> SOURCES ... [LIBS ...]): one plug-in shared library that
# exports only plugMain and SetLogCallback, with the kit and GLEW linked in.
function(qel_add_plugin name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${P_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/plugins
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/plugins)
  target_link_libraries(${name} PRIVATE ${P_LIBS} ffglkit)
  if(WIN32)
    # The export table lists exactly the two entry points, undecorated; no
    # import library is needed by anyone. Release DLLs carry no debug info.
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/ffgl/exports.def)
    target_link_options(${name} PRIVATE "-Wl,--no-undefined" "$<$<CONFIG:Release>:-s>")
  else()
    target_link_options(${name} PRIVATE
      "-Wl,--version-script=${PROJECT_SOURCE_DIR}/ffgl/exports.map" "-Wl,--no-undefined")
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/ffgl/exports.map)
  endif()
  set_property(GLOBAL APPEND PROPERTY QEL_PLUGINS ${name})
endfunction()
