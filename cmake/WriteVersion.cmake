# Run at every build (cmake -P): writes the version header only when its text changes,
# so the git revision of the build is current without rebuilding anything else.
#   -DSOURCE_DIR=... -DOUT=... -DVERSION=...
execute_process(COMMAND git rev-parse --short HEAD
  WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE REVISION
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE GIT_RESULT)
if(NOT GIT_RESULT EQUAL 0)
  set(REVISION "")
endif()
set(TEXT "// Written by cmake/WriteVersion.cmake at build time.\n#pragma once\n#define ARSTAGE_VERSION_NUMBER \"${VERSION}\"\n#define ARSTAGE_SOURCE_REVISION \"${REVISION}\"\n")
if(EXISTS ${OUT})
  file(READ ${OUT} OLD)
else()
  set(OLD "")
endif()
if(NOT OLD STREQUAL TEXT)
  file(WRITE ${OUT} "${TEXT}")
endif()
