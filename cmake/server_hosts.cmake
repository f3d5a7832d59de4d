# The five terminal servers of the catalogue, compiled in. The defaults are in the reserved
# .invalid domain, so that a build nobody configured cannot reach anything.
set(LAUNCHER_HOST_A "host-a.invalid" CACHE STRING "Terminal server A")
set(LAUNCHER_HOST_B "host-b.invalid" CACHE STRING "Terminal server B")
set(LAUNCHER_HOST_C "host-c.invalid" CACHE STRING "Terminal server C")
set(LAUNCHER_HOST_D "host-d.invalid" CACHE STRING "Terminal server D")
set(LAUNCHER_HOST_E "host-e.invalid" CACHE STRING "Terminal server E")

# Writes folder/server_hosts.h with the hosts of these settings, or with the five given after folder.
function(write_server_hosts_header folder)
    set(hosts ${ARGN})
    foreach(letter A B C D E)
        if(hosts)
            list(POP_FRONT hosts LAUNCHER_HOST_${letter})
        endif()
    endforeach()
    configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/server_hosts.h.in ${folder}/server_hosts.h @ONLY)
endfunction()
