# Writes the signing time (unix seconds) to OUT, touching the file only when the time moves, so
# that the executables are signed again exactly then: SOURCE_DATE_EPOCH when it is set, otherwise
# the time of the last commit that changed what the executables are built from. Included when
# configuring; run by every build as
#   cmake -DSOURCE_DIR= -DOUT= -P signing_time.cmake

# what: how an error begins.
function(write_signing_time what source_dir out)
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
        set(time "$ENV{SOURCE_DATE_EPOCH}")
    else()
        execute_process(COMMAND git -C ${source_dir} log -1 --format=%ct --
                CMakeLists.txt cmake launcher rdpfile shell resources tools
            OUTPUT_VARIABLE time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    if(NOT time MATCHES "^[0-9]+$")
        message(FATAL_ERROR "${what}signing needs a signing time: outside a git checkout, set SOURCE_DATE_EPOCH")
    endif()
    set(old "")
    if(EXISTS ${out})
        file(READ ${out} old)
    endif()
    if(NOT old STREQUAL "${time}\n")
        file(WRITE ${out} "${time}\n")
    endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    write_signing_time("" "${SOURCE_DIR}" "${OUT}")
endif()
