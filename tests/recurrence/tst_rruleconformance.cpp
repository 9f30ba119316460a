// SPDX-License-Identifier: LGPL-2.1-or-later
#include "datetimeutils_p.h"
#include "ordalis.h"
#include "recurrencerule.h"
#include "testutils.h"
#include "timezoneresolver_p.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>

#include <libical/ical.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

using namespace Ordalis;
using namespace OrdalisTest;

namespace {

/** Sets TZ for the lifetime of the guard and restores the previous value. */
// Wall-clock readings are kept as "YYYYMMDDTHHMMSS" text until they meet a zone, so that the
// two references can be compared with each other without any zone arithmetic.
QDate wallDate(const QString &wall)
{
    // Reads fixed columns: for "20191004T091500", mid(0, 4) is 2019, mid(4, 2) is 10 and mid(6, 2)
    // is 04. Text that is too short or not numeric makes toInt() return 0, which gives an invalid
    // date rather than an error.
    return QDate(wall.mid(0, 4).toInt(), wall.mid(4, 2).toInt(), wall.mid(6, 2).toInt());
}

// The time fields start at column 9 because column 8 holds the "T". From "20191004T091500" the
// three reads give 09, 15 and 00. Nothing here knows a zone; RuleZone::at() joins date, time and
// zone later.
QTime wallTime(const QString &wall)
{
    return QTime(wall.mid(9, 2).toInt(), wall.mid(11, 2).toInt(), wall.mid(13, 2).toInt());
}

// Zero padding to a fixed width makes text order equal to time order for four-digit years.
// libicalExpand() depends on this when it compares an occurrence with the horizon as strings, and
// expectationFor() when it sorts a list after replacing an entry.
QString wallText(int y, int mo, int d, int h, int mi, int s)
{
    return QString::asprintf("%04d%02d%02dT%02d%02d%02d", y, mo, d, h, mi, s);
}

// Takes the date and time as dt shows them in its own zone and drops that zone. Convert dt to the
// wanted zone first, as libicalExpand() does for UNTIL.
QString wallText(const QDateTime &dt)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    return wallText(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

/** A rule's zone: "" is floating (local time), otherwise UTC or a named zone. */
struct RuleZone
{
    // When this is set, zone stays a default, invalid QTimeZone, so code that needs a real zone
    // must test floating first, as isValid(), at() and dayZone() do.
    bool floating = false;
    QTimeZone zone;

    // An id that cannot be resolved is not reported here: the result simply has an invalid zone.
    // The tests check isValid() straight after this call, before they build date-times from it.
    static RuleZone fromId(const QString &tzid)
    {
        RuleZone z;
        if (tzid.isEmpty()) {
            z.floating = true;
        } else if (tzid == QLatin1String("UTC")) {
            z.zone = QTimeZone::utc();
        } else {
            z.zone = TimeZoneResolver::resolve(tzid);
        }
        return z;
    }

    bool isValid() const { return floating || zone.isValid(); }

    // A floating reading gets its meaning from the system's local time, so a TzGuard for the row
    // must already be in place when this is called. The differential setup creates the guard
    // before it computes the expectation for that reason.
    QDateTime at(const QDate &date, const QTime &time) const
    {
        return floating ? DateTimeUtils::makeLocalDateTime(date, time)
                        : DateTimeUtils::makeDateTime(date, time, zone);
    }

    QDateTime at(const QString &wall) const { return at(wallDate(wall), wallTime(wall)); }

    /** True when the wall-clock reading does not exist (spring-forward gap). */
    bool inGap(const QString &wall) const { return wallText(at(wall)) != wall; }
};

// One line of the generated data file. The occurrences, the start and the window bounds are
// wall-clock text in the zone named by tzid, so they carry no offsets; expectationFor() turns them
// into date-times once that zone is resolved.
struct DifferentialRow
{
    QString id;
    QString tzid;
    QString dtstart;
    QString rrule;
    QStringList first;
    // True when first holds the whole set of occurrences. When false, first is just the beginning,
    // and nothing may be asserted about what follows its last entry.
    bool ended = false;
    QString windowFrom;
    QString windowTo;
    QStringList window;
    // The wall-clock limit for the libical expansion: an occurrence after it is thrown away and
    // ends the run, which bounds rules that reach far into the future.
    QString horizon;
    bool crossesDst = false;
    QString reference;
    // The reading RecurrenceRule gives where it differs from dateutil (see the generator).
    QString countLimit;
    // Empty when the row has no second reading. Otherwise referencesAgree() compares libical with
    // the variant lists instead of the plain ones, while expectationFor() takes them when the
    // deviations table says UseVariant for the row.
    QString variantKind;
    QStringList variantFirst;
    bool variantEnded = false;
    QStringList variantWindow;
};

// A file that cannot be opened gives an empty list, not a failure. initTestCase() turns that into
// a clear message by requiring more than 200 rows.
QList<DifferentialRow> loadDifferentialRows()
{
    QList<DifferentialRow> rows;
    QFile f(QFINDTESTDATA("../data/recurrence/rrule-differential.jsonl"));
    if (!f.open(QIODevice::ReadOnly)) {
        return rows;
    }
    // The start index lets the same helper read plain occurrence lists (from 0) and the window
    // array, whose first two elements are bounds (from 2).
    const auto toStrings = [](const QJsonArray &a, int from) {
        QStringList l;
        for (int i = from; i < a.size(); ++i) {
            l.append(a.at(i).toString());
        }
        return l;
    };
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (line.isEmpty()) {
            continue;
        }
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        DifferentialRow r;
        r.id = o.value(QLatin1String("id")).toString();
        r.tzid = o.value(QLatin1String("tzid")).toString();
        r.dtstart = o.value(QLatin1String("dtstart")).toString();
        r.rrule = o.value(QLatin1String("rrule")).toString();
        r.first = toStrings(o.value(QLatin1String("first")).toArray(), 0);
        r.ended = o.value(QLatin1String("ended")).toBool();
        // The window array mixes bounds and occurrences: element 0 is the start, element 1 the
        // end, and the rest are the occurrences between them. An array of five strings therefore
        // means three expected occurrences, and one of two strings means an empty window.
        const QJsonArray w = o.value(QLatin1String("window")).toArray();
        r.windowFrom = w.at(0).toString();
        r.windowTo = w.at(1).toString();
        r.window = toStrings(w, 2);
        r.horizon = o.value(QLatin1String("horizon")).toString();
        r.crossesDst = o.value(QLatin1String("dst")).toBool();
        r.reference = o.value(QLatin1String("reference")).toString();
        r.countLimit = o.value(QLatin1String("countlimit")).toString();
        const QJsonObject v = o.value(QLatin1String("variant")).toObject();
        r.variantKind = v.value(QLatin1String("kind")).toString();
        r.variantFirst = toStrings(v.value(QLatin1String("first")).toArray(), 0);
        r.variantEnded = v.value(QLatin1String("ended")).toBool();
        r.variantWindow = toStrings(v.value(QLatin1String("window")).toArray(), 0);
        rows.append(r);
    }
    return rows;
}

// The file is parsed on the first call and the list then lives until the program exits without
// being changed. Tests can therefore hold references and pointers to rows, and pass rows around by
// index.
const QList<DifferentialRow> &differentialRows()
{
    static const QList<DifferentialRow> rows = loadDifferentialRows();
    return rows;
}

// Starts from the null time, so no zone is attached and the iterator does plain calendar
// arithmetic on the fields. is_date is 0 because a DATE value would make libical ignore the time
// of day.
icaltimetype icalWall(const QString &wall)
{
    icaltimetype t = icaltime_null_time();
    const QDate d = wallDate(wall);
    const QTime tm = wallTime(wall);
    t.year = d.year();
    t.month = d.month();
    t.day = d.day();
    t.hour = tm.hour();
    t.minute = tm.minute();
    t.second = tm.second();
    t.is_date = 0;
    return t;
}

// libical stores each BYxxx list in a fixed array and marks its end with
// ICAL_RECURRENCE_ARRAY_MAX. A completely full array has no room for the marker, so the capacity
// test must come first to keep the read inside the array. An unused list starts with the marker
// and gives 0.
int byListSize(const short *list, int capacity)
{
    int n = 0;
    while (n < capacity && list[n] != ICAL_RECURRENCE_ARRAY_MAX) {
        ++n;
    }
    return n;
}

// Sorts just the filled part, so the end marker and whatever follows it stay where they are. The
// order is numeric, which puts -1 before 1. An unused list is an empty range and is left as it is.
void sortByList(short *list, int capacity)
{
    std::sort(list, list + byListSize(list, capacity));
}

/**
 * libical's occurrences of @p rrule from the wall-clock @p dtstart, as wall-clock text. The
 * iterator runs on floating times, like dateutil, with a UTC UNTIL moved to the rule zone's
 * wall clock. Stops after @p max occurrences or past @p horizon. False when libical refuses
 * the rule.
 */
bool libicalExpand(const QString &rrule, const QString &dtstart, const RuleZone &zone, int max,
                   const QString &horizon, QStringList *out)
{
    // A rule that does not parse comes back with ICAL_NO_RECURRENCE as its frequency. The
    // library's error state is cleared before returning, so that this refusal does not show up as
    // an error while a later row is handled.
    icalrecurrencetype rec = icalrecurrencetype_from_string(rrule.toUtf8().constData());
    if (rec.freq == ICAL_NO_RECURRENCE) {
        icalerror_clear_errno();
        return false;
    }
    // libical emits the values of a BYxxx list in the order given; sorting them does not
    // change the rule.
    sortByList(rec.by_second, ICAL_BY_SECOND_SIZE);
    sortByList(rec.by_minute, ICAL_BY_MINUTE_SIZE);
    sortByList(rec.by_hour, ICAL_BY_HOUR_SIZE);
    sortByList(rec.by_month_day, ICAL_BY_MONTHDAY_SIZE);
    sortByList(rec.by_year_day, ICAL_BY_YEARDAY_SIZE);
    sortByList(rec.by_week_no, ICAL_BY_WEEKNO_SIZE);
    sortByList(rec.by_month, ICAL_BY_MONTH_SIZE);
    sortByList(rec.by_set_pos, ICAL_BY_SETPOS_SIZE);
    // The iterator compares plain clock fields, so a UTC end must first be put on the same clock
    // as the start. For New York in September, 19970902T170000Z becomes 19970902T130000. Left in
    // UTC, it would let the rule run four hours too long. An UNTIL without the UTC mark is already
    // wall-clock time and is kept.
    if (!icaltime_is_null_time(rec.until) && icaltime_is_utc(rec.until)) {
        const QDateTime u(QDate(rec.until.year, rec.until.month, rec.until.day),
                          QTime(rec.until.hour, rec.until.minute, rec.until.second), Qt::UTC);
        const QDateTime local = zone.floating ? u.toLocalTime() : u.toTimeZone(zone.zone);
        rec.until = icalWall(wallText(local));
    }
    // The rule is passed by value, but its rscale string is on the heap and belongs to the caller.
    // It is freed before the null test so that both the success path and the refusal path release
    // it.
    icalrecur_iterator *it = icalrecur_iterator_new(rec, icalWall(dtstart));
    free(rec.rscale);
    if (!it) {
        icalerror_clear_errno();
        return false;
    }
    // The limit counts what is already in out, so callers pass an empty list. There are three ways
    // to stop: enough occurrences, a null time when the rule has run out, or an occurrence past
    // the horizon. Without the first, a rule with no end could run until the horizon, second by
    // second for a SECONDLY rule.
    while (out->size() < max) {
        const icaltimetype t = icalrecur_iterator_next(it);
        if (icaltime_is_null_time(t)) {
            break;
        }
        const QString w = wallText(t.year, t.month, t.day, t.hour, t.minute, t.second);
        if (w > horizon) {
            break;
        }
        out->append(w);
    }
    icalrecur_iterator_free(it);
    return true;
}

/**
 * Generated rules where libical 3.0.16 differs from dateutil (or from the generator's variant
 * reading where RecurrenceRule reads a rule differently), and why; libical is the one that is
 * wrong. The rows are expected to fail the comparison; an unexpected pass is reported, so the
 * list stays current.
 */
struct KnownDisagreement
{
    const char *id;
    const char *reason;
};

const char *const SetPosIgnored = "libical ignores BYSETPOS in daily, hourly and weekly rules";
const char *const SubDailyGrid = "libical ignores the INTERVAL grid of a sub-daily rule when "
                                 "it expands BYHOUR, BYMINUTE or BYSECOND";
const char *const FirstPeriodSkipped = "libical skips the first matching hour or minute of a "
                                       "sub-daily rule with BYHOUR or BYSECOND";
const char *const NegativeMonthDay = "libical ignores negative BYMONTHDAY values in daily rules";
const char *const NumberedWeekdayDropped =
        "libical yields nothing for a numbered BYDAY in daily and hourly rules";
const char *const WeeklyWkst = "libical misaligns the weeks of a weekly rule with INTERVAL > 1 "
                               "and WKST other than MO";

// Ids must match rows of the data file; initTestCase() fails on one that does not.
// referencesAgree() looks a row up here just before its comparison and uses the text as the reason
// for the expected failure.
const KnownDisagreement referenceDisagreements[] = {
        {"g005-minutely-utc", FirstPeriodSkipped},
        {"g018-hourly-berlin", SetPosIgnored},
        {"g020-secondly-berlin", SubDailyGrid},
        {"g034-secondly-sydney", "libical keeps DTSTART's second in a SECONDLY rule with BYMINUTE"},
        {"g053-hourly-berlin", SetPosIgnored},
        {"g054-minutely-berlin", SubDailyGrid},
        {"g055-secondly-berlin", FirstPeriodSkipped},
        {"g059-daily-new_york", SetPosIgnored},
        {"g088-hourly-berlin", SubDailyGrid},
        {"g095-hourly-new_york", SetPosIgnored},
        {"g108-daily-utc", NegativeMonthDay},
        {"g124-minutely-berlin", SubDailyGrid},
        {"g130-hourly-new_york", SubDailyGrid},
        {"g143-daily-utc", NegativeMonthDay},
        {"g144-hourly-utc", SetPosIgnored},
        {"g177-weekly-utc", WeeklyWkst},
        {"g184-weekly-floating", SetPosIgnored},
        {"g193-hourly-berlin", SubDailyGrid},
        {"g194-minutely-berlin", FirstPeriodSkipped},
        {"g219-weekly-floating", SetPosIgnored},
        {"g244-secondly-sydney", SubDailyGrid},
        {"g254-weekly-floating", SetPosIgnored},
        {"g261-weekly-berlin", WeeklyWkst},
        {"g262-daily-berlin", SetPosIgnored},
        {"g263-hourly-berlin", SubDailyGrid},
        {"g279-secondly-sydney", SubDailyGrid},
        {"h-yearly-week53", "libical puts a week 53 into years that have only 52 weeks"},
        {"h-yearly-week-minus1", "libical drops the days of week -1 in some years"},
        {"h-yearly-week1-interval2",
         "libical adds a stray 29 Dec 2015 before the week-year answer"},
        {"h-yearly-week52-53-fr-sa",
         "libical drops the Fridays and Saturdays of the last ISO week in some years"},
        {"h-yearly-week1-last-wkst-su",
         "libical drops and repeats days of weeks 1 and -1 with WKST=SU"},
        {"h-yearly-week-plain", "libical yields one day per week for BYWEEKNO without BYDAY"},
        {"h-yearly-week-bymonth",
         "libical drops a Sunday of week 1 in a BYWEEKNO rule with BYMONTH"},
        {"h-yearly-week-setpos",
         "libical picks wrong first and last days (BYSETPOS) in several week-numbering years"},
        {"h-yearly-week-interval3",
         "libical adds a stray 31 Dec 2008 and the week 1 days of years off the INTERVAL grid"},
        {"h-yearly-far-future", "libical stops expanding at the year 2582"},
        {"h-weekly-bysetpos", SetPosIgnored},
        {"h-daily-interval2-ordinal-sunday", NumberedWeekdayDropped},
        {"h-daily-ordinal-byday-until", NumberedWeekdayDropped},
        {"h-hourly-ordinal-byday", NumberedWeekdayDropped},
        {"h-weekly-ordinal-mixed-count",
         "libical repeats a weekday listed both with and without a number in a weekly rule, and "
         "skips its first occurrences"},
};

// Null means that no disagreement is known and the row has to match. The text returned is a string
// literal, so it stays valid for as long as QEXPECT_FAIL needs it.
const char *referenceDisagreement(const QString &id)
{
    for (const KnownDisagreement &f : referenceDisagreements) {
        if (id == QLatin1String(f.id)) {
            return f.reason;
        }
    }
    return nullptr;
}

/** Why libical 3.0.16 refuses @p rrule, for the combinations it is known to refuse. */
const char *refusedByLibical(const QString &rrule)
{
    // Plain substring tests suffice because each name is searched with its "=": "BYMONTH=" does
    // not match inside "BYMONTHDAY=", and "BYDAY=" does not match inside "BYMONTHDAY=" or
    // "BYYEARDAY=". Keep the "=" when adding a part.
    const auto has = [&rrule](const char *part) { return rrule.contains(QLatin1String(part)); };
    const bool yearly = has("FREQ=YEARLY");
    if (has("BYWEEKNO=") && !yearly) {
        return "libical refuses BYWEEKNO outside yearly rules (RFC 5545 forbids it)";
    }
    if (has("BYYEARDAY=") && (has("FREQ=DAILY") || has("FREQ=WEEKLY") || has("FREQ=MONTHLY"))) {
        return "libical refuses BYYEARDAY in daily, weekly and monthly rules (RFC 5545 forbids "
               "it)";
    }
    if (has("BYMONTHDAY=") && has("FREQ=WEEKLY")) {
        return "libical refuses BYMONTHDAY in weekly rules (RFC 5545 forbids it)";
    }
    // Reached for yearly rules alone, since BYWEEKNO with another frequency has returned above.
    // The order of the tests matters for the reason that is reported, not for whether one is
    // found.
    if (has("BYWEEKNO=") && !has("BYDAY=")) {
        return "libical refuses BYWEEKNO without BYDAY";
    }
    if (has("BYYEARDAY=") && has("BYMONTH=")) {
        return "libical refuses BYYEARDAY together with BYMONTH";
    }
    return nullptr;
}

// An invalid date-time would print as empty text and vanish from a message. It needs a visible
// word, because the tests use invalid values to mean "no occurrence" and to close incomplete
// lists.
QString describe(const QDateTime &dt)
{
    return dt.isValid() ? dt.toString(Qt::ISODate) : QStringLiteral("invalid");
}

// Prints up to count entries from index from, with a prefix that tells where they sit. With 12
// entries, from 4 and count 6, the output starts with "[4 of 12]", shows entries 4 to 9 and ends
// with "..." because 10 is less than 12.
QString describe(const QList<QDateTime> &list, qsizetype from = 0, qsizetype count = 6)
{
    QStringList parts;
    for (qsizetype i = from; i < list.size() && i < from + count; ++i) {
        parts.append(describe(list.at(i)));
    }
    if (from + count < list.size()) {
        parts.append(QStringLiteral("..."));
    }
    return QStringLiteral("[%1 of %2] ").arg(from).arg(list.size()) + parts.join(QLatin1Char(' '));
}

/** Empty when both lists hold identical date-times, else where and how they differ. */
QString listDifference(const QList<QDateTime> &actual, const QList<QDateTime> &expected)
{
    // After the loop, i is the first index at which the lists part, which may be the end of the
    // shorter one. The lists are equal when i has reached the end of both; a list that is merely
    // the beginning of the other counts as different.
    qsizetype i = 0;
    while (i < actual.size() && i < expected.size() && identical(actual.at(i), expected.at(i))) {
        ++i;
    }
    if (i == actual.size() && i == expected.size()) {
        return QString();
    }
    // Starts one entry before the difference, so that the last matching occurrence is shown as
    // context. A difference at index 5 prints from index 4; one at index 0 stays at 0.
    const qsizetype from = qMax<qsizetype>(0, i - 1);
    return QLatin1String("\n   got:      ") + describe(actual, from)
            + QLatin1String("\n   expected: ") + describe(expected, from);
}

/**
 * Generated rules where RecurrenceRule's answer is not dateutil's, because RecurrenceRule
 * deliberately reads the rule differently or dateutil is wrong, and how the expected
 * occurrences change.
 */
enum class Deviation {
    UseVariant, // the generator's "variant" reading
    BeforeTransition, // only the occurrences before the first change of UTC offset
    Replace, // one wall-clock occurrence (wrong) replaced by another (right)
    DropWeekYearBoundary, // without the days whose week-numbering year is another year
};

// wrong and right are wall-clock text and are needed for Replace; the other kinds leave them null.
// For Replace, wrong has to occur in the row's first list, which initTestCase() checks.
struct KnownDeviation
{
    const char *id;
    Deviation kind;
    const char *reason;
    const char *wrong = nullptr;
    const char *right = nullptr;
};

const char *const StartMonthOnly = "a yearly rule with BYMONTHDAY but no BYMONTH, BYDAY, "
                                   "BYWEEKNO or BYYEARDAY keeps to the start's month";
const char *const WeekYears = "yearly BYWEEKNO intervals are week-numbering years (week 1 may "
                              "begin in December); dateutil groups weeks by calendar year";
const char *const WeekNumberOutsideYearly =
        "BYWEEKNO in a daily rule (RFC 5545 allows it only in yearly ones) matches the week in "
        "the interval's own calendar year, so the days of week 1 in December and of the last "
        "week in January drop out";
const char *const ElapsedSteps = "sub-daily steps count elapsed time across a daylight-saving "
                                 "change; the references step the wall clock";

// An id may appear once: deviationFor() returns the first match, so a second entry for the same
// row would have no effect. A row that needs two kinds of change would need a new Deviation value.
const KnownDeviation deviations[] = {
        {"g056-yearly-new_york", Deviation::UseVariant, StartMonthOnly},
        {"g119-yearly-berlin", Deviation::UseVariant, StartMonthOnly},
        {"g175-yearly-utc", Deviation::UseVariant, StartMonthOnly},
        {"g189-yearly-berlin", Deviation::UseVariant, StartMonthOnly},
        {"g273-yearly-sydney", Deviation::UseVariant, StartMonthOnly},
        {"h-yearly-bymonthday-only", Deviation::UseVariant, StartMonthOnly},
        {"h-yearly-week1-interval2", Deviation::UseVariant, WeekYears},
        {"h-yearly-week-setpos", Deviation::UseVariant, WeekYears},
        {"h-yearly-week-interval3", Deviation::UseVariant, WeekYears},
        {"g054-minutely-berlin", Deviation::BeforeTransition, ElapsedSteps},
        {"g207-hourly-sydney", Deviation::BeforeTransition, ElapsedSteps},
        {"g243-minutely-sydney", Deviation::BeforeTransition, ElapsedSteps},
        {"g270-hourly-new_york", Deviation::BeforeTransition, ElapsedSteps},
        {"h-hourly-berlin-fall", Deviation::BeforeTransition, ElapsedSteps},
        {"h-minutely-sydney-spring", Deviation::BeforeTransition, ElapsedSteps},
        {"g094-daily-new_york", Deviation::DropWeekYearBoundary, WeekNumberOutsideYearly},
        {"g136-daily-sydney", Deviation::DropWeekYearBoundary, WeekNumberOutsideYearly},
        {"g255-daily-floating", Deviation::DropWeekYearBoundary, WeekNumberOutsideYearly},
        {"g276-daily-sydney", Deviation::DropWeekYearBoundary, WeekNumberOutsideYearly},
        {"g254-weekly-floating", Deviation::Replace,
         "dateutil applies BYSETPOS to the start's week from DTSTART on, not to the whole week",
         "20191004T091500", "20191003T091500"},
};

// Null means the reference lists are used as they stand, apart from the merging of equal instants
// that expectationFor() does for all rows.
const KnownDeviation *deviationFor(const QString &id)
{
    for (const KnownDeviation &d : deviations) {
        if (id == QLatin1String(d.id)) {
            return &d;
        }
    }
    return nullptr;
}

/** WKST of an RRULE value, 1 = Monday ... 7 = Sunday. */
int weekStartOf(const QString &rrule)
{
    // The order of the list gives the numbering, which is also that of QDate::dayOfWeek(). For
    // "WKST=SU;COUNT=3" the text after "WKST=" is "SU;COUNT=3", its first two letters are found at
    // index 6, and the result is 7. A rule without WKST finds nothing and gets 1, Monday, the
    // default of RFC 5545.
    static const QStringList days = {
            QStringLiteral("MO"), QStringLiteral("TU"), QStringLiteral("WE"), QStringLiteral("TH"),
            QStringLiteral("FR"), QStringLiteral("SA"), QStringLiteral("SU")};
    const QString wkst = rrule.section(QLatin1String("WKST="), 1).left(2);
    const qsizetype i = days.indexOf(wkst);
    return i < 0 ? 1 : int(i) + 1;
}

/** The week-numbering year of @p date: week 1 is the week that holds 4 January. */
int weekYear(const QDate &date, int weekStart)
{
    // Steps back from 4 January to the first day of its week; adding 7 keeps the remainder from
    // going negative. With Monday weeks, 4 January 2019 is a Friday, so (5 - 1 + 7) % 7 = 4 days
    // back is 31 December 2018. That date therefore belongs to week year 2019, while 1 January
    // 2021 lies before 4 January 2021, a Monday, and belongs to 2020.
    const auto weekOneStart = [weekStart](int year) {
        const QDate jan4(year, 1, 4);
        return jan4.addDays(-((jan4.dayOfWeek() - weekStart + 7) % 7));
    };
    if (date < weekOneStart(date.year())) {
        return date.year() - 1;
    }
    if (date >= weekOneStart(date.year() + 1)) {
        return date.year() + 1;
    }
    return date.year();
}

/** What RecurrenceRule must answer for a generated rule, in the rule's zone. */
struct Expectation
{
    QDateTime start;
    QList<QDateTime> first;
    // Cleared when an adjustment leaves the real end of the rule unknown. The tests assert that
    // nothing follows the last occurrence just when this is still true.
    bool ended = false;
    // False when the window list can no longer be relied on after an adjustment; window() then
    // skips the row instead of comparing it.
    bool windowKnown = true;
    QDateTime windowFrom;
    QDateTime windowTo;
    QList<QDateTime> window;
    // Set for rules cut before a daylight-saving change.
    bool truncated = false;
    // A COUNT that the rule cannot reach within its loop limit: lists end with an invalid
    // date-time and the end is unknown.
    bool countIncomplete = false;
    // The counterpart: the rule does reach its COUNT, so endDt() must return the last occurrence
    // and report it as known. When neither flag is set, forward() does not check endDt() at all.
    bool countComplete = false;
    // Seconds between occurrences of a sub-daily rule without BYxxx parts, else 0.
    qint64 fixedStep = 0;

