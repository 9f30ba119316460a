# SPDX-License-Identifier: LGPL-2.1-or-later
# Fails when a C++ source of the project is not formatted with the repository's .clang-format.
# Only clang-format of major version REQUIRED_MAJOR is the judge; with another the check skips.
execute_process(COMMAND ${CLANG_FORMAT} --version OUTPUT_VARIABLE version_text)
string(REGEX MATCH "version ([0-9]+)\\." version_match "${version_text}")
if(NOT CMAKE_MATCH_1 STREQUAL REQUIRED_MAJOR)
    string(STRIP "${version_text}" version_text)
    message("format check skipped: ${CLANG_FORMAT} is \"${version_text}\"; the reference "
        "formatting is clang-format ${REQUIRED_MAJOR} (Debian package clang-format-${REQUIRED_MAJOR})")
    return()
endif()

file(GLOB_RECURSE sources
    ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.h
    ${SOURCE_DIR}/qml/*.cpp ${SOURCE_DIR}/qml/*.h
    ${SOURCE_DIR}/tests/*.cpp ${SOURCE_DIR}/tests/*.h
    ${SOURCE_DIR}/benchmarks/*.cpp ${SOURCE_DIR}/benchmarks/*.h
    ${SOURCE_DIR}/examples/*.cpp ${SOURCE_DIR}/examples/*.h)
list(FILTER sources EXCLUDE REGEX "/tests/data/")
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${sources}
    RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Run clang-format -i on these files:\n${err}")
endif()
