# Signed connection files: given a certificate and its key, the build signs the connection file of
# every catalogue profile and compiles the signed bytes into launcher.exe, which then writes them
# unchanged. Without both, nothing here takes part and the executable stays as it is.
include(${CMAKE_CURRENT_LIST_DIR}/signing_certificate.cmake)
set(LAUNCHER_RDP_SIGNING_CERT "" CACHE FILEPATH
    "PEM certificate, then its chain, that signs the connection files; or a .pfx/.p12 file")
set(LAUNCHER_RDP_SIGNING_KEY "" CACHE STRING
    "PEM private key of that certificate, or its PKCS#11 URI; empty for a .pfx")

if(NOT LAUNCHER_RDP_SIGNING_CERT AND NOT LAUNCHER_RDP_SIGNING_KEY)
    message(STATUS "Signing connection files: off")
    return()
endif()
check_signing_certificate(certificate "Signing connection files" LAUNCHER_RDP_SIGNING_CERT
    LAUNCHER_RDP_SIGNING_KEY "TLS Web Server Authentication" "Code Signing")
message(STATUS "Signing connection files: on, ${certificate}")

# The signing tool runs on the build machine, so it is built with the host's compiler, from the
# launcher's own catalogue and settings lines and with its host names, from its generated header.
include(ExternalProject)
set(SIGNING_TOOL_DIR ${CMAKE_BINARY_DIR}/rdp-signing-tool)
set(SIGNING_TOOL ${SIGNING_TOOL_DIR}/sign_connection_files)
ExternalProject_Add(rdp_signing_tool
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/tools/rdp_signing
    BINARY_DIR ${SIGNING_TOOL_DIR}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_GENERATED_DIR=${LAUNCHER_GENERATED_DIR}
        -DLAUNCHER_WARNINGS_AS_ERRORS=${LAUNCHER_WARNINGS_AS_ERRORS}
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${SIGNING_TOOL}
    INSTALL_COMMAND "")

# The files are signed again whenever the tool changes (and so whenever the host names, the
# catalogue or the settings lines do), the contents of the certificate or the key, or which files
# those are; the step checks the certificate again first, and writes the source only once every
# file verifies. Each product's signed file also lands in signed-files/, for the tests to compare.
set(SIGNING_SETTINGS ${CMAKE_BINARY_DIR}/rdp-signing-settings.txt)
file(CONFIGURE OUTPUT ${SIGNING_SETTINGS} CONTENT "${LAUNCHER_RDP_SIGNING_CERT}\n${LAUNCHER_RDP_SIGNING_KEY}\n\
${LAUNCHER_PKCS11_MODULE}\n")
include(${CMAKE_CURRENT_LIST_DIR}/signing_inputs.cmake)
set(RDP_SIGNING_INPUTS ${CMAKE_BINARY_DIR}/rdp-signing-inputs.txt)
signing_files(files "${LAUNCHER_RDP_SIGNING_CERT}" "${LAUNCHER_RDP_SIGNING_KEY}")
add_signing_inputs(rdp_signing_inputs "Signing connection files" ${RDP_SIGNING_INPUTS} "${files}" OFF
    ${CMAKE_BINARY_DIR}/launcher.exe ${SIGNING_WORK_DIR}/connection-files)
# A PKCS#11 URI holds semicolons, which must reach the command as they are.
string(REPLACE ";" "$<SEMICOLON>" key "${LAUNCHER_RDP_SIGNING_KEY}")
set(SIGNED_SOURCE ${CMAKE_BINARY_DIR}/signed_connection_files.cpp)
add_custom_command(OUTPUT ${SIGNED_SOURCE}
    COMMAND ${PROJECT_SOURCE_DIR}/cmake/sign_connection_files.sh --cmake ${CMAKE_COMMAND}
        --cert ${LAUNCHER_RDP_SIGNING_CERT} --key "${key}" --module "${LAUNCHER_PKCS11_MODULE}"
        --tool ${SIGNING_TOOL} --out ${SIGNED_SOURCE} --files-dir ${CMAKE_BINARY_DIR}/signed-files
        --work ${SIGNING_WORK_DIR}/connection-files --executable ${CMAKE_BINARY_DIR}/launcher.exe
        --drop ${CMAKE_BINARY_DIR}/launcher.exe --drop ${CMAKE_BINARY_DIR}/ticket.exe
    DEPENDS rdp_signing_tool ${SIGNING_TOOL} ${SIGNING_SETTINGS} ${RDP_SIGNING_INPUTS}
        ${PROJECT_SOURCE_DIR}/cmake/sign_connection_files.sh ${PROJECT_SOURCE_DIR}/cmake/signing_step.sh
        ${PROJECT_SOURCE_DIR}/cmake/signing_certificate.cmake ${PROJECT_SOURCE_DIR}/cmake/verify_signed_rdp.sh
    COMMENT "Signing the connection files"
    VERBATIM)

target_sources(launcher${unsigned} PRIVATE ${SIGNED_SOURCE})
add_dependencies(launcher${unsigned} rdp_signing_inputs)
target_compile_definitions(launcher${unsigned} PRIVATE LAUNCHER_SIGNED_CONNECTION_FILES)
target_compile_definitions(launcher_core PRIVATE LAUNCHER_SIGNED_CONNECTION_FILES)
