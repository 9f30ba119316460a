#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Runs scripts/setup.sh against stand-ins for dpkg-query, id and apt-get that act like a machine
# where another installation holds the package manager's locks.
# Usage: check_setup.sh <source dir>
set -euo pipefail
setup="$1/scripts/setup.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

# Every package is missing; the caller is root.
printf '#!/bin/sh\nexit 0\n' >"$work/bin/dpkg-query"
printf '#!/bin/sh\necho 0\n' >"$work/bin/id"
# apt-get: logs each call. install takes dpkg's lock, which only a caller that waits for it gets
# while it is held; update finds the lists' lock held for the first $HELD_UPDATES calls.
cat >"$work/bin/apt-get" <<'EOF'
#!/usr/bin/env bash
echo "$*" >>"$STUB_DIR/calls"
waits=false
for a in "$@"; do
    case "$a" in DPkg::Lock::Timeout=*) waits=true ;; esac
done
case " $* " in
*" install "*)
    if [ "$DPKG_LOCK_HELD" = yes ] && ! $waits; then
        echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 1 (apt-get)" >&2
        exit 100
    fi
    if [ "$LISTS_STALE" = yes ] && [ ! -e "$STUB_DIR/updated" ]; then
        echo "E: Unable to locate package g++" >&2
        exit 100
    fi
    exit 0 ;;
*" update "*)
    n=$(grep -cw update "$STUB_DIR/calls")
    if [ "$n" -le "$HELD_UPDATES" ]; then
        echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 1 (apt-get)" >&2
        exit 100
    fi
    if [ "$UPDATE_FAILS" = yes ]; then
        echo "E: Failed to fetch http://deb.debian.org/debian/dists/bookworm/InRelease" >&2
        exit 100
    fi
    touch "$STUB_DIR/updated"
    exit 0 ;;
esac
exit 1
EOF
chmod +x "$work/bin/"*

failures=0
# run <name> <expected exit: 0 or fail> <expected install calls> <expected update calls> VAR=...
run() {
    local name=$1 expect=$2 installs=$3 updates=$4
    shift 4
    rm -f "$work/calls" "$work/updated"
    touch "$work/calls"
    local status=0
    env PATH="$work/bin:$PATH" STUB_DIR="$work" DPKG_LOCK_HELD=no LISTS_STALE=no \
        HELD_UPDATES=0 UPDATE_FAILS=no ORDALIS_APT_LOCK_TIMEOUT=4 "$@" \
        bash "$setup" >"$work/out" 2>&1 || status=$?
    local got_installs got_updates
    got_installs=$(grep -cw install "$work/calls" || true)
    got_updates=$(grep -cw update "$work/calls" || true)
    if { [ "$expect" = 0 ] && [ "$status" -ne 0 ]; } || { [ "$expect" = fail ] && [ "$status" -eq 0 ]; } \
        || [ "$got_installs" != "$installs" ] || [ "$got_updates" != "$updates" ]; then
        echo "FAIL $name: exit $status, $got_installs install and $got_updates update calls"
        sed 's/^/    /' "$work/out"
        failures=$((failures + 1))
    else
        echo "PASS $name"
    fi
}

run "installs-when-free" 0 1 0
run "waits-for-dpkg-lock" 0 1 0 DPKG_LOCK_HELD=yes
run "refreshes-stale-lists" 0 2 1 LISTS_STALE=yes
run "waits-for-lists-lock" 0 2 3 LISTS_STALE=yes HELD_UPDATES=2
run "gives-up-on-lists-lock" fail 1 3 LISTS_STALE=yes HELD_UPDATES=100
run "other-update-failure-ends" fail 1 1 LISTS_STALE=yes UPDATE_FAILS=yes
[ "$failures" -eq 0 ]
