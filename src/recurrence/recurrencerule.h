// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef ORDALIS_RECURRENCERULE_H
#define ORDALIS_RECURRENCERULE_H

#include "ordalis_export.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QTimeZone>

#include <memory>

namespace Ordalis {

class RecurrenceRulePrivate;

/**
 * One recurrence rule (an RRULE, or an EXRULE when used to exclude occurrences): frequency,
 * interval, count or end, the BYxxx lists and week start, anchored at a start date-time whose
 * zone is the rule's working zone. The rule owns its data; copies are deep. Observers are not
 * owned. The const queries may fill an internal occurrence cache, so a rule is single-threaded.
 * An occurrence whose wall-clock time falls in a spring-forward gap moves forward by the gap's
 * length (02:30 becomes 03:30 on the day Berlin skips an hour); in a fold it takes the earlier
 * offset.
 */
class ORDALIS_EXPORT RecurrenceRule
{
public:
    /** Told synchronously after every change of a rule it is registered with. */
    class ORDALIS_EXPORT RuleObserver
    {
    public:
        virtual ~RuleObserver();
        virtual void recurrenceChanged(RecurrenceRule *rule) = 0;
    };

    using List = QList<RecurrenceRule *>;

    /** The frequency unit. The numbers are part of the binary stream form. */
    enum PeriodType {
        PeriodNone = 0,
        PeriodSecondly = 1,
        PeriodMinutely = 2,
        PeriodHourly = 3,
        PeriodDaily = 4,
        PeriodWeekly = 5,
        PeriodMonthly = 6,
        PeriodYearly = 7,
    };

    /**
     * One BYDAY entry: a weekday (1 = Monday ... 7 = Sunday) and a position, 0 for every such
     * weekday of the period, n for the n-th, -n for the n-th counted from the period's end.
     */
    class ORDALIS_EXPORT WDayPos
    {
    public:
        explicit WDayPos(int pos = 0, short day = 0)
            : m_day(day),
              m_pos(pos)
        {
        }

        short day() const { return m_day; }
        int pos() const { return m_pos; }
        void setDay(short day) { m_day = day; }
        void setPos(int pos) { m_pos = pos; }

        bool operator==(const WDayPos &other) const
        {
            return m_day == other.m_day && m_pos == other.m_pos;
        }
        bool operator!=(const WDayPos &other) const { return !operator==(other); }

    private:
        short m_day;
        int m_pos;
    };

    RecurrenceRule();
    RecurrenceRule(const RecurrenceRule &other);
    /** Copies every defining field, keeps this rule's observers and notifies them once. */
    RecurrenceRule &operator=(const RecurrenceRule &other);
    ~RecurrenceRule();

    /** Compares the defining fields (date-times by identical()); not the rrule text. */
    bool operator==(const RecurrenceRule &other) const;
    bool operator!=(const RecurrenceRule &other) const { return !operator==(other); }

    /** While read-only, every guarded setter does nothing. No notification. */
    void setReadOnly(bool readOnly);
    bool isReadOnly() const;

    /** True when the frequency unit is not PeriodNone. */
    bool recurs() const;
    void setRecurrenceType(PeriodType period);
    PeriodType recurrenceType() const;

    void setStartDt(const QDateTime &start);
    QDateTime startDt() const;

    /** An all-day rule produces dates; the date queries ignore the time of day. */
    void setAllDay(bool allDay);
    bool allDay() const;

    /**
     * The end of the rule: the UNTIL date-time, or the last occurrence of a count-limited rule.
     * Invalid, with *result false, when the rule never ends or its end cannot be determined.
     */
    QDateTime endDt(bool *result = nullptr) const;
    /** A valid value also switches the rule to end-by-date (duration 0). */
    void setEndDt(const QDateTime &endDateTime);

    /** The interval; values below 1 are ignored. */
    void setFrequency(int frequency);
    int frequency() const;

    /** -1: never ends; 0: ends at endDt(); n > 0: exactly n occurrences. */
    void setDuration(int duration);
    int duration() const;

    /** Number of occurrences up to and including @p dateTime; 0 before the start. */
    int durationTo(const QDateTime &dateTime) const;
    /** durationTo() of 23:59:59 on @p date in the start's zone. */
    int durationTo(const QDate &date) const;

    /**
     * Moves the start (and an UNTIL end) to the same wall-clock time in @p newZone, after
     * reading it in @p oldZone. Works on read-only rules too; notifies the observers.
     */
    void shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone);

    /** True when an occurrence falls on @p date, the day being taken in @p zone. */
    bool recursOn(const QDate &date, const QTimeZone &zone) const;
    /** True when an occurrence is exactly at @p dateTime (BYSETPOS is not applied). */
    bool recursAt(const QDateTime &dateTime) const;
    /** True when some BYxxx combination accepts @p dateTime, ignoring the interval grid. */
    bool dateMatchesRules(const QDateTime &dateTime) const;

    /** Times of the occurrences on @p date in @p zone, in occurrence order; empty if all-day. */
    QList<QTime> recurTimesOn(const QDate &date, const QTimeZone &zone) const;

    /**
     * The occurrences from @p start to @p end, both included, in the start's zone. A trailing
     * invalid element means a count-limited rule could not be expanded that far.
     */
    QList<QDateTime> timesInInterval(const QDateTime &start, const QDateTime &end) const;

    /** The first occurrence strictly after @p afterDateTime, or an invalid date-time. */
    QDateTime getNextDate(const QDateTime &afterDateTime) const;
    /** The last occurrence strictly before @p beforeDateTime, or an invalid date-time. */
    QDateTime getPreviousDate(const QDateTime &beforeDateTime) const;

    void setBySeconds(const QList<int> &bySeconds);
    void setByMinutes(const QList<int> &byMinutes);
    void setByHours(const QList<int> &byHours);
    void setByDays(const QList<WDayPos> &byDays);
    void setByMonthDays(const QList<int> &byMonthDays);
    void setByYearDays(const QList<int> &byYearDays);
    void setByWeekNumbers(const QList<int> &byWeekNumbers);
    void setByMonths(const QList<int> &byMonths);
    void setBySetPos(const QList<int> &bySetPos);
    /** Week start, 1 = Monday ... 7 = Sunday. */
    void setWeekStart(short weekStart);

    /** The lists as given, in their order and with their duplicates. */
    QList<int> bySeconds() const;
    QList<int> byMinutes() const;
    QList<int> byHours() const;
    QList<WDayPos> byDays() const;
    QList<int> byMonthDays() const;
    QList<int> byYearDays() const;
    QList<int> byWeekNumbers() const;
    QList<int> byMonths() const;
    QList<int> bySetPos() const;
    short weekStart() const;

    /** The RRULE text the rule was read from; stored only, never parsed. No notification. */
    void setRRule(const QString &rrule);
    QString rrule() const;

    /** Rebuilds the derived state, empties the occurrence cache and notifies the observers. */
    void setDirty();
    /** Back to PeriodNone with no BYxxx lists and week start 1; keeps start, interval, end. */
    void clear();

    /** Registers @p observer once; it is not owned. */
    void addObserver(RuleObserver *observer);
    void removeObserver(RuleObserver *observer);

    /** Debugging hook. */
    void dump() const;

private:
    friend class RecurrenceRulePrivate;
    std::unique_ptr<RecurrenceRulePrivate> d;
};

} // namespace Ordalis

Q_DECLARE_TYPEINFO(Ordalis::RecurrenceRule::WDayPos, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(Ordalis::RecurrenceRule::WDayPos)

#endif
