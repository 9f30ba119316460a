# SPDX-License-Identifier: LGPL-2.1-or-later
# ordalis_add_test(), ordalis_add_benchmark() and ordalis_add_fuzzer(): the only places that
# decide how test, benchmark and fuzz programs are built, linked and run.

# Links a test or benchmark program against the library. By default it gets the library's own
# objects, internal classes included, so the shared library need export nothing internal. With
# SHARED it links the shared library instead, as applications do: needed by a program that loads
# a plug-in linking the shared library, since one process must not hold two copies of it.
function(_ordalis_link_core target shared)
    if(shared)
        target_link_libraries(${target} PRIVATE Ordalis::Core)
    else()
        target_link_libraries(${target} PRIVATE ordaliscore_objects)
    endif()
    target_link_libraries(${target} PRIVATE Qt6::Test ordalis_qt_defines)
    ordalis_set_warnings(${target})
endfunction()

# ordalis_add_test(<name> LABEL <subsystem> SOURCES <files...> [GUI] [SHARED])
# One QtTest executable per class group, run by ctest with a fixed environment so that results
# do not depend on the machine's zone or locale.
function(ordalis_add_test name)
    cmake_parse_arguments(ARG "GUI;SHARED" "LABEL" "SOURCES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    _ordalis_link_core(${name} "${ARG_SHARED}")
    # The shared helpers use internal classes, which the shared library does not export.
    if(NOT ARG_SHARED)
        target_link_libraries(${name} PRIVATE ordalis_testutils)
    endif()
    add_test(NAME ${name} COMMAND ${name})
    set(env "TZ=Europe/Berlin" "LC_ALL=C")
    if(ARG_GUI)
        list(APPEND env "QT_QPA_PLATFORM=offscreen")
    endif()
    set_tests_properties(${name} PROPERTIES
        LABELS "${ARG_LABEL}"
        ENVIRONMENT "${env}"
        TIMEOUT 600)
endfunction()

# ordalis_add_benchmark(<name> SOURCES <files...> [SHARED] [SMOKE_ENV <VAR=value>...])
# A benchmark program. In builds with tests it is also a ctest (label "bench") that runs every
# benchmark once on the small sizes SMOKE_ENV selects, so that the benchmarks keep compiling
# and running; that run measures nothing.
function(ordalis_add_benchmark name)
    cmake_parse_arguments(ARG "SHARED" "" "SOURCES;SMOKE_ENV" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    _ordalis_link_core(${name} "${ARG_SHARED}")
    if(ORDALIS_BUILD_TESTS)
        add_test(NAME ${name} COMMAND ${name} -iterations 1)
        set(env "TZ=Europe/Berlin" "LC_ALL=C" ${ARG_SMOKE_ENV})
        set_tests_properties(${name} PROPERTIES
            LABELS bench
            ENVIRONMENT "${env}"
            TIMEOUT 600)
    endif()
endfunction()

# Fuzz targets. Each target source defines LLVMFuzzerTestOneInput. The suite always builds it
# with a small replay driver and runs it over the target's committed seed corpus
# (tests/data/fuzz/<name>/), under the sanitizers of the build; with ORDALIS_BUILD_FUZZERS (clang
# only) each target is also built as a libFuzzer program for real campaigns (see README).
#
# ordalis_add_fuzzer(<name> SOURCES <files...> [DICT <file>])
# Called from the test folder of the subsystem the target exercises (tests/<subsystem>/).
function(ordalis_add_fuzzer name)
    cmake_parse_arguments(ARG "" "DICT" "SOURCES" ${ARGN})
    set(seeds ${PROJECT_SOURCE_DIR}/tests/data/fuzz/${name})

    add_executable(${name}_replay ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
    target_link_libraries(${name}_replay PRIVATE ordaliscore_objects ordalis_qt_defines)
    target_include_directories(${name}_replay PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    ordalis_set_warnings(${name}_replay)
    add_test(NAME ${name}_seeds COMMAND ${name}_replay ${seeds})
    set_tests_properties(${name}_seeds PROPERTIES
        LABELS fuzz
        ENVIRONMENT "TZ=Europe/Berlin;LC_ALL=C;QT_LOGGING_RULES=*.debug=false;*.warning=false"
        TIMEOUT 900)

    if(ORDALIS_BUILD_FUZZERS)
        add_executable(${name} ${ARG_SOURCES})
        target_link_libraries(${name} PRIVATE ordaliscore_objects ordalis_qt_defines)
        target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
        ordalis_set_warnings(${name})
        if(ARG_DICT)
            configure_file(${ARG_DICT} ${CMAKE_CURRENT_BINARY_DIR}/${name}.dict COPYONLY)
        endif()
    endif()
endfunction()
