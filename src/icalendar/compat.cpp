// SPDX-License-Identifier: LGPL-2.1-or-later
#include "alarm.h"
#include "compat_p.h"
#include "datetimeutils_p.h"
#include "duration.h"
#include "incidence.h"
#include "ordalislogging_p.h"
#include "recurrence.h"
#include "recurrencerule.h"

#include <QRegularExpression>

namespace Ordalis {

namespace {

// The producer whose own version numbers select the adjustments below.
const QLatin1String PlanwrightName("Planwright");

// Old producers' counts can make end dates absurdly far away; past this the rule is treated
// as never ending rather than asking the engine to count that far.
constexpr int LastCountedYear = 9999;

// Turns a dotted version into one comparable number: "3.1.4" gives 3 * 10000 + 1 * 100 + 4 =
// 30104. Missing sections count as 0, so "3.2" gives 30200, and sections after the third are
// ignored. The limits in compatForProducer() are written in this form, so both must change
// together.
qint64 versionNumber(const QString &text)
{
    const QStringList sections = text.split(QLatin1Char('.'));
    qint64 version = 0;
    qint64 factor = 10000;
    for (int i = 0; i < 3; ++i) {
        // toInt() gives 0 for a section that is not a number.
        version += (i < sections.size() ? sections.at(i).toInt() : 0) * factor;
        factor /= 100;
    }
    return version;
}

} // namespace

Compat::Compat() = default;

Compat::~Compat() = default;

void Compat::adjustRecurrence(const QSharedPointer<Incidence> &incidence)
{
    Q_UNUSED(incidence)
}

void Compat::adjustEmptySummary(const QSharedPointer<Incidence> &incidence)
{
    if (!incidence || !incidence->summary().isEmpty() || incidence->description().isEmpty()) {
        return;
    }
    // The dot does not match a newline, so each match is one line break with the line after it,
    // and removing all matches leaves the first line.
    static const QRegularExpression laterLines(QStringLiteral("\n.*"));
    const QString trimmed = incidence->description().trimmed();
    QString summary = trimmed;
    summary.remove(laterLines);
    incidence->setSummary(summary, incidence->descriptionIsRich());
    // Equal texts mean the description was a single line that the summary now holds in full, so it
    // is cleared. A longer description stays complete, first line included.
    if (trimmed == summary) {
        incidence->setDescription(QString(), false);
    }
}

void Compat::adjustAlarms(const QSharedPointer<Incidence> &incidence)
{
    Q_UNUSED(incidence)
}

void Compat::adjustFloatingEndDate(QDate &date)
{
    Q_UNUSED(date)
}

int Compat::adjustPriority(int priority)
{
    return priority;
}

bool Compat::usesTimeZoneShift() const
{
    return true;
}

void Compat::adjustCreated(const QSharedPointer<Incidence> &incidence, const QDateTime &dtstamp)
{
    Q_UNUSED(incidence)
    Q_UNUSED(dtstamp)
}

// With a start on a Tuesday and a weekly rule for Mondays only, the Tuesday becomes an exception
// time and the Mondays stay. CompatPre34 inherits this method and CompatPre32 calls it after its
// own step.
void CompatPre35::adjustRecurrence(const QSharedPointer<Incidence> &incidence)
{
    if (!incidence || !incidence->recurs()) {
        return;
    }
    Recurrence *recurrence = incidence->recurrence();
    const RecurrenceRule *rule = recurrence->defaultRRuleConst();
    const QDateTime start = incidence->dtStart();
    // These versions always counted the start as an occurrence, even when the rule skips it.
    if (rule && start.isValid() && !rule->dateMatchesRules(start)) {
        recurrence->addExDateTime(start);
    }
}

// Spreads the five old steps over 1 to 9: 1 stays 1, 3 becomes 5 and 5 becomes 9. Other values,
// such as 0, pass unchanged.
int CompatPre34::adjustPriority(int priority)
{
    // The old scale ran from 1 (highest) to 5.
    return priority >= 1 && priority <= 5 ? 2 * priority - 1 : priority;
}

void CompatPre32::adjustRecurrence(const QSharedPointer<Incidence> &incidence)
{
    if (incidence && incidence->recurs()) {
        Recurrence *recurrence = incidence->recurrence();
        const int count = recurrence->duration();
        // Only a positive duration is a count to correct: 10 with 2 exception dates becomes 12.
        // The -1 of a rule without end must stay as it is.
        if (count > 0) {
            // Added in 64 bits and capped below, so that a count near the int limit cannot wrap to
            // a negative value.
            const qint64 corrected = qint64(count) + recurrence->exDates().size();
            recurrence->setDuration(int(qMin<qint64>(corrected, std::numeric_limits<int>::max())));
        }
    }
    CompatPre35::adjustRecurrence(incidence);
}

void CompatPre31::adjustRecurrence(const QSharedPointer<Incidence> &incidence)
{
    // Runs first, so the start is checked against the rule before its year days are replaced, and
    // the duration read below already includes the exception dates.
    CompatPre32::adjustRecurrence(incidence);
    if (!incidence || !incidence->recurs()) {
        return;
    }
    RecurrenceRule *rule = incidence->recurrence()->defaultRRule();
    if (!rule) {
        return;
    }

    // The count was a number of periods: the rule ran to the end of the last one.
    const int oldDuration = rule->duration();
    if (oldDuration > 0) {
        // The rule is made endless before anything is computed: it stays so if no end date is
        // found, and durationTo() below counts without the old limit.
        rule->setDuration(-1);
        // A rule made in code may still have the interval 0, which means 1.
        const qint64 n = qint64(qMax(1, rule->frequency())) * (oldDuration - 1);
        const QDate s = rule->startDt().date();
        QDate end;
        // The bound, 53 weeks for each year up to the last one, keeps the casts to int and the
        // date sums below in range.
        if (s.isValid() && n <= qint64(LastCountedYear) * 53) {
            switch (rule->recurrenceType()) {
            case RecurrenceRule::PeriodYearly:
                if (s.year() + n <= LastCountedYear) {
                    // A start in 2000 with interval 2 and count 3 gives n = 2 * 2 = 4, so the end
                    // is 31 December 2004.
                    end = QDate(int(s.year() + n), 12, 31);
                }
                break;
            case RecurrenceRule::PeriodMonthly:
                if (s.year() + n / 12 <= LastCountedYear) {
                    // Going through the first of the month makes the next step land on the month's
                    // last day: 31 January with n = 1 gives 1 February, then the end of February.
                    const QDate first = QDate(s.year(), s.month(), 1).addMonths(int(n));
                    end = first.addDays(first.daysInMonth() - 1);
                }
                break;
            case RecurrenceRule::PeriodWeekly:
                // Weeks end on Sunday, day 7. A Wednesday start with n = 1 is moved by 7 + 7 - 3 =
                // 11 days, to the Sunday of the following week.
                end = s.addDays(7 * n + 7 - s.dayOfWeek());
                if (end.year() > LastCountedYear) {
                    end = QDate();
                }
                break;
            default:
                break;
            }
        }
        if (end.isValid()) {
            const QDateTime endDt =
                    DateTimeUtils::makeDateTimeLike(end, QTime(0, 0), incidence->dtStart());
            rule->setDuration(rule->durationTo(endDt));
        }
    }

    // Year days stood for the months they fall in.
    const QList<int> yearDays = rule->byYearDays();
    if (!yearDays.isEmpty()) {
        QList<int> months = rule->byMonths();
        // Day numbers are resolved in the start's year: day 60 is 29 February in a leap year and 1
        // March otherwise.
        const QDate newYear(rule->startDt().date().year(), 1, 1);
        for (int day : yearDays) {
            const QDate date = newYear.addDays(qint64(day) - 1);
            if (date.isValid() && !months.contains(date.month())) {
                months.append(date.month());
            }
        }
        rule->setByMonths(months);
        // Left in place, the year days would still restrict the rule to those single days.
        rule->setByYearDays(QList<int>());
    }
}

// The date passed in is the day before DTEND, so a DTEND of 10 March arrives as 9 March and leaves
// as 10 March.
void CompatPre31::adjustFloatingEndDate(QDate &date)
{
    // DTEND was the last day itself, not the day after it.
    date = date.addDays(1);
}

bool Compat32PrereleaseVersions::usesTimeZoneShift() const
{
    return false;
}

void CompatOutlook9::adjustAlarms(const QSharedPointer<Incidence> &incidence)
{
    if (!incidence) {
        return;
    }
    const auto alarms = incidence->alarms();
    for (const QSharedPointer<Alarm> &alarm : alarms) {
        // Alarms without a start offset are left alone. An offset of 900 seconds becomes -900,
        // fifteen minutes before the start; a negative one keeps its sign.
        if (alarm->hasStartOffset()) {
            const int offset = alarm->startOffset().asSeconds();
            alarm->setStartOffset(Duration(offset > 0 ? -offset : offset, Duration::Seconds));
        }
    }
}

// Replacing null here lets the forwarding methods use m_inner unchecked.
CompatDecorator::CompatDecorator(Compat *inner)
    : m_inner(inner ? inner : new Compat)
{
}

CompatDecorator::~CompatDecorator() = default;

// An adjustment added to Compat needs a forward here too; otherwise a wrapped object's override
// would never be reached.
void CompatDecorator::adjustRecurrence(const QSharedPointer<Incidence> &incidence)
{
    m_inner->adjustRecurrence(incidence);
}

void CompatDecorator::adjustEmptySummary(const QSharedPointer<Incidence> &incidence)
{
    m_inner->adjustEmptySummary(incidence);
}

void CompatDecorator::adjustAlarms(const QSharedPointer<Incidence> &incidence)
{
    m_inner->adjustAlarms(incidence);
}

void CompatDecorator::adjustFloatingEndDate(QDate &date)
{
    m_inner->adjustFloatingEndDate(date);
}

int CompatDecorator::adjustPriority(int priority)
{
    return m_inner->adjustPriority(priority);
}

bool CompatDecorator::usesTimeZoneShift() const
{
    return m_inner->usesTimeZoneShift();
}

void CompatDecorator::adjustCreated(const QSharedPointer<Incidence> &incidence,
                                    const QDateTime &dtstamp)
{
    m_inner->adjustCreated(incidence, dtstamp);
}

void CompatPre410::adjustCreated(const QSharedPointer<Incidence> &incidence,
                                 const QDateTime &dtstamp)
{
    // These versions wrote the creation time as DTSTAMP only.
    if (incidence && dtstamp.isValid()) {
        incidence->setCreated(dtstamp);
    }
}

Compat *compatForProducer(const QString &productId, const QString &implementationVersion)
{
    Compat *compat = nullptr;

    const qsizetype match = productId.indexOf(PlanwrightName);
    if (match >= 0) {
        static const QRegularExpression versionEnd(QStringLiteral("[ /]"));
        const qsizetype space = productId.indexOf(QLatin1Char(' '), match);
        const qsizetype versionStart = space + 1;
        // The version runs from the space after the name to the next space or slash. "Planwright
        // 3.2 pre//EN" gives "3.2" and the release "pre"; "Planwright 3.1.4//EN" gives 30104 and
        // an empty release, which selects CompatPre32.
        const qsizetype versionStop = space < 0 ? -1 : productId.indexOf(versionEnd, versionStart);
        if (versionStop >= 0) {
            const qint64 version =
                    versionNumber(productId.mid(versionStart, versionStop - versionStart));
            const qsizetype slash = productId.indexOf(QLatin1Char('/'), versionStop);
            const QString release = slash > versionStop
                    ? productId.mid(versionStop + 1, slash - versionStop - 1)
                    : QString();
            // Tested from the oldest version up, so each branch needs only its upper limit. The
            // pre-release test must precede the 30399 one, which would also accept 30200. From 3.5
            // on, the plain Compat below is used.
            if (version <= 30099) {
                compat = new CompatPre31;
            } else if (version <= 30199) {
                compat = new CompatPre32;
            } else if (version == 30200 && release == QLatin1String("pre")) {
                qCDebug(ORDALIS_LOG) << "Generating compat for Planwright 3.2 pre";
                compat = new Compat32PrereleaseVersions;
            } else if (version <= 30399) {
                compat = new CompatPre34;
            } else if (version <= 30499) {
                compat = new CompatPre35;
            }
        }
    } else if (productId.contains(QLatin1String("Outlook 9.0"))) {
        qCDebug(ORDALIS_LOG) << "Generating compat for Outlook < 2000 (Outlook 9.0)";
        compat = new CompatOutlook9;
    }
    if (!compat) {
        compat = new Compat;
    }

    // Wraps the chosen object instead of replacing it, so 3.0 data gets both the CompatPre31
    // adjustments and its creation time from DTSTAMP.
    if (implementationVersion.isEmpty()
        && (productId.contains(QLatin1String("ordaxel")) || productId.contains(PlanwrightName)
            || productId.contains(QLatin1String("Tolvar")))) {
        compat = new CompatPre410(compat);
    }
    return compat;
}

} // namespace Ordalis