    /** @p list as timesInInterval gives it: closed by an invalid element when incomplete. */
    QList<QDateTime> closed(QList<QDateTime> list) const
    {
        // The list is taken by value, so closing it does not alter the stored expectation. An
        // empty list gets no closing element, even for an incomplete COUNT.
        if (countIncomplete && !list.isEmpty()) {
            list.append(QDateTime());
        }
        return list;
    }
};

// Works in two stages. Deviations that edit readings are applied to the wall-clock text first; the
// lists are then turned into date-times, because merging equal instants and cutting at an offset
// change need real offsets. Whenever a step makes the tail uncertain it clears ended, and where
// needed windowKnown, so that the tests claim no more than is known.
Expectation expectationFor(const DifferentialRow &r, const RuleZone &zone)
{
    Expectation e;
    QStringList first = r.first;
    QStringList window = r.window;
    e.ended = r.ended;
    const KnownDeviation *dev = deviationFor(r.id);
    if (dev && dev->kind == Deviation::UseVariant) {
        first = r.variantFirst;
        window = r.variantWindow;
        e.ended = r.variantEnded;
    }
    if (dev && dev->kind == Deviation::Replace) {
        // The wrong reading may be missing from one of the lists, usually the window, hence the
        // index test. Sorting afterwards restores time order, since the new entry can be earlier
        // than its neighbours: 20191004T091500 turns into 20191003T091500.
        for (QStringList *l : {&first, &window}) {
            const qsizetype i = l->indexOf(QLatin1String(dev->wrong));
            if (i >= 0) {
                (*l)[i] = QLatin1String(dev->right);
                l->sort();
            }
        }
    }
    if (dev && dev->kind == Deviation::DropWeekYearBoundary) {
        const int ws = weekStartOf(r.rrule);
        bool dropped = false;
        for (QStringList *l : {&first, &window}) {
            // Tells whether a day's week belongs to another year than the day itself. With Monday
            // weeks, 31 December 2018 is in week year 2019 and is removed. The flag dropped stays
            // set once either list has lost an entry, since a COUNT is affected by both alike.
            const auto outside = [ws](const QString &w) {
                const QDate d = wallDate(w);
                return weekYear(d, ws) != d.year();
            };
            const auto it = std::remove_if(l->begin(), l->end(), outside);
            dropped = dropped || it != l->end();
            l->erase(it, l->end());
        }
        if (dropped && r.rrule.contains(QLatin1String("COUNT="))) {
            // The COUNT then reaches further than dateutil's list shows.
            e.ended = false;
            e.windowKnown = false;
        }
    }
    // Any other value of countLimit, including none, leaves both flags false.
    e.countIncomplete = r.countLimit == QLatin1String("incomplete");
    e.countComplete = r.countLimit == QLatin1String("complete");
    const auto toDateTimes = [&zone](const QStringList &walls) {
        QList<QDateTime> l;
        for (const QString &w : walls) {
            l.append(zone.at(w));
        }
        return l;
    };
    e.start = zone.at(r.dtstart);
    e.first = toDateTimes(first);
    // Two wall-clock readings can name one instant (a gap time moved onto the next hour);
    // an occurrence counts once, and a COUNT then reaches one further.
    const auto newEnd = std::unique(e.first.begin(), e.first.end());
    // std::unique removes equal neighbours, which is enough because the occurrences are in time
    // order, and QDateTime compares instants here. For example, a missing 02:30 that is moved to
    // 03:30 merges with a real 03:30. Just the first list is merged; the window is marked unknown
    // instead.
    if (newEnd != e.first.end()) {
        e.first.erase(newEnd, e.first.end());
        e.ended = false;
        e.windowKnown = false;
    }
    e.windowFrom = zone.at(r.windowFrom);
    e.windowTo = zone.at(r.windowTo);
    e.window = toDateTimes(window);
    // Keeps the leading occurrences that share the first one's UTC offset. With offsets of 7200,
    // 7200 and 3600 seconds, keep ends at 2 and the third is cut. If the offset never changes
    // within the list, nothing is cut and truncated stays false.
    if (dev && dev->kind == Deviation::BeforeTransition && !e.first.isEmpty()) {
        const int offset = e.first.first().offsetFromUtc();
        qsizetype keep = 0;
        while (keep < e.first.size() && e.first.at(keep).offsetFromUtc() == offset) {
            ++keep;
        }
        if (keep < e.first.size()) {
            // Has to be computed before the list is cut, because it reads the first occurrence
            // that is about to go. The window remains usable if it ends before that occurrence.
            e.windowKnown = e.windowTo < e.first.at(keep);
            e.first = e.first.mid(0, keep);
            e.ended = false;
            e.truncated = true;
        }
    }
    // With no BYxxx part, a sub-daily rule is a fixed number of seconds.
    // "FREQ=MINUTELY;INTERVAL=15;COUNT=8" yields "15;COUNT=8" after "INTERVAL=", then "15", and so
    // 60 * 15 = 900. Daily and longer rules keep 0, since a day across a clock change does not
    // have 86400 seconds. FREQ must come first in the rule text for the tests below to match.
    if (!r.rrule.contains(QLatin1String(";BY"))) {
        const qint64 interval = r.rrule.contains(QLatin1String("INTERVAL="))
                ? r.rrule.section(QLatin1String("INTERVAL="), 1)
                          .section(QLatin1Char(';'), 0, 0)
                          .toLongLong()
                : 1;
        if (r.rrule.startsWith(QLatin1String("FREQ=SECONDLY"))) {
            e.fixedStep = interval;
        } else if (r.rrule.startsWith(QLatin1String("FREQ=MINUTELY"))) {
            e.fixedStep = 60 * interval;
        } else if (r.rrule.startsWith(QLatin1String("FREQ=HOURLY"))) {
            e.fixedStep = 3600 * interval;
        }
    }
    return e;
}

/** The zone in which a rule's days are asked for: its own, or the system's when floating. */
QTimeZone dayZone(const RuleZone &zone)
{
    // The system zone is read at the time of the call, so for a floating rule this must run while
    // the row's TzGuard is active.
    return zone.floating ? QTimeZone::systemTimeZone() : zone.zone;
}

/** The system zone a row runs under: floating rules run where local time has no DST. */
QByteArray systemZoneFor(const DifferentialRow &r, bool alternative)
{
    // An empty result means that no guard is installed and the process keeps its zone. Floating
    // rows get a named zone in both runs, since their instants depend on it. Rows with a zone of
    // their own are run again under Pacific/Auckland, where the date often differs from theirs, to
    // show any leak of local time into the answers.
    if (r.tzid.isEmpty()) {
        return alternative ? QByteArrayLiteral("Asia/Tokyo") : QByteArrayLiteral("UTC");
    }
    return alternative ? QByteArrayLiteral("Pacific/Auckland") : QByteArray();
}

/** Collects the failed checks of one row, so that a whole row can be a known failure. */
class Checks
{
public:
    // Does not stop at the first failure, so a row's checks all run and the count is complete.
    // Just the first six messages are kept: with nine failures the report says 9 and lists six.
    void verify(bool ok, const QString &what)
    {
        if (!ok) {
            ++m_failed;
            if (m_messages.size() < 6) {
                m_messages.append(what);
            }
        }
    }
    void compare(const QList<QDateTime> &actual, const QList<QDateTime> &expected,
                 const QString &what)
    {
        const QString d = listDifference(actual, expected);
        verify(d.isEmpty(), what + d);
    }
    // Callers pass a default QDateTime as the expected value to say that there must be no
    // occurrence.
    void compare(const QDateTime &actual, const QDateTime &expected, const QString &what)
    {
        verify(identical(actual, expected),
               what + QLatin1String(" = ") + describe(actual) + QLatin1String(", expected ")
                       + describe(expected));
    }
    bool passed() const { return m_failed == 0; }
    QString report() const
    {
        return QString::number(m_failed) + QLatin1String(" failed checks:\n  ")
                + m_messages.join(QLatin1String("\n  "));
    }

private:
    int m_failed = 0;
    QStringList m_messages;
};

/**
 * Rows where RecurrenceRule gives a wrong answer that is reported and not yet mended: the
 * test function, the row (without an "@zone" suffix) and the fault. These rows are expected
 * to fail; once mended they pass unexpectedly, and the entry goes.
 */
struct KnownFault
{
    const char *function;
    const char *id;
    const char *fault;
};

// Empty while every reported fault is mended.
const QList<KnownFault> knownFaults;

const char *knownFault(const char *function, const char *tag)
{
    // Cuts the tag at "@", so "g018-hourly-berlin@Pacific/Auckland" is looked up as
    // "g018-hourly-berlin" and one entry covers a row in both system zones. A tag without "@" is
    // used whole.
    const QLatin1String id(tag, qsizetype(qstrlen(tag)));
    const qsizetype at = id.indexOf(QLatin1Char('@'));
    const QLatin1String row = at < 0 ? id : id.left(at);
    for (const KnownFault &f : knownFaults) {
        if (qstrcmp(f.function, function) == 0 && row == QLatin1String(f.id)) {
            return f.fault;
        }
    }
    return nullptr;
}

// This has to be a macro: QVERIFY2 returns from the function it stands in, and inside a helper it
// would leave the test running. QEXPECT_FAIL applies to the next check, so it must come directly
// before the one QVERIFY2 that sums up the row. Use it once, as the last statement of a test.
#define VERIFY_CHECKS(checks)                                                                      \
    do {                                                                                           \
        if (const char *fault_ =                                                                   \
                    knownFault(QTest::currentTestFunction(), QTest::currentDataTag())) {           \
            QEXPECT_FAIL("", fault_, Abort);                                                       \
        }                                                                                          \
        QVERIFY2((checks).passed(), qPrintable((checks).report()));                                \
    } while (false)

// The date-times are in the example's own zone. Several rrules are alternative spellings of one
// set, not parts of it, and complete tells that listed is the entire set rather than its
// beginning.
struct RfcExample
{
    QString id;
    QDateTime start;
    QStringList rrules;
    QList<QDateTime> exdates;
    QList<QDateTime> listed;
    bool complete = false;
};

// Returns an empty list if the file cannot be opened; rfcExamples_data() then fails because it
// wants more than 30 examples.
QList<RfcExample> loadRfcExamples()
{
    QList<RfcExample> examples;
    QFile f(QFINDTESTDATA("../data/recurrence/rfc5545-rrule-examples.jsonl"));
    if (!f.open(QIODevice::ReadOnly)) {
        return examples;
    }
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (line.isEmpty()) {
            continue;
        }
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        RfcExample ex;
        ex.id = o.value(QLatin1String("id")).toString();
        const QTimeZone zone = TimeZoneResolver::resolve(o.value(QLatin1String("tzid")).toString());
        // The text is parsed merely to get its date and time. The zone that fromString() gives it
        // is discarded, and the same clock reading is placed in the example's zone.
        const auto local = [&zone](const QString &text) {
            const QDateTime naive = QDateTime::fromString(text, Qt::ISODate);
            return DateTimeUtils::makeDateTime(naive.date(), naive.time(), zone);
        };
        ex.start = local(o.value(QLatin1String("dtstart")).toString());
        for (const QJsonValue &v : o.value(QLatin1String("rrules")).toArray()) {
            ex.rrules.append(v.toString());
        }
        for (const QJsonValue &v : o.value(QLatin1String("exdates")).toArray()) {
            ex.exdates.append(local(v.toString()));
        }
        for (const QJsonValue &v : o.value(QLatin1String("listed")).toArray()) {
            // Listed with their UTC offset; the rule answers in its start's zone.
            ex.listed.append(QDateTime::fromString(v.toString(), Qt::ISODate).toTimeZone(zone));
        }
        ex.complete = o.value(QLatin1String("complete")).toBool();
        examples.append(ex);
    }
    return examples;
}

