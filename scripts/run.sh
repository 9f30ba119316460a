#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Sets up the machine, builds Ordalis in release mode and runs the ordalis tool on the shipped
# sample calendar: its agenda for the first four weeks, then what the file holds. With
# arguments, runs the tool with those instead (scripts/run.sh expand FREQ=DAILY --start ...).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

build=${ORDALIS_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORDALIS_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" >/dev/null
tool="$build/tools/ordalis/ordalis"
if [ $# -gt 0 ]; then
    exec "$tool" "$@"
fi

# The zone is given so that the listing reads the same on every machine.
cd "$root"
sample=examples/data/team.ics
echo "\$ ordalis agenda $sample --from 2027-01-04 --days 28 --tz Europe/Berlin"
"$tool" agenda "$sample" --from 2027-01-04 --days 28 --tz Europe/Berlin
echo
echo "\$ ordalis info $sample"
"$tool" info "$sample"
