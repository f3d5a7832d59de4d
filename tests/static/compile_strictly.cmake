# Compiles again every C++ source of the project that a build compiled, with that build's own
# command and -Wall -Wextra -Werror added, so that any warning fails. The object goes nowhere.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -P compile_strictly.cmake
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
set(failed "")
foreach(i RANGE ${last})
    string(JSON file GET "${commands}" ${i} file)
    string(JSON directory GET "${commands}" ${i} directory)
    string(JSON command GET "${commands}" ${i} command)
    # Only the project's own C++ sources: not resource scripts, nor anything a build generated.
    cmake_path(IS_PREFIX SOURCE_DIR "${file}" NORMALIZE in_project)
    cmake_path(IS_PREFIX BUILD_DIR "${file}" NORMALIZE in_build)
    if(NOT in_project OR in_build OR NOT file MATCHES "\\.cpp$")
        continue()
    endif()

    separate_arguments(arguments UNIX_COMMAND "${command}")
    # The object and any dependency file go to /dev/null, so the build's own files stay as they are.
    foreach(option -o -MF)
        list(FIND arguments ${option} at)
        if(at GREATER -1)
            math(EXPR at "${at} + 1")
            list(REMOVE_AT arguments ${at})
            list(INSERT arguments ${at} /dev/null)
        endif()
    endforeach()
    execute_process(COMMAND ${arguments} -Wall -Wextra -Werror
        WORKING_DIRECTORY ${directory}
        RESULT_VARIABLE result
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    math(EXPR checked "${checked} + 1")
    file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
    if(NOT result EQUAL 0)
        message("${output}")
        list(APPEND failed ${name})
    endif()
endforeach()

if(failed)
    list(LENGTH failed failures)
    message(FATAL_ERROR "${failures} of ${checked} sources have warnings: ${failed}")
endif()
message("${checked} sources compile without warnings under -Wall -Wextra -Werror")
