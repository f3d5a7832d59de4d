# Source lists that the launcher's build and the signing tool's own project both compile, relative
# to the source root.
set(LAUNCHER_CORE_SOURCES
    launcher/launch_sequence.cpp
    launcher/launch_ticket.cpp
    launcher/product_catalogue.cpp
    rdpfile/connection_file.cpp
    shell/shell_services.cpp)
# What the signing tool renders the connection files with: the catalogue and the file layer.
set(LAUNCHER_RENDERING_SOURCES
    launcher/product_catalogue.cpp
    rdpfile/connection_file.cpp)

# The sources are UTF-8; the catalogue's texts are Windows-1251 bytes. Only the catalogue has
# narrow texts that are not ASCII.
get_filename_component(LAUNCHER_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set_source_files_properties(${LAUNCHER_SOURCE_ROOT}/launcher/product_catalogue.cpp PROPERTIES
    COMPILE_OPTIONS -fexec-charset=CP1251)
