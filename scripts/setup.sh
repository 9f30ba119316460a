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
    # The QML module (qt_add_qml_module, qmltyperegistrar, qmllint) and its tests in a real engine:
    # QtQml with the modules it imports, QtTest and QtQuick for the test runner, and the
    # offscreen platform.
    qt6-declarative-dev qt6-declarative-dev-tools
    qml6-module-qtqml qml6-module-qtqml-workerscript qml6-module-qtqml-models
    qml6-module-qttest qml6-module-qtquick qml6-module-qtquick-window qt6-qpa-plugins
    libical-dev
    tzdata
    # python3-icalendar reads what the iCalendar writer produces, as a second opinion to libical.
    python3 python3-dateutil python3-icalendar
    # An independent vCalendar reading for tst_vcalformat_reference (skipped without it).
    python3-vobject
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
# Another installation (a second set-up, unattended upgrades) may hold the package manager's
# locks for a while: wait for them instead of failing at once.
lock_timeout=${ORDALIS_APT_LOCK_TIMEOUT:-900}

install_missing() {
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout="$lock_timeout" install -y \
        --no-install-recommends "${missing[@]}"
}

# apt-get waits for dpkg's lock only; the package lists have their own, so an update that finds
# it held is tried again until the timeout. Any other failure ends it.
update_lists() {
    local waited=0 log status
    log=$(mktemp)
    while :; do
        status=0
        "${sudo[@]}" env LC_ALL=C apt-get -o DPkg::Lock::Timeout="$lock_timeout" update \
            2>&1 | tee "$log" || status=${PIPESTATUS[0]}
        if [ "$status" -eq 0 ] || ! grep -q "Could not get lock" "$log" \
            || [ "$waited" -ge "$lock_timeout" ]; then
            rm -f "$log"
            return "$status"
        fi
        echo "setup: another process holds the package lists' lock; waiting" >&2
        sleep 2
        waited=$((waited + 2))
    done
}

# A fresh machine may have no package lists yet, or stale ones.
if ! install_missing; then
    update_lists
    install_missing
fi
