#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Sets up the machine, builds Ordalis with its tests under AddressSanitizer and
# UndefinedBehaviorSanitizer with warnings as errors, and runs the whole suite.
# Extra arguments go to ctest (for example -L model, or -R tst_valuetypes).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

build=${ORDALIS_TEST_BUILD_DIR:-$root/build-test}
cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug \
    -DORDALIS_BUILD_TESTS=ON \
    -DORDALIS_BUILD_BENCHMARKS=ON \
    -DORDALIS_WERROR=ON \
    -DORDALIS_SANITIZE=ON
cmake --build "$build" --parallel "$(nproc)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp}
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" "$@"
