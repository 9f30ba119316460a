#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""Writes the expected occurrences of recurrence sets (RRULE + EXRULE + RDATE + EXDATE) as
computed by python-dateutil's rruleset, for tst_recurrenceconformance.

Regenerate (deterministic: fixed cases plus a fixed random seed) from the source root with

    /usr/bin/python3 tests/recurrence/tools/gen_rruleset_references.py \
        > tests/data/recurrence/rruleset-references.json

It needs python3-dateutil and the system's zone data (the same the tests read through Qt).

Each case holds the zone, DTSTART (wall clock in that zone), the rule strings, RDATE and EXDATE
date-times (wall clock in the zone), RDATE and EXDATE dates, the window asked for and the
occurrences in it as ISO 8601 with the UTC offset, and "startIsInstance": whether DTSTART lies
in the window and survives the exceptions (DTSTART always counts as an instance of the set,
which dateutil's rruleset does not model). How the set forms are fed to dateutil:
  - an RDATE date becomes a date-time at DTSTART's clock time on that day;
  - an EXDATE date removes every occurrence on that day (dateutil only has date-times);
  - rule sets never mix numbered and plain BYDAY entries and never use INTERVAL=0, which
    dateutil answers with nothing or with an endless loop.
"""

import datetime as dt
import json
import random
import sys
from zoneinfo import ZoneInfo

import dateutil
from dateutil.rrule import rrulestr, rruleset

SEED = 20241222
MAX_OCCURRENCES = 250


def wall(text):
    return dt.datetime.strptime(text, "%Y-%m-%dT%H:%M:%S")


def fmt_wall(value):
    return value.strftime("%Y-%m-%dT%H:%M:%S")


def fmt_until(value_utc):
    return value_utc.strftime("%Y%m%dT%H%M%SZ")


def build_set(case):
    zone = ZoneInfo(case["tz"])
    start = wall(case["dtstart"]).replace(tzinfo=zone)
    rset = rruleset()
    for text in case["rrules"]:
        rset.rrule(rrulestr(text, dtstart=start))
    for text in case["exrules"]:
        rset.exrule(rrulestr(text, dtstart=start))
    for text in case["rdates"]:
        rset.rdate(wall(text).replace(tzinfo=zone))
    for text in case["rdateDates"]:
        day = dt.date.fromisoformat(text)
        rset.rdate(dt.datetime.combine(day, start.time()).replace(tzinfo=zone))
    for text in case["exdates"]:
        rset.exdate(wall(text).replace(tzinfo=zone))
    return rset, zone


def occurrences(rset, case, zone):
    after = wall(case["window"][0]).replace(tzinfo=zone)
    before = wall(case["window"][1]).replace(tzinfo=zone)
    excluded_days = {dt.date.fromisoformat(text) for text in case["exdateDates"]}
    result = []
    for occurrence in rset.between(after, before, inc=True):
        if occurrence.date() in excluded_days:
            continue
        result.append(occurrence)
        if len(result) > MAX_OCCURRENCES:
            raise ValueError("case %s has too many occurrences" % case["name"])
    return result


def expected(case):
    """The occurrences, and whether DTSTART itself is one when it always counts."""
    rset, zone = build_set(case)
    result = occurrences(rset, case, zone)
    # DTSTART is the first instance even where the rules do not produce it: the same set
    # of exceptions, applied to DTSTART alone.
    start_only = rruleset()
    start = wall(case["dtstart"]).replace(tzinfo=zone)
    start_only.rdate(start)
    for text in case["exrules"]:
        start_only.exrule(rrulestr(text, dtstart=start))
    for text in case["exdates"]:
        start_only.exdate(wall(text).replace(tzinfo=zone))
    start_counts = bool(occurrences(start_only, case, zone))
    return [value.isoformat() for value in result], start_counts


def case(name, tz, dtstart, window, rrules=(), exrules=(), rdates=(), rdate_dates=(),
         exdates=(), exdate_dates=()):
    return {
        "name": name,
        "tz": tz,
        "dtstart": dtstart,
        "window": list(window),
        "rrules": list(rrules),
        "exrules": list(exrules),
        "rdates": list(rdates),
        "rdateDates": list(rdate_dates),
        "exdates": list(exdates),
        "exdateDates": list(exdate_dates),
    }


def fixed_cases():
    utc = "UTC"
    berlin = "Europe/Berlin"
    new_york = "America/New_York"
    year = ("2024-01-01T00:00:00", "2024-12-31T23:59:59")
    return [
        case("daily-count", utc, "2024-01-01T09:00:00", year, ["FREQ=DAILY;COUNT=10"]),
        case("weekly-exdates", utc, "2024-01-01T09:00:00", year, ["FREQ=WEEKLY;COUNT=10"],
             exdates=["2024-01-15T09:00:00", "2024-02-26T09:00:00"]),
        case("exdate-not-an-occurrence", utc, "2024-01-01T09:00:00", year,
             ["FREQ=WEEKLY;COUNT=4"], exdates=["2024-01-08T10:00:00", "2024-01-09T09:00:00"]),
        case("monthly-rdates-merge", utc, "2024-01-15T09:00:00", year,
             ["FREQ=MONTHLY;BYMONTHDAY=15;COUNT=6"],
             rdates=["2024-03-15T09:00:00", "2024-03-20T18:30:00", "2024-12-24T12:00:00"]),
        case("rdate-before-start", utc, "2024-03-01T09:00:00", year, ["FREQ=WEEKLY;COUNT=3"],
             rdates=["2024-02-01T09:00:00"]),
        case("exrule-weekends", utc, "2024-01-01T09:00:00", year, ["FREQ=DAILY;COUNT=30"],
             exrules=["FREQ=WEEKLY;BYDAY=SA,SU"]),
        case("exrule-count", utc, "2024-01-01T09:00:00", year,
             ["FREQ=DAILY;UNTIL=20240131T090000Z"], exrules=["FREQ=DAILY;INTERVAL=2;COUNT=5"]),
        case("exrule-bysetpos", utc, "2024-01-01T09:00:00", year, ["FREQ=DAILY;COUNT=120"],
             exrules=["FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1"]),
        case("exrule-until", utc, "2024-01-01T09:00:00", year, ["FREQ=WEEKLY;BYDAY=MO,TH;COUNT=20"],
             exrules=["FREQ=WEEKLY;BYDAY=TH;UNTIL=20240201T000000Z"]),
        case("two-rrules", utc, "2024-01-01T09:00:00", year,
             ["FREQ=WEEKLY;BYDAY=MO;COUNT=5", "FREQ=MONTHLY;BYMONTHDAY=1;COUNT=4"]),
        case("two-rrules-overlap", utc, "2024-01-01T09:00:00", year,
             ["FREQ=DAILY;INTERVAL=2;UNTIL=20240201T000000Z",
              "FREQ=DAILY;INTERVAL=3;UNTIL=20240201T000000Z"],
             exdates=["2024-01-07T09:00:00"]),
        case("exdate-removes-rdate", utc, "2024-01-01T09:00:00", year, ["FREQ=MONTHLY;COUNT=3"],
             rdates=["2024-01-10T12:00:00", "2024-01-11T12:00:00"],
             exdates=["2024-01-10T12:00:00"]),
        case("exrule-removes-rdate", utc, "2024-01-01T09:00:00", year, ["FREQ=MONTHLY;COUNT=3"],
             exrules=["FREQ=WEEKLY;BYDAY=SA"],
             rdates=["2024-01-06T09:00:00", "2024-01-06T10:00:00"]),
        case("rdate-dates", utc, "2024-01-01T09:00:00", year, ["FREQ=MONTHLY;COUNT=2"],
             rdate_dates=["2024-01-17", "2024-02-01", "2024-06-30"]),
        case("exdate-dates", utc, "2024-01-01T00:00:00", ("2024-01-01T00:00:00",
                                                           "2024-01-10T23:59:59"),
             ["FREQ=DAILY;BYHOUR=9,17;COUNT=12"], rdates=["2024-01-03T12:00:00"],
             exdate_dates=["2024-01-03", "2024-01-05"]),
        case("hourly-exdates", utc, "2024-01-01T00:00:00", ("2024-01-01T00:00:00",
                                                            "2024-01-02T23:59:59"),
             ["FREQ=HOURLY;INTERVAL=5"], exrules=["FREQ=DAILY;BYHOUR=10"],
             exdates=["2024-01-01T05:00:00"], rdates=["2024-01-01T07:30:00"]),
        case("minutely-window", utc, "2024-01-01T08:00:00", ("2024-01-01T08:30:00",
                                                             "2024-01-01T12:00:00"),
             ["FREQ=MINUTELY;INTERVAL=20;BYHOUR=8,9,10"], exdates=["2024-01-01T09:20:00"]),
        case("endless-window-part", utc, "2020-02-29T09:00:00", ("2030-01-01T00:00:00",
                                                                 "2040-12-31T00:00:00"),
             ["FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29"], exdates=["2032-02-29T09:00:00"]),
        case("yearly-byweekno", utc, "2024-01-01T09:00:00", ("2024-01-01T00:00:00",
                                                             "2027-12-31T00:00:00"),
             ["FREQ=YEARLY;BYWEEKNO=1,20;BYDAY=MO"], exrules=["FREQ=YEARLY;BYMONTH=5"]),
        case("yearly-byyearday", utc, "2024-01-01T09:00:00", ("2024-01-01T00:00:00",
                                                              "2028-12-31T23:59:59"),
             ["FREQ=YEARLY;BYYEARDAY=1,100,-1"], exdate_dates=["2026-04-10"]),
        case("berlin-weekly-dst", berlin, "2024-03-04T09:00:00", year,
             ["FREQ=WEEKLY;BYDAY=MO,FR;COUNT=12"], exdates=["2024-04-05T09:00:00"],
             rdates=["2024-03-31T12:00:00"]),
        case("berlin-until-utc", berlin, "2024-10-20T09:00:00", year,
             ["FREQ=DAILY;UNTIL=20241101T080000Z"], exrules=["FREQ=WEEKLY;BYDAY=SU"]),
        case("new-york-last-friday", new_york, "2024-01-26T18:00:00", year,
             ["FREQ=MONTHLY;BYDAY=-1FR"], exdates=["2024-03-29T18:00:00"],
             exdate_dates=["2024-11-29"], rdate_dates=["2024-11-28"]),
        case("new-york-two-rules-exrule", new_york, "2024-01-02T07:15:00", year,
             ["FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH;WKST=SU", "FREQ=MONTHLY;BYMONTHDAY=-1"],
             exrules=["FREQ=YEARLY;BYMONTH=7,8"]),
        case("rdates-only", utc, "2024-03-01T09:00:00", year,
             rdate_dates=["2024-03-05", "2024-03-09"]),
        case("dtstart-not-matching", utc, "2024-01-02T09:00:00", year,
             ["FREQ=WEEKLY;BYDAY=MO;COUNT=3"]),
        # The cases below differ on purpose (the reason is given by the test).
        case("berlin-dst-gap", berlin, "2024-03-29T02:30:00", year,
             ["FREQ=DAILY;COUNT=4"]),
        case("berlin-hourly-spring", berlin, "2024-03-31T00:00:00", year,
             ["FREQ=HOURLY;COUNT=5"]),
        case("berlin-hourly-autumn", berlin, "2024-10-27T00:00:00", year,
             ["FREQ=HOURLY;COUNT=5"]),
    ]


RULES_ANY_ZONE = [
    "FREQ=DAILY;INTERVAL={n}",
    "FREQ=DAILY;BYDAY=MO,WE,FR",
    "FREQ=DAILY;BYMONTH=1,6,11",
    "FREQ=DAILY;BYHOUR=8,12",
    "FREQ=WEEKLY;INTERVAL={n};BYDAY=TU,TH",
    "FREQ=WEEKLY;INTERVAL={n};WKST=SU;BYDAY=SU,TU",
    "FREQ=WEEKLY;INTERVAL={n}",
    "FREQ=MONTHLY;BYMONTHDAY=1,15,-1",
    "FREQ=MONTHLY;INTERVAL={n};BYDAY=2TU,-1FR",
    "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=1,-1",
    "FREQ=MONTHLY;BYMONTHDAY=31",
    "FREQ=MONTHLY;BYDAY=FR;BYMONTHDAY=13",
    "FREQ=MONTHLY;INTERVAL={n}",
    "FREQ=YEARLY;BYMONTH=3,10;BYDAY=-1SU",
    "FREQ=YEARLY;BYYEARDAY=1,100,-1",
    "FREQ=YEARLY;BYWEEKNO=1,20;BYDAY=MO",
    "FREQ=YEARLY;BYDAY=20MO",
    "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29",
    "FREQ=YEARLY;INTERVAL={n}",
]
RULES_UTC_ONLY = [
    "FREQ=HOURLY;INTERVAL={n}",
    "FREQ=HOURLY;INTERVAL={n};BYDAY=MO,TU",
    "FREQ=MINUTELY;INTERVAL={m};BYHOUR=9,10",
]
EXRULES = [
    "FREQ=WEEKLY;BYDAY=SA,SU",
    "FREQ=MONTHLY;BYMONTHDAY=1",
    "FREQ=DAILY;INTERVAL=3",
    "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1",
    "FREQ=YEARLY;BYMONTH=7,8",
    "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TU,WE",
]
SPANS = {"MINUTELY": 2, "HOURLY": 12, "DAILY": 150, "WEEKLY": 500, "MONTHLY": 1500,
         "YEARLY": 9000}


def random_case(rng, index):
    tz = rng.choice(["UTC", "UTC", "Europe/Berlin", "America/New_York"])
    pool = RULES_ANY_ZONE + (RULES_UTC_ONLY if tz == "UTC" else [])
    template = rng.choice(pool)
    rule = template.format(n=rng.randint(1, 4), m=rng.choice([7, 15, 45]))
    freq = rule.split(";")[0].split("=")[1]
    span = dt.timedelta(days=SPANS[freq])
    # Hours 4 to 22 stay clear of the transitions of both zones.
    start = dt.datetime(rng.randint(2019, 2027), rng.randint(1, 12), rng.randint(1, 28),
                        rng.randint(4, 22), rng.choice([0, 0, 15, 30]))
    zone = ZoneInfo(tz)
    end_kind = rng.choice(["count", "until", "none"])
    if end_kind == "count":
        rule += ";COUNT=%d" % rng.randint(1, 40)
    elif end_kind == "until":
        until = (start + span * rng.uniform(0.2, 0.9)).replace(tzinfo=zone)
        rule += ";UNTIL=" + fmt_until(until.astimezone(dt.timezone.utc))
    window_from = start - dt.timedelta(days=rng.choice([0, 3]))
    window_to = start + span
    if rng.random() < 0.3:
        window_from = start + span * rng.uniform(0.1, 0.5)

    exrules = []
    for _ in range(rng.choice([0, 0, 1, 1, 2])):
        text = rng.choice(EXRULES)
        if rng.random() < 0.3:
            text += ";COUNT=%d" % rng.randint(1, 10)
        exrules.append(text)

    plain = list(rrulestr(rule, dtstart=start.replace(tzinfo=zone))
                 .between(window_from.replace(tzinfo=zone), window_to.replace(tzinfo=zone),
                          inc=True))[:200]
    rdates = []
    for _ in range(rng.randint(0, 4)):
        moment = window_from + (window_to - window_from) * rng.random()
        if rng.random() < 0.5:
            moment = moment.replace(hour=start.hour, minute=start.minute)
        moment = moment.replace(second=0, microsecond=0)
        if 4 <= moment.hour <= 22:
            rdates.append(fmt_wall(moment))
    rdate_dates = []
    for _ in range(rng.choice([0, 0, 1, 2])):
        moment = window_from + (window_to - window_from) * rng.random()
        rdate_dates.append(moment.date().isoformat())
    exdates = []
    exdate_dates = []
    if plain:
        for _ in range(rng.randint(0, 4)):
            exdates.append(fmt_wall(rng.choice(plain).replace(tzinfo=None)))
        for _ in range(rng.choice([0, 0, 1, 2])):
            exdate_dates.append(rng.choice(plain).date().isoformat())
    if rdates and rng.random() < 0.3:
        exdates.append(rng.choice(rdates))
    return case("random-%03d" % index, tz, fmt_wall(start),
                (fmt_wall(window_from), fmt_wall(window_to)), [rule], exrules,
                sorted(set(rdates)), sorted(set(rdate_dates)), sorted(set(exdates)),
                sorted(set(exdate_dates)))


def main():
    rng = random.Random(SEED)
    cases = fixed_cases()
    index = 0
    while index < 150:
        candidate = random_case(rng, index)
        try:
            candidate["expected"], candidate["startIsInstance"] = expected(candidate)
        except ValueError:
            continue
        cases.append(candidate)
        index += 1
    for item in cases:
        if "expected" not in item:
            item["expected"], item["startIsInstance"] = expected(item)
    document = {
        "generator": "tests/recurrence/tools/gen_rruleset_references.py",
        "reference": "python-dateutil %s rruleset" % dateutil.__version__,
        "seed": SEED,
        "cases": cases,
    }
    json.dump(document, sys.stdout, indent=1, sort_keys=False)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
