// SPDX-License-Identifier: LGPL-2.1-or-later
#include "datetimeutils_p.h"
#include "ordalis.h"
#include "timezoneresolver_p.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>

#include <libical/ical.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>

using namespace Ordalis;

namespace {

/** Sets TZ for the lifetime of the guard and restores the previous value. */
class TzGuard
{
public:
    explicit TzGuard(const QByteArray &tz)
        : m_hadOld(qEnvironmentVariableIsSet("TZ")),
          m_old(qgetenv("TZ"))
    {
        qputenv("TZ", tz);
        tzset();
    }
    ~TzGuard()
    {
        if (m_hadOld) {
            qputenv("TZ", m_old);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }
    TzGuard(const TzGuard &) = delete;
    TzGuard &operator=(const TzGuard &) = delete;

private:
    bool m_hadOld;
    QByteArray m_old;
};

// Wall-clock readings are kept as "YYYYMMDDTHHMMSS" text until they meet a zone, so that the
// two references can be compared with each other without any zone arithmetic.
QDate wallDate(const QString &wall)
{
    return QDate(wall.mid(0, 4).toInt(), wall.mid(4, 2).toInt(), wall.mid(6, 2).toInt());
}

QTime wallTime(const QString &wall)
{
    return QTime(wall.mid(9, 2).toInt(), wall.mid(11, 2).toInt(), wall.mid(13, 2).toInt());
}

QString wallText(int y, int mo, int d, int h, int mi, int s)
{
    return QString::asprintf("%04d%02d%02dT%02d%02d%02d", y, mo, d, h, mi, s);
}

QString wallText(const QDateTime &dt)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    return wallText(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

/** A rule's zone: "" is floating (local time), otherwise UTC or a named zone. */
struct RuleZone
{
    bool floating = false;
    QTimeZone zone;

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

    QDateTime at(const QDate &date, const QTime &time) const
    {
        return floating ? DateTimeUtils::makeLocalDateTime(date, time)
                        : DateTimeUtils::makeDateTime(date, time, zone);
    }

    QDateTime at(const QString &wall) const { return at(wallDate(wall), wallTime(wall)); }

    /** True when the wall-clock reading does not exist (spring-forward gap). */
    bool inGap(const QString &wall) const { return wallText(at(wall)) != wall; }
};

struct DifferentialRow
{
    QString id;
    QString tzid;
    QString dtstart;
    QString rrule;
    QStringList first;
    bool ended = false;
    QString windowFrom;
    QString windowTo;
    QStringList window;
    QString horizon;
    bool crossesDst = false;
    QString reference;
};

QList<DifferentialRow> loadDifferentialRows()
{
    QList<DifferentialRow> rows;
    QFile f(QStringLiteral(ORDALIS_TEST_DATA_DIR "/recurrence/rrule-differential.jsonl"));
    if (!f.open(QIODevice::ReadOnly)) {
        return rows;
    }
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
        const QJsonArray w = o.value(QLatin1String("window")).toArray();
        r.windowFrom = w.at(0).toString();
        r.windowTo = w.at(1).toString();
        r.window = toStrings(w, 2);
        r.horizon = o.value(QLatin1String("horizon")).toString();
        r.crossesDst = o.value(QLatin1String("dst")).toBool();
        r.reference = o.value(QLatin1String("reference")).toString();
        rows.append(r);
    }
    return rows;
}

const QList<DifferentialRow> &differentialRows()
{
    static const QList<DifferentialRow> rows = loadDifferentialRows();
    return rows;
}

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

int byListSize(const short *list, int capacity)
{
    int n = 0;
    while (n < capacity && list[n] != ICAL_RECURRENCE_ARRAY_MAX) {
        ++n;
    }
    return n;
}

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
    if (!icaltime_is_null_time(rec.until) && icaltime_is_utc(rec.until)) {
        const QDateTime u(QDate(rec.until.year, rec.until.month, rec.until.day),
                          QTime(rec.until.hour, rec.until.minute, rec.until.second), Qt::UTC);
        const QDateTime local = zone.floating ? u.toLocalTime() : u.toTimeZone(zone.zone);
        rec.until = icalWall(wallText(local));
    }
    icalrecur_iterator *it = icalrecur_iterator_new(rec, icalWall(dtstart));
    free(rec.rscale);
    if (!it) {
        icalerror_clear_errno();
        return false;
    }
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
 * Generated rules where libical 3.0.16 and dateutil disagree, and why. Unless said otherwise
 * dateutil is right (and RecurrenceRule agrees with it). The rows are expected to fail the
 * comparison; an unexpected pass is reported, so the list stays current.
 */
struct KnownDisagreement
{
    const char *id;
    const char *reason;
};

const char *const SetPosIgnored = "libical ignores BYSETPOS in daily, hourly and weekly rules";
const char *const StartMonth = "yearly BYMONTHDAY alone: libical, like RecurrenceRule, keeps "
                               "DTSTART's month; dateutil takes every month";
const char *const SubDailyGrid = "libical ignores the INTERVAL grid of a sub-daily rule when "
                                 "it expands BYHOUR, BYMINUTE or BYSECOND";
const char *const FirstPeriodSkipped = "libical skips the first matching hour or minute of a "
                                       "sub-daily rule with BYHOUR or BYSECOND";
const char *const NegativeMonthDay = "libical ignores negative BYMONTHDAY values in daily rules";
const char *const WeeklyWkst = "libical misaligns the weeks of a weekly rule with INTERVAL > 1 "
                               "and WKST other than MO";

const KnownDisagreement referenceDisagreements[] = {
        {"g005-minutely-utc", FirstPeriodSkipped},
        {"g018-hourly-berlin", SetPosIgnored},
        {"g020-secondly-berlin", SubDailyGrid},
        {"g034-secondly-sydney", "libical keeps DTSTART's second in a SECONDLY rule with BYMINUTE"},
        {"g053-hourly-berlin", SetPosIgnored},
        {"g054-minutely-berlin", SubDailyGrid},
        {"g055-secondly-berlin", FirstPeriodSkipped},
        {"g056-yearly-new_york", StartMonth},
        {"g059-daily-new_york", SetPosIgnored},
        {"g088-hourly-berlin", SubDailyGrid},
        {"g095-hourly-new_york", SetPosIgnored},
        {"g108-daily-utc", NegativeMonthDay},
        {"g119-yearly-berlin", StartMonth},
        {"g124-minutely-berlin", SubDailyGrid},
        {"g130-hourly-new_york", SubDailyGrid},
        {"g143-daily-utc", NegativeMonthDay},
        {"g144-hourly-utc", SetPosIgnored},
        {"g175-yearly-utc", StartMonth},
        {"g177-weekly-utc", WeeklyWkst},
        {"g184-weekly-floating", SetPosIgnored},
        {"g189-yearly-berlin", StartMonth},
        {"g193-hourly-berlin", SubDailyGrid},
        {"g194-minutely-berlin", FirstPeriodSkipped},
        {"g219-weekly-floating", SetPosIgnored},
        {"g244-secondly-sydney", SubDailyGrid},
        {"g254-weekly-floating", SetPosIgnored},
        {"g261-weekly-berlin", WeeklyWkst},
        {"g262-daily-berlin", SetPosIgnored},
        {"g263-hourly-berlin", SubDailyGrid},
        {"g273-yearly-sydney", StartMonth},
        {"g279-secondly-sydney", SubDailyGrid},
        {"h-yearly-week53", "libical puts a week 53 into years that have only 52 weeks"},
        {"h-yearly-week-minus1", "libical drops the days of week -1 in some years"},
        {"h-yearly-week1-interval2",
         "libical adds a stray 29 Dec 2015; dateutil groups the weeks "
         "by calendar year (neither is the week-year answer)"},
        {"h-yearly-week52-53-fr-sa",
         "libical drops the Fridays and Saturdays of the last ISO "
         "week in some years"},
        {"h-yearly-week1-last-wkst-su",
         "libical drops and repeats days of weeks 1 and -1 with "
         "WKST=SU"},
        {"h-yearly-week-plain", "libical yields one day per week for BYWEEKNO without BYDAY"},
        {"h-yearly-week-bymonth",
         "libical drops a Sunday of week 1 in a BYWEEKNO rule with "
         "BYMONTH"},
        {"h-yearly-week-setpos",
         "libical drops days of the last week; dateutil applies BYSETPOS "
         "per calendar year (neither is the week-year answer)"},
        {"h-yearly-week-interval3",
         "libical adds a stray 31 Dec 2008; dateutil groups the weeks "
         "by calendar year (neither is the week-year answer)"},
        {"h-yearly-far-future", "libical stops expanding at the year 2582"},
        {"h-yearly-bymonthday-only", StartMonth},
        {"h-weekly-bysetpos", SetPosIgnored},
};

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
    if (has("BYWEEKNO=") && !has("BYDAY=")) {
        return "libical refuses BYWEEKNO without BYDAY";
    }
    if (has("BYYEARDAY=") && has("BYMONTH=")) {
        return "libical refuses BYYEARDAY together with BYMONTH";
    }
    return nullptr;
}

} // namespace

