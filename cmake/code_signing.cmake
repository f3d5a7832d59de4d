# Authenticode: given a certificate and its key, the build signs launcher.exe and ticket.exe with
# osslsigncode as the last step of each, after everything that changes their bytes, so that Windows
# shows the publisher and SmartScreen can give them a reputation. Without them the executables stay
# as they are.
include(${CMAKE_CURRENT_LIST_DIR}/signing_certificate.cmake)
# The signing steps' private folders, one per step: the certificates they take out of the files,
# their logs. Out of the build folder's top, which holds what ships.
set(SIGNING_WORK_DIR ${CMAKE_BINARY_DIR}/CMakeFiles/signing-work)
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
    # A fixed signing time, so that the same sources, certificate and key give the same bytes.
    include(${CMAKE_CURRENT_LIST_DIR}/signing_inputs.cmake)
    warn_of_shallow_history("Signing launcher.exe" ${PROJECT_SOURCE_DIR})
    set(CODE_SIGNING_INPUTS ${CMAKE_BINARY_DIR}/code-signing-inputs.txt)
    signing_files(files "${LAUNCHER_CODE_SIGNING_CERT}" "${LAUNCHER_CODE_SIGNING_KEY}")
    add_signing_inputs(code_signing_inputs "Signing launcher.exe" ${CODE_SIGNING_INPUTS} "${files}" ON
        "${CMAKE_BINARY_DIR}/launcher.exe;${CMAKE_BINARY_DIR}/ticket.exe"
        "${SIGNING_WORK_DIR}/launcher.exe;${SIGNING_WORK_DIR}/ticket.exe")
    if(LAUNCHER_TIMESTAMP_URL)
        message(STATUS "Signing launcher.exe: on, ${certificate}, time-stamped by ${LAUNCHER_TIMESTAMP_URL}")
    else()
        message(STATUS "Signing launcher.exe: on, ${certificate}, not time-stamped (valid until the certificate expires)")
    endif()
    set(code_signing ON)
endif()

# Any change of these relinks the executables of a plain build, so that they are no longer signed,
# and signs those of a signing build again.
set(CODE_SIGNING_SETTINGS ${CMAKE_BINARY_DIR}/code-signing-settings.txt)
file(CONFIGURE OUTPUT ${CODE_SIGNING_SETTINGS} CONTENT "${LAUNCHER_CODE_SIGNING_CERT}\n\
${LAUNCHER_CODE_SIGNING_KEY}\n${LAUNCHER_PKCS11_MODULE}\n${LAUNCHER_TIMESTAMP_URL}\n")

# A signing build links NAME.exe as unsigned/NAME_unsigned.exe (target NAME_unsigned:
# NAME${unsigned}), and NAME.exe is only ever the signed and verified file (target NAME): nothing
# unsigned stands under its name or beside it, and a signing step that did not finish leaves none,
# so that the next build signs again.
if(code_signing)
    set(unsigned _unsigned)
else()
    set(unsigned "")
endif()

# The signed NAME.exe, made from the linker's output whenever that, the certificate, the key, the
# settings or the signing time change. Its step checks the certificate again first; should it
# fail, launcher.exe and ticket.exe both go, as either may be signed with a certificate now refused.
function(sign_executable name)
    set_property(TARGET ${name}${unsigned} APPEND PROPERTY LINK_DEPENDS ${CODE_SIGNING_SETTINGS})
    if(NOT code_signing)
        return()
    endif()
    set_target_properties(${name}_unsigned PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/unsigned)
    # A changed certificate removes the signed files before anything of theirs is built.
    add_dependencies(${name}_unsigned code_signing_inputs)
    set(exe ${CMAKE_BINARY_DIR}/${name}.exe)
    # A PKCS#11 URI holds semicolons, which must reach the command as they are.
    string(REPLACE ";" "$<SEMICOLON>" key "${LAUNCHER_CODE_SIGNING_KEY}")
    add_custom_command(OUTPUT ${exe}
        COMMAND ${PROJECT_SOURCE_DIR}/cmake/sign_executable.sh --cmake ${CMAKE_COMMAND}
            --what "Signing ${name}.exe" --cert ${LAUNCHER_CODE_SIGNING_CERT} --key "${key}"
            --module "${LAUNCHER_PKCS11_MODULE}" --unsigned $<TARGET_FILE:${name}_unsigned> --out ${exe}
            --work ${SIGNING_WORK_DIR}/${name}.exe --inputs ${CODE_SIGNING_INPUTS}
            --timestamp-url "${LAUNCHER_TIMESTAMP_URL}" --osslsigncode ${LAUNCHER_OSSLSIGNCODE}
            --drop ${CMAKE_BINARY_DIR}/launcher.exe --drop ${CMAKE_BINARY_DIR}/ticket.exe
        DEPENDS ${name}_unsigned ${CODE_SIGNING_INPUTS} ${CODE_SIGNING_SETTINGS}
            ${PROJECT_SOURCE_DIR}/cmake/sign_executable.sh ${PROJECT_SOURCE_DIR}/cmake/signing_step.sh
            ${PROJECT_SOURCE_DIR}/cmake/signing_certificate.cmake
        COMMENT "Signing ${name}.exe"
        VERBATIM)
    add_custom_target(${name} ALL DEPENDS ${exe})
endfunction()
