// SPDX-License-Identifier: LGPL-2.1-or-later
// Build in Release with -DORDALIS_BUILD_BENCHMARKS=ON -DORDALIS_SANITIZE=OFF and run
// bench_recurrencerule (optionally one function, e.g. "expansion"); each expansion row prints
// occurrences per second for RecurrenceRule and libical's iterator and their ratio.
#include "datetimeutils_p.h"
#include "recurrencerule.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

#include <libical/ical.h>

using namespace Ordalis;
using RR = RecurrenceRule;

namespace {

// Occurrences each expansion row produces; ORDALIS_BENCH_OCCURRENCES=n makes a quick run.
int occurrences()
{
    // The flag separates a missing or non-numeric variable from a real number. Zero and negative
    // values also fall back to 10000, so the loops that use this as their limit have work to do.
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("ORDALIS_BENCH_OCCURRENCES", &ok);
    return ok && n > 0 ? n : 10000;
}

// Test tables carry this as an int column, and the benchmark slots cast it back. It selects both
// the start from startIn and the zone setup in libicalRate.
enum ZoneKind { ZoneUtc, ZoneFloating, ZoneBerlin };

// The clock time is 2024-01-01 09:00, a Monday, whatever the kind. libicalRate spells the same
// start as text, so a change here must be made there too, or the two sides expand from different
// starts.
QDateTime startIn(ZoneKind kind)
{
    const QDate date(2024, 1, 1);
    const QTime time(9, 0);
    switch (kind) {
    case ZoneUtc:
        return QDateTime(date, time, Qt::UTC);
    case ZoneFloating:
        return DateTimeUtils::makeLocalDateTime(date, time);
    case ZoneBerlin:
        break;
    }
    return DateTimeUtils::makeDateTime(date, time, QTimeZone(QByteArrayLiteral("Europe/Berlin")));
}

// Only what the benchmark rules use: FREQ, INTERVAL and the BY lists.
RR *makeRule(const QByteArray &text, const QDateTime &start)
{
    // The index in this list is cast to RR::PeriodType, so the order must follow that enum. The
    // empty first entry shifts the rest by one: "WEEKLY" gives 5.
    static const QList<QByteArray> Freqs = {"",      "SECONDLY", "MINUTELY", "HOURLY",
                                            "DAILY", "WEEKLY",   "MONTHLY",  "YEARLY"};
    static const QList<QByteArray> Days = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
    // The caller owns the returned rule; the benchmark slots hold it in a unique_ptr.
    auto *rule = new RR;
    rule->setStartDt(start);
    // This is the interval, not FREQ: 1 stands for rules without an INTERVAL part, and a later
    // INTERVAL item overwrites it.
    rule->setFrequency(1);
    for (const QByteArray &item : text.split(';')) {
        const QByteArray key = item.left(item.indexOf('='));
        const QByteArray value = item.mid(item.indexOf('=') + 1);
        // Filled for every item, even where the text is no number and toInt gives 0; only the
        // numeric BY branches read it.
        QList<int> ints;
        for (const QByteArray &v : value.split(',')) {
            ints.append(v.toInt());
        }
        // A key without a branch here is dropped silently, while libicalRate hands the whole text
        // to libical. A new rule part in the tables therefore needs a branch, or the two sides
        // expand different rules.
        if (key == "FREQ") {
            rule->setRecurrenceType(RR::PeriodType(Freqs.indexOf(value)));
        } else if (key == "INTERVAL") {
            rule->setFrequency(value.toInt());
        } else if (key == "BYMONTHDAY") {
            rule->setByMonthDays(ints);
        } else if (key == "BYMONTH") {
            rule->setByMonths(ints);
        } else if (key == "BYWEEKNO") {
            rule->setByWeekNumbers(ints);
        } else if (key == "BYSETPOS") {
            rule->setBySetPos(ints);
        } else if (key == "BYMINUTE") {
            rule->setByMinutes(ints);
        } else if (key == "BYDAY") {
            QList<RR::WDayPos> days;
            for (const QByteArray &v : value.split(',')) {
                // "-1FR" splits into position -1 and "FR", whose index 4 becomes weekday 5. A
                // plain "MO" has only two characters, so it gets position 0 and weekday 1.
                days.append(RR::WDayPos(v.size() > 2 ? v.chopped(2).toInt() : 0,
                                        short(Days.indexOf(v.right(2)) + 1)));
            }
            rule->setByDays(days);
        }
    }
    return rule;
}

// Occurrences per second of libical's iterator; each occurrence is turned into an instant,
// as a caller must do to use it.
double libicalRate(const QByteArray &text, ZoneKind kind, int *produced)
{
    icalrecurrencetype recur = icalrecurrencetype_from_string(text.constData());
    icaltimetype start = icaltime_from_string("20240101T090000");
    // Stays null for UTC and floating starts; the conversion to an instant then falls back to UTC.
    icaltimezone *zone = nullptr;
    if (kind == ZoneUtc) {
        start = icaltime_convert_to_zone(start, icaltimezone_get_utc_timezone());
        start.zone = icaltimezone_get_utc_timezone();
    } else if (kind == ZoneBerlin) {
        zone = icaltimezone_get_builtin_timezone("Europe/Berlin");
        start = icaltime_from_string("20240101T090000");
        // Attaches the zone without moving the clock, so the start stays 09:00 in Berlin.
        icaltime_set_timezone(&start, zone);
    }
    double best = 0;
    // The fastest of three runs counts, which keeps a disturbance in one run out of the result.
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        icalrecur_iterator *it = icalrecur_iterator_new(recur, start);
        // Without an iterator both the count and the rate are 0, which expansion checks before it
        // divides.
        if (!it) {
            *produced = 0;
            return 0;
        }
        int n = 0;
        qint64 sink = 0;
        // The limit is read once, so the environment lookup is not repeated for each occurrence.
        for (const int limit = occurrences(); n < limit; ++n) {
            const icaltimetype next = icalrecur_iterator_next(it);
            if (icaltime_is_null_time(next)) {
                break;
            }
            sink += icaltime_as_timet_with_zone(next,
                                                zone ? zone : icaltimezone_get_utc_timezone());
        }
        // Creating and freeing the iterator both fall inside the timed span.
        icalrecur_iterator_free(it);
        const qint64 ns = timer.nsecsElapsed();
        *produced = n;
        // For example, 10000 occurrences in 5,000,000 ns make 2,000,000 per second.
        best = std::max(best, n * 1e9 / double(ns));
        // Reading the sum gives the conversions a visible use, so they cannot be optimised away.
        if (sink == 42) {
            qInfo() << "";
        }
    }
    return best;
}

