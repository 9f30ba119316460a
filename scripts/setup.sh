#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Installs the Debian packages needed to build and test Ordalis. Does nothing slow when they are
# all present. Run as root, or as a user who may use sudo.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config clang-format
    # The second compiler of scripts/test.sh, its sanitizer runtimes, and the clang-format
    # release the format test takes as the reference.
    clang-14 libclang-rt-14-dev clang-format-14
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libical-dev
    tzdata
    # python3-icalendar reads what the iCalendar writer produces, as a second opinion to libical.
    python3 python3-dateutil python3-icalendar
)

# Not needed to build or test; `scripts/setup.sh --optional` adds them: Doxygen for the API
# documentation (the docs target).
optional=(doxygen)
if [ "${1:-}" = "--optional" ]; then
    packages+=("${optional[@]}")
fi

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [ "$status" = "installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "setup: installing ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "setup: need root or sudo to install ${missing[*]}" >&2; exit 1; }
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
# A fresh machine may have no package lists yet, or stale ones.
if ! "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
    "${sudo[@]}" apt-get update
    "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
