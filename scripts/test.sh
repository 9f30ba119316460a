#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Sets up the machine, then builds Ordalis with its tests and benchmarks under AddressSanitizer
# and UndefinedBehaviorSanitizer with warnings as errors, once with g++ (in build-test/) and once
# with clang (in build-test-clang/), and runs the whole suite in each build.
# Extra arguments go to ctest (for example -L model, or -R tst_valuetypes).
# ORDALIS_TEST_COMPILERS selects the builds ("gcc clang" by default; "gcc" for a quick run).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp}

# build_and_test <build dir> <C++ compiler> [ctest arguments...]
build_and_test() {
    local build=$1 compiler=$2
    shift 2
    local started=$SECONDS
    echo "test: building in $build with $compiler"
    # CMake drops the other -D settings when it resets a cache made with another compiler, so
    # start such a directory afresh.
    if [ -f "$build/CMakeCache.txt" ] \
        && ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=.*$compiler\$" "$build/CMakeCache.txt"; then
        rm -f "$build/CMakeCache.txt"
    fi
    cmake -S "$root" -B "$build" -G Ninja \
        -DCMAKE_CXX_COMPILER="$compiler" \
        -DCMAKE_BUILD_TYPE=Debug \
        -DORDALIS_BUILD_TESTS=ON \
        -DORDALIS_BUILD_BENCHMARKS=ON \
        -DORDALIS_WERROR=ON \
        -DORDALIS_SANITIZE=ON
    cmake --build "$build" --parallel "$(nproc)"
    ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" "$@"
    echo "test: $compiler build and suite took $((SECONDS - started)) s on $(nproc) cores"
}

for compiler in ${ORDALIS_TEST_COMPILERS:-gcc clang}; do
    case $compiler in
    gcc) build_and_test "${ORDALIS_TEST_BUILD_DIR:-$root/build-test}" g++ "$@" ;;
    clang) build_and_test "${ORDALIS_TEST_CLANG_BUILD_DIR:-$root/build-test-clang}" clang++-14 "$@" ;;
    *)
        echo "test: unknown compiler '$compiler' in ORDALIS_TEST_COMPILERS (gcc, clang)" >&2
        exit 2
        ;;
    esac
done