/** RFC 5545 examples whose printed occurrences a correct rule cannot give, and why. */
struct RfcErratum
{
    const char *id;
    const char *reason;
};

const RfcErratum rfcErrata[] = {
        {"rfc5545-3.8.5.3-every-3-hours",
         "UNTIL=19970902T170000Z is 13:00 EDT, so the printed 15:00 EDT lies after the end"},
};

// The caller needs just the fact that there is an erratum; it works out which occurrences to leave
// out from the rule's own end.
const char *rfcErratum(const QString &id)
{
    for (const RfcErratum &e : rfcErrata) {
        if (id == QLatin1String(e.id)) {
            return e.reason;
        }
    }
    return nullptr;
}

// Walks the rule by feeding each answer back in. It starts one second before the start, so that a
// start which matches the rule is itself returned. The result is shorter than count if the rule
// ends, and listDifference() reports that. Asking for one more than expected thus also proves that
// nothing follows.
QList<QDateTime> nextDates(const RecurrenceRule &rule, qsizetype count)
{
    QList<QDateTime> got;
    QDateTime cur = rule.startDt().addSecs(-1);
    while (got.size() < count) {
        cur = rule.getNextDate(cur);
        if (!cur.isValid()) {
            break;
        }
        got.append(cur);
    }
    return got;
}

} // namespace

