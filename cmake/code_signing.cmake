# Authenticode: given a certificate and its key, the build signs launcher.exe and ticket.exe with
# osslsigncode as the last step of each, after everything that changes their bytes, so that Windows
# shows the publisher and SmartScreen can give them a reputation. Without them the executables stay
# as they are.
include(${CMAKE_CURRENT_LIST_DIR}/signing_certificate.cmake)
set(LAUNCHER_CODE_SIGNING_CERT "" CACHE FILEPATH
    "PEM certificate, then its chain, that signs the executables; or a .pfx/.p12 file")
set(LAUNCHER_CODE_SIGNING_KEY "" CACHE STRING
    "PEM private key of that certificate, or its PKCS#11 URI; empty for a .pfx")
set(LAUNCHER_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamp server for the signatures of the executables")

set(code_signing OFF)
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
    # A fixed signing time, so that the same sources, certificate and key give the same bytes. It
    # is read again at every build, and the executables are signed again when it moves.
    set(SIGNING_TIME ${CMAKE_BINARY_DIR}/signing-time.txt)
    include(${CMAKE_CURRENT_LIST_DIR}/signing_time.cmake)
    write_signing_time("Signing launcher.exe: " ${PROJECT_SOURCE_DIR} ${SIGNING_TIME})
    add_custom_target(signing_time
        COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUT=${SIGNING_TIME}
            -P ${CMAKE_CURRENT_LIST_DIR}/signing_time.cmake
        BYPRODUCTS ${SIGNING_TIME} VERBATIM)
    if(LAUNCHER_TIMESTAMP_URL)
        message(STATUS "Signing launcher.exe: on, ${certificate}, time-stamped by ${LAUNCHER_TIMESTAMP_URL}")
    else()
        message(STATUS "Signing launcher.exe: on, ${certificate}, no time stamp (the signature ends with it)")
    endif()
    set(code_signing ON)
endif()

# Any change of these relinks the executables, so that they are signed again, or no longer signed.
set(CODE_SIGNING_SETTINGS ${CMAKE_BINARY_DIR}/code-signing-settings.txt)
file(CONFIGURE OUTPUT ${CODE_SIGNING_SETTINGS} CONTENT "${LAUNCHER_CODE_SIGNING_CERT}\n\
${LAUNCHER_CODE_SIGNING_KEY}\n${LAUNCHER_PKCS11_MODULE}\n${LAUNCHER_TIMESTAMP_URL}\n")

# Signs TARGET's executable as the last step of its build (sign_step.sh checks the certificate
# again first), and again whenever the certificate, the key, the settings or the signing time change.
function(sign_after_link target)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${CODE_SIGNING_SETTINGS})
    if(NOT code_signing)
        return()
    endif()
    signing_files(files "${LAUNCHER_CODE_SIGNING_CERT}" "${LAUNCHER_CODE_SIGNING_KEY}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${files} ${SIGNING_TIME})
    add_dependencies(${target} signing_time)
    # A PKCS#11 URI holds semicolons, which must reach the command as they are.
    string(REPLACE ";" "$<SEMICOLON>" key "${LAUNCHER_CODE_SIGNING_KEY}")
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${PROJECT_SOURCE_DIR}/cmake/sign_step.sh ${CMAKE_COMMAND} "Signing ${target}.exe"
            ${LAUNCHER_CODE_SIGNING_CERT} "${key}" "${LAUNCHER_PKCS11_MODULE}" "Code Signing"
            executable $<TARGET_FILE:${target}> ${SIGNING_TIME} "${LAUNCHER_TIMESTAMP_URL}" ${LAUNCHER_OSSLSIGNCODE}
        COMMENT "Signing ${target}.exe"
        VERBATIM)
endfunction()

sign_after_link(launcher)
