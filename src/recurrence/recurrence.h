// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef ORDALIS_RECURRENCE_H
#define ORDALIS_RECURRENCE_H

#include "ordalis_export.h"
#include "period.h"
#include "recurrencerule.h"

#include <QBitArray>
#include <QDateTime>
#include <QList>
#include <QTimeZone>

#include <memory>

namespace Ordalis {

class RecurrencePrivate;

/**
 * The complete recurrence of one incidence: a start, recurrence and exception rules, extra
 * dates, date-times and periods, and exception dates and date-times. The recurrence owns its
 * rules and observes them; its own observers are not owned and are told of every change.
 */
class ORDALIS_EXPORT Recurrence : public RecurrenceRule::RuleObserver
{
public:
    /** Told synchronously after every change of a recurrence it is registered with. */
    class ORDALIS_EXPORT RecurrenceObserver
    {
    public:
        virtual ~RecurrenceObserver();
        virtual void recurrenceUpdated(Recurrence *recurrence) = 0;
    };

    /** The coarse kinds recurrenceType() reports. The numbers are part of the stream form. */
    enum RecurrenceKind : ushort {
        RecurNone = 0,
        RecurMinutely = 1,
        RecurHourly = 2,
        RecurDaily = 3,
        RecurWeekly = 4,
        RecurMonthlyPos = 5,
        RecurMonthlyDay = 6,
        RecurYearlyMonth = 7,
        RecurYearlyDay = 8,
        RecurYearlyPos = 9,
        RecurOther = 10,
    };

    Recurrence();
    /** Deep copy of the dates and rules; the observers are not copied. */
    Recurrence(const Recurrence &other);
    /** Takes a deep copy of @p other, keeps this recurrence's observers and notifies them. */
    Recurrence &operator=(const Recurrence &other);
    ~Recurrence() override;

    /** Compares start (identical()), flags, dates, periods and rules; not the observers. */
    bool operator==(const Recurrence &other) const;
    bool operator!=(const Recurrence &other) const { return !operator==(other); }

    /** Registers @p observer once; it is not owned. */
    void addObserver(RecurrenceObserver *observer);
    void removeObserver(RecurrenceObserver *observer);

    /** While read-only, every mutator does nothing. No notification. */
    void setRecurReadOnly(bool readOnly);
    bool recurReadOnly() const;

    QDateTime startDateTime() const;
    QDate startDate() const;
    /** Sets the start and the all-day flag and passes the start to every rule. */
    void setStartDateTime(const QDateTime &start, bool allDay);
    bool allDay() const;
    /** Passes the flag to every rule; notifies only when it changes. */
    void setAllDay(bool allDay);

    /** The recurrence rules; the recurrence keeps owning them. */
    RecurrenceRule::List rRules() const;
    /** The exception rules; the recurrence keeps owning them. */
    RecurrenceRule::List exRules() const;
    /** Takes ownership of @p rule; a null rule is ignored. */
    void addRRule(RecurrenceRule *rule);
    /** Gives up ownership of @p rule without deleting it. */
    void removeRRule(RecurrenceRule *rule);
    void deleteRRule(RecurrenceRule *rule);
    /** Takes ownership of @p rule; a null rule is ignored. */
    void addExRule(RecurrenceRule *rule);
    /** Gives up ownership of @p rule without deleting it. */
    void removeExRule(RecurrenceRule *rule);
    void deleteExRule(RecurrenceRule *rule);
    /**
     * The first recurrence rule. Without one, @p create makes it (starting at the start)
     * unless the recurrence is read-only; otherwise null. The recurrence owns the rule.
     */
    RecurrenceRule *defaultRRule(bool create = false);
    /** The first recurrence rule or null; never creates one. */
    RecurrenceRule *defaultRRuleConst() const;

    /** True with a recurrence rule, an RDATE date or an RDATE date-time. */
    bool recurs() const;
    /** Deletes the recurrence rules; exception rules and all dates stay. */
    void unsetRecurs();
    /** Deletes every rule and forgets every date. */
    void clear();

    /** The kind of the first recurrence rule (RecurNone without one). */
    ushort recurrenceType() const;
    /** The kind of @p rule; RecurNone for a null rule. */
    static ushort recurrenceType(const RecurrenceRule *rule);

    // The simple interface below works on the first recurrence rule.
    int frequency() const;
    /** Values below 1 are ignored; creates the default rule when needed. */
    void setFrequency(int frequency);
    int weekStart() const;
    /** -1: never ends; 0: ends at endDateTime(); n > 0: exactly n occurrences. */
    int duration() const;
    void setDuration(int duration);
    int durationTo(const QDateTime &dateTime) const;
    /** durationTo() of 23:59:59 on @p date in the start's zone. */
    int durationTo(const QDate &date) const;

    /** Seven bits, Monday first, for the weekdays the first rule takes without a position. */
    QBitArray days() const;
    QList<int> monthDays() const;
    QList<RecurrenceRule::WDayPos> monthPositions() const;
    QList<int> yearDays() const;
    QList<int> yearDates() const;
    QList<int> yearMonths() const;
    QList<RecurrenceRule::WDayPos> yearPositions() const;

