# Authenticode: given a certificate and its key, the build signs launcher.exe with osslsigncode as
# its last step, after everything that changes its bytes, so that Windows shows the publisher and
# SmartScreen can give it a reputation. Without them the executable stays as it is.
include(${CMAKE_CURRENT_LIST_DIR}/signing_certificate.cmake)
set(LAUNCHER_CODE_SIGNING_CERT "" CACHE FILEPATH "PEM certificate, then its chain, that signs launcher.exe")
set(LAUNCHER_CODE_SIGNING_KEY "" CACHE FILEPATH "PEM private key of that certificate")
set(LAUNCHER_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamp server for the signature of launcher.exe")

set(signing_time "")
if(NOT LAUNCHER_CODE_SIGNING_CERT AND NOT LAUNCHER_CODE_SIGNING_KEY)
    if(LAUNCHER_TIMESTAMP_URL)
        message(FATAL_ERROR "LAUNCHER_TIMESTAMP_URL is set, but launcher.exe is not signed: "
                            "set LAUNCHER_CODE_SIGNING_CERT and LAUNCHER_CODE_SIGNING_KEY too")
    endif()
    message(STATUS "Signing launcher.exe: off")
else()
    check_signing_certificate(certificate "Signing launcher.exe" LAUNCHER_CODE_SIGNING_CERT
        LAUNCHER_CODE_SIGNING_KEY "Code Signing")
    find_program(LAUNCHER_OSSLSIGNCODE osslsigncode)
    if(NOT LAUNCHER_OSSLSIGNCODE)
        message(FATAL_ERROR "Signing launcher.exe needs osslsigncode (apt-get install osslsigncode)")
    endif()
    # A fixed signing time, so that the same sources, certificate and key give the same bytes.
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
        set(signing_time $ENV{SOURCE_DATE_EPOCH})
    else()
        execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
            OUTPUT_VARIABLE signing_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    if(NOT signing_time MATCHES "^[0-9]+$")
        message(FATAL_ERROR "Signing launcher.exe needs a signing time: outside a git checkout, "
                            "set SOURCE_DATE_EPOCH")
    endif()
    if(LAUNCHER_TIMESTAMP_URL)
        message(STATUS "Signing launcher.exe: on, ${certificate}, time-stamped by ${LAUNCHER_TIMESTAMP_URL}")
    else()
        message(STATUS "Signing launcher.exe: on, ${certificate}, no time stamp (the signature ends with it)")
    endif()

    set_property(TARGET launcher APPEND PROPERTY LINK_DEPENDS ${LAUNCHER_CODE_SIGNING_CERT}
        ${LAUNCHER_CODE_SIGNING_KEY})
    add_custom_command(TARGET launcher POST_BUILD
        COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:launcher> -DCERT=${LAUNCHER_CODE_SIGNING_CERT}
            -DKEY=${LAUNCHER_CODE_SIGNING_KEY} -DTIME=${signing_time} -DTIMESTAMP_URL=${LAUNCHER_TIMESTAMP_URL}
            -DOSSLSIGNCODE=${LAUNCHER_OSSLSIGNCODE} -P ${CMAKE_CURRENT_LIST_DIR}/sign_executable.cmake
        COMMENT "Signing launcher.exe"
        VERBATIM)
endif()

# Any change of these relinks the launcher, so that it is signed again, or no longer signed.
set(CODE_SIGNING_SETTINGS ${CMAKE_BINARY_DIR}/code-signing-settings.txt)
file(CONFIGURE OUTPUT ${CODE_SIGNING_SETTINGS} CONTENT "${LAUNCHER_CODE_SIGNING_CERT}\n\
${LAUNCHER_CODE_SIGNING_KEY}\n${LAUNCHER_TIMESTAMP_URL}\n${signing_time}\n")
set_property(TARGET launcher APPEND PROPERTY LINK_DEPENDS ${CODE_SIGNING_SETTINGS})
