#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""Writes tests/data/recurrence/rrule-differential.jsonl: generated recurrence rules with the
occurrences python-dateutil gives for them.

Regenerate (from the repository root; Debian's python3-dateutil is seen by /usr/bin/python3):

    /usr/bin/python3 tests/recurrence/tools/gen_rrule_differential.py

The output is deterministic for a given seed, dateutil version and tz database; commit it with
the change that needs it. tst_rruleconformance reads it, runs libical's iterator live on the
same rules and compares both with RecurrenceRule.

One JSON object per line:
  id        row name
  tzid      "UTC", "" (floating) or an IANA zone
  dtstart   wall-clock start, YYYYMMDDTHHMMSS
  rrule     the RRULE value
  first     the first occurrences (at most FIRST_COUNT), wall clock in the rule's zone
  ended     true when the rule has no occurrence after the last one in "first"
  window    [from, to, occurrences...]: every occurrence from..to, both included
  horizon   wall clock up to which "first" and "window" are known to be complete
  dst       true when a zoned rule's occurrences cross a daylight-saving transition
  reference "dateutil", or "dateutil-union" when the BYDAY of a monthly or yearly rule mixes
            numbered and plain days:
            dateutil intersects the two kinds, so the rule is expanded as the union of two
            rules, one for each kind (such rules have no COUNT and no BYSETPOS)
  countlimit for COUNT rules: "complete" when the COUNT is reached within the intervals a
            count-limited rule may examine, "incomplete" when not (RecurrenceRule then marks
            its lists with a trailing invalid date-time), "unsure" beyond dateutil's range
  variant   only where RecurrenceRule reads the rule differently from dateutil (see
            add_variant): {"kind", "first", "ended", "window"} with the other reading

Wall-clock times inside a spring-forward gap are written as dateutil computes them (for
example 02:30 on the day Berlin skips from 02:00 to 03:00); zoned readers resolve them.
"""

import datetime
import json
import os
import random
import sys
import zoneinfo

from dateutil import rrule as du

SEED = 20261222
FIRST_COUNT = 40
WINDOW_MAX = 16
# The engine examines at most 10000 intervals per query; keep every expected occurrence well
# inside that so that a gap in the expansion is a real difference, not the loop limit.
HORIZON_INTERVALS = 4000
HORIZON_YEARS = 150
ZONES = ["UTC", "", "Europe/Berlin", "America/New_York", "Australia/Sydney"]
DAYS = ["MO", "TU", "WE", "TH", "FR", "SA", "SU"]
FREQS = ["YEARLY", "MONTHLY", "WEEKLY", "DAILY", "HOURLY", "MINUTELY", "SECONDLY"]
PERIOD_SECONDS = {
    "SECONDLY": 1,
    "MINUTELY": 60,
    "HOURLY": 3600,
    "DAILY": 86400,
    "WEEKLY": 7 * 86400,
    "MONTHLY": 31 * 86400,
    "YEARLY": 366 * 86400,
}

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "recurrence",
                   "rrule-differential.jsonl")


def fmt(dt):
    return dt.strftime("%Y%m%dT%H%M%S")


def tzinfo_for(tzid):
    if tzid == "":
        return None
    if tzid == "UTC":
        return datetime.timezone.utc
    return zoneinfo.ZoneInfo(tzid)


def ambiguous_or_missing(naive, tz):
    """True when the wall-clock time falls into a fold or a gap of tz."""
    if tz is None or tz is datetime.timezone.utc:
        return False
    a = naive.replace(tzinfo=tz, fold=0)
    b = naive.replace(tzinfo=tz, fold=1)
    if a.utcoffset() != b.utcoffset():
        return True
    back = a.astimezone(datetime.timezone.utc).astimezone(tz).replace(tzinfo=None)
    return back != naive


def crosses_transition(first, last, tz):
    if tz is None or tz is datetime.timezone.utc:
        return False
    return first.utcoffset() != last.utcoffset() or any(
        (first + datetime.timedelta(days=d)).utcoffset() != first.utcoffset()
        for d in range(0, (last - first).days + 1))


def next_transition(aware, tz, limit_days=400):
    """The first hour boundary after aware at which tz's offset changes, or None."""
    if tz is None or tz is datetime.timezone.utc:
        return None
    u = aware.astimezone(datetime.timezone.utc)
    off = aware.utcoffset()
    step = datetime.timedelta(hours=1)
    for _ in range(limit_days * 24):
        u += step
        if u.astimezone(tz).utcoffset() != off:
            return u.astimezone(tz)
    return None


class Gen:
    def __init__(self, seed):
        self.r = random.Random(seed)

    def pick(self, seq):
        return self.r.choice(seq)

    def sample(self, seq, lo, hi):
        return self.r.sample(seq, self.r.randint(lo, hi))

    def days(self, lo, hi, ordinals=None):
        chosen = self.sample(DAYS, lo, hi)
        if ordinals:
            return [("%d" % self.pick(ordinals)) + d for d in chosen]
        return chosen

    def interval(self):
        return self.pick([1, 1, 1, 1, 2, 2, 3, 4, 5, 7])

    def start(self, freq, tzid):
        year = self.r.randint(1995, 2030)
        month = self.r.randint(1, 12)
        day = self.r.randint(1, 28)
        hour = self.pick([0, 1, 7, 8, 9, 12, 13, 17, 18, 22, 23])
        minute = self.pick([0, 0, 15, 30, 45, 7])
        second = self.pick([0, 0, 0, 30, 59]) if freq in ("SECONDLY", "MINUTELY") else 0
        return datetime.datetime(year, month, day, hour, minute, second)

    def by_parts(self, freq):
        """BYxxx parts for one rule of the given frequency, as (name, value) pairs."""
        r = self.r
        p = []
        c = r.randint(0, 11)
        if freq == "YEARLY":
            if c == 0:
                p.append(("BYMONTH", self.months(1, 3)))
                p.append(("BYDAY", ",".join(self.days(1, 2))))
            elif c == 1:
                p.append(("BYMONTH", self.months(1, 2)))
                p.append(("BYDAY", ",".join(self.days(1, 2, [1, 2, 3, -1, -2]))))
            elif c == 2:
                p.append(("BYMONTH", self.months(1, 3)))
                p.append(("BYMONTHDAY", self.monthdays(1, 3)))
            elif c == 3:
                p.append(("BYYEARDAY", self.ints([1, 2, 32, 59, 60, 100, 200, 256, 365, 366, -1,
                                                   -2, -100, -306, -366], 1, 3)))
            elif c == 4:
                p.append(("BYWEEKNO", self.ints([1, 2, 10, 20, 26, 33, 52, 53, -1, -2, -52],
                                                1, 2)))
                p.append(("BYDAY", ",".join(self.days(1, 3))))
            elif c == 5:
                p.append(("BYWEEKNO", self.ints([1, 5, 20, 40, 52, 53, -1], 1, 1)))
            elif c == 6:
                p.append(("BYDAY", ",".join(self.days(1, 1, [1, 2, 10, 20, 52, -1, -2, -10]))))
            elif c == 7:
                p.append(("BYMONTHDAY", self.monthdays(1, 2)))
            elif c == 8:
                p.append(("BYMONTH", self.months(1, 3)))
                p.append(("BYDAY", ",".join(self.days(2, 5))))
                p.append(("BYSETPOS", self.ints([1, 2, -1, -2, 3], 1, 2)))
            elif c == 9:
                p.append(("BYMONTH", self.months(1, 2)))
                p.append(("BYHOUR", self.ints([6, 9, 12, 18], 1, 2)))
                p.append(("BYMINUTE", self.ints([0, 30], 1, 2)))
            elif c == 10:
                p.append(("BYYEARDAY", self.ints([1, 50, 100, 150, 200, 250, 300, -1], 2, 4)))
                p.append(("BYMONTH", self.months(2, 5)))
        elif freq == "MONTHLY":
            if c <= 1:
                p.append(("BYDAY", ",".join(self.days(1, 2, [1, 2, 3, 4, -1, -2, 5]))))
            elif c == 2:
                p.append(("BYDAY", ",".join(self.days(1, 3))))
            elif c == 3:
                p.append(("BYMONTHDAY", self.monthdays(1, 4)))
            elif c == 4:
                p.append(("BYMONTHDAY", self.ints([-1, -2, -3, -7, -15, -28, -29, -30, -31],
                                                  1, 2)))
            elif c == 5:
                p.append(("BYDAY", self.pick(DAYS)))
                p.append(("BYMONTHDAY", self.ints(list(range(1, 32)), 1, 7)))
            elif c == 6:
                p.append(("BYDAY", ",".join(self.days(2, 5))))
                p.append(("BYSETPOS", self.ints([1, 2, 3, -1, -2], 1, 2)))
            elif c == 7:
                p.append(("BYMONTH", self.months(2, 6)))
            elif c == 8:
                p.append(("BYMONTHDAY", self.monthdays(1, 2)))
                p.append(("BYHOUR", self.ints([0, 8, 12, 20, 23], 1, 2)))
            elif c == 9:
                p.append(("BYMONTHDAY", self.ints([1, 15, -1], 1, 3)))
                p.append(("BYMONTH", self.months(3, 8)))
            elif c == 10:
                p.append(("BYDAY", ",".join(self.days(1, 1, [1, -1]))))
                p.append(("BYHOUR", self.ints([9, 14], 1, 2)))
                p.append(("BYMINUTE", self.ints([0, 30], 1, 2)))
        elif freq == "WEEKLY":
            if c <= 3:
                p.append(("BYDAY", ",".join(self.days(1, 4))))
            elif c == 4:
                p.append(("BYDAY", ",".join(self.days(2, 5))))
                p.append(("BYSETPOS", self.ints([1, -1, 2], 1, 1)))
            elif c == 5:
                p.append(("BYMONTH", self.months(2, 6)))
                p.append(("BYDAY", ",".join(self.days(1, 3))))
            elif c == 6:
                p.append(("BYHOUR", self.ints([8, 12, 17], 1, 3)))
            elif c == 7:
                p.append(("BYDAY", ",".join(self.days(1, 3))))
                p.append(("BYHOUR", self.ints([9, 15], 1, 2)))
                p.append(("BYMINUTE", self.ints([0, 20, 40], 1, 3)))
            elif c == 8:
                p.append(("BYDAY", ",".join(self.days(3, 7))))
                p.append(("BYMONTHDAY", self.monthdays(3, 10)))
        elif freq == "DAILY":
            if c == 0:
                p.append(("BYMONTH", self.months(1, 4)))
            elif c == 1:
                p.append(("BYDAY", ",".join(self.days(1, 5))))
            elif c == 2:
                p.append(("BYMONTHDAY", self.ints([1, 10, 20, 31, -1, -2, -10], 1, 3)))
            elif c == 3:
                p.append(("BYHOUR", self.ints([0, 6, 9, 12, 18, 23], 1, 3)))
                p.append(("BYMINUTE", self.ints([0, 15, 30, 45], 1, 2)))
            elif c == 4:
                p.append(("BYHOUR", self.ints([8, 9, 10, 11, 12, 13], 2, 4)))
                p.append(("BYSETPOS", self.ints([1, -1, 2], 1, 1)))
            elif c == 5:
                p.append(("BYDAY", ",".join(self.days(2, 4))))
                p.append(("BYMONTH", self.months(2, 6)))
            elif c == 6:
                p.append(("BYSECOND", self.ints([0, 10, 30, 59], 1, 2)))
            elif c == 7:
                p.append(("BYYEARDAY", self.ints([1, 60, 100, -1, -60], 1, 3)))
            elif c == 8:
                p.append(("BYWEEKNO", self.ints([1, 10, 30, 52, -1], 1, 2)))
        elif freq == "HOURLY":
            if c <= 1:
                p.append(("BYMINUTE", self.ints([0, 15, 30, 45, 59], 1, 3)))
            elif c == 2:
                p.append(("BYHOUR", self.ints(list(range(24)), 1, 5)))
            elif c == 3:
                p.append(("BYDAY", ",".join(self.days(1, 3))))
            elif c == 4:
                p.append(("BYMINUTE", self.ints([0, 10, 20, 30, 40, 50], 2, 4)))
                p.append(("BYSETPOS", self.ints([1, -1], 1, 1)))
            elif c == 5:
                p.append(("BYHOUR", self.ints([9, 10, 11, 12, 13, 14, 15, 16], 2, 6)))
                p.append(("BYMINUTE", self.ints([0, 30], 1, 2)))
            elif c == 6:
                p.append(("BYSECOND", self.ints([0, 30], 1, 2)))
            elif c == 7:
                p.append(("BYMONTHDAY", self.ints([1, 2, 15, -1], 1, 2)))
        elif freq == "MINUTELY":
            if c <= 1:
                p.append(("BYSECOND", self.ints([0, 15, 30, 45], 1, 3)))
            elif c == 2:
                p.append(("BYHOUR", self.ints([9, 10, 11], 1, 2)))
            elif c == 3:
                p.append(("BYMINUTE", self.ints(list(range(0, 60, 5)), 1, 4)))
            elif c == 4:
                p.append(("BYSECOND", self.ints([0, 20, 40], 2, 3)))
                p.append(("BYSETPOS", self.ints([1, -1, 2], 1, 1)))
            elif c == 5:
                p.append(("BYHOUR", self.ints([8, 9, 17], 1, 2)))
                p.append(("BYMINUTE", self.ints([0, 20, 40], 1, 3)))
        elif freq == "SECONDLY":
            if c <= 1:
                p.append(("BYSECOND", self.ints(list(range(0, 60, 5)), 1, 5)))
            elif c == 2:
                p.append(("BYMINUTE", self.ints(list(range(0, 60, 3)), 2, 6)))
            elif c == 3:
                p.append(("BYSECOND", self.ints([0, 30], 1, 2)))
                p.append(("BYMINUTE", self.ints(list(range(0, 60, 10)), 1, 3)))
        return p

    def ints(self, pool, lo, hi):
        return ",".join(str(v) for v in self.r.sample(pool, min(len(pool), self.r.randint(lo, hi))))

    def months(self, lo, hi):
        return self.ints(list(range(1, 13)), lo, hi)

    def monthdays(self, lo, hi):
        return self.ints([1, 2, 5, 10, 13, 15, 20, 28, 29, 30, 31, -1, -2, -5, -10], lo, hi)


def expand(rule_text, dtstart, tz, count, until_aware, horizon):
    """Occurrences up to horizon (aware or naive like dtstart), COUNT applied, and whether the
    rule certainly ends there."""
    r = du.rrulestr(rule_text, dtstart=dtstart)
    stop = horizon
    until_inside = until_aware is not None and until_aware <= horizon
    if until_inside:
        stop = until_aware
    bounded = r.replace(count=None, until=stop)
    occ = []
    for dt in bounded:
        occ.append(dt)
        if len(occ) > 6000:
            break
    ended = until_inside and len(occ) <= 6000
    if count is not None and len(occ) >= count:
        occ = occ[:count]
        ended = True
    return occ, ended


def union_expand(parts, dtstart, until_aware, horizon):
    """dateutil intersects numbered and plain BYDAY entries; expand each kind separately."""
    byday = dict(parts)["BYDAY"].split(",")
    numbered = [d for d in byday if d[0] in "+-0123456789"]
    plain = [d for d in byday if d not in numbered]
    rest = [(k, v) for k, v in parts if k != "BYDAY"]
    occ = set()
    ended = True
    for kind in (numbered, plain):
        text = ";".join("%s=%s" % kv for kv in rest + [("BYDAY", ",".join(kind))])
        o, e = expand(text, dtstart, None, None, until_aware, horizon)
        occ.update(o)
        ended = ended and e
    return sorted(occ), ended


def week_one_start(year, wkst):
    jan4 = datetime.date(year, 1, 4)
    return jan4 - datetime.timedelta(days=(jan4.isoweekday() - wkst) % 7)


def week_year_expand(parts, start, tz, horizon):
    """A yearly BYWEEKNO rule expanded over week-numbering years: the year of an interval is
    the year the weeks belong to (week 1 holds 4 January), so week 1 may begin in December.
    dateutil groups the same weeks by calendar year, which only differs with INTERVAL > 1,
    BYSETPOS or a start late in December. Handles BYWEEKNO, BYDAY (plain), BYMONTH, BYSETPOS,
    WKST, COUNT and UNTIL, nothing else."""
    d = dict(parts)
    wkst = DAYS.index(d.get("WKST", "MO")) + 1
    interval = int(d.get("INTERVAL", "1"))
    weeks = [int(v) for v in d["BYWEEKNO"].split(",")]
    days = [DAYS.index(v) + 1 for v in d["BYDAY"].split(",")] if "BYDAY" in d else list(
        range(1, 8))
    months = [int(v) for v in d["BYMONTH"].split(",")] if "BYMONTH" in d else None
    setpos = [int(v) for v in d["BYSETPOS"].split(",")] if "BYSETPOS" in d else None
    count = int(d["COUNT"]) if "COUNT" in d else None
    until = None
    if "UNTIL" in d:
        u = datetime.datetime.strptime(d["UNTIL"].rstrip("Z"), "%Y%m%dT%H%M%S")
        until = u.replace(tzinfo=datetime.timezone.utc) if d["UNTIL"].endswith("Z") else u
    dtstart = start if tz is None else start.replace(tzinfo=tz)
    out = []
    year = start.year
    while True:
        first_day = week_one_start(year, wkst)
        n_weeks = (week_one_start(year + 1, wkst) - first_day).days // 7
        dates = set()
        for w in weeks:
            wn = w if w > 0 else n_weeks + w + 1
            if wn < 1 or wn > n_weeks:
                continue
            for day in days:
                dates.add(first_day + datetime.timedelta(days=7 * (wn - 1) + (day - wkst) % 7))
        occ = sorted(datetime.datetime.combine(x, start.time()) for x in dates
                     if months is None or x.month in months)
        if setpos:
            occ = sorted({occ[v - 1 if v > 0 else len(occ) + v] for v in setpos
                          if -len(occ) <= v <= len(occ) and v != 0})
        for x in occ:
            x = x if tz is None else x.replace(tzinfo=tz)
            if x < dtstart:
                continue
            if until is not None and x > until:
                return out, True
            if x > horizon:
                return out, False
            out.append(x)
            if count is not None and len(out) == count:
                return out, True
        year += interval
        if datetime.datetime(year, 1, 1) > horizon.replace(tzinfo=None):
            return out, until is not None and until <= horizon


def make_rule(gen, index):
    freq = FREQS[index % len(FREQS)]
    tzid = ZONES[(index // len(FREQS)) % len(ZONES)]
    tz = tzinfo_for(tzid)
    mixed = False
    for _ in range(200):
        start = gen.start(freq, tzid)
        parts = [("FREQ", freq)]
        interval = gen.interval()
        if freq in ("SECONDLY", "MINUTELY") and gen.r.random() < 0.5:
            interval = gen.pick([1, 2, 5, 15, 90])
        crossing = (freq in ("HOURLY", "MINUTELY") and tz is not None
                    and tz is not datetime.timezone.utc and index % 9 == 0)
        if crossing:
            t = next_transition(start.replace(tzinfo=tz), tz).astimezone(datetime.timezone.utc)
            back = max(7200, PERIOD_SECONDS[freq] * interval * gen.r.randint(2, 12))
            start = (t - datetime.timedelta(seconds=back)).astimezone(tz).replace(tzinfo=None)
        if ambiguous_or_missing(start, tz):
            continue
        if interval != 1:
            parts.append(("INTERVAL", str(interval)))
        by = gen.by_parts(freq)
        # A handful of rules mix numbered and plain weekdays in one BYDAY.
        if (freq in ("MONTHLY", "YEARLY") and index % 23 == 0 and not any(k == "BYSETPOS"
                                                                          for k, _ in by)):
            by = [(k, v) for k, v in by if k not in ("BYDAY", "BYWEEKNO", "BYYEARDAY",
                                                     "BYMONTHDAY")]
            by.append(("BYDAY", "%d%s,%s" % (gen.pick([1, 2, -1]), gen.pick(DAYS),
                                             gen.pick(DAYS))))
            mixed = True
        parts += by
        if gen.r.random() < 0.3:
            parts.append(("WKST", gen.pick(DAYS)))
        end = gen.r.random()
        count = None
        until_aware = None
        if end < 0.3 and not mixed:
            count = gen.r.randint(1, 60)
            parts.append(("COUNT", str(count)))
        elif end < 0.55:
            span = PERIOD_SECONDS[freq] * interval * gen.r.randint(3, 60)
            until_naive = start + datetime.timedelta(seconds=span)
            if tz is None:
                parts.append(("UNTIL", fmt(until_naive)))
                until_aware = until_naive
            else:
                until_aware = until_naive.replace(tzinfo=tz).astimezone(datetime.timezone.utc)
                parts.append(("UNTIL", fmt(until_aware) + "Z"))
        text = ";".join("%s=%s" % kv for kv in parts)
        dtstart = start if tz is None else start.replace(tzinfo=tz)
        horizon_span = min(PERIOD_SECONDS[freq] * interval * HORIZON_INTERVALS,
                           HORIZON_YEARS * 365 * 86400)
        horizon = dtstart + datetime.timedelta(seconds=horizon_span)
        if horizon.year > 2400:
            horizon = horizon.replace(year=2400)
        subdaily = freq in ("HOURLY", "MINUTELY", "SECONDLY")
        # Sub-daily steps across a daylight-saving change are counted in elapsed time by
        # RecurrenceRule and in wall-clock time by both references; only the few rules drawn
        # as crossing ones (started just before a change) may cross one.
        if subdaily and tz is not None and tz is not datetime.timezone.utc and not crossing:
            t = next_transition(dtstart, tz)
            if t is not None and t - datetime.timedelta(hours=3) < horizon:
                horizon = t - datetime.timedelta(hours=3)
                if horizon <= dtstart:
                    continue
        if until_aware is not None and until_aware < dtstart:
            continue
        try:
            if mixed:
                occ, ended = union_expand(parts, dtstart, until_aware, horizon)
            else:
                occ, ended = expand(text, dtstart, tz, count, until_aware, horizon)
        except ValueError:
            # dateutil refuses steps that can never meet the BYxxx values; draw again.
            continue
        if len(occ) < 2:
            continue
        if crossing and not crosses_transition(occ[0], occ[min(len(occ), FIRST_COUNT) - 1], tz):
            continue
        first = occ[:FIRST_COUNT]
        row = {
            "id": "g%03d-%s-%s" % (index, freq.lower(), (tzid or "floating").split("/")[-1]
                                   .lower()),
            "tzid": tzid,
            "dtstart": fmt(start),
            "rrule": text,
            "first": [fmt(x) for x in first],
            "ended": bool(ended and len(occ) <= FIRST_COUNT),
        }
        # Window: a few occurrences somewhere in the known range, bounds off the occurrences.
        i = gen.r.randrange(0, len(occ))
        j = min(len(occ) - 1, i + gen.r.randint(0, WINDOW_MAX - 1))
        step = datetime.timedelta(seconds=max(1, PERIOD_SECONDS[freq] * interval // 3))
        lo = occ[i] - datetime.timedelta(seconds=gen.r.randint(0, int(step.total_seconds())))
        hi = occ[j] + datetime.timedelta(seconds=gen.r.randint(0, int(step.total_seconds())))
        if gen.r.random() < 0.3:
            lo = occ[i]
            hi = occ[j]
        if hi > horizon:
            hi = occ[j]
        lo_n = lo.replace(tzinfo=None)
        hi_n = hi.replace(tzinfo=None)
        if ambiguous_or_missing(lo_n, tz) or ambiguous_or_missing(hi_n, tz):
            lo, hi = occ[i], occ[j]
            lo_n, hi_n = lo.replace(tzinfo=None), hi.replace(tzinfo=None)
        inside = [x for x in occ if lo <= x <= hi]
        row["window"] = [fmt(lo_n), fmt(hi_n)] + [fmt(x) for x in inside]
        row["horizon"] = fmt(horizon.replace(tzinfo=None))
        row["dst"] = bool(tz is not None and tz is not datetime.timezone.utc
                          and crosses_transition(occ[0], occ[min(len(occ), FIRST_COUNT) - 1]
                                                 if len(occ) else occ[0], tz))
        row["reference"] = "dateutil-union" if mixed else "dateutil"
        add_variant(row, parts, start, tz, horizon)
        add_count_limit(row, parts, start, tz)
        return row
    raise SystemExit("no usable rule for index %d" % index)


def handpicked():
    """Rules that random drawing would rarely hit: DST gaps, leap days, week 53, far years."""
    return [
        ("h-daily-berlin-gap", "Europe/Berlin", datetime.datetime(2024, 3, 25, 2, 30),
         "FREQ=DAILY;COUNT=10"),
        ("h-daily-berlin-gap-byhour", "Europe/Berlin", datetime.datetime(2024, 3, 28, 1, 0),
         "FREQ=DAILY;BYHOUR=1,2,3;COUNT=12"),
        ("h-weekly-newyork-gap", "America/New_York", datetime.datetime(2024, 2, 25, 2, 15),
         "FREQ=WEEKLY;UNTIL=20240401T000000Z"),
        ("h-monthly-sydney-gap", "Australia/Sydney", datetime.datetime(2024, 8, 6, 2, 30),
         "FREQ=MONTHLY;BYDAY=1SU;COUNT=6"),
        ("h-daily-berlin-fold", "Europe/Berlin", datetime.datetime(2024, 10, 20, 2, 30),
         "FREQ=DAILY;COUNT=14"),
        ("h-daily-newyork-fold", "America/New_York", datetime.datetime(2024, 10, 30, 1, 30),
         "FREQ=DAILY;COUNT=8"),
        ("h-hourly-berlin-spring", "Europe/Berlin", datetime.datetime(2024, 3, 30, 22, 0),
         "FREQ=HOURLY;COUNT=10"),
        ("h-hourly-berlin-fall", "Europe/Berlin", datetime.datetime(2024, 10, 26, 22, 0),
         "FREQ=HOURLY;COUNT=10"),
        ("h-hourly-newyork-byminute-fall", "America/New_York",
         datetime.datetime(2024, 11, 2, 22, 0), "FREQ=HOURLY;BYMINUTE=0,30;COUNT=16"),
        ("h-minutely-sydney-spring", "Australia/Sydney", datetime.datetime(2024, 10, 6, 1, 0),
         "FREQ=MINUTELY;INTERVAL=20;COUNT=12"),
        ("h-yearly-leapday", "UTC", datetime.datetime(2000, 2, 29, 12, 0),
         "FREQ=YEARLY;COUNT=6"),
        ("h-yearly-leapday-floating", "", datetime.datetime(1996, 2, 29, 8, 0),
         "FREQ=YEARLY;INTERVAL=2;COUNT=5"),
        ("h-monthly-31st", "Europe/Berlin", datetime.datetime(2023, 1, 31, 10, 0),
         "FREQ=MONTHLY;COUNT=12"),
        ("h-monthly-last-day-leap", "UTC", datetime.datetime(2023, 11, 30, 9, 0),
         "FREQ=MONTHLY;BYMONTHDAY=-1;COUNT=6"),
        ("h-yearly-week53", "UTC", datetime.datetime(2004, 12, 27, 9, 0),
         "FREQ=YEARLY;BYWEEKNO=53;BYDAY=MO,FR"),
        ("h-yearly-week-minus1", "Europe/Berlin", datetime.datetime(2019, 12, 23, 9, 0),
         "FREQ=YEARLY;BYWEEKNO=-1;BYDAY=TH,FR,SA,SU;COUNT=20"),
        ("h-yearly-week1-sunday-wkst", "UTC", datetime.datetime(2014, 12, 28, 9, 0),
         "FREQ=YEARLY;BYWEEKNO=1;WKST=SU;COUNT=14"),
        ("h-yearly-week1-interval2", "UTC", datetime.datetime(2015, 1, 1, 9, 0),
         "FREQ=YEARLY;INTERVAL=2;BYWEEKNO=1;BYDAY=MO,TH;COUNT=10"),
        ("h-yearly-week20-monday", "UTC", datetime.datetime(1997, 5, 12, 9, 0),
         "FREQ=YEARLY;BYWEEKNO=20;BYDAY=MO;COUNT=10"),
        ("h-yearly-week52-53-fr-sa", "Europe/Berlin", datetime.datetime(2015, 1, 1, 9, 0),
         "FREQ=YEARLY;BYWEEKNO=52,53;BYDAY=FR,SA;COUNT=24"),
        ("h-yearly-week1-last-wkst-su", "America/New_York", datetime.datetime(2010, 6, 1, 9, 0),
         "FREQ=YEARLY;BYWEEKNO=1,-1;BYDAY=SU,MO;WKST=SU;COUNT=24"),
        ("h-yearly-week-plain", "UTC", datetime.datetime(2020, 3, 1, 9, 0),
         "FREQ=YEARLY;BYWEEKNO=10,30;UNTIL=20260101T000000Z"),
        ("h-yearly-week-bymonth", "Australia/Sydney", datetime.datetime(2001, 1, 1, 9, 0),
         "FREQ=YEARLY;BYWEEKNO=1,2;BYMONTH=1;BYDAY=TU,SU;COUNT=16"),
        ("h-yearly-week-setpos", "UTC", datetime.datetime(2012, 1, 1, 9, 0),
         "FREQ=YEARLY;BYWEEKNO=1,26;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=1,-1;COUNT=12"),
        ("h-yearly-week-interval3", "", datetime.datetime(2008, 12, 29, 9, 0),
         "FREQ=YEARLY;INTERVAL=3;BYWEEKNO=1,53;BYDAY=MO,SU;UNTIL=20400101T000000"),
        ("h-yearly-week-minus2-th", "America/New_York", datetime.datetime(1999, 1, 1, 20, 0),
         "FREQ=YEARLY;BYWEEKNO=-2,-53;BYDAY=TH,FR;COUNT=20"),
        ("h-yearly-yearday-366", "America/New_York", datetime.datetime(2000, 1, 1, 9, 0),
         "FREQ=YEARLY;BYYEARDAY=366,-366;COUNT=8"),
        ("h-yearly-far-future", "UTC", datetime.datetime(2570, 6, 1, 9, 0),
         "FREQ=YEARLY;COUNT=20"),
        ("h-yearly-bymonthday-only", "UTC", datetime.datetime(2024, 5, 10, 9, 0),
         "FREQ=YEARLY;BYMONTHDAY=1,-1;UNTIL=20300101T000000Z"),
        ("h-monthly-mixed-byday", "America/New_York", datetime.datetime(2024, 1, 1, 9, 0),
         "FREQ=MONTHLY;BYDAY=-1FR,MO;UNTIL=20240701T000000Z"),
        ("h-weekly-bysetpos", "Europe/Berlin", datetime.datetime(2024, 1, 1, 9, 0),
         "FREQ=WEEKLY;BYDAY=MO,WE,FR;BYSETPOS=-1;COUNT=10"),
        ("h-weekly-wkst-su-interval2", "UTC", datetime.datetime(1997, 8, 5, 9, 0),
         "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,SU;WKST=SU;COUNT=8"),
        ("h-monthly-count-start-unmatched", "UTC", datetime.datetime(2024, 1, 3, 9, 0),
         "FREQ=MONTHLY;BYDAY=1MO;COUNT=4"),
        ("h-secondly-plain", "Europe/Berlin", datetime.datetime(2024, 6, 1, 23, 59, 50),
         "FREQ=SECONDLY;INTERVAL=7;COUNT=30"),
        ("h-yearly-byday-53rd", "UTC", datetime.datetime(2020, 1, 1, 9, 0),
         "FREQ=YEARLY;BYDAY=53TH,-53WE;UNTIL=20300101T000000Z"),
        ("h-monthly-byday-5th", "Australia/Sydney", datetime.datetime(2024, 1, 1, 18, 0),
         "FREQ=MONTHLY;BYDAY=5MO,-5FR;COUNT=10"),
        # Numbered weekdays below monthly rules: every reader takes the plain weekday.
        ("h-weekly-interval2-ordinal-sunday", "Europe/Berlin",
         datetime.datetime(2024, 1, 7, 10, 0), "FREQ=WEEKLY;INTERVAL=2;BYDAY=-1SU"),
        ("h-daily-interval2-ordinal-sunday", "America/New_York",
         datetime.datetime(2024, 1, 1, 9, 0), "FREQ=DAILY;INTERVAL=2;BYDAY=-1SU"),
        ("h-daily-ordinal-byday-until", "UTC", datetime.datetime(2024, 1, 1, 9, 0),
         "FREQ=DAILY;BYDAY=1MO,-1FR;UNTIL=20240601T000000Z"),
        ("h-weekly-ordinal-mixed-count", "", datetime.datetime(2023, 12, 31, 18, 0),
         "FREQ=WEEKLY;BYDAY=2TU,TH,-1TH;COUNT=20"),
        ("h-hourly-ordinal-byday", "Australia/Sydney", datetime.datetime(2024, 5, 3, 20, 0),
         "FREQ=HOURLY;INTERVAL=5;BYDAY=2SA;COUNT=25"),
    ]


def handpicked_row(rid, tzid, start, text):
    tz = tzinfo_for(tzid)
    dtstart = start if tz is None else start.replace(tzinfo=tz)
    parts = [tuple(p.split("=", 1)) for p in text.split(";")]
    d = dict(parts)
    count = int(d["COUNT"]) if "COUNT" in d else None
    until_aware = None
    if "UNTIL" in d:
        u = datetime.datetime.strptime(d["UNTIL"].rstrip("Z"), "%Y%m%dT%H%M%S")
        until_aware = u.replace(tzinfo=datetime.timezone.utc) if d["UNTIL"].endswith("Z") else u
    horizon = dtstart + datetime.timedelta(days=365 * 60)
    if horizon.year > 2700:
        horizon = horizon.replace(year=2700)
    # dateutil intersects numbered and plain weekdays only where numbers count (monthly and
    # yearly rules); in shorter rules it reads every entry as a plain weekday.
    mixed = d["FREQ"] in ("MONTHLY", "YEARLY") and "BYDAY" in d and any(x[0] in "+-0123456789" for x in d["BYDAY"].split(",")) and any(
        x[0] not in "+-0123456789" for x in d["BYDAY"].split(","))
    if mixed:
        occ, ended = union_expand(parts, dtstart, until_aware, horizon)
    else:
        occ, ended = expand(text, dtstart, tz, count, until_aware, horizon)
    first = occ[:FIRST_COUNT]
    w = occ[: min(len(occ), WINDOW_MAX)]
    row = {
        "id": rid,
        "tzid": tzid,
        "dtstart": fmt(start),
        "rrule": text,
        "first": [fmt(x) for x in first],
        "ended": bool(ended and len(occ) <= FIRST_COUNT),
        "window": [fmt(w[0]), fmt(w[-1])] + [fmt(x) for x in w],
        "horizon": fmt(horizon.replace(tzinfo=None)),
        "dst": bool(tz is not None and tz is not datetime.timezone.utc
                    and crosses_transition(occ[0], first[-1], tz)),
        "reference": "dateutil-union" if mixed else "dateutil",
    }
    add_variant(row, parts, start, tz, horizon)
    add_count_limit(row, parts, start, tz)
    return row


def period_start(start, freq, wkst):
    """The first instant of the interval that holds start."""
    if freq == "SECONDLY":
        return start
    if freq == "MINUTELY":
        return start.replace(second=0)
    if freq == "HOURLY":
        return start.replace(minute=0, second=0)
    day = start.replace(hour=0, minute=0, second=0)
    if freq == "DAILY":
        return day
    if freq == "WEEKLY":
        return day - datetime.timedelta(days=(day.isoweekday() - wkst) % 7)
    if freq == "MONTHLY":
        return day.replace(day=1)
    return day.replace(month=1, day=1)


def add_count_limit(row, parts, start, tz):
    """For COUNT rules, "countlimit": whether the COUNT is reached within the first 10001
    intervals (the one holding the start and 10000 more), the most a count-limited rule may
    examine: "complete", "incomplete", or "unsure" when that lies beyond dateutil's range."""
    d = dict(parts)
    if "COUNT" not in d:
        return
    count = int(d["COUNT"])
    freq = d["FREQ"]
    interval = int(d.get("INTERVAL", "1"))
    wkst = DAYS.index(d.get("WKST", "MO")) + 1
    first = period_start(start, freq, wkst)
    n = 10001 * interval
    if freq in ("SECONDLY", "MINUTELY", "HOURLY", "DAILY", "WEEKLY"):
        limit = first + datetime.timedelta(seconds=n * PERIOD_SECONDS[freq]
                                           if freq != "DAILY" and freq != "WEEKLY"
                                           else 0, days=n * (7 if freq == "WEEKLY" else 1)
                                           if freq in ("DAILY", "WEEKLY") else 0)
    else:
        months = n * (12 if freq == "YEARLY" else 1)
        y = first.year + (first.month - 1 + months) // 12
        if y > 9000:
            row["countlimit"] = "unsure"
            return
        limit = first.replace(year=y, month=(first.month - 1 + months) % 12 + 1)
    text = ";".join("%s=%s" % kv for kv in parts if kv[0] != "COUNT")
    dtstart = start if tz is None else start.replace(tzinfo=tz)
    lim = limit if tz is None else limit.replace(tzinfo=tz)
    r = du.rrulestr(text, dtstart=dtstart).replace(until=lim - datetime.timedelta(seconds=1))
    reached = 0
    for _ in r:
        reached += 1
        if reached >= count:
            break
    row["countlimit"] = "complete" if reached >= count else "incomplete"


def add_variant(row, parts, start, tz, horizon):
    """Adds "variant" where the rule is known to be read differently from dateutil: yearly
    BYWEEKNO rules over week-numbering years ("week-year", see week_year_expand), and yearly
    rules with BYMONTHDAY but no BYMONTH, BYDAY, BYWEEKNO or BYYEARDAY, kept to the start's
    month ("start-month", dateutil's answer for the rule with BYMONTH=<start month> added)."""
    d = dict(parts)
    if d.get("FREQ") != "YEARLY":
        return
    if "BYWEEKNO" in d:
        if any(k in d for k in ("BYMONTHDAY", "BYYEARDAY", "BYHOUR", "BYMINUTE", "BYSECOND")):
            raise SystemExit("week-year model cannot expand " + row["rrule"])
        kind = "week-year"
        occ, ended = week_year_expand(parts, start, tz, horizon)
    elif "BYMONTHDAY" in d and not any(k in d for k in ("BYMONTH", "BYDAY", "BYYEARDAY")):
        kind = "start-month"
        text = row["rrule"] + ";BYMONTH=%d" % start.month
        until_aware = None
        if "UNTIL" in d:
            u = datetime.datetime.strptime(d["UNTIL"].rstrip("Z"), "%Y%m%dT%H%M%S")
            until_aware = (u.replace(tzinfo=datetime.timezone.utc) if d["UNTIL"].endswith("Z")
                           else u)
        count = int(d["COUNT"]) if "COUNT" in d else None
        dtstart = start if tz is None else start.replace(tzinfo=tz)
        occ, ended = expand(text, dtstart, tz, count, until_aware, horizon)
    else:
        return
    first = [fmt(x) for x in occ[:FIRST_COUNT]]
    if first == row["first"]:
        return
    lo, hi = row["window"][0], row["window"][1]
    row["variant"] = {
        "kind": kind,
        "first": first,
        "ended": bool(ended and len(occ) <= FIRST_COUNT),
        "window": [fmt(x) for x in occ if lo <= fmt(x) <= hi],
    }


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 280
    gen = Gen(SEED)
    rows = [make_rule(gen, i) for i in range(count)]
    rows += [handpicked_row(*h) for h in handpicked()]
    with open(OUT, "w", encoding="utf-8") as f:
        for row in rows:
            f.write(json.dumps(row, separators=(",", ":")) + "\n")
    print("wrote %d rules to %s" % (len(rows), os.path.normpath(OUT)))


if __name__ == "__main__":
    main()