// Occurrences per second of one timesInInterval call over the range of the occurrences the walk
// produced (the bulk form).
double ourBulkRate(const RR &rule, const QDateTime &last, int *produced)
{
    double best = 0;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QList<QDateTime> list = rule.timesInInterval(rule.startDt(), last);
        // The clock is read while the list is still alive, so its destruction is not timed.
        const qint64 ns = timer.nsecsElapsed();
        *produced = int(list.size());
        best = std::max(best, list.size() * 1e9 / double(ns));
    }
    return best;
}

// Occurrences per second walking getNextDate, one call per occurrence (the iterator form).
double ourWalkRate(const RR &rule, int *produced, QDateTime *last, int limit)
{
    double best = 0;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        // Each step asks for the date after the previous one, so starting a second early lets an
        // occurrence at the start itself be counted.
        QDateTime dt = rule.startDt().addSecs(-1);
        int n = 0;
        for (; n < limit; ++n) {
            const QDateTime next = rule.getNextDate(dt);
            // An invalid result means the rule has ended; dt then still holds the last occurrence
            // found, which goes out through last.
            if (!next.isValid()) {
                break;
            }
            dt = next;
        }
        const qint64 ns = timer.nsecsElapsed();
        *produced = n;
        *last = dt;
        best = std::max(best, n * 1e9 / double(ns));
    }
    return best;
}

const char *zoneName(ZoneKind kind)
{
    return kind == ZoneUtc ? "utc" : kind == ZoneFloating ? "floating" : "berlin";
}

} // namespace

// QtTest runs the matching _data slot first, then the benchmark slot once for each row it added.
class bench_RecurrenceRule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void expansion_data();
    void expansion();
    void recursOnTenYears_data();
    void recursOnTenYears();
    // QtTest finds table functions by name, so this forwards to share the same rows.
    void getNextDateRandom_data() { recursOnTenYears_data(); }
    void getNextDateRandom();
};

void bench_RecurrenceRule::expansion_data()
{
    QTest::addColumn<QByteArray>("rule");
    QTest::addColumn<int>("zone");
    const QList<QPair<const char *, QByteArray>> rules = {
            {"daily", "FREQ=DAILY"},
            {"weekly-mo-we-fr", "FREQ=WEEKLY;BYDAY=MO,WE,FR"},
            {"monthly-last-friday", "FREQ=MONTHLY;BYDAY=-1FR"},
            {"monthly-last-day", "FREQ=MONTHLY;BYMONTHDAY=-1"},
            {"yearly-bymonth-byday", "FREQ=YEARLY;BYMONTH=3,10;BYDAY=-1SU"},
            {"monthly-bysetpos", "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1"},
            {"hourly", "FREQ=HOURLY;INTERVAL=3"},
            {"hourly-byminute", "FREQ=HOURLY;BYMINUTE=0,30"},
            {"yearly-byweekno", "FREQ=YEARLY;BYWEEKNO=1,20,40;BYDAY=MO,TH"},
    };
    // Nine rules in three zones make 27 rows, named like "daily@utc".
    for (const auto &rule : rules) {
        for (const ZoneKind kind : {ZoneUtc, ZoneFloating, ZoneBerlin}) {
            QTest::addRow("%s@%s", rule.first, zoneName(kind)) << rule.second << int(kind);
        }
    }
}

