# Adds every direct subfolder of the current folder that has a CMakeLists.txt,
# so each piece of work owns its own folder and build file.
# arstage_add_subdirs([EXCEPT dir...]) leaves the named folders out.
function(arstage_add_subdirs)
  cmake_parse_arguments(A "" "" "EXCEPT" ${ARGN})
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT children)
  foreach(child ${children})
    get_filename_component(dir ${child} DIRECTORY)
    if(dir IN_LIST A_EXCEPT)
      continue()
    endif()
    add_subdirectory(${dir})
  endforeach()
endfunction()
