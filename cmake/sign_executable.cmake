# Signs EXE in place with Authenticode: SHA-256, the certificate file's whole chain, the signing
# time TIME (unix seconds), and a time stamp from TIMESTAMP_URL when that is set.
#   cmake -DEXE= -DCERT= -DKEY= -DTIME= -DTIMESTAMP_URL= -DOSSLSIGNCODE= -P sign_executable.cmake
cmake_minimum_required(VERSION 3.20)

set(timestamp)
if(TIMESTAMP_URL)
    set(timestamp -ts ${TIMESTAMP_URL})
endif()
# Some versions of osslsigncode refuse to overwrite their output.
file(REMOVE ${EXE}.signed)
execute_process(COMMAND ${OSSLSIGNCODE} sign -h sha256 -certs ${CERT} -key ${KEY} -time ${TIME} ${timestamp}
        -in ${EXE} -out ${EXE}.signed
    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE failed)
if(failed)
    # An unsigned launcher.exe must not look like the finished one.
    file(REMOVE ${EXE} ${EXE}.signed)
    message(FATAL_ERROR "osslsigncode could not sign ${EXE}:\n${output}")
endif()
file(CHMOD ${EXE}.signed FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
file(RENAME ${EXE}.signed ${EXE})
