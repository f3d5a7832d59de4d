# Signs EXE in place with Authenticode (SHA-256, the certificate file's whole chain), at a fixed
# signing time so that the same sources, certificate and key give the same bytes: the time in
# SOURCE_DATE_EPOCH, or else the time of the last commit. A time stamp, when TIMESTAMP_URL is set,
# makes every signature differ.
#   cmake -DEXE= -DCERT= -DKEY= -DTIMESTAMP_URL= -DOSSLSIGNCODE= -DSOURCE_DIR= -P sign_executable.cmake
cmake_minimum_required(VERSION 3.20)

if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(signing_time $ENV{SOURCE_DATE_EPOCH})
else()
    execute_process(COMMAND git -C ${SOURCE_DIR} log -1 --format=%ct
        OUTPUT_VARIABLE signing_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT signing_time MATCHES "^[0-9]+$")
    file(REMOVE ${EXE})
    message(FATAL_ERROR "No signing time: outside a git checkout, set SOURCE_DATE_EPOCH")
endif()

set(timestamp)
if(TIMESTAMP_URL)
    set(timestamp -ts ${TIMESTAMP_URL})
endif()
execute_process(COMMAND ${OSSLSIGNCODE} sign -h sha256 -certs ${CERT} -key ${KEY} -time ${signing_time}
        ${timestamp} -in ${EXE} -out ${EXE}.signed
    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE failed)
if(failed)
    # An unsigned launcher.exe must not look like the finished one.
    file(REMOVE ${EXE} ${EXE}.signed)
    message(FATAL_ERROR "osslsigncode could not sign ${EXE}:\n${output}")
endif()
file(CHMOD ${EXE}.signed FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
file(RENAME ${EXE}.signed ${EXE})
