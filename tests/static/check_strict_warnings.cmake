# Every C++ source of the project that a build compiles, it compiles with -Wall -Wextra -Werror, so
# that any warning has failed that build already: the tests' builds are configured with
# LAUNCHER_WARNINGS_AS_ERRORS. Reads the build's own commands; compiles nothing again.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -P check_strict_warnings.cmake
cmake_minimum_required(VERSION 3.20)

set(commands_file ${BUILD_DIR}/compile_commands.json)
if(NOT EXISTS ${commands_file})
    message(FATAL_ERROR "No ${commands_file}: configure the build with CMAKE_EXPORT_COMPILE_COMMANDS")
endif()
file(READ ${commands_file} commands)
string(JSON count LENGTH "${commands}")
if(count EQUAL 0)
    message(FATAL_ERROR "${commands_file} lists no sources")
endif()

math(EXPR last "${count} - 1")
set(checked 0)
set(lax "")
foreach(i RANGE ${last})
    string(JSON file GET "${commands}" ${i} file)
    string(JSON command GET "${commands}" ${i} command)
    # Only the project's own C++ sources: not resource scripts, nor anything a build generated.
    cmake_path(IS_PREFIX SOURCE_DIR "${file}" NORMALIZE in_project)
    cmake_path(IS_PREFIX BUILD_DIR "${file}" NORMALIZE in_build)
    if(NOT in_project OR in_build OR NOT file MATCHES "\\.cpp$")
        continue()
    endif()
    separate_arguments(arguments UNIX_COMMAND "${command}")
    math(EXPR checked "${checked} + 1")
    foreach(option -Wall -Wextra -Werror)
        if(NOT option IN_LIST arguments)
            file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
            list(APPEND lax "${name} (no ${option})")
            break()
        endif()
    endforeach()
endforeach()

if(lax)
    list(LENGTH lax failures)
    list(JOIN lax ", " lax)
    message(FATAL_ERROR "${failures} of ${checked} sources compile without every warning an error: ${lax}. "
                        "Configure the build with -DLAUNCHER_WARNINGS_AS_ERRORS=ON")
endif()
message("${checked} sources compile under -Wall -Wextra -Werror")
