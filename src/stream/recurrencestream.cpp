// SPDX-License-Identifier: LGPL-2.1-or-later
// The records of recurrence rules and recurrence sets.
#include "ordalislogging_p.h"
#include "ordalisstream.h"
#include "ordalisstream_p.h"
#include "recurrence_p.h"
#include "recurrencerule_p.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <utility>

namespace Ordalis {

using namespace Stream;

namespace {

// The constraint list is derived from the rule and every reader rebuilds it; past this size
// (a few hundred kilobytes) an empty one is written rather than the full cross product.
constexpr qint64 MaxWrittenConstraints = 10000;

// One constraint record: year, month, day, hour, minute, second, weekday, weekday position,
// week number, year day, week start.
struct ConstraintFields
{
    // These enumerators index `values`, and the writer and skipConstraint walk that array from
    // front to back, so their order is the order of the fields in the stream. Moving or adding one
    // changes the record format.
    enum {
        Year,
        Month,
        Day,
        Hour,
        Minute,
        Second,
        Weekday,
        WeekdayPos,
        WeekNumber,
        YearDay,
        WeekStart,
        Count
    };
    // Unset date fields are 0, but unset clock fields are -1, because 0 is a real hour, minute and
    // second.
    std::array<qint32, Count> values{0, 0, 0, -1, -1, -1, 0, 0, 0, 0, 1};
};

// The constraint list of the rule: the cross product of its BY lists, with what they leave
// open taken from the start. Empty when the product would exceed MaxWrittenConstraints.
QList<ConstraintFields> constraintList(const RuleDefinition &rule)
{
    using C = ConstraintFields;
    // The table's order decides the order of the records: an earlier list varies more slowly than
    // a later one. Seconds {0, 30} with minutes {5, 10} give 0/5, 0/10, 30/5, 30/10 as
    // second/minute.
    const QList<std::pair<const QList<int> *, int>> lists = {
            {&rule.bySeconds, C::Second},
            {&rule.byMinutes, C::Minute},
            {&rule.byHours, C::Hour},
            {&rule.byMonthDays, C::Day},
            {&rule.byMonths, C::Month},
            {&rule.byYearDays, C::YearDay},
            {&rule.byWeekNumbers, C::WeekNumber},
    };
    // The size is worked out before anything is built, so an oversized product costs no memory.
    // With 60 seconds, 60 minutes and 24 hours it goes 60, 3600, 86400 and stops at the hours. The
    // limit is tested on every pass, even for an empty list, so that a long byDays alone is caught
    // too.
    qint64 size = rule.byDays.isEmpty() ? 1 : rule.byDays.size();
    for (const auto &list : lists) {
        if (!list.first->isEmpty()) {
            size *= list.first->size();
        }
        if (size > MaxWrittenConstraints) {
            qCWarning(ORDALIS_LOG).noquote()
                    << "Recurrence rule's constraint list too long to stream, written empty:"
                    << rule.rrule;
            return {};
        }
    }

    C unset;
    unset.values[C::WeekStart] = rule.weekStart;
    QList<C> result{unset};
    const auto product = [&result](const QList<int> &values, int field) {
        // A single value does not multiply the records, so it is set in place without building a
        // new list.
        if (values.size() == 1) {
            for (C &c : result) {
                c.values[field] = values.first();
            }
            return;
        }
        QList<C> next;
        for (const C &c : std::as_const(result)) {
            for (const int v : values) {
                next.append(c);
                next.last().values[field] = v;
            }
        }
        result = next;
    };
    for (const auto &list : lists) {
        if (!list.first->isEmpty()) {
            product(*list.first, list.second);
        }
    }
    // Weekdays are multiplied in separately because each entry fills two fields, the day and its
    // position, while product() sets just one. Coming last, they vary fastest.
    if (!rule.byDays.isEmpty()) {
        QList<C> next;
        for (const C &c : std::as_const(result)) {
            for (const RecurrenceRule::WDayPos &pos : rule.byDays) {
                next.append(c);
                next.last().values[C::Weekday] = pos.day();
                next.last().values[C::WeekdayPos] = pos.pos();
            }
        }
        result = next;
    }

    const RecurrenceRule::PeriodType period = rule.period;
    const QDate date = rule.start.date();
    const QTime time = rule.start.time();
    const bool noDayLists =
            rule.byDays.isEmpty() && rule.byWeekNumbers.isEmpty() && rule.byYearDays.isEmpty();
    // Each flag includes the coarser periods before it, so a field is filled from the start when
    // the rule's period is longer than that field's unit. A daily rule takes hour, minute and
    // second from the start; an hourly one takes only minute and second; a secondly one takes
    // none.
    const bool yearly = period == RecurrenceRule::PeriodYearly;
    const bool monthly = yearly || period == RecurrenceRule::PeriodMonthly;
    const bool daily = monthly || period == RecurrenceRule::PeriodWeekly
            || period == RecurrenceRule::PeriodDaily;
    const bool hourly = daily || period == RecurrenceRule::PeriodHourly;
    const bool minutely = hourly || period == RecurrenceRule::PeriodMinutely;
    for (C &c : result) {
        if (period == RecurrenceRule::PeriodWeekly && rule.byDays.isEmpty()) {
            c.values[C::Weekday] = date.dayOfWeek();
        }
        // A yearly rule starting on 15 March with no BY lists gets month 3 and day 15. With
        // byMonths {6} it keeps month 6 and still gets day 15. Any weekday, week number or year
        // day list already picks the days, so then neither field is filled.
        if (yearly && noDayLists && rule.byMonths.isEmpty()) {
            c.values[C::Month] = date.month();
        }
        if (monthly && noDayLists && rule.byMonthDays.isEmpty()) {
            c.values[C::Day] = date.day();
        }
        if (daily && rule.byHours.isEmpty()) {
            c.values[C::Hour] = time.hour();
        }
        if (hourly && rule.byMinutes.isEmpty()) {
            c.values[C::Minute] = time.minute();
        }
        if (minutely && rule.bySeconds.isEmpty()) {
            c.values[C::Second] = time.second();
        }
    }
    return result;
}

// True only when all nine BY lists are empty, including bySetPos, which has no field in the
// constraint records. The reader consumes this flag but does not use it.
bool noByRules(const RuleDefinition &rule)
{
    return rule.bySetPos.isEmpty() && rule.bySeconds.isEmpty() && rule.byMinutes.isEmpty()
            && rule.byHours.isEmpty() && rule.byDays.isEmpty() && rule.byMonthDays.isEmpty()
            && rule.byYearDays.isEmpty() && rule.byWeekNumbers.isEmpty() && rule.byMonths.isEmpty();
}

// Reads one constraint record and drops it: the reader derives the list from the rule.
bool skipConstraint(QDataStream &in, ConstraintFields &fields)
{
    // This has to consume exactly what the rule writer emits for each constraint: eleven integers,
    // a time zone record and a flag. Otherwise every field after the list would be read from the
    // wrong place.
    for (qint32 &v : fields.values) {
        in >> v;
    }
    bool unused = false;
    return readTimeZoneRecord(in, nullptr) && readValues(in, unused);
}

bool readWDayPos(QDataStream &in, RecurrenceRule::WDayPos &pos)
{
    in >> pos;
    return isOk(in);
}

template <typename T>
void sortUnique(QList<T> &list)
{
    // std::unique removes only neighbouring duplicates, so the sort has to come first.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

// The recurrence's lists are kept valid, sorted and free of duplicates; a stream is held to
// the same, as its setters would.
template <typename T>
void normalise(QList<T> &list)
{
    list.erase(std::remove_if(list.begin(), list.end(), [](const T &v) { return !v.isValid(); }),
               list.end());
    sortUnique(list);
}

// Expects a list that is already sorted, and keeps it sorted and free of duplicates: lower_bound
// finds the first entry not before dt, and an equal entry there means nothing is inserted.
void insertSorted(QList<QDateTime> &list, const QDateTime &dt)
{
    const auto it = std::lower_bound(list.begin(), list.end(), dt);
    if (it == list.end() || *it != dt) {
        list.insert(it, dt);
    }
}

// Owns the rules read so far until the recurrence takes them over. If reading fails partway, the
// destructor deletes them on the early return.
struct RuleList
{
    RecurrenceRule::List rules;
    ~RuleList() { qDeleteAll(rules); }
};

bool readRules(QDataStream &in, quint32 count, Recurrence *owner, RuleList *list)
{
    // The count comes from the stream, so nothing is reserved for it, and the loop ends at the
    // first failed read instead of running through the whole count.
    for (quint32 i = 0; i < count && isOk(in); ++i) {
        auto rule = std::make_unique<RecurrenceRule>();
        rule->addObserver(owner);
        in >> rule.get();
        // A rule that was only partly read is still held by the unique_ptr and is freed here; the
        // list receives complete rules only.
        if (!isOk(in)) {
            break;
        }
        list->rules.append(rule.release());
    }
    return isOk(in);
}

} // namespace

QDataStream &operator<<(QDataStream &out, const RecurrenceRule::WDayPos &pos)
{
    return out << qint16(pos.day()) << qint32(pos.pos());
}

QDataStream &operator>>(QDataStream &in, RecurrenceRule::WDayPos &pos)
{
    qint16 day = 0;
    qint32 position = 0;
    in >> day >> position;
    if (isOk(in)) {
        // The stream holds the day first, but the constructor takes the position first. On a
        // failed read, pos keeps its old value.
        pos = RecurrenceRule::WDayPos(position, day);
    }
    return in;
}

QDataStream &operator<<(QDataStream &out, const RecurrenceRule *rule)
{
    // A null rule writes nothing at all, not even a marker, and the matching reader consumes
    // nothing for a null pointer. The two sides stay in step only if both pass a rule or both pass
    // null.
    if (!rule) {
        return out;
    }
    const RecurrenceRulePrivate *d = RecurrenceRulePrivate::get(*rule);
    out << d->rrule << qint32(d->period);
    writeDateTimeRecord(out, d->start);
    out << qint32(d->frequency) << qint32(d->duration);
    writeDateTimeRecord(out, d->end);
    writePlainList(out, d->bySeconds);
    writePlainList(out, d->byMinutes);
    writePlainList(out, d->byHours);
    writeList(out, d->byDays, [](QDataStream &s, const RecurrenceRule::WDayPos &p) { s << p; });
    writePlainList(out, d->byMonthDays);
    writePlainList(out, d->byYearDays);
    writePlainList(out, d->byWeekNumbers);
    writePlainList(out, d->byMonths);
    writePlainList(out, d->bySetPos);
    out << qint16(d->weekStart);
    // The zone is that of the rule's start; it is fetched once and repeated in every constraint
    // record.
    const QTimeZone zone = d->start.timeZone();
    writeList(out, constraintList(*d), [&zone](QDataStream &s, const ConstraintFields &c) {
        for (const qint32 v : c.values) {
            s << v;
        }
        writeTimeZoneRecord(s, zone);
        s << false;
    });
    // The engine keeps the step in 64 bits, so that 3600 times a huge interval does not wrap;
    // the record has 32. Readers work the step out again, so only the written figure is cut.
    qint64 step = d->timedRepetition;
    // For example, an hourly interval of 600000 makes a step of 2160000000 seconds, which is past
    // the 32-bit maximum of 2147483647.
    if (step > std::numeric_limits<qint32>::max()) {
        qCWarning(ORDALIS_LOG).noquote()
                << "Recurrence rule's fixed step too large for the stream, written clamped:"
                << d->rrule;
        step = std::numeric_limits<qint32>::max();
    }
    return out << d->allDay << noByRules(*d) << qint32(step) << d->readOnly;
}

QDataStream &operator>>(QDataStream &in, RecurrenceRule *rule)
{
    if (!rule) {
        return in;
    }
    // Everything is read into a local definition first, so a stream that fails at any field leaves
    // the caller's rule as it was.
    RuleDefinition read;
    int period = 0;
    in >> read.rrule;
    // The period is range-checked as a plain integer before it is cast to the enum below.
    if (!readRanged(in, RecurrenceRule::PeriodNone, RecurrenceRule::PeriodYearly, "rule period",
                    &period)
        || !readDateTimeRecord(in, &read.start)) {
        return in;
    }
    read.period = RecurrenceRule::PeriodType(period);
    // The setter ignores intervals below one, and a new rule has none (0).
    if (!readRanged(in, 0, std::numeric_limits<qint32>::max(), "rule interval", &read.frequency)) {
        return in;
    }
    in >> read.duration;
    QList<ConstraintFields> constraints;
    bool noByRules = false;
    qint32 timedRepetition = 0;
    // The chain follows the writer's field order and stops at the first failure. A field added to
    // one side must be added at the same place on the other.
    const bool ok = readDateTimeRecord(in, &read.end) && readPlainList(in, &read.bySeconds)
            && readPlainList(in, &read.byMinutes) && readPlainList(in, &read.byHours)
            && readList(in, &read.byDays, readWDayPos) && readPlainList(in, &read.byMonthDays)
            && readPlainList(in, &read.byYearDays) && readPlainList(in, &read.byWeekNumbers)
            && readPlainList(in, &read.byMonths) && readPlainList(in, &read.bySetPos)
            && readValues(in, read.weekStart) && readList(in, &constraints, skipConstraint)
            && readValues(in, read.allDay, noByRules, timedRepetition, read.readOnly);
    if (!ok) {
        return in;
    }
    // Only the definition is taken; what the rule derives from it (the constraints, the fixed
    // step, the caches) is rebuilt, so that the engine's limits apply to it as to any rule.
    RecurrenceRulePrivate *d = RecurrenceRulePrivate::get(*rule);
    // The cast restricts the assignment to the RuleDefinition base; the other members of the
    // private object are left for rebuild().
    static_cast<RuleDefinition &>(*d) = read;
    d->rebuild();
    return in;
}

QDataStream &operator<<(QDataStream &out, const Recurrence *recurrence)
{
    if (!recurrence) {
        return out;
    }
    const RecurrencePrivate *d = RecurrencePrivate::get(recurrence);
    writeDateTimeList(out, d->rDateTimes);
    // The map is written as a count followed by key and value pairs, in hash order, which is not
    // fixed. The reader does not depend on it, since it rebuilds the map and sorts the starts.
    out << quint32(d->rDateTimePeriods.size());
    for (auto it = d->rDateTimePeriods.cbegin(); it != d->rDateTimePeriods.cend(); ++it) {
        out << it.key() << it.value();
    }
    writeDateTimeList(out, d->exDateTimes);
    writePlainList(out, d->rDates);
    writeDateTimeRecord(out, d->startDateTime);
    out << qint16(d->cachedType) << d->allDay << d->recurReadOnly;
    writePlainList(out, d->exDates);
    // Both counts come before either list, with exception rules first; the reader relies on this
    // order.
    out << qint32(d->exRules.size()) << qint32(d->rRules.size());
    for (const RecurrenceRule *rule : d->exRules) {
        out << rule;
    }
    for (const RecurrenceRule *rule : d->rRules) {
        out << rule;
    }
    return out;
}

QDataStream &operator>>(QDataStream &in, Recurrence *recurrence)
{
    if (!recurrence) {
        return in;
    }
    // As with a single rule, all parts go into locals, and the recurrence's own lists are replaced
    // only after the last read has succeeded.
    QList<QDateTime> rDateTimes;
    QList<Period> periods;
    QList<QDateTime> exDateTimes;
    QList<QDate> rDates;
    QDateTime startDateTime;
    qint16 cachedType = 0; // a memo of the classification, worked out again on demand
    bool allDay = false;
    bool readOnly = false;
    QList<QDate> exDates;
    quint32 exRuleCount = 0;
    quint32 rRuleCount = 0;
    const bool ok = readDateTimeList(in, &rDateTimes)
            && readList(in, &periods,
                        [](QDataStream &s, Period &p) {
                            // The key is the period's start; the period is what counts.
                            return skipQtDateTime(s) && readValues(s, p);
                        })
            && readDateTimeList(in, &exDateTimes) && readPlainList(in, &rDates)
            && readDateTimeRecord(in, &startDateTime)
            && readValues(in, cachedType, allDay, readOnly) && readPlainList(in, &exDates)
            && readValues(in, exRuleCount, rRuleCount);
    if (!ok) {
        return in;
    }
    // The stored type is discarded later, yet a value that is neither a known type nor the
    // not-computed marker still marks the stream as corrupt.
    if ((cachedType < int(Recurrence::RecurNone) || cachedType > int(Recurrence::RecurOther))
        && cachedType != int(RecurrencePrivate::TypeNotComputed)) {
        corrupt(in, "recurrence type");
        return in;
    }
    RuleList exRules;
    RuleList rRules;
    if (!readRules(in, exRuleCount, recurrence, &exRules)
        || !readRules(in, rRuleCount, recurrence, &rRules)) {
        return in;
    }

    // This has to run before the periods are merged, because insertSorted needs rDateTimes sorted.
    normalise(rDateTimes);
    normalise(exDateTimes);
    normalise(rDates);
    normalise(exDates);
    QHash<QDateTime, Period> periodMap;
    // Each valid period also puts its start into rDateTimes, so every key of the map has its
    // date-time there. When two periods share a start, the later one replaces the earlier in the
    // map and the start is listed once.
    for (const Period &period : std::as_const(periods)) {
        if (period.isValid()) {
            periodMap.insert(period.start(), period);
            insertSorted(rDateTimes, period.start());
        }
    }

    RecurrencePrivate *d = RecurrencePrivate::get(recurrence);
    // No early return follows, so the old rules are deleted only once their replacements are
    // complete. They must go before the lists that point to them are overwritten.
    d->deleteRules();
    d->rDateTimes = rDateTimes;
    d->rDateTimePeriods = periodMap;
    d->exDateTimes = exDateTimes;
    d->rDates = rDates;
    d->exDates = exDates;
    d->startDateTime = startDateTime;
    d->cachedType = RecurrencePrivate::TypeNotComputed;
    d->allDay = allDay;
    d->recurReadOnly = readOnly;
    // The exchange leaves the RuleList empty; otherwise its destructor would delete rules that the
    // recurrence now holds.
    d->exRules = std::exchange(exRules.rules, {});
    d->rRules = std::exchange(rRules.rules, {});
    return in;
}

} // namespace Ordalis
