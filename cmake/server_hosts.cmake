# The five terminal servers of the catalogue, compiled in. The defaults are in the reserved
# .invalid domain, so that a build nobody configured cannot reach anything.
set(LAUNCHER_HOST_A "host-a.invalid" CACHE STRING "Terminal server A")
set(LAUNCHER_HOST_B "host-b.invalid" CACHE STRING "Terminal server B")
set(LAUNCHER_HOST_C "host-c.invalid" CACHE STRING "Terminal server C")
set(LAUNCHER_HOST_D "host-d.invalid" CACHE STRING "Terminal server D")
set(LAUNCHER_HOST_E "host-e.invalid" CACHE STRING "Terminal server E")

function(add_server_host_definitions target scope)
    target_compile_definitions(${target} ${scope}
        LAUNCHER_HOST_A="${LAUNCHER_HOST_A}"
        LAUNCHER_HOST_B="${LAUNCHER_HOST_B}"
        LAUNCHER_HOST_C="${LAUNCHER_HOST_C}"
        LAUNCHER_HOST_D="${LAUNCHER_HOST_D}"
        LAUNCHER_HOST_E="${LAUNCHER_HOST_E}")
endfunction()
