# SPDX-License-Identifier: LGPL-2.1-or-later
# Warning and sanitizer flags and Qt defines for the project's own targets (never for consumers).

set(ORDALIS_WARNING_FLAGS
    -Wall -Wextra -Wpedantic -Wshadow
    -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-align -Wformat=2
    -Wimplicit-fallthrough -Wmissing-declarations -Wundef)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # Qt's logging macros take a category and no message arguments (qCWarning(cat) << ...),
    # which -Wpedantic reports under clang; the code cannot avoid it.
    list(APPEND ORDALIS_WARNING_FLAGS -Wcomma -Wno-gnu-zero-variadic-macro-arguments)
endif()
if(ORDALIS_WERROR)
    list(APPEND ORDALIS_WARNING_FLAGS -Werror)
endif()

if(ORDALIS_BUILD_FUZZERS)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "ORDALIS_BUILD_FUZZERS needs clang (libFuzzer): -DCMAKE_CXX_COMPILER=clang++-14")
    endif()
    set(ORDALIS_SANITIZE ON)
    # Coverage instrumentation for the library and the targets; only the fuzz programs link
    # libFuzzer's driver.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

set(ORDALIS_SANITIZER_FLAGS)
if(ORDALIS_SANITIZE)
    set(ORDALIS_SANITIZER_FLAGS
        -fsanitize=address,undefined
        -fno-sanitize-recover=undefined
        -fno-omit-frame-pointer)
    # Sanitizer runtimes must be in every binary that loads the library.
    add_compile_options(${ORDALIS_SANITIZER_FLAGS})
    add_link_options(${ORDALIS_SANITIZER_FLAGS})
endif()

# Applies the project's warning flags to a target.
function(ordalis_set_warnings target)
    target_compile_options(${target} PRIVATE ${ORDALIS_WARNING_FLAGS})
endfunction()

# The Qt defines every target of the project compiles with: the library, tests, benchmarks,
# examples and tools. Link it PRIVATE; it is never installed.
add_library(ordalis_qt_defines INTERFACE)
target_compile_definitions(ordalis_qt_defines INTERFACE
    QT_NO_KEYWORDS
    QT_NO_FOREACH
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_USE_QSTRINGBUILDER)
