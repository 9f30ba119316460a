# SPDX-License-Identifier: LGPL-2.1-or-later
# Installs the build tree into a staging prefix and runs the installed ordalis there: it must
# find the installed library by itself and print what the build tree's tool prints.
file(REMOVE_RECURSE ${WORK_DIR})
set(stage ${WORK_DIR}/stage)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${stage}
    OUTPUT_QUIET RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
set(tool ${stage}/${BIN_DIR}/ordalis)
if(NOT EXISTS ${tool})
    message(FATAL_ERROR "ordalis was not installed into ${stage}/${BIN_DIR}")
endif()

# No library path from outside: the tool's own run path must lead to the staged library.
set(ENV{LD_LIBRARY_PATH} "")
execute_process(COMMAND ${tool} --version OUTPUT_VARIABLE version RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT version STREQUAL "ordalis ${VERSION}\n")
    message(FATAL_ERROR "installed ordalis --version: ${result} '${version}'")
endif()
execute_process(COMMAND ${tool} agenda ${SAMPLE} --from 2027-01-04 --days 28 --tz Europe/Berlin
    OUTPUT_VARIABLE agenda RESULT_VARIABLE result)
file(READ ${EXPECTED} expected)
if(NOT result EQUAL 0 OR NOT agenda STREQUAL expected)
    message(FATAL_ERROR "installed ordalis agenda differs (${result}):\n${agenda}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
