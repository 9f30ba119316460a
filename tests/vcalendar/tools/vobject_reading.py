#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""Prints the events and to-dos python3-vobject reads from a vCalendar file, as JSON.

One object per incidence: {"type": "VEVENT"|"VTODO", "summary": str, "start": str|null}, the
start being the DTSTART (DUE for a to-do without one) in ISO 8601, with its UTC offset when
vobject knows it and without one for a floating time. Used by tst_vcalformat_reference as an
independent reading; exits with 3 when vobject is not installed.

Usage: vobject_reading.py FILE
"""

import json
import sys

try:
    import vobject
except ImportError:
    sys.exit(3)


def start_of(component):
    for name in ("dtstart", "due"):
        prop = getattr(component, name, None)
        if prop is not None:
            return prop.value.isoformat()
    return None


def main():
    data = open(sys.argv[1], "rb").read().decode("utf-8", "replace")
    result = []
    for calendar in vobject.readComponents(data, ignoreUnreadable=True):
        for component in calendar.getChildren():
            if component.name not in ("VEVENT", "VTODO"):
                continue
            summary = getattr(component, "summary", None)
            result.append({
                "type": component.name,
                "summary": summary.value if summary is not None else "",
                "start": start_of(component),
            })
    json.dump(result, sys.stdout)


if __name__ == "__main__":
    main()
