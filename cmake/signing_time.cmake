# Writes the signing time (unix seconds) to OUT, touching the file only when the time moves, so
# that the executables are signed again exactly then: SOURCE_DATE_EPOCH when it is set, otherwise
# the time of the last commit that changed what the executables are built from.
#   cmake -DSOURCE_DIR= -DOUT= -P signing_time.cmake
cmake_minimum_required(VERSION 3.20)

if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(time "$ENV{SOURCE_DATE_EPOCH}")
else()
    execute_process(COMMAND git -C ${SOURCE_DIR} log -1 --format=%ct --
            CMakeLists.txt cmake launcher rdpfile shell resources tools
        OUTPUT_VARIABLE time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT time MATCHES "^[0-9]+$")
    message(FATAL_ERROR "signing needs a signing time: outside a git checkout, set SOURCE_DATE_EPOCH")
endif()
set(old "")
if(EXISTS ${OUT})
    file(READ ${OUT} old)
endif()
if(NOT old STREQUAL "${time}\n")
    file(WRITE ${OUT} "${time}\n")
endif()