// referencesAgree() tests the reference data itself, comparing it with libical without touching
// RecurrenceRule. The remaining tests ask RecurrenceRule the same questions through different
// methods, so that a fault in one path, say the backward search, is not hidden by another. Qt Test
// runs initTestCase() first and calls each function once per row of its _data partner.
class tst_RRuleConformance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void referencesAgree_data();
    void referencesAgree();
    void rfcExamples_data();
    void rfcExamples();
    void forward_data();
    void forward();
    void window_data();
    void window();
    void recursOn_data();
    void recursOn();
    void previous_data();
    void previous();
    void pointQueries_data();
    void pointQueries();

private:
    // Kept out of the private slots, since Qt Test would treat a slot as something to run. The
    // real _data slots call it and choose whether to add the second set of zones.
    void differentialRows_data(bool alternativeZones);
};

void tst_RRuleConformance::initTestCase()
{
    // Skipping in initTestCase() skips all tests of the class, not just this function. Without
    // zone data, most named zones would be invalid and the failures would say nothing about the
    // rules.
    if (!TimeZoneResolver::resolve(QByteArrayLiteral("America/New_York")).isValid()) {
        QSKIP("no time-zone data on this machine");
    }
    QVERIFY2(differentialRows().size() > 200, "rrule-differential.jsonl missing or truncated");
    // The tables name rows by id; a regenerated data file must not leave them pointing nowhere.
    QHash<QString, const DifferentialRow *> byId;
    for (const DifferentialRow &r : differentialRows()) {
        byId.insert(r.id, &r);
    }
    for (const KnownDisagreement &d : referenceDisagreements) {
        QVERIFY2(byId.contains(QLatin1String(d.id)), d.id);
    }
    for (const KnownDeviation &d : deviations) {
        const DifferentialRow *r = byId.value(QLatin1String(d.id));
        // The null test must stay ahead of the two checks below, which use r; QVERIFY2 returns on
        // failure. Those checks make sure that a UseVariant row really has a variant and that a
        // Replace row contains the reading to be replaced, as either adjustment would otherwise
        // quietly do nothing useful.
        QVERIFY2(r, d.id);
        QVERIFY2(d.kind != Deviation::UseVariant || !r->variantKind.isEmpty(), d.id);
        QVERIFY2(d.kind != Deviation::Replace || r->first.contains(QLatin1String(d.wrong)), d.id);
    }
    for (const KnownFault &f : knownFaults) {
        // The RFC examples are in another file and so not in byId; their ids are accepted by
        // prefix without looking them up.
        QVERIFY2(byId.contains(QLatin1String(f.id))
                         || QLatin1String(f.id).startsWith(QLatin1String("rfc5545-")),
                 f.id);
    }
}

