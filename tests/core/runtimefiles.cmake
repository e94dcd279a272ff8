cmake_minimum_required(VERSION 3.25)
# Checks that building the program alone builds every data file the full build puts
# beside it (bin/res/..., bin/settings/...): a program built with `--target pennora`
# (as ./run.sh does) must not lack its DOCX template, sensitive-word list or skins.
# Reads Ninja's build graph, so it needs no build of its own.
#   cmake -DNINJA=<ninja> -DBUILD_DIR=<build tree> -DPROGRAM=pennora -DBIN_DIR=<bin> -P runtimefiles.cmake
foreach(var NINJA BUILD_DIR PROGRAM BIN_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "runtimefiles.cmake: ${var} is not set")
  endif()
endforeach()

function(ninja_tool out)
  execute_process(COMMAND ${NINJA} -C ${BUILD_DIR} -t ${ARGN}
    OUTPUT_VARIABLE text ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ninja -t ${ARGN} failed (${rc}): ${err}")
  endif()
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# Every output of the build that lands in the data folders beside the program.
file(RELATIVE_PATH bin_rel ${BUILD_DIR} ${BIN_DIR})
ninja_tool(all_targets targets all)
set(data_files)
foreach(line IN LISTS all_targets)
  string(REGEX REPLACE ":[^:]*$" "" output "${line}")
  # Ninja names some outputs twice, relative and absolute.
  string(REPLACE "${BUILD_DIR}/" "" output "${output}")
  if(output MATCHES "^${bin_rel}/(res|settings)/")
    list(APPEND data_files "${output}")
  endif()
endforeach()
list(REMOVE_DUPLICATES data_files)
if(NOT data_files)
  message(FATAL_ERROR "no data file beside the program in the build graph: the check sees nothing")
endif()

# Every file the program's build reaches, order-only steps included.
ninja_tool(graph graph ${PROGRAM})
set(program_inputs)
foreach(line IN LISTS graph)
  if(line MATCHES "label=\"([^\"]*)\"")
    string(REPLACE "${BUILD_DIR}/" "" node "${CMAKE_MATCH_1}")
    list(APPEND program_inputs "${node}")
  endif()
endforeach()
set(missing)
foreach(f IN LISTS data_files)
  if(NOT f IN_LIST program_inputs)
    list(APPEND missing "${f}")
  endif()
  if(NOT EXISTS "${BUILD_DIR}/${f}")
    list(APPEND missing "${f} (not built)")
  endif()
endforeach()
list(JOIN data_files "\n  " shown)
message(STATUS "data files beside the program:\n  ${shown}")
if(missing)
  list(JOIN missing "\n  " shown)
  message(FATAL_ERROR "building ${PROGRAM} alone leaves out:\n  ${shown}")
endif()