class tst_RRuleConformance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void referencesAgree_data();
    void referencesAgree();
};

void tst_RRuleConformance::initTestCase()
{
    if (!TimeZoneResolver::resolve(QByteArrayLiteral("America/New_York")).isValid()) {
        QSKIP("no time-zone data on this machine");
    }
    QVERIFY2(differentialRows().size() > 200, "rrule-differential.jsonl missing or truncated");
}

void tst_RRuleConformance::referencesAgree_data()
{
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
    if (zone.floating) {
        guard = std::make_unique<TzGuard>(QByteArrayLiteral("UTC"));
    }
    QStringList ical;
    if (!libicalExpand(r.rrule, r.dtstart, zone, r.first.size() + 1, r.horizon, &ical)) {
        if (const char *why = refusedByLibical(r.rrule)) {
            QSKIP(why);
        }
        QFAIL(qPrintable(QLatin1String("libical refuses ") + r.rrule));
    }
    QStringList expected = r.first;
    // libical always returns DTSTART first, as RFC 5545 has it; dateutil and RecurrenceRule
    // only return a start that matches the rule. A COUNT then ends one occurrence earlier.
    if (!ical.isEmpty() && ical.first() == r.dtstart
        && (expected.isEmpty() || expected.first() != r.dtstart)) {
        ical.removeFirst();
        if (r.rrule.contains(QLatin1String("COUNT=")) && expected.size() > ical.size()) {
            expected.removeLast();
        }
    }
    if (!r.ended && ical.size() > expected.size()) {
        ical = ical.mid(0, expected.size());
    }
    if (const char *reason = referenceDisagreement(r.id)) {
        QEXPECT_FAIL("", reason, Continue);
    }
    QVERIFY2(ical == expected,
             qPrintable(QLatin1String("\n  libical:  ") + ical.join(QLatin1Char(' '))
                        + QLatin1String("\n  dateutil: ") + expected.join(QLatin1Char(' '))));
}

QTEST_GUILESS_MAIN(tst_RRuleConformance)
#include "tst_rruleconformance.moc"