void tst_RRuleConformance::referencesAgree_data()
{
    // Rows travel as an index into the shared list, so DifferentialRow needs no registration as a
    // meta type.
    QTest::addColumn<int>("row");
    const QList<DifferentialRow> &rows = differentialRows();
    for (int i = 0; i < rows.size(); ++i) {
        QTest::newRow(rows.at(i).id.toUtf8().constData()) << i;
    }
}

// The committed dateutil expectations are only as good as dateutil; libical checks them.
void tst_RRuleConformance::referencesAgree()
{
    QFETCH(int, row);
    const DifferentialRow &r = differentialRows().at(row);
    const RuleZone zone = RuleZone::fromId(r.tzid);
    QVERIFY(zone.isValid());
    std::unique_ptr<TzGuard> guard;
    // Floating rows need a fixed system zone because libicalExpand() moves a UTC UNTIL to local
    // time. Under UTC that leaves the reading unchanged, whatever zone the machine uses.
    if (zone.floating) {
        guard = std::make_unique<TzGuard>(QByteArrayLiteral("UTC"));
    }
    QStringList ical;
    // Asks for one occurrence more than the reference lists. The extra one makes up for a DTSTART
    // that libical may put in front, and for a rule that has ended it shows whether libical goes
    // on too long.
    if (!libicalExpand(r.rrule, r.dtstart, zone, r.first.size() + 1, r.horizon, &ical)) {
        if (const char *why = refusedByLibical(r.rrule)) {
            QSKIP(why);
        }
        QFAIL(qPrintable(QLatin1String("libical refuses ") + r.rrule));
    }
    // Where RecurrenceRule's reading is not dateutil's, the generator wrote that reading too.
    QStringList expected = r.variantKind.isEmpty() ? r.first : r.variantFirst;
    // libical always returns DTSTART first, as RFC 5545 has it; dateutil and RecurrenceRule
    // only return a start that matches the rule. A COUNT then ends one occurrence earlier.
    if (!ical.isEmpty() && ical.first() == r.dtstart
        && (expected.isEmpty() || expected.first() != r.dtstart)) {
        // Example with COUNT=3 and a start that does not match: libical gives DTSTART, A, B and
        // dateutil gives A, B, C. Removing DTSTART leaves A, B, so C is taken off the expected
        // list and the two agree.
        ical.removeFirst();
        if (r.rrule.contains(QLatin1String("COUNT=")) && expected.size() > ical.size()) {
            expected.removeLast();
        }
    }
    const bool ended = r.variantKind.isEmpty() ? r.ended : r.variantEnded;
    // Surplus entries are cut only while the rule goes on. If it has ended, they stay and make the
    // comparison fail, since libical should have stopped too.
    if (!ended && ical.size() > expected.size()) {
        ical = ical.mid(0, expected.size());
    }
    // Must be set directly before the comparison it is meant for. Continue lets the function run
    // on after the expected mismatch, and a match is then reported as an unexpected pass.
    if (const char *reason = referenceDisagreement(r.id)) {
        QEXPECT_FAIL("", reason, Continue);
    }
    QVERIFY2(ical == expected,
             qPrintable(QLatin1String("\n  libical:  ") + ical.join(QLatin1Char(' '))
                        + QLatin1String("\n  dateutil: ") + expected.join(QLatin1Char(' '))));
}

