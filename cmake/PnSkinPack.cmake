# pn_add_skin_pack(<key> SOURCE_DIR <dir> OUTPUT <file.rcc>)
# Compiles every file under <dir> into a binary resource file whose contents lie under
# :/res/<key>/, the layout the skin manager expects of a pack named <key>.rcc.
function(pn_add_skin_pack key)
  cmake_parse_arguments(ARG "" "SOURCE_DIR;OUTPUT;TARGET" "" ${ARGN})
  if(NOT ARG_TARGET)
    set(ARG_TARGET pn_skin_${key})
  endif()
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${ARG_SOURCE_DIR} ${ARG_SOURCE_DIR}/*)
  set(qrc "<RCC>\n  <qresource prefix=\"/res/${key}\">\n")
  foreach(f ${files})
    string(APPEND qrc "    <file alias=\"${f}\">${ARG_SOURCE_DIR}/${f}</file>\n")
  endforeach()
  string(APPEND qrc "  </qresource>\n</RCC>\n")
  set(qrc_file ${CMAKE_CURRENT_BINARY_DIR}/${ARG_TARGET}.qrc)
  file(CONFIGURE OUTPUT ${qrc_file} CONTENT "${qrc}")
  qt_add_binary_resources(${ARG_TARGET} ${qrc_file} DESTINATION ${ARG_OUTPUT})
  # rcc does not create the output's folder, and only Ninja makes it on its own:
  # the folder is made by a step that runs before the pack in every generator.
  get_filename_component(out_dir ${ARG_OUTPUT} DIRECTORY)
  add_custom_target(${ARG_TARGET}_dir COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir} VERBATIM)
  add_dependencies(${ARG_TARGET} ${ARG_TARGET}_dir)
endfunction()
