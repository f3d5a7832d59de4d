# Signed connection files: given a certificate and its key, the build signs the connection file of
# every catalogue profile and compiles the signed bytes into launcher.exe, which then writes them
# unchanged. Without both, nothing here takes part and the executable stays as it is.
set(LAUNCHER_RDP_SIGNING_CERT "" CACHE FILEPATH "PEM certificate that signs the connection files")
set(LAUNCHER_RDP_SIGNING_KEY "" CACHE FILEPATH "PEM private key of that certificate")

if(NOT LAUNCHER_RDP_SIGNING_CERT OR NOT LAUNCHER_RDP_SIGNING_KEY)
    return()
endif()

# The signing tool runs on the build machine, so it is built with the host's compiler.
include(ExternalProject)
set(SIGNING_TOOL_DIR ${CMAKE_BINARY_DIR}/rdp-signing-tool)
ExternalProject_Add(rdp_signing_tool
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/tools/rdp_signing
    BINARY_DIR ${SIGNING_TOOL_DIR}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
        -DLAUNCHER_HOST_A=${LAUNCHER_HOST_A} -DLAUNCHER_HOST_B=${LAUNCHER_HOST_B}
        -DLAUNCHER_HOST_C=${LAUNCHER_HOST_C} -DLAUNCHER_HOST_D=${LAUNCHER_HOST_D}
        -DLAUNCHER_HOST_E=${LAUNCHER_HOST_E}
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")

# Each product's signed file also lands in signed-files/, for the tests to compare.
set(SIGNED_SOURCE ${CMAKE_BINARY_DIR}/signed_connection_files.cpp)
add_custom_command(OUTPUT ${SIGNED_SOURCE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/signed-files
    COMMAND ${SIGNING_TOOL_DIR}/sign_connection_files ${LAUNCHER_RDP_SIGNING_CERT} ${LAUNCHER_RDP_SIGNING_KEY}
        ${SIGNED_SOURCE} ${CMAKE_BINARY_DIR}/signed-files
    DEPENDS rdp_signing_tool ${LAUNCHER_RDP_SIGNING_CERT} ${LAUNCHER_RDP_SIGNING_KEY}
        ${PROJECT_SOURCE_DIR}/tools/rdp_signing/sign_connection_files.cpp
        ${PROJECT_SOURCE_DIR}/launcher/product_catalogue.cpp ${PROJECT_SOURCE_DIR}/rdpfile/connection_file.cpp
    COMMENT "Signing the connection files")

target_sources(launcher PRIVATE ${SIGNED_SOURCE})
target_compile_definitions(launcher PRIVATE LAUNCHER_SIGNED_CONNECTION_FILES)
target_compile_definitions(launcher_core PRIVATE LAUNCHER_SIGNED_CONNECTION_FILES)