void tst_RRuleConformance::rfcExamples_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QString>("rrule");
    QTest::addColumn<QList<QDateTime>>("listed");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QList<QDateTime>>("exdates");
    QTest::addColumn<QByteArray>("systemZone");
    const QList<RfcExample> examples = loadRfcExamples();
    QVERIFY(examples.size() > 30);
    // Once in the test's own zone and once where the day and the offsets differ.
    for (const QByteArray &tz : {QByteArray(), QByteArrayLiteral("Asia/Kolkata")}) {
        for (const RfcExample &ex : examples) {
            // Where the RFC gives several RRULEs they are alternatives for the same set, so
            // each one alone must give all listed occurrences.
            for (int i = 0; i < ex.rrules.size(); ++i) {
                // An example with one RRULE keeps its id as the tag. With several, a number from 1
                // is added, as in "-alternative-2", and that becomes part of the id a known fault
                // must name. The zone goes last, after "@", where knownFault() cuts it off.
                QByteArray name = ex.rrules.size() == 1
                        ? ex.id.toUtf8()
                        : ex.id.toUtf8() + "-alternative-" + QByteArray::number(i + 1);
                if (!tz.isEmpty()) {
                    name += '@' + tz;
                }
                QTest::newRow(name.constData()) << ex.id << ex.start << ex.rrules.at(i) << ex.listed
                                                << ex.complete << ex.exdates << tz;
            }
        }
    }
}

