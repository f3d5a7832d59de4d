# Writes to OUT what a kind of signature is made from besides what it signs: the SHA-256 of each
# certificate and key file and, for the executables, the signing time. The file is touched only
# when that changes, so that the build signs again exactly then: a certificate copied over the
# old one with its old date (cp -p, mv, unzip, tar) counts, a file touched without change does not.
# A change first removes the files signed with the old inputs (DROP), so that a build interrupted
# from then on leaves none of them. Every run also removes the private folders (STALE) that a
# signing step killed outright left behind: it runs before those steps, and never beside them.
# Included when configuring; run by every build as
#   cmake -DSOURCE_DIR= -DOUT= -DFILES=A;B -DWITH_TIME=ON|OFF -DDROP=A;B -DSTALE=A;B -P signing_inputs.cmake

# The signing time (unix seconds): SOURCE_DATE_EPOCH when it is set, otherwise the time of the last
# commit that changed what the executables are built from. what: how an error begins.
function(signing_time out_var what source_dir)
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
        set(time "$ENV{SOURCE_DATE_EPOCH}")
    else()
        execute_process(COMMAND git -C ${source_dir} log -1 --format=%ct --
                CMakeLists.txt cmake common launcher rdpfile shell resources tools
            OUTPUT_VARIABLE time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    if(NOT time MATCHES "^[0-9]+$")
        message(FATAL_ERROR "${what}signing needs a signing time: outside a git checkout, set SOURCE_DATE_EPOCH")
    endif()
    set(${out_var} ${time} PARENT_SCOPE)
endfunction()

# A shallow clone lacks the commits that date the sources, so that its signing time is its newest
# commit's and its bytes differ from a full clone's.
function(warn_of_shallow_history what source_dir)
    execute_process(COMMAND git -C ${source_dir} rev-parse --is-shallow-repository
        OUTPUT_VARIABLE shallow OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(shallow STREQUAL "true" AND NOT DEFINED ENV{SOURCE_DATE_EPOCH})
        message(WARNING "${what}: ${source_dir} is a shallow clone, so the signing time cannot be reproduced "
                        "from its history and the signed bytes differ from a full clone's. Set SOURCE_DATE_EPOCH "
                        "when configuring and building, or fetch the whole history (git fetch --unshallow).")
    endif()
endfunction()

function(write_signing_inputs what source_dir out files with_time drop stale)
    file(REMOVE_RECURSE ${stale})
    set(content "")
    if(with_time)
        signing_time(time "${what}" ${source_dir})
        string(APPEND content "time ${time}\n")
    endif()
    foreach(file IN LISTS files)
        if(EXISTS "${file}")
            file(SHA256 "${file}" hash)
        else()
            set(hash missing)
        endif()
        string(APPEND content "${hash} ${file}\n")
    endforeach()
    set(old "")
    if(EXISTS ${out})
        file(READ ${out} old)
    endif()
    if(NOT old STREQUAL content)
        file(REMOVE ${drop})
        file(WRITE ${out} "${content}")
    endif()
endfunction()

# Writes OUT when configuring, and adds TARGET, which writes it again at every build.
function(add_signing_inputs target what out files with_time drop stale)
    write_signing_inputs("${what}: " ${PROJECT_SOURCE_DIR} ${out} "${files}" ${with_time} "${drop}" "${stale}")
    foreach(list IN ITEMS files drop stale)
        string(REPLACE ";" "$<SEMICOLON>" ${list} "${${list}}")
    endforeach()
    add_custom_target(${target}
        COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUT=${out} -DFILES=${files}
            -DWITH_TIME=${with_time} -DDROP=${drop} -DSTALE=${stale} -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
        BYPRODUCTS ${out} VERBATIM)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    write_signing_inputs("" "${SOURCE_DIR}" "${OUT}" "${FILES}" ${WITH_TIME} "${DROP}" "${STALE}")
endif()
