#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""Lists the occurrences of an iCalendar file's VEVENTs over a range of days, independently of
Ordalis: python-icalendar reads the file, python-dateutil expands the rules, zoneinfo does the
zones. Prints one JSON object per occurrence and line, with the fields of `ordalis agenda
--json` (the caller compares them as sets of objects).

Usage: expand_reference.py FILE FIRST-DAY LAST-DAY ZONE

The rules followed are those of RFC 5545: floating times and dates are read in ZONE, an all-day
DTEND is the day after the last day, a nominal DURATION in days keeps the clock time, EXDATEs
remove occurrences, an instance with a RECURRENCE-ID replaces the occurrence it names and is
listed where it lies, and an occurrence is listed when it overlaps [FIRST 00:00, LAST + 1 day
00:00) in ZONE. A DTSTART that the rule does not produce is left out, as dateutil does: RFC 5545
leaves such a set undefined.
"""

import datetime as dt
import json
import sys
from zoneinfo import ZoneInfo

import icalendar
from dateutil import rrule

UTC = dt.timezone.utc


def main():
    path, first, last, zone_name = sys.argv[1:5]
    zone = ZoneInfo(zone_name)
    range_start = dt.datetime.combine(dt.date.fromisoformat(first), dt.time(), zone)
    range_end = dt.datetime.combine(dt.date.fromisoformat(last) + dt.timedelta(days=1),
                                    dt.time(), zone)

    with open(path, "rb") as f:
        calendar = icalendar.Calendar.from_ical(f.read())

    def value(component, name):
        """(is_date, value): a date, or an aware datetime with floating times put in zone."""
        prop = component.get(name)
        if prop is None:
            return None
        v = prop.dt
        if isinstance(v, dt.datetime):
            tzid = prop.params.get("TZID")
            if tzid:
                return False, v.replace(tzinfo=ZoneInfo(str(tzid)))
            if v.tzinfo is None:
                return False, v.replace(tzinfo=zone)
            return False, v.astimezone(UTC)
        return True, v

    def as_aware(is_date, v):
        return dt.datetime.combine(v, dt.time(), zone) if is_date else v

    def iso(is_date, v):
        return v.isoformat() if is_date else v.astimezone(zone).isoformat()

    def span(component, is_date, start):
        """The end of an occurrence of component starting at start (same kind)."""
        end = value(component, "DTEND")
        own = value(component, "DTSTART")[1]
        if end is not None:
            if is_date:
                return start + (end[1] - own)
            return start.astimezone(UTC) + (end[1].astimezone(UTC) - own.astimezone(UTC))
        duration = component.get("DURATION")
        if duration is not None:
            d = duration.dt
            if is_date:
                return start + dt.timedelta(days=max(d.days, 1))
            # Whole days are nominal: the same clock time that many days later.
            nominal = dt.datetime.combine(start.date() + dt.timedelta(days=d.days), start.time(),
                                          start.tzinfo)
            return nominal.astimezone(UTC) + dt.timedelta(seconds=d.seconds)
        return start + dt.timedelta(days=1) if is_date else start

    occurrences = []

    def emit(component, recurrence_id, is_date, start, end):
        if as_aware(is_date, start) >= range_end:
            return
        if not (as_aware(is_date, end) > range_start or as_aware(is_date, start) >= range_start):
            return
        occurrences.append({
            "type": "event",
            "uid": str(component.get("UID")),
            "recurrenceId": None if recurrence_id is None else iso(is_date, recurrence_id),
            "start": iso(is_date, start),
            "end": iso(is_date, end),
            "allDay": is_date,
            "summary": str(component.get("SUMMARY", "")),
        })

    events = list(calendar.walk("VEVENT"))
    replaced = set()
    for event in events:
        if event.get("RECURRENCE-ID") is not None:
            is_date, rid = value(event, "RECURRENCE-ID")
            replaced.add((str(event.get("UID")), as_aware(is_date, rid).timestamp()))

    for event in events:
        is_date, start = value(event, "DTSTART")
        if event.get("RECURRENCE-ID") is not None:
            rid = value(event, "RECURRENCE-ID")[1]
            emit(event, rid, is_date, start, span(event, is_date, start))
            continue
        if event.get("RRULE") is None:
            emit(event, None, is_date, start, span(event, is_date, start))
            continue
        rule_text = event.get("RRULE").to_ical().decode()
        # dateutil wants a naive start for dates and floating times, whose UNTIL is naive too.
        floating = not is_date and event.get("DTSTART").params.get("TZID") is None \
            and event.get("DTSTART").dt.tzinfo is None
        naive = is_date or floating
        if is_date:
            rule_start = dt.datetime.combine(start, dt.time())
        else:
            rule_start = start.replace(tzinfo=None) if floating else start
        rule = rrule.rrulestr(rule_text, dtstart=rule_start)
        exdates = set()
        exdate_props = event.get("EXDATE")
        if exdate_props is not None and not isinstance(exdate_props, list):
            exdate_props = [exdate_props]
        for prop in exdate_props or []:
            tzid = prop.params.get("TZID")
            for d in prop.dts:
                v = d.dt
                if isinstance(v, dt.datetime):
                    if tzid:
                        v = v.replace(tzinfo=ZoneInfo(str(tzid)))
                    elif v.tzinfo is None:
                        v = v.replace(tzinfo=zone)
                    exdates.add(v.timestamp())
                else:
                    exdates.add(as_aware(True, v).timestamp())
        length = as_aware(is_date, span(event, is_date, start)) - as_aware(is_date, start)
        window_start = range_start - length - dt.timedelta(days=2)
        window_end = range_end
        if naive:
            window_start = window_start.replace(tzinfo=None)
            window_end = window_end.replace(tzinfo=None)
        for t in rule.between(window_start, window_end, inc=True):
            if is_date:
                occurrence = t.date()
            else:
                occurrence = t.replace(tzinfo=zone) if floating else t
            instant = as_aware(is_date, occurrence).timestamp()
            if instant in exdates or (str(event.get("UID")), instant) in replaced:
                continue
            emit(event, occurrence, is_date, occurrence, span(event, is_date, occurrence))

    for o in occurrences:
        print(json.dumps(o, ensure_ascii=False))


if __name__ == "__main__":
    main()