void tst_RRuleConformance::rfcExamples()
{
    QFETCH(QString, id);
    QFETCH(QDateTime, start);
    QFETCH(QString, rrule);
    QFETCH(QList<QDateTime>, listed);
    QFETCH(bool, complete);
    QFETCH(QList<QDateTime>, exdates);
    QFETCH(QByteArray, systemZone);
    // The guard lives until the function returns, so the previous TZ comes back even when a
    // QVERIFY leaves early. It is set before the rule is created, so that parsing and queries run
    // under the same zone.
    std::unique_ptr<TzGuard> guard;
    if (!systemZone.isEmpty()) {
        guard = std::make_unique<TzGuard>(systemZone);
    }
    const std::unique_ptr<RecurrenceRule> parsed(ruleFromText(rrule, start));
    QVERIFY2(parsed, qPrintable(rrule));
    RecurrenceRule &rule = *parsed;
    // Takes away the printed occurrences that lie after the rule's own end: with an end of 13:00
    // EDT, the 15:00 one goes. The check that the list is not empty follows this step because
    // first() and last() below need an element.
    if (rfcErratum(id)) {
        const QDateTime end = rule.endDt();
        QVERIFY(end.isValid());
        listed.erase(std::remove_if(listed.begin(), listed.end(),
                                    [&end](const QDateTime &dt) { return dt > end; }),
                     listed.end());
    }
    QVERIFY(!listed.isEmpty());

    Checks c;
    c.compare(nextDates(rule, listed.size() + (complete ? 1 : 0)), listed, QStringLiteral("next"));
    c.compare(rule.timesInInterval(listed.first(), listed.last()), listed,
              QStringLiteral("timesInInterval"));
    // The next query after the last occurrence must find nothing. endDt() is compared just for a
    // positive duration(), because an UNTIL may fall between occurrences, as 13:00 does between
    // 12:00 and 15:00 in a three-hourly rule.
    if (complete) {
        c.compare(rule.getNextDate(listed.last()), QDateTime(), QStringLiteral("after the last"));
        if (rule.duration() > 0) {
            c.compare(rule.endDt(), listed.last(), QStringLiteral("endDt"));
        }
    }
    for (const QDateTime &dt : std::as_const(listed)) {
        c.verify(rule.recursOn(dt.date(), dt.timeZone()),
                 QLatin1String("recursOn ") + describe(dt));
        c.verify(rule.recursAt(dt), QLatin1String("recursAt ") + describe(dt));
    }
    // Starts at index 1, as each check needs the entry before it.
    for (qsizetype i = 1; i < listed.size(); ++i) {
        c.compare(rule.getPreviousDate(listed.at(i)), listed.at(i - 1),
                  QLatin1String("previous of ") + describe(listed.at(i)));
    }
    // The RFC excludes a start that does not match the rule with an EXDATE, since it counts
    // DTSTART as the first occurrence; the rule alone already leaves it out.
    for (const QDateTime &ex : std::as_const(exdates)) {
        c.verify(!rule.recursAt(ex), QLatin1String("recursAt EXDATE ") + describe(ex));
    }
    VERIFY_CHECKS(c);
}

// The first pass uses the plain id as the tag, the second adds "@" and the zone, which
// knownFault() relies on. With alternativeZones set, the number of rows doubles; forward() is the
// one test that asks for it.
void tst_RRuleConformance::differentialRows_data(bool alternativeZones)
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QByteArray>("systemZone");
    const QList<DifferentialRow> &rows = differentialRows();
    for (int i = 0; i < rows.size(); ++i) {
        QTest::newRow(rows.at(i).id.toUtf8().constData()) << i << systemZoneFor(rows.at(i), false);
    }
    // Results must not depend on the machine's zone.
    if (alternativeZones) {
        for (int i = 0; i < rows.size(); ++i) {
            const QByteArray tz = systemZoneFor(rows.at(i), true);
            QTest::addRow("%s@%s", rows.at(i).id.toUtf8().constData(), tz.constData()) << i << tz;
        }
    }
}

// Sets up the rule and the expectation of one generated row; used by the tests below.
#define DIFFERENTIAL_SETUP()                                                                       \
    QFETCH(int, row);                                                                              \
    QFETCH(QByteArray, systemZone);                                                                \
    std::unique_ptr<TzGuard> guard;                                                                \
    if (!systemZone.isEmpty()) {                                                                   \
        guard = std::make_unique<TzGuard>(systemZone);                                             \
    }                                                                                              \
    const DifferentialRow &r = differentialRows().at(row);                                         \
    const RuleZone zone = RuleZone::fromId(r.tzid);                                                \
    QVERIFY(zone.isValid());                                                                       \
    const Expectation e = expectationFor(r, zone);                                                 \
    const std::unique_ptr<RecurrenceRule> parsed(ruleFromText(r.rrule, e.start));                  \
    QVERIFY2(parsed, qPrintable(r.rrule));                                                         \
    RecurrenceRule &rule = *parsed;                                                                \
    QVERIFY(!e.first.isEmpty())

void tst_RRuleConformance::forward_data()
{
    differentialRows_data(true);
}