void bench_RecurrenceRule::expansion()
{
    QFETCH(QByteArray, rule);
    QFETCH(int, zone);
    const auto kind = ZoneKind(zone);
    std::unique_ptr<RR> r(makeRule(rule, startIn(kind)));
    int oursBulk = 0, oursWalk = 0, theirs = 0;
    QDateTime last;
    // The walk must come first: its last occurrence is the end of the range that the bulk call
    // expands.
    const double walk = ourWalkRate(*r, &oursWalk, &last, occurrences());
    const double bulk = ourBulkRate(*r, last, &oursBulk);
    const double ical = libicalRate(rule, kind, &theirs);
    // A ratio above 1 means RecurrenceRule produced more occurrences per second than libical; 0.00
    // means libical produced none.
    qInfo("%-34s %-9s bulk %9.0f/s (%5d)  walk %9.0f/s (%5d)  libical %9.0f/s (%5d)  "
          "ratio bulk %5.2f walk %5.2f",
          rule.constData(), zoneName(kind), bulk, oursBulk, walk, oursWalk, ical, theirs,
          ical > 0 ? bulk / ical : 0.0, ical > 0 ? walk / ical : 0.0);
    // If libical stops at 1100 while the walk reached 10000, both forms run again up to occurrence
    // 1100. Requiring a count above 0 also keeps the divisions by its rate valid.
    if (theirs > 0 && theirs < oursWalk) {
        // libical stopped early (it ends at the year 2582): compare over the same occurrences.
        int sameWalk = 0, sameBulk = 0;
        QDateTime sameLast;
        const double walkSame = ourWalkRate(*r, &sameWalk, &sameLast, theirs);
        const double bulkSame = ourBulkRate(*r, sameLast, &sameBulk);
        qInfo("%-34s %-9s same %d occurrences: bulk %9.0f/s  walk %9.0f/s  ratio bulk %5.2f "
              "walk %5.2f",
              rule.constData(), zoneName(kind), theirs, bulkSame, walkSame, bulkSame / ical,
              walkSame / ical);
    }
}

void bench_RecurrenceRule::recursOnTenYears_data()
{
    QTest::addColumn<QByteArray>("rule");
    QTest::addColumn<int>("zone");
    // Two rules in two zones make four rows, used by recursOnTenYears and getNextDateRandom.
    for (const ZoneKind kind : {ZoneUtc, ZoneBerlin}) {
        QTest::addRow("weekly@%s", zoneName(kind))
                << QByteArray("FREQ=WEEKLY;BYDAY=MO,WE,FR") << int(kind);
        QTest::addRow("monthly@%s", zoneName(kind))
                << QByteArray("FREQ=MONTHLY;BYDAY=-1FR") << int(kind);
    }
}

void bench_RecurrenceRule::recursOnTenYears()
{
    QFETCH(QByteArray, rule);
    QFETCH(int, zone);
    const QDateTime start = startIn(ZoneKind(zone));
    std::unique_ptr<RR> r(makeRule(rule, start));
    const QTimeZone tz = start.timeZone();
    const QDate first = start.date();
    // The end day is excluded: 2024-01-01 up to 2034-01-01 is 3653 days, with three leap days.
    const QDate last = first.addYears(10);
    int hits = 0;
    QElapsedTimer timer;
    timer.start();
    // One iteration is a full pass over the days; hits restarts at 0 in each, so the printed count
    // is that of a single pass.
    QBENCHMARK {
        hits = 0;
        for (QDate day = first; day < last; day = day.addDays(1)) {
            hits += r->recursOn(day, tz) ? 1 : 0;
        }
    }
    const qint64 days = first.daysTo(last);
    qInfo("recursOn %s %s: %lld days, %d hits", rule.constData(), zoneName(ZoneKind(zone)), days,
          hits);
}

void bench_RecurrenceRule::getNextDateRandom()
{
    QFETCH(QByteArray, rule);
    QFETCH(int, zone);
    const QDateTime start = startIn(ZoneKind(zone));
    std::unique_ptr<RR> r(makeRule(rule, start));
    // The fixed seed gives the same instants in every run, which keeps results comparable.
    QRandomGenerator random(7);
    QList<QDateTime> instants;
    const qint64 span = start.secsTo(start.addYears(10));
    for (int i = 0; i < 1000; ++i) {
        // Offsets lie from 0 up to but not including the span. The instants stay unsorted, so
        // successive queries jump back and forth instead of moving forward as in ourWalkRate.
        instants.append(start.addSecs(qint64(random.bounded(double(span)))));
    }
    // One iteration is 1000 queries, so the reported time is for all of them; building the rule
    // and drawing the instants stay outside.
    QBENCHMARK {
        for (const QDateTime &dt : std::as_const(instants)) {
            (void)r->getNextDate(dt);
        }
    }
}

QTEST_GUILESS_MAIN(bench_RecurrenceRule)
#include "bench_recurrencerule.moc"
