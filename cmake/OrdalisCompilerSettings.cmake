# SPDX-License-Identifier: LGPL-2.1-or-later
# Warning and sanitizer flags for the project's own targets (never for consumers).

set(ORDALIS_WARNING_FLAGS
    -Wall -Wextra -Wpedantic
    -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-align -Wformat=2
    -Wimplicit-fallthrough -Wmissing-declarations -Wundef)
if(ORDALIS_WERROR)
    list(APPEND ORDALIS_WARNING_FLAGS -Werror)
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