// The first occurrences, by repeated getNextDate and by one timesInInterval.
void tst_RRuleConformance::forward()
{
    DIFFERENTIAL_SETUP();
    Checks c;
    c.compare(nextDates(rule, e.first.size()), e.first, QStringLiteral("next"));
    // From instants between occurrences, too.
    for (qsizetype i = 1; i < e.first.size(); ++i) {
        const QDateTime &prev = e.first.at(i - 1);
        // Takes the middle of the gap, but at least one second after prev. Occurrences an hour
        // apart give a point 1800 seconds on. When they are one second apart, half the gap rounds
        // to 0, the point becomes the next occurrence itself, and the test below skips it.
        const QDateTime mid = prev.addSecs(qMax<qint64>(1, prev.secsTo(e.first.at(i)) / 2));
        if (mid < e.first.at(i)) {
            c.compare(rule.getNextDate(mid), e.first.at(i),
                      QLatin1String("next after ") + describe(mid));
        }
    }
    c.compare(rule.timesInInterval(e.first.first(), e.first.last()), e.closed(e.first),
              QStringLiteral("timesInInterval over them"));
    // Starting at e.start instead of the first occurrence also shows that a start which does not
    // match the rule is left out. The extra year would reveal occurrences beyond the end.
    if (e.ended) {
        c.compare(rule.getNextDate(e.first.last()), QDateTime(), QStringLiteral("after the last"));
        c.compare(rule.timesInInterval(e.start, e.first.last().addYears(1)), e.closed(e.first),
                  QStringLiteral("timesInInterval past the end"));
    }
    if (e.countComplete && e.ended) {
        // Set to the opposite of what is expected, here and in the branch below, so that the check
        // fails if endDt() does not write the flag.
        bool known = false;
        c.compare(rule.endDt(&known), e.first.last(), QStringLiteral("endDt"));
        c.verify(known, QStringLiteral("endDt known"));
    } else if (e.countIncomplete) {
        bool known = true;
        c.compare(rule.endDt(&known), QDateTime(), QStringLiteral("endDt of an unreached COUNT"));
        c.verify(!known, QStringLiteral("endDt unknown"));
    }
    // Across the change itself a fixed-step rule is plain arithmetic on instants.
    if (e.fixedStep > 0 && e.truncated) {
        // The references are no help after the change, as they step the wall clock, so the
        // expected instants are computed here. A 15-minute rule gives start + 0, 900, 1800 seconds
        // and so on. The full length of r.first is used, since e.first has been cut before the
        // change.
        QList<QDateTime> steps;
        for (qsizetype k = 0; k < r.first.size(); ++k) {
            steps.append(e.start.addSecs(k * e.fixedStep));
        }
        c.compare(nextDates(rule, steps.size()), steps, QStringLiteral("elapsed steps"));
    }
    VERIFY_CHECKS(c);
}

void tst_RRuleConformance::window_data()
{
    differentialRows_data(false);
}

void tst_RRuleConformance::window()
{
    DIFFERENTIAL_SETUP();
    if (!e.windowKnown) {
        QSKIP("the window lies beyond the occurrences known for this rule");
    }
    Checks c;
    // The interval includes both ends, and the bounds need not be occurrences. The expected list
    // may also be empty, which checks that nothing is invented.
    c.compare(rule.timesInInterval(e.windowFrom, e.windowTo), e.closed(e.window),
              QStringLiteral("timesInInterval"));
    VERIFY_CHECKS(c);
}

void tst_RRuleConformance::recursOn_data()
{
    differentialRows_data(false);
}

// recursOn and recurTimesOn on every day from just before the start to the last known
// occurrence (sampled on long spans).
void tst_RRuleConformance::recursOn()
{
    DIFFERENTIAL_SETUP();
    // Groups the known occurrences by day. They are added in time order, so each day's times are
    // ascending and can be compared directly with what recurTimesOn() returns.
    QHash<QDate, QList<QTime>> days;
    const QTimeZone z = dayZone(zone);
    for (const QDateTime &dt : e.first) {
        days[dt.date()].append(dt.toTimeZone(z).time());
    }
    // Begins two days early to check that days before the start are not claimed.
    const QDate from = e.start.date().addDays(-2);
    // Later occurrences may share the last known one's day; days after it are only known to
    // be free when the rule has ended.
    const QDate to = e.ended ? e.first.last().date().addDays(3) : e.first.last().date();
    const qint64 span = from.daysTo(to);
    // Spans of up to 300 days are checked day by day. Beyond that, free days are sampled: a span
    // of 900 days gives a step of 6. Days with an occurrence are checked whatever the step.
    const qint64 step = span > 300 ? span / 150 : 1;
    Checks c;
    for (qint64 i = 0; i <= span; ++i) {
        const QDate d = from.addDays(i);
        const bool expected = days.contains(d);
        if (!expected && i % step) {
            continue;
        }
        c.verify(rule.recursOn(d, z) == expected,
                 d.toString(Qt::ISODate)
                         + (expected ? QLatin1String(" is") : QLatin1String(" is not"))
                         + QLatin1String(" a day of the rule"));
        // The last known day may hold later occurrences too.
        if (d < e.first.last().date() || e.ended) {
            const QList<QTime> times = rule.recurTimesOn(d, z);
            // For a free day, value() gives an empty list, so recurTimesOn() has to return no
            // times at all.
            c.verify(times == days.value(d),
                     QLatin1String("recurTimesOn ") + d.toString(Qt::ISODate));
        }
    }
    VERIFY_CHECKS(c);
}

void tst_RRuleConformance::previous_data()
{
    differentialRows_data(false);
}

void tst_RRuleConformance::previous()
{
    DIFFERENTIAL_SETUP();
    Checks c;
    // Nothing may come before the first occurrence. For a start that does not match the rule, this
    // also shows that the start itself is not returned.
    c.compare(rule.getPreviousDate(e.first.first()), QDateTime(),
              QStringLiteral("previous of the first"));
    for (qsizetype i = 1; i < e.first.size(); ++i) {
        const QDateTime &prev = e.first.at(i - 1);
        const QDateTime &cur = e.first.at(i);
        c.compare(rule.getPreviousDate(cur), prev, QLatin1String("previous of ") + describe(cur));
        // Asks from between two occurrences as well, where the answer is still the earlier one.
        // The point is chosen as in forward(), and left out when the gap is a single second.
        const QDateTime mid = prev.addSecs(qMax<qint64>(1, prev.secsTo(cur) / 2));
        if (mid < cur) {
            c.compare(rule.getPreviousDate(mid), prev,
                      QLatin1String("previous of ") + describe(mid));
        }
    }
    if (e.ended) {
        c.compare(rule.getPreviousDate(e.first.last().addYears(1)), e.first.last(),
                  QStringLiteral("previous of a year after the end"));
    }
    VERIFY_CHECKS(c);
}

void tst_RRuleConformance::pointQueries_data()
{
    differentialRows_data(false);
}

// recursAt on every known occurrence, durationTo on a sample of them.
void tst_RRuleConformance::pointQueries()
{
    DIFFERENTIAL_SETUP();
    Checks c;
    // durationTo() is expected to count occurrences up to and including dt, so index i must give i
    // + 1. It is asked at each seventh index and at the last: 16 occurrences are sampled at 0, 7,
    // 14 and 15 and must give 1, 8, 15 and 16.
    for (qsizetype i = 0; i < e.first.size(); ++i) {
        const QDateTime &dt = e.first.at(i);
        c.verify(rule.recursAt(dt), QLatin1String("recursAt ") + describe(dt));
        if (i % 7 == 0 || i == e.first.size() - 1) {
            const int n = rule.durationTo(dt);
            c.verify(n == i + 1,
                     QStringLiteral("durationTo %1 = %2, expected %3")
                             .arg(describe(dt))
                             .arg(n)
                             .arg(i + 1));
        }
    }
    // One second before the start nothing has occurred yet, so the count must be 0.
    c.verify(rule.durationTo(e.start.addSecs(-1)) == 0, QStringLiteral("durationTo before start"));
    VERIFY_CHECKS(c);
}

// Provides main() with a QCoreApplication, so the tests need no display. The moc file is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_RRuleConformance)
#include "tst_rruleconformance.moc"