    /**
     * Each replaces the recurrence rules by one new never-ending rule of that period and
     * interval, unless the first rule already is one. Values below 1 are ignored, and so is
     * a week start outside 1 (Monday) to 7 (Sunday).
     */
    void setMinutely(int frequency);
    void setHourly(int frequency);
    void setDaily(int frequency);
    void setWeekly(int frequency, int weekStart = 1);
    void setWeekly(int frequency, const QBitArray &days, int weekStart = 1);
    void setMonthly(int frequency);
    void setYearly(int frequency);

    /** Adds every set weekday of @p days (Monday first) without a position. */
    void addWeeklyDays(const QBitArray &days);
    /** Positions outside -53 to 53 are ignored, and so is a recurrence without a rule. */
    void addMonthlyPos(short pos, const QBitArray &days);
    void addMonthlyPos(short pos, ushort day);
    void setMonthlyPos(const QList<RecurrenceRule::WDayPos> &monthlyDays);
    /** Days outside -31 to 31 are ignored. */
    void addMonthlyDate(short day);
    void setMonthlyDate(const QList<int> &monthlyDays);
    void addYearlyDay(int day);
    void setYearlyDay(const QList<int> &days);
    void addYearlyDate(int date);
    void setYearlyDate(const QList<int> &dates);
    /** Months outside 1 to 12 are ignored, and so is a recurrence without a rule. */
    void addYearlyMonth(short month);
    void setYearlyMonth(const QList<int> &months);
    void addYearlyPos(short pos, const QBitArray &days);
    void setYearlyPos(const QList<RecurrenceRule::WDayPos> &days);

    /**
     * The last occurrence of the rules and dates (exceptions not considered); invalid when a
     * rule never ends or its end cannot be determined.
     */
    QDateTime endDateTime() const;
    QDate endDate() const;
    /** Ends the default rule (created when needed) at @p endDateTime. */
    void setEndDateTime(const QDateTime &endDateTime);
    /** Ends the default rule on @p endDate at the start's time (23:59:59 when all-day). */
    void setEndDate(const QDate &endDate);

    /** Sorted ascending, without duplicates. */
    QList<QDateTime> rDateTimes() const;
    /** Replaces the RDATE date-times and forgets every period. */
    void setRDateTimes(const QList<QDateTime> &rdates);
    void addRDateTime(const QDateTime &rdate);
    /** Adds the period's start as an RDATE date-time and remembers the period for it. */
    void addRDateTimePeriod(const Period &period);
    /** The period given for the RDATE date-time @p rdate, or an empty Period. */
    Period rDateTimePeriod(const QDateTime &rdate) const;

    QList<QDate> rDates() const;
    void setRDates(const QList<QDate> &rdates);
    void addRDate(const QDate &rdate);

    QList<QDateTime> exDateTimes() const;
    void setExDateTimes(const QList<QDateTime> &exdates);
    void addExDateTime(const QDateTime &exdate);

    QList<QDate> exDates() const;
    /** Notifies only when the sorted, deduplicated list differs from the current one. */
    void setExDates(const QList<QDate> &exdates);
    void addExDate(const QDate &exdate);

    /** True when an occurrence falls on @p date, the day being taken in @p zone. */
    bool recursOn(const QDate &date, const QTimeZone &zone) const;
    /** The sorted clock times, in @p zone, of the occurrences on @p date. */
    QList<QTime> recurTimesOn(const QDate &date, const QTimeZone &zone) const;
    /** True when an occurrence is exactly at @p dateTime. */
    bool recursAt(const QDateTime &dateTime) const;
    /**
     * The occurrences from @p start to @p end, both included, sorted and deduplicated. A
     * trailing invalid element means a count-limited rule could not be expanded that far.
     */
    QList<QDateTime> timesInInterval(const QDateTime &start, const QDateTime &end) const;
    /**
     * The first occurrence strictly after @p afterDateTime; invalid when there is none or
     * when a thousand candidates in a row are excluded.
     */
    QDateTime getNextDateTime(const QDateTime &afterDateTime) const;
    /** The mirror image of getNextDateTime(). */
    QDateTime getPreviousDateTime(const QDateTime &beforeDateTime) const;

    /**
     * Reads every date-time in @p oldZone and gives the same clock time to @p newZone; the
     * rules are shifted too and their notifications reach the observers.
     */
    void shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone);

    /** Debugging hook: writes the rules and dates to the library's log. */
    void dump() const;

    /** A rule of this recurrence changed: notifies the observers. */
    void recurrenceChanged(RecurrenceRule *rule) override;

private:
    void updated();
    // The shared work of the RRULE and EXRULE list operations.
    void addRule(RecurrenceRule::List &list, RecurrenceRule *rule, const char *caller);
    void removeRule(RecurrenceRule::List &list, RecurrenceRule *rule);
    void deleteRule(RecurrenceRule::List &list, RecurrenceRule *rule);

    friend class RecurrencePrivate;
    std::unique_ptr<RecurrencePrivate> d;
};

} // namespace Ordalis

#endif
