// SPDX-License-Identifier: LGPL-2.1-or-later
#include "recurrence.h"

#include "datetimeutils_p.h"
#include "limits_p.h"
#include "ordalis.h"
#include "ordalislogging_p.h"
#include "recurrence_p.h"

#include <algorithm>

namespace Ordalis {

namespace {

// Computes the occurrences of an incidence as a set: the start, the RDATEs and the recurrence
// rules contribute date-times, the EXDATEs and the exception rules take them away. Queries gather
// candidates from the first group and filter them by the second, for a day, a moment, an interval
// or stepwise in one direction. Setters of the content respect the read-only flag, keep the date
// lists sorted because the queries bisect them, and report through updated(), which drops the
// cached type. They run inside an UpdateBatch, so nested setters reach the observers as one
// notification when the outermost one ends.
constexpr int MaxExclusionRounds = 1000;

// std::unique only drops neighbours that are equal, so the sort must come first. Date-times
// compare by instant: 10:00 UTC and 12:00 at UTC+2 count as duplicates and one of them goes.
template <typename T>
void sortUnique(QList<T> &list)
{
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

// Works on its own copy, which lets setters compare rule parts regardless of order and repetition:
// {15, 1, 15} and {1, 15} give the same result.
template <typename T>
QList<T> sortedUnique(QList<T> list)
{
    sortUnique(list);
    return list;
}

// Keeps the list sorted and free of duplicates; false when an equal element was there.
template <typename T>
bool sortedInsert(QList<T> &list, const T &value)
{
    // The first element not less than the value is the only place where an equal one can start,
    // and inserting there keeps the order. The list must already be sorted.
    const auto it = std::lower_bound(list.begin(), list.end(), value);
    if (it != list.end() && *it == value) {
        return false;
    }
    list.insert(it, value);
    return true;
}

// Gives a meaningful answer only on an ascending list, which is why the setters below sort or
// insert in place instead of appending.
template <typename T>
bool sortedContains(const QList<T> &list, const T &value)
{
    return std::binary_search(list.begin(), list.end(), value);
}

// Applied before sorting, so that first and last elements, which the queries use as bounds, are
// real moments.
QList<QDateTime> validOnly(const QList<QDateTime> &list)
{
    QList<QDateTime> result;
    result.reserve(list.size());
    for (const QDateTime &dt : list) {
        if (dt.isValid()) {
            result.append(dt);
        }
    }
    return result;
}

// A null date compares below valid ones. Left in, it would become the first RDATE and defeat the
// early exit in recursOn() for days before the start.
QList<QDate> validOnly(const QList<QDate> &list)
{
    QList<QDate> result;
    result.reserve(list.size());
    for (const QDate &date : list) {
        if (date.isValid()) {
            result.append(date);
        }
    }
    return result;
}

// The rule's own recursAt() does not apply BYSETPOS; a set must not take (or drop) a
// date-time that BYSETPOS removed, so such a rule is asked for its expansion at that moment.
bool occursAt(const RecurrenceRule *rule, const QDateTime &dt)
{
    // A negative answer is final, because BYSETPOS can only remove moments. Only a positive one
    // may need the costlier expansion below.
    if (!rule->recursAt(dt)) {
        return false;
    }
    if (rule->bySetPos().isEmpty() || rule->allDay()) {
        return true;
    }
    // An interval of a single moment keeps the expansion short. The result may end with an invalid
    // element as a mark of an incomplete expansion, hence the validity test before comparing.
    const QList<QDateTime> times = rule->timesInInterval(dt, dt);
    return std::any_of(times.cbegin(), times.cend(),
                       [&dt](const QDateTime &time) { return time.isValid() && time == dt; });
}

} // namespace

// ---------------------------------------------------------------------------------------------

void RecurrencePrivate::copyValues(const RecurrencePrivate &other)
{
    // Only plain values are taken over. The rules are owned pointers, so the caller has to clone
    // and observe them itself; observers and the batch counters stay those of this object, so an
    // open batch here still closes correctly.
    rDateTimes = other.rDateTimes;
    rDateTimePeriods = other.rDateTimePeriods;
    rDates = other.rDates;
    exDateTimes = other.exDateTimes;
    exDates = other.exDates;
    startDateTime = other.startDateTime;
    cachedType = other.cachedType;
    allDay = other.allDay;
    recurReadOnly = other.recurReadOnly;
}

// Does not notify, so a caller that changes a live recurrence has to call updated() itself.
// qDeleteAll() leaves the dangling pointers in the list, so each list is cleared right after it.
void RecurrencePrivate::deleteRules()
{
    qDeleteAll(rRules);
    rRules.clear();
    qDeleteAll(exRules);
    exRules.clear();
}

// Looks through both lists because deleteRules() deletes the content of both: a rule present in
// either one must not be accepted again by addRule().
bool RecurrencePrivate::owns(const RecurrenceRule *rule) const
{
    return std::find(rRules.cbegin(), rRules.cend(), rule) != rRules.cend()
            || std::find(exRules.cbegin(), exRules.cend(), rule) != exRules.cend();
}

// The start's zone is the reference in which calendar days are compared. With an invalid start
// there is no reference and the value passes through unchanged, as an invalid value does.
QDateTime RecurrencePrivate::toStartZone(const QDateTime &dt) const
{
    if (!dt.isValid() || !startDateTime.isValid()) {
        return dt;
    }
    return DateTimeUtils::expressedLike(dt, startDateTime);
}

// An invalid zone means that the caller asked for none; the start's zone then decides on which day
// a moment falls.
QDateTime RecurrencePrivate::toZone(const QDateTime &dt, const QTimeZone &zone) const
{
    if (zone.isValid()) {
        return dt.toTimeZone(zone);
    }
    return toStartZone(dt);
}

// Follows the same fallback as toZone(), so a day bound built here and a moment converted there
// refer to the same zone.
QDateTime RecurrencePrivate::at(const QDate &date, const QTime &time, const QTimeZone &zone) const
{
    if (zone.isValid()) {
        return DateTimeUtils::makeDateTime(date, time, zone);
    }
    return DateTimeUtils::makeDateTimeLike(date, time, startDateTime);
}

// Gives a bare RDATE the start's clock time and zone: with a start at 09:30, an RDATE of 5 May
// becomes 5 May 09:30 in the start's zone.
QDateTime RecurrencePrivate::rDateAsDateTime(const QDate &date) const
{
    return DateTimeUtils::makeDateTimeLike(date, startDateTime.time(), startDateTime);
}

// The EXDATE test uses the calendar day of dt as expressed, so the zone of dt matters; recursAt()
// converts to the start's zone before calling. The two bisections come first because asking the
// exception rules may expand them.
bool RecurrencePrivate::isExcluded(const QDateTime &dt) const
{
    if (sortedContains(exDates, dt.date()) || sortedContains(exDateTimes, dt)) {
        return true;
    }
    return std::any_of(exRules.cbegin(), exRules.cend(),
                       [&dt](const RecurrenceRule *rule) { return occursAt(rule, dt); });
}

// ---------------------------------------------------------------------------------------------

Recurrence::RecurrenceObserver::~RecurrenceObserver() = default;

Recurrence::Recurrence()
    : d(new RecurrencePrivate)
{
}

// Makes a deep copy: each recurrence deletes its own rules, so sharing a pointer would delete it
// twice. The clones report to this object, and the observers of the source are not taken over.
Recurrence::Recurrence(const Recurrence &other)
    : RecurrenceRule::RuleObserver(),
      d(new RecurrencePrivate)
{
    d->copyValues(*other.d);
    for (const RecurrenceRule *rule : std::as_const(other.d->rRules)) {
        auto *copy = new RecurrenceRule(*rule);
        copy->addObserver(this);
        d->rRules.append(copy);
    }
    for (const RecurrenceRule *rule : std::as_const(other.d->exRules)) {
        auto *copy = new RecurrenceRule(*rule);
        copy->addObserver(this);
        d->exRules.append(copy);
    }
}

// Replaces the content even when this recurrence is read-only and takes over the other's flag.
// Existing observers stay registered and hear of the change through updated(), which also discards
// the copied type so that it is computed afresh.
Recurrence &Recurrence::operator=(const Recurrence &other)
{
    // Without this exit, deleteRules() would destroy the very rules that are copied afterwards.
    if (&other == this) {
        return *this;
    }
    d->deleteRules();
    d->copyValues(*other.d);
    for (const RecurrenceRule *rule : std::as_const(other.d->rRules)) {
        auto *copy = new RecurrenceRule(*rule);
        copy->addObserver(this);
        d->rRules.append(copy);
    }
    for (const RecurrenceRule *rule : std::as_const(other.d->exRules)) {
        auto *copy = new RecurrenceRule(*rule);
        copy->addObserver(this);
        d->exRules.append(copy);
    }
    updated();
    return *this;
}

Recurrence::~Recurrence()
{
    d->deleteRules();
}

// Date lists are kept sorted, so the order in which dates were added makes no difference. Rules
// are compared position by position: the same two rules in swapped order make the recurrences
// unequal. Observers and the cached type play no part.
bool Recurrence::operator==(const Recurrence &other) const
{
    if (!identical(d->startDateTime, other.d->startDateTime) || d->allDay != other.d->allDay
        || d->recurReadOnly != other.d->recurReadOnly || d->exDates != other.d->exDates
        || d->exDateTimes != other.d->exDateTimes || d->rDates != other.d->rDates
        || d->rDateTimes != other.d->rDateTimes || d->rDateTimePeriods != other.d->rDateTimePeriods
        || d->rRules.size() != other.d->rRules.size()
        || d->exRules.size() != other.d->exRules.size()) {
        return false;
    }
    // The sizes were found equal above, so the index is valid in both lists.
    for (qsizetype i = 0; i < d->rRules.size(); ++i) {
        if (*d->rRules.at(i) != *other.d->rRules.at(i)) {
            return false;
        }
    }
    for (qsizetype i = 0; i < d->exRules.size(); ++i) {
        if (*d->exRules.at(i) != *other.d->exRules.at(i)) {
            return false;
        }
    }
    return true;
}

namespace {

// Gathers the notifications of one public mutator into one call: a compound change (a new
// default rule with its period, frequency and end) reaches the incidence, and through it the
// calendars, as one update instead of one per step.
class UpdateBatch
{
public:
    explicit UpdateBatch(Recurrence *recurrence, void (Recurrence::*notify)())
        : m_recurrence(recurrence),
          m_notify(notify)
    {
        // Levels nest: setWeekly() with days is level 1, the setWeekly() it calls level 2,
        // defaultRRule() level 3 and addRule() level 4. While the level is above zero, updated()
        // only sets batchPending.
        ++RecurrencePrivate::get(m_recurrence)->batchLevel;
    }
    ~UpdateBatch()
    {
        RecurrencePrivate *d = RecurrencePrivate::get(m_recurrence);
        // Only the outermost batch notifies, and only if updated() was called meanwhile. The level
        // is already zero here, so this call passes through to the observers; clearing the flag
        // first lets an observer that changes the recurrence again start a new batch.
        if (--d->batchLevel == 0 && d->batchPending) {
            d->batchPending = false;
            (m_recurrence->*m_notify)();
        }
    }
    // A copy would lower the level a second time without having raised it, and notifications would
    // go out in the middle of a change.
    UpdateBatch(const UpdateBatch &) = delete;
    UpdateBatch &operator=(const UpdateBatch &) = delete;

private:
    Recurrence *m_recurrence;
    void (Recurrence::*m_notify)();
};

} // namespace

void Recurrence::addObserver(RecurrenceObserver *observer)
{
    d->observers.add(observer);
}

void Recurrence::removeObserver(RecurrenceObserver *observer)
{
    d->observers.remove(observer);
}

void Recurrence::updated()
{
    // Reset even inside a batch, since a later step of the same change may already ask for
    // recurrenceType(). Only the notification waits.
    d->cachedType = RecurrencePrivate::TypeNotComputed;
    if (d->batchLevel > 0) {
        d->batchPending = true;
        return;
    }
    d->observers.notify(
            [this](RecurrenceObserver *observer) { observer->recurrenceUpdated(this); });
}

// Called by an owned rule after it changed. A caller that edits a rule directly through the
// pointers from rRules() thereby still resets the cached type and informs the observers.
void Recurrence::recurrenceChanged(RecurrenceRule *rule)
{
    Q_UNUSED(rule)
    updated();
}

// Not subject to the flag itself, as it could otherwise never be switched off again. Observers are
// not told.
void Recurrence::setRecurReadOnly(bool readOnly)
{
    d->recurReadOnly = readOnly;
}

bool Recurrence::recurReadOnly() const
{
    return d->recurReadOnly;
}

QDateTime Recurrence::startDateTime() const
{
    return d->startDateTime;
}

QDate Recurrence::startDate() const
{
    return d->startDateTime.date();
}

void Recurrence::setStartDateTime(const QDateTime &start, bool allDay)
{
    // Opening the batch before the read-only check costs nothing: if the method returns without
    // calling updated(), the pending flag stays unset and nobody is notified. The setters below
    // share this pattern.
    UpdateBatch batch(this, &Recurrence::updated);
    if (d->recurReadOnly) {
        return;
    }
    d->startDateTime = start;
    // May return early when the flag is unchanged, so the rules get the new start separately
    // below. Its own notification merges with the final one.
    setAllDay(allDay);
    // Each rule holds a start of its own from which it expands, so recurrence and exception rules
    // must follow this one.
    for (RecurrenceRule *rule : std::as_const(d->rRules)) {
        rule->setStartDt(start);
    }
    for (RecurrenceRule *rule : std::as_const(d->exRules)) {
        rule->setStartDt(start);
    }
    updated();
}

bool Recurrence::allDay() const
{
    return d->allDay;
}

void Recurrence::setAllDay(bool allDay)
{
    UpdateBatch batch(this, &Recurrence::updated);
    if (d->recurReadOnly || allDay == d->allDay) {
        return;
    }
    d->allDay = allDay;
    // The rules carry the flag themselves; occursAt() reads it from the rule, the day queries from
    // the recurrence, so both have to agree.
    for (RecurrenceRule *rule : std::as_const(d->rRules)) {
        rule->setAllDay(allDay);
    }
    for (RecurrenceRule *rule : std::as_const(d->exRules)) {
        rule->setAllDay(allDay);
    }
    updated();
}

// ---------------------------------------------------------------------------------------------

RecurrenceRule::List Recurrence::rRules() const
{
    return d->rRules;
}

RecurrenceRule::List Recurrence::exRules() const
{
    return d->exRules;
}

// On success the recurrence takes ownership and becomes the rule's observer. When read-only, or
// when the rule is already owned, nothing is stored. The rule's start is not touched, so the
// caller has to set it beforehand, as defaultRRule() does.
void Recurrence::addRule(RecurrenceRule::List &list, RecurrenceRule *rule, const char *caller)
{
    UpdateBatch batch(this, &Recurrence::updated);
    if (d->recurReadOnly || !rule) {
        return;
    }
    // A second entry for the same rule would be deleted twice.
    if (d->owns(rule)) {
        qCWarning(ORDALIS_LOG, "%s: the rule is already owned, ignored", caller);
        return;
    }
    // Set before the rule is observed; the single updated() below covers the whole addition.
    rule->setAllDay(d->allDay);
    list.append(rule);
    rule->addObserver(this);
    updated();
}

// Hands the rule back to the caller instead of deleting it, in contrast to deleteRule().
void Recurrence::removeRule(RecurrenceRule::List &list, RecurrenceRule *rule)
{
    UpdateBatch batch(this, &Recurrence::updated);
    if (d->recurReadOnly) {
        return;
    }
    list.removeAll(rule);
    // A rule still held by the other list must go on reporting, so the observer is withdrawn only
    // when neither list has it. This happens when a rule is removed from the list it is not in.
    if (rule && !d->owns(rule)) {
        rule->removeObserver(this);
    }
    updated();
}

// The pointer leaves the list before the object is destroyed, so no query can meet a dangling
// rule. A pointer that is not in this list is left alone.
void Recurrence::deleteRule(RecurrenceRule::List &list, RecurrenceRule *rule)
{
    UpdateBatch batch(this, &Recurrence::updated);
    if (d->recurReadOnly) {
        return;
    }
    // Only a rule this recurrence owns may be deleted here.
    if (list.removeAll(rule) > 0) {
        delete rule;
    }
    updated();
}

void Recurrence::addRRule(RecurrenceRule *rule)
{
    addRule(d->rRules, rule, "Recurrence::addRRule");
}

void Recurrence::removeRRule(RecurrenceRule *rule)
{
    removeRule(d->rRules, rule);
}

void Recurrence::deleteRRule(RecurrenceRule *rule)
{
    deleteRule(d->rRules, rule);
}

void Recurrence::addExRule(RecurrenceRule *rule)
{
    addRule(d->exRules, rule, "Recurrence::addExRule");
}

void Recurrence::removeExRule(RecurrenceRule *rule)
{
    removeRule(d->exRules, rule);
}

void Recurrence::deleteExRule(RecurrenceRule *rule)
{
    deleteRule(d->exRules, rule);
}

// The first recurrence rule serves as the default one: the simple getters and setters work on it
// and leave further rules aside. With create, a missing rule is made and owned here, except when
// read-only, so callers must still test for null.
RecurrenceRule *Recurrence::defaultRRule(bool create)
{
    UpdateBatch batch(this, &Recurrence::updated);
    if (!d->rRules.isEmpty()) {
        return d->rRules.first();
    }
    if (!create || d->recurReadOnly) {
        return nullptr;
    }
    auto *rule = new RecurrenceRule;
    // addRRule() passes on the all-day flag but no start, and without a start the rule would not
    // expand from the incidence's first occurrence.
    rule->setStartDt(d->startDateTime);
    addRRule(rule);
    return rule;
}

RecurrenceRule *Recurrence::defaultRRuleConst() const
{
    return d->rRules.isEmpty() ? nullptr : d->rRules.first();
}

// Exceptions alone do not make a recurrence, as they can only take occurrences away.
bool Recurrence::recurs() const
{
    return !d->rRules.isEmpty() || !d->rDates.isEmpty() || !d->rDateTimes.isEmpty();
}

// Removes the recurrence rules only. RDATEs and exceptions remain, so recurs() may still be true
// afterwards; clear() removes them as well.
void Recurrence::unsetRecurs()
{
    UpdateBatch batch(this, &Recurrence::updated);
    if (d->recurReadOnly) {
        return;
    }
    qDeleteAll(d->rRules);
    d->rRules.clear();
    updated();
}

// The start and the all-day flag survive, so rules added later begin from the same moment.
void Recurrence::clear()
{
    UpdateBatch batch(this, &Recurrence::updated);
    if (d->recurReadOnly) {
        return;
    }
    d->deleteRules();
    d->rDateTimes.clear();
    d->rDateTimePeriods.clear();
    d->rDates.clear();
    d->exDateTimes.clear();
    d->exDates.clear();
    d->cachedType = RecurrencePrivate::TypeNotComputed;
    updated();
}

// ---------------------------------------------------------------------------------------------

ushort Recurrence::recurrenceType() const
{
    // The type depends on the first rule alone and is kept until updated() resets it.
    if (d->cachedType == RecurrencePrivate::TypeNotComputed) {
        d->cachedType = recurrenceType(defaultRRuleConst());
    }
    return d->cachedType;
}

// Maps a rule to one of the simple types, or to RecurOther when its parts go beyond what such a
// type expresses. The checks run from the parts no simple type knows, through those tied to
// certain periods, to the period itself, so their order decides the answer.
ushort Recurrence::recurrenceType(const RecurrenceRule *rule)
{
    if (!rule) {
        return RecurNone;
    }
    const RecurrenceRule::PeriodType period = rule->recurrenceType();
    if (!rule->bySetPos().isEmpty() || !rule->bySeconds().isEmpty()
        || !rule->byWeekNumbers().isEmpty() || !rule->byMinutes().isEmpty()
        || !rule->byHours().isEmpty()) {
        return RecurOther;
    }
    // Year days and months are expressible only in a yearly rule: a daily rule limited to June is
    // therefore RecurOther, not RecurDaily.
    if ((!rule->byYearDays().isEmpty() || !rule->byMonths().isEmpty())
        && period != RecurrenceRule::PeriodYearly) {
        return RecurOther;
    }
    if (!rule->byDays().isEmpty() && period != RecurrenceRule::PeriodWeekly
        && period != RecurrenceRule::PeriodMonthly && period != RecurrenceRule::PeriodYearly) {
        return RecurOther;
    }
    switch (period) {
    case RecurrenceRule::PeriodNone:
        return RecurNone;
    case RecurrenceRule::PeriodMinutely:
        return RecurMinutely;
    case RecurrenceRule::PeriodHourly:
        return RecurHourly;
    case RecurrenceRule::PeriodDaily:
        return RecurDaily;
    case RecurrenceRule::PeriodWeekly:
        return RecurWeekly;
    case RecurrenceRule::PeriodMonthly:
        // FREQ=MONTHLY;BYDAY=2TU gives RecurMonthlyPos, and adding BYMONTHDAY=13 turns it into
        // RecurOther. Without BYDAY the type is RecurMonthlyDay even if no month day is listed.
        if (rule->byDays().isEmpty()) {
            return RecurMonthlyDay;
        }
        return rule->byMonthDays().isEmpty() ? RecurMonthlyPos : RecurOther;
    case RecurrenceRule::PeriodYearly:
        // Weekdays take precedence, then year days, and what is left counts as by month. BYMONTH
        // may accompany weekdays: FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU is RecurYearlyPos. Combined
        // with BYYEARDAY it gives RecurOther.
        if (!rule->byDays().isEmpty()) {
            return rule->byMonthDays().isEmpty() && rule->byYearDays().isEmpty() ? RecurYearlyPos
                                                                                 : RecurOther;
        }
        if (!rule->byYearDays().isEmpty()) {
            return rule->byMonths().isEmpty() && rule->byMonthDays().isEmpty() ? RecurYearlyDay
                                                                               : RecurOther;
        }
        return RecurYearlyMonth;
    case RecurrenceRule::PeriodSecondly:
        break;
    }
    return RecurOther;
}

// ---------------------------------------------------------------------------------------------

int Recurrence::frequency() const
{
    const RecurrenceRule *rule = defaultRRuleConst();
    // Zero tells that there is no rule, as setFrequency() refuses values below 1.
    return rule ? rule->frequency() : 0;
}

void Recurrence::setFrequency(int frequency)
{
    UpdateBatch batch(this, &Recurrence::updated);
    if (d->recurReadOnly || frequency < 1) {
        return;
    }
    if (RecurrenceRule *rule = defaultRRule(true)) {
        rule->setFrequency(frequency);
    }
    updated();
}

int Recurrence::weekStart() const
{
    const RecurrenceRule *rule = defaultRRuleConst();
    // Without a rule the week starts on Monday, day 1.
    return rule ? rule->weekStart() : 1;
}

int Recurrence::duration() const
{
    const RecurrenceRule *rule = defaultRRuleConst();
    return rule ? rule->duration() : 0;
}

// An unchanged duration is not reported. If a default rule had to be created on the way, that
// addition has already marked the batch, so the observers still hear of it.
void Recurrence::setDuration(int duration)
{
    UpdateBatch batch(this, &Recurrence::updated);
    if (d->recurReadOnly) {
        return;
    }
    RecurrenceRule *rule = defaultRRule(true);
    if (rule && duration != rule->duration()) {
        rule->setDuration(duration);
        updated();
    }
}

// Asks the first rule alone: RDATEs, further rules and exceptions do not enter the count.
int Recurrence::durationTo(const QDateTime &dateTime) const
{
    const RecurrenceRule *rule = defaultRRuleConst();
    return rule ? rule->durationTo(dateTime) : 0;
}

int Recurrence::durationTo(const QDate &date) const
{
    // Taking the last second of the day, in the start's zone, includes occurrences at whatever
    // time of that date.
    return durationTo(DateTimeUtils::makeDateTimeLike(date, QTime(23, 59, 59), d->startDateTime));
}

QBitArray Recurrence::days() const
{
    // Bit 0 stands for Monday and bit 6 for Sunday, so BYDAY=MO,WE sets bits 0 and 2. Entries with
    // an ordinal, such as 2TU, have a position other than 0 and are left out.
    QBitArray result(7);
    if (const RecurrenceRule *rule = defaultRRuleConst()) {
        const QList<RecurrenceRule::WDayPos> byDays = rule->byDays();
        for (const RecurrenceRule::WDayPos &pos : byDays) {
            // The weekday may come from a file: only 1 to 7 name a bit.
            if (pos.pos() == 0 && pos.day() >= 1 && pos.day() <= 7) {
                result.setBit(pos.day() - 1);
            }
        }
    }
    return result;
}

QList<int> Recurrence::monthDays() const
{
    const RecurrenceRule *rule = defaultRRuleConst();
    return rule ? rule->byMonthDays() : QList<int>();
}

QList<RecurrenceRule::WDayPos> Recurrence::monthPositions() const
{
    const RecurrenceRule *rule = defaultRRuleConst();
    return rule ? rule->byDays() : QList<RecurrenceRule::WDayPos>();
}

QList<int> Recurrence::yearDays() const
{
    const RecurrenceRule *rule = defaultRRuleConst();
    return rule ? rule->byYearDays() : QList<int>();
}

QList<int> Recurrence::yearDates() const
{
    // Yearly and monthly rules keep their days of the month in the same BYMONTHDAY part, which is
    // why the yearly accessors forward to the monthly ones.
    return monthDays();
}

QList<int> Recurrence::yearMonths() const
{
    const RecurrenceRule *rule = defaultRRuleConst();
    return rule ? rule->byMonths() : QList<int>();
}

QList<RecurrenceRule::WDayPos> Recurrence::yearPositions() const
{
    return monthPositions();
}

// ---------------------------------------------------------------------------------------------

namespace {

// Replaces the rules by a fresh never-ending one; null when nothing had to change.
RecurrenceRule *startNewRule(Recurrence *recurrence, RecurrencePrivate *d,
                             RecurrenceRule::PeriodType period, int frequency,
                             void (Recurrence::*notify)())
{
    if (frequency < 1 || d->recurReadOnly) {
        return nullptr;
    }
    // A first rule that already has this period and frequency is kept together with its other
    // parts, its end and any further rules. Callers must therefore not expect a blank rule after
    // null.
    if (!d->rRules.isEmpty() && d->rRules.first()->recurrenceType() == period
        && d->rRules.first()->frequency() == frequency) {
        return nullptr;
    }
    // All recurrence rules go, not just the first, since defaultRRule() would otherwise return a
    // remaining one instead of creating a new one. RDATEs and exceptions stay.
    qDeleteAll(d->rRules);
    d->rRules.clear();
    (recurrence->*notify)();
    RecurrenceRule *rule = recurrence->defaultRRule(true);
    if (!rule) {
        return nullptr;
    }
    rule->setRecurrenceType(period);
    rule->setFrequency(frequency);
    // A duration of -1 makes the rule endless; setDuration() or setEndDateTime() can limit it
    // afterwards.
    rule->setDuration(-1);
    return rule;
}

} // namespace

void Recurrence::setMinutely(int frequency)
{
    UpdateBatch batch(this, &Recurrence::updated);
    // The returned rule serves only as a sign that something changed; with null there is nothing
    // to report.
    if (startNewRule(this, d.get(), RecurrenceRule::PeriodMinutely, frequency,
                     &Recurrence::updated)) {
        updated();
    }
}

void Recurrence::setHourly(int frequency)
{
    UpdateBatch batch(this, &Recurrence::updated);
    if (startNewRule(this, d.get(), RecurrenceRule::PeriodHourly, frequency,
                     &Recurrence::updated)) {
        updated();
    }
}

void Recurrence::setDaily(int frequency)
{
    UpdateBatch batch(this, &Recurrence::updated);
    if (startNewRule(this, d.get(), RecurrenceRule::PeriodDaily, frequency, &Recurrence::updated)) {
        updated();
    }
}

void Recurrence::setWeekly(int frequency, int weekStart)
{
    UpdateBatch batch(this, &Recurrence::updated);
    RecurrenceRule *rule = startNewRule(this, d.get(), RecurrenceRule::PeriodWeekly, frequency,
                                        &Recurrence::updated);
    if (rule) {
        // Only 1 (Monday) to 7 (Sunday) name a weekday; the rule keeps Monday otherwise.
        if (weekStart >= 1 && weekStart <= 7) {
            rule->setWeekStart(static_cast<short>(weekStart));
        }
        updated();
    }
}

// The day list is applied in a second step, and the outer batch keeps observers from seeing the
// weekly rule before its days are in place. The days are added to those the rule has, so a kept
// rule retains its earlier ones.
void Recurrence::setWeekly(int frequency, const QBitArray &days, int weekStart)
{
    UpdateBatch batch(this, &Recurrence::updated);
    setWeekly(frequency, weekStart);
    addWeeklyDays(days);
}

void Recurrence::setMonthly(int frequency)
{
    UpdateBatch batch(this, &Recurrence::updated);
    if (startNewRule(this, d.get(), RecurrenceRule::PeriodMonthly, frequency,
                     &Recurrence::updated)) {
        updated();
    }
}

void Recurrence::setYearly(int frequency)
{
    UpdateBatch batch(this, &Recurrence::updated);
    if (startNewRule(this, d.get(), RecurrenceRule::PeriodYearly, frequency,
                     &Recurrence::updated)) {
        updated();
    }
}

void Recurrence::addWeeklyDays(const QBitArray &days)
{
    UpdateBatch batch(this, &Recurrence::updated);
    // Position 0 means the weekday without an ordinal, that is, in each week; days() reads back
    // only such entries.
    addMonthlyPos(0, days);
}

void Recurrence::addMonthlyPos(short pos, const QBitArray &days)
{
    UpdateBatch batch(this, &Recurrence::updated);
    // Yearly rules use this method too, and a year can hold 53 of one weekday, hence the range.
    // Negative positions count from the end, so -1 is the last one. A rule must exist already, as
    // none is created here.
    if (d->recurReadOnly || pos < -53 || pos > 53 || d->rRules.isEmpty()) {
        return;
    }
    RecurrenceRule *rule = d->rRules.first();
    QList<RecurrenceRule::WDayPos> positions = rule->byDays();
    bool changed = false;
    // A shorter array is read only as far as it goes, because testBit() needs a valid index; bits
    // past the seventh name no weekday and are ignored.
    const qsizetype bits = std::min<qsizetype>(7, days.size());
    for (qsizetype i = 0; i < bits; ++i) {
        if (days.testBit(i)) {
            // Bit numbers start at 0 and weekdays at 1: with pos 2 and bit 1 set, the entry is the
            // second Tuesday.
            const RecurrenceRule::WDayPos entry(pos, static_cast<short>(i + 1));
            if (!positions.contains(entry)) {
                positions.append(entry);
                changed = true;
            }
        }
    }
    if (changed) {
        rule->setByDays(positions);
        updated();
    }
}

void Recurrence::addMonthlyPos(short pos, ushort day)
{
    UpdateBatch batch(this, &Recurrence::updated);
    // A weekday outside 1 to 7 would make an entry no rule can match.
    if (d->recurReadOnly || pos < -53 || pos > 53 || day < 1 || day > 7 || d->rRules.isEmpty()) {
        return;
    }
    // This is a copy, and setMonthlyPos() compares it with the rule's own list. Changing the
    // rule's list directly would hide the difference and suppress the update.
    QList<RecurrenceRule::WDayPos> positions = d->rRules.first()->byDays();
    const RecurrenceRule::WDayPos entry(pos, static_cast<short>(day));
    if (!positions.contains(entry)) {
        positions.append(entry);
        setMonthlyPos(positions);
    }
}

// Replaces all weekday entries, creating the default rule if necessary. The lists are compared in
// order, so the same entries in a different sequence count as a change.
void Recurrence::setMonthlyPos(const QList<RecurrenceRule::WDayPos> &monthlyDays)
{
    UpdateBatch batch(this, &Recurrence::updated);
    if (d->recurReadOnly) {
        return;
    }
    RecurrenceRule *rule = defaultRRule(true);
    if (rule && monthlyDays != rule->byDays()) {
        rule->setByDays(monthlyDays);
        updated();
    }
}

// Negative days count from the end of the month, -1 being its last day. Unlike addMonthlyPos(),
// this creates a default rule when there is none.
void Recurrence::addMonthlyDate(short day)
{
    UpdateBatch batch(this, &Recurrence::updated);
    if (d->recurReadOnly || day < -31 || day > 31) {
        return;
    }
    RecurrenceRule *rule = defaultRRule(true);
    if (!rule) {
        return;
    }
    QList<int> days = rule->byMonthDays();
    if (!days.contains(day)) {
        days.append(day);
        setMonthlyDate(days);
    }
}

void Recurrence::setMonthlyDate(const QList<int> &monthlyDays)
{
    UpdateBatch batch(this, &Recurrence::updated);
    if (d->recurReadOnly) {
        return;
    }
    RecurrenceRule *rule = defaultRRule(true);
    // Order and duplicates do not matter for the comparison: {15, 1} against {1, 15} is no change
    // and notifies nobody. A real change is stored as passed in, unsorted.
    if (rule && sortedUnique(monthlyDays) != sortedUnique(rule->byMonthDays())) {
        rule->setByMonthDays(monthlyDays);
        updated();
    }
}

// Needs an existing rule and does nothing without one; the yearly rule has to be set up with
// setYearly() first.
void Recurrence::addYearlyDay(int day)
{
    UpdateBatch batch(this, &Recurrence::updated);
    if (d->recurReadOnly || d->rRules.isEmpty()) {
        return;
    }
    QList<int> days = d->rRules.first()->byYearDays();
    if (!days.contains(day)) {
        days.append(day);
        setYearlyDay(days);
    }
}

void Recurrence::setYearlyDay(const QList<int> &days)
{
    UpdateBatch batch(this, &Recurrence::updated);
    if (d->recurReadOnly || d->rRules.isEmpty()) {
        return;
    }
    RecurrenceRule *rule = d->rRules.first();
    // Compares sorted copies, so reordered or repeated year days do not trigger an update, while
    // the rule receives the list as given.
    if (sortedUnique(days) != sortedUnique(rule->byYearDays())) {
        rule->setByYearDays(days);
        updated();
    }
}

void Recurrence::addYearlyDate(int date)
{
    UpdateBatch batch(this, &Recurrence::updated);
    // Out of the short range means out of the valid range as well.
    if (date < -31 || date > 31) {
        return;
    }
    // The range check above makes this cast lossless. Without it, 65537 would shrink to 1 in a
    // 16-bit short and be taken for the first of the month.
    addMonthlyDate(static_cast<short>(date));
}

void Recurrence::setYearlyDate(const QList<int> &dates)
{
    UpdateBatch batch(this, &Recurrence::updated);
    setMonthlyDate(dates);
}

void Recurrence::addYearlyMonth(short month)
{
    UpdateBatch batch(this, &Recurrence::updated);
    // Months run from 1 to 12 with no counting from the end, unlike days and positions. As with
    // the year days, a rule must exist already.
    if (d->recurReadOnly || month < 1 || month > 12 || d->rRules.isEmpty()) {
        return;
    }
    QList<int> months = d->rRules.first()->byMonths();
    if (!months.contains(month)) {
        months.append(month);
        setYearlyMonth(months);
    }
}

void Recurrence::setYearlyMonth(const QList<int> &months)
{
    UpdateBatch batch(this, &Recurrence::updated);
    if (d->recurReadOnly || d->rRules.isEmpty()) {
        return;
    }
    RecurrenceRule *rule = d->rRules.first();
    if (sortedUnique(months) != sortedUnique(rule->byMonths())) {
        rule->setByMonths(months);
        updated();
    }
}

// Shares the weekday part with the monthly rules; the period of the existing rule decides whether
// a position counts within the month or the year.
void Recurrence::addYearlyPos(short pos, const QBitArray &days)
{
    UpdateBatch batch(this, &Recurrence::updated);
    addMonthlyPos(pos, days);
}

void Recurrence::setYearlyPos(const QList<RecurrenceRule::WDayPos> &days)
{
    UpdateBatch batch(this, &Recurrence::updated);
    setMonthlyPos(days);
}

// ---------------------------------------------------------------------------------------------

QDateTime Recurrence::endDateTime() const
{
    // Finds the latest of the start, the last RDATE and the end of each recurrence rule. The date
    // lists are sorted, so their last elements suffice. Exceptions are not considered: an excluded
    // last occurrence still determines the end.
    QDateTime end = d->startDateTime;
    if (!d->rDates.isEmpty()) {
        const QDateTime last =
                DateTimeUtils::makeDateTimeLike(d->rDates.last(), QTime(0, 0), d->startDateTime);
        if (!end.isValid() || last > end) {
            end = last;
        }
    }
    if (!d->rDateTimes.isEmpty() && (!end.isValid() || d->rDateTimes.last() > end)) {
        end = d->rDateTimes.last();
    }
    for (const RecurrenceRule *rule : std::as_const(d->rRules)) {
        const QDateTime ruleEnd = rule->endDt();
        // One endless rule makes the whole set endless, whatever the others say; an invalid result
        // means just that.
        if (!ruleEnd.isValid()) {
            return QDateTime();
        }
        if (!end.isValid() || ruleEnd > end) {
            end = ruleEnd;
        }
    }
    return end;
}

QDate Recurrence::endDate() const
{
    const QDateTime end = endDateTime();
    return end.isValid() ? end.date() : QDate();
}

void Recurrence::setEndDateTime(const QDateTime &endDateTime)
{
    UpdateBatch batch(this, &Recurrence::updated);
    if (d->recurReadOnly) {
        return;
    }
    RecurrenceRule *rule = defaultRRule(true);
    if (!rule) {
        return;
    }
    // An invalid end is ignored for a rule limited by a number of occurrences, so the count stays
    // in force.
    if (rule->duration() > 0 && !endDateTime.isValid()) {
        return;
    }
    if (identical(endDateTime, rule->endDt())) {
        return;
    }
    rule->setEndDt(endDateTime);
    updated();
}

void Recurrence::setEndDate(const QDate &endDate)
{
    UpdateBatch batch(this, &Recurrence::updated);
    // An all-day recurrence includes the whole last day. A timed one ends at the start's clock
    // time: with a start at 09:00 and an end date of 10 May, the end is 10 May 09:00, so that
    // day's occurrence still belongs to it.
    const QTime time = d->allDay ? QTime(23, 59, 59) : d->startDateTime.time();
    setEndDateTime(DateTimeUtils::makeDateTimeLike(endDate, time, d->startDateTime));
}

// ---------------------------------------------------------------------------------------------

QList<QDateTime> Recurrence::rDateTimes() const
{
    return d->rDateTimes;
}

void Recurrence::setRDateTimes(const QList<QDateTime> &rdates)
{
    UpdateBatch batch(this, &Recurrence::updated);
    if (d->recurReadOnly) {
        return;
    }
    d->rDateTimes = validOnly(rdates);
    sortUnique(d->rDateTimes);
    // The periods are keyed by the start times of the old list. The new list comes without
    // lengths, so keeping them could attach an old length to a new date-time.
    d->rDateTimePeriods.clear();
    updated();
}

// A duplicate is not stored twice, yet the observers are notified all the same.
void Recurrence::addRDateTime(const QDateTime &rdate)
{
    UpdateBatch batch(this, &Recurrence::updated);
    if (d->recurReadOnly || !rdate.isValid()) {
        return;
    }
    sortedInsert(d->rDateTimes, rdate);
    updated();
}

void Recurrence::addRDateTimePeriod(const Period &period)
{
    UpdateBatch batch(this, &Recurrence::updated);
    if (d->recurReadOnly || !period.isValid()) {
        return;
    }
    // The occurrence queries look only at the sorted list, so the start has to go in there; the
    // hash merely adds the length for rDateTimePeriod(). Adding a second period with the same
    // start replaces the first in the hash and leaves the list unchanged.
    sortedInsert(d->rDateTimes, period.start());
    d->rDateTimePeriods.insert(period.start(), period);
    updated();
}

Period Recurrence::rDateTimePeriod(const QDateTime &rdate) const
{
    // A date-time added without a length yields a default-constructed period.
    return d->rDateTimePeriods.value(rdate);
}

QList<QDate> Recurrence::rDates() const
{
    return d->rDates;
}

void Recurrence::setRDates(const QList<QDate> &rdates)
{
    UpdateBatch batch(this, &Recurrence::updated);
    if (d->recurReadOnly) {
        return;
    }
    // Filtered and sorted before it is stored, as the searches and the reverse walk in
    // getPreviousDateTime() depend on the order.
    d->rDates = validOnly(rdates);
    sortUnique(d->rDates);
    updated();
}

void Recurrence::addRDate(const QDate &rdate)
{
    UpdateBatch batch(this, &Recurrence::updated);
    if (d->recurReadOnly || !rdate.isValid()) {
        return;
    }
    sortedInsert(d->rDates, rdate);
    updated();
}

QList<QDateTime> Recurrence::exDateTimes() const
{
    return d->exDateTimes;
}

// These exclude single moments, while setExDates() excludes whole days, including all their times.
void Recurrence::setExDateTimes(const QList<QDateTime> &exdates)
{
    UpdateBatch batch(this, &Recurrence::updated);
    if (d->recurReadOnly) {
        return;
    }
    d->exDateTimes = validOnly(exdates);
    sortUnique(d->exDateTimes);
    updated();
}

void Recurrence::addExDateTime(const QDateTime &exdate)
{
    UpdateBatch batch(this, &Recurrence::updated);
    if (d->recurReadOnly || !exdate.isValid()) {
        return;
    }
    sortedInsert(d->exDateTimes, exdate);
    updated();
}

QList<QDate> Recurrence::exDates() const
{
    return d->exDates;
}

void Recurrence::setExDates(const QList<QDate> &exdates)
{
    UpdateBatch batch(this, &Recurrence::updated);
    if (d->recurReadOnly) {
        return;
    }
    QList<QDate> sorted = validOnly(exdates);
    sortUnique(sorted);
    // Compared after filtering and sorting, so passing the same days in another order stays
    // silent.
    if (sorted != d->exDates) {
        d->exDates = sorted;
        updated();
    }
}

void Recurrence::addExDate(const QDate &exdate)
{
    UpdateBatch batch(this, &Recurrence::updated);
    if (d->recurReadOnly || !exdate.isValid()) {
        return;
    }
    sortedInsert(d->exDates, exdate);
    updated();
}

// ---------------------------------------------------------------------------------------------

namespace {

// 23:59:59 of a date in a zone.
DateTimeUtils::DayInstants lastSecondOf(const QDate &date, const QTimeZone &zone)
{
    const QDateTime dt = DateTimeUtils::makeDateTime(date, QTime(23, 59, 59), zone);
    // Here the first field carries the last second of the day; the second is not used by
    // recursOn().
    return {dt.toMSecsSinceEpoch(), 0, dt.isValid()};
}

} // namespace

// Goes from cheap to costly: day-wide rejections first, then a search for at least one candidate,
// and only if an exclusion might hit the same day the full list from recurTimesOn(). A new source
// of occurrences or exceptions has to be added to both methods.
bool Recurrence::recursOn(const QDate &date, const QTimeZone &zone) const
{
    if (!date.isValid()) {
        return false;
    }
    qint64 dayEnd;
    if (zone.isValid()) {
        const DateTimeUtils::DayInstants last =
                DateTimeUtils::rememberedDayInstants(lastSecondOf, date, zone);
        if (!last.valid) {
            return false;
        }
        dayEnd = last.first;
    } else {
        // Without a zone, the day is taken in the start's zone.
        const QDateTime dt = d->at(date, QTime(23, 59, 59), zone);
        if (!dt.isValid()) {
            return false;
        }
        dayEnd = dt.toMSecsSinceEpoch();
    }
    // Before the start only explicit dates can occur.
    const auto after = [dayEnd](const QDateTime &dt) {
        return dt.isValid() && dt.toMSecsSinceEpoch() > dayEnd;
    };
    // Both lists are sorted, so their first elements tell whether an explicit date can be early
    // enough. With a start on 10 May and a first RDATE on 5 May, 3 May is rejected without asking
    // a single rule. An invalid start never triggers this exit.
    if (after(d->startDateTime) && (d->rDates.isEmpty() || d->rDates.constFirst() > date)
        && (d->rDateTimes.isEmpty() || after(d->rDateTimes.constFirst()))) {
        return false;
    }
    if (sortedContains(d->exDates, date)) {
        return false;
    }
    const auto ruleRecursOn = [&](const RecurrenceRule *rule) {
        return rule->recursOn(date, zone);
    };
    // An all-day occurrence fills its day, so an exception rule that hits the day settles the
    // matter. With timed occurrences it may remove just one of several, which is decided further
    // down.
    if (d->allDay && std::any_of(d->exRules.cbegin(), d->exRules.cend(), ruleRecursOn)) {
        return false;
    }
    if (sortedContains(d->rDates, date)) {
        return true;
    }

    // An instant more than two days from the day's last second cannot fall on the day.
    const auto fallsOn = [&](const QDateTime &dt) {
        constexpr qint64 TwoDays = 2 * MSecsPerDay;
        const qint64 ms = dt.toMSecsSinceEpoch();
        // The integer comparisons come before the zone conversion and spare it for distant
        // entries, which matters as this runs for each element of the list.
        return dt.isValid() && ms > dayEnd - TwoDays && ms < dayEnd + TwoDays
                && d->toZone(dt, zone).date() == date;
    };
    const bool candidate = d->startDateTime.date() == date
            || std::any_of(d->rDateTimes.cbegin(), d->rDateTimes.cend(), fallsOn)
            || std::any_of(d->rRules.cbegin(), d->rRules.cend(), ruleRecursOn);
    if (!candidate) {
        return false;
    }
    // A hit here does not yet mean that the day is free: with occurrences at 09:00 and 15:00 and
    // an exception at 09:00, the day still recurs because of 15:00. Only comparing the actual
    // times can tell.
    const bool mayBeExcluded = std::any_of(d->exDateTimes.cbegin(), d->exDateTimes.cend(), fallsOn)
            || (!d->allDay && std::any_of(d->exRules.cbegin(), d->exRules.cend(), ruleRecursOn));
    if (!mayBeExcluded) {
        return true;
    }
    return !recurTimesOn(date, zone).isEmpty();
}

namespace {

// Appends the times, in the zone, of the sorted date-times that fall on the date.
template <typename ToZone>
void appendTimesOn(QList<QTime> &times, const QList<QDateTime> &sorted, const QDate &date,
                   ToZone toZone)
{
    // In a sorted list the entries of one day lie next to each other, so the first miss after a
    // hit ends the search.
    bool hit = false;
    for (const QDateTime &dt : sorted) {
        const QDateTime local = toZone(dt);
        if (local.date() == date) {
            times.append(local.time());
            hit = true;
        } else if (hit) {
            break;
        }
    }
}

} // namespace

// Returns the sorted clock times of the occurrences on that day, seen in the zone. Times from all
// sources are merged, then those of the exceptions are gathered in the same form and subtracted.
QList<QTime> Recurrence::recurTimesOn(const QDate &date, const QTimeZone &zone) const
{
    QList<QTime> times;
    if (!date.isValid() || sortedContains(d->exDates, date)) {
        return times;
    }
    // For all-day occurrences the exceptions act on the day as a whole, so one matching rule
    // empties the result before any time is collected.
    if (d->allDay) {
        for (const RecurrenceRule *rule : std::as_const(d->exRules)) {
            if (rule->recursOn(date, zone)) {
                return times;
            }
        }
    }
    const auto toZone = [&](const QDateTime &dt) { return d->toZone(dt, zone); };

    const QDateTime start = toZone(d->startDateTime);
    if (start.isValid() && start.date() == date) {
        times.append(start.time());
    }
    appendTimesOn(times, d->rDateTimes, date, toZone);
    // RDATE dates occur at the start's clock time, as timesInInterval() lists them; seen
    // from another zone such an occurrence may fall on the day before or after.
    for (qint64 offset = -1; offset <= 1; ++offset) {
        // Take a start at 23:30 in New York in summer and an RDATE of 5 June. In UTC that
        // occurrence is at 03:30 on 6 June, so a query for 6 June finds it through offset -1.
        const QDate candidate = date.addDays(offset);
        if (sortedContains(d->rDates, candidate)) {
            const QDateTime dt = toZone(d->rDateAsDateTime(candidate));
            if (dt.isValid() && dt.date() == date) {
                times.append(dt.time());
            }
        }
    }
    for (const RecurrenceRule *rule : std::as_const(d->rRules)) {
        times += rule->recurTimesOn(date, zone);
    }
    // The start is often produced by a rule as well, and an RDATE may coincide with either; each
    // time is to appear once. Sorting also gives the result its order.
    sortUnique(times);

    QList<QTime> exclusions;
    appendTimesOn(exclusions, d->exDateTimes, date, toZone);
    // All-day exception rules were dealt with at the top, by day instead of by time.
    if (!d->allDay) {
        for (const RecurrenceRule *rule : std::as_const(d->exRules)) {
            exclusions += rule->recurTimesOn(date, zone);
        }
    }
    // The filter below bisects this list, so it has to be sorted.
    sortUnique(exclusions);

    times.erase(std::remove_if(times.begin(), times.end(),
                               [&exclusions](const QTime &time) {
                                   return sortedContains(exclusions, time);
                               }),
                times.end());
    return times;
}

bool Recurrence::recursAt(const QDateTime &dateTime) const
{
    if (!dateTime.isValid()) {
        return false;
    }
    // EXDATEs and RDATEs are days in the start's zone. With a start in Berlin, 23:30 UTC on 1
    // March is 00:30 on 2 March there, so an EXDATE of 2 March applies.
    const QDateTime dt = d->toStartZone(dateTime);
    // Exceptions take precedence over all sources, the start included, so they are tested first.
    if (d->isExcluded(dt)) {
        return false;
    }
    if (dt == d->startDateTime || sortedContains(d->rDateTimes, dt)) {
        return true;
    }
    // An RDATE date is an occurrence at the start's clock time (any time when all-day), as
    // timesInInterval() and getNextDateTime() report it.
    if (sortedContains(d->rDates, dt.date())
        && (d->allDay || dt == d->rDateAsDateTime(dt.date()))) {
        return true;
    }
    return std::any_of(d->rRules.cbegin(), d->rRules.cend(),
                       [&dt](const RecurrenceRule *rule) { return occursAt(rule, dt); });
}

// Both ends belong to the interval. The result is sorted and free of duplicates, apart from a
// possible invalid element at the end.
QList<QDateTime> Recurrence::timesInInterval(const QDateTime &start, const QDateTime &end) const
{
    QList<QDateTime> times;
    if (!start.isValid() || !end.isValid() || end < start) {
        return times;
    }
    const auto within = [&](const QDateTime &dt) {
        return dt.isValid() && start <= dt && dt <= end;
    };

    // A rule that could not expand its count this far closes its list with an invalid
    // element; the combined list carries that mark at its end, after sorting.
    bool incomplete = false;
    for (const RecurrenceRule *rule : std::as_const(d->rRules)) {
        const QList<QDateTime> ruleTimes = rule->timesInInterval(start, end);
        for (const QDateTime &dt : ruleTimes) {
            if (dt.isValid()) {
                times.append(dt);
            } else {
                incomplete = true;
            }
        }
    }
    for (const QDateTime &dt : std::as_const(d->rDateTimes)) {
        if (within(dt)) {
            times.append(dt);
        }
    }
    for (const QDate &date : std::as_const(d->rDates)) {
        const QDateTime dt = d->rDateAsDateTime(date);
        if (within(dt)) {
            times.append(dt);
        }
    }
    // Without a rule to expand, the start has to be added by hand as the first of the RDATE
    // occurrences. With neither rules nor RDATEs the list stays empty, even when the start lies
    // within the interval.
    if (d->rRules.isEmpty() && (!d->rDates.isEmpty() || !d->rDateTimes.isEmpty())
        && within(d->startDateTime)) {
        times.append(d->startDateTime);
    }
    sortUnique(times);

    // Applied after merging, so an excluded day is removed no matter which source produced it.
    if (!d->exDates.isEmpty()) {
        times.erase(std::remove_if(times.begin(), times.end(),
                                   [this](const QDateTime &dt) {
                                       return sortedContains(d->exDates, dt.date());
                                   }),
                    times.end());
    }

    // Each candidate is tested against the exception rules instead of expanding them over the
    // whole interval: the same answer, without the rules' expansion limit cutting the
    // exclusions short on long intervals.
    if (!d->exDateTimes.isEmpty() || !d->exRules.isEmpty()) {
        times.erase(std::remove_if(times.begin(), times.end(),
                                   [this](const QDateTime &dt) {
                                       if (sortedContains(d->exDateTimes, dt)) {
                                           return true;
                                       }
                                       return std::any_of(d->exRules.cbegin(), d->exRules.cend(),
                                                          [&dt](const RecurrenceRule *rule) {
                                                              return occursAt(rule, dt);
                                                          });
                                   }),
                    times.end());
    }
    // Added after the filters so that it stays last. Callers have to test elements for validity
    // and should take the mark to mean that occurrences may be absent from the list.
    if (incomplete) {
        times.append(QDateTime());
    }
    return times;
}

// Each round takes the earliest candidate after n from all sources and returns it unless it is
// excluded; otherwise the search goes on from there. For a daily rule at 09:00 with an EXDATE on 2
// May, asking after 1 May 09:00 finds 2 May in round one and returns 3 May in round two.
QDateTime Recurrence::getNextDateTime(const QDateTime &afterDateTime) const
{
    if (!afterDateTime.isValid()) {
        return QDateTime();
    }
    QDateTime n = afterDateTime;
    // The limit ends the search when exceptions cover an endless rule completely. After 1000
    // excluded candidates in a row the result is invalid, as if there were no further occurrence.
    for (int round = 0; round < MaxExclusionRounds; ++round) {
        QDateTime best;
        const auto consider = [&best](const QDateTime &dt) {
            if (dt.isValid() && (!best.isValid() || dt < best)) {
                best = dt;
            }
        };
        if (n < d->startDateTime) {
            consider(d->startDateTime);
        }
        // upper_bound() skips entries equal to n, so the moment asked about is not returned as its
        // own successor.
        const auto rdt = std::upper_bound(d->rDateTimes.cbegin(), d->rDateTimes.cend(), n);
        if (rdt != d->rDateTimes.cend()) {
            consider(*rdt);
        }
        // The dates are sorted and share one clock time, so the first one past n is the nearest
        // and the loop can stop.
        for (const QDate &date : std::as_const(d->rDates)) {
            const QDateTime dt = d->rDateAsDateTime(date);
            if (dt > n) {
                consider(dt);
                break;
            }
        }
        for (const RecurrenceRule *rule : std::as_const(d->rRules)) {
            consider(rule->getNextDate(n));
        }
        if (!best.isValid()) {
            return QDateTime();
        }
        n = best;
        if (!d->isExcluded(n)) {
            return n;
        }
    }
    return QDateTime();
}

// Mirrors getNextDateTime(): each round takes the latest candidate before n and steps further back
// while it is excluded, within the same limit of rounds.
QDateTime Recurrence::getPreviousDateTime(const QDateTime &beforeDateTime) const
{
    if (!beforeDateTime.isValid()) {
        return QDateTime();
    }
    QDateTime n = beforeDateTime;
    for (int round = 0; round < MaxExclusionRounds; ++round) {
        QDateTime best;
        const auto consider = [&best](const QDateTime &dt) {
            if (dt.isValid() && (!best.isValid() || dt > best)) {
                best = dt;
            }
        };
        // The start is a candidate only when n lies strictly after it, so asking before the start
        // itself does not return it.
        if (d->startDateTime.isValid() && n > d->startDateTime) {
            consider(d->startDateTime);
        }
        // lower_bound() points at the first entry not before n, so the element in front of it is
        // the latest earlier one. At the beginning of the list there is none, and std::prev() must
        // not be called.
        const auto rdt = std::lower_bound(d->rDateTimes.cbegin(), d->rDateTimes.cend(), n);
        if (rdt != d->rDateTimes.cbegin()) {
            consider(*std::prev(rdt));
        }
        // Walking from the end, the first date whose moment lies before n is the nearest; older
        // ones cannot be better.
        for (auto it = d->rDates.crbegin(); it != d->rDates.crend(); ++it) {
            const QDateTime dt = d->rDateAsDateTime(*it);
            if (dt.isValid() && dt < n) {
                consider(dt);
                break;
            }
        }
        for (const RecurrenceRule *rule : std::as_const(d->rRules)) {
            consider(rule->getPreviousDate(n));
        }
        if (!best.isValid()) {
            return QDateTime();
        }
        n = best;
        if (!d->isExcluded(n)) {
            return n;
        }
    }
    return QDateTime();
}

// ---------------------------------------------------------------------------------------------

void Recurrence::shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone)
{
    UpdateBatch batch(this, &Recurrence::updated);
    if (d->recurReadOnly) {
        return;
    }
    // Assigned directly, as setStartDateTime() would hand the rules an already shifted start
    // before they are shifted themselves below. RDATE and EXDATE days carry no time of their own
    // and stay as they are.
    d->startDateTime = DateTimeUtils::shiftTimes(d->startDateTime, oldZone, newZone);

    // Hash keys cannot be altered in place, so the hash is rebuilt. Each key is shifted exactly
    // like the entries of rDateTimes, otherwise rDateTimePeriod() would no longer find the period
    // for its date-time.
    QHash<QDateTime, Period> periods;
    for (auto it = d->rDateTimePeriods.cbegin(); it != d->rDateTimePeriods.cend(); ++it) {
        Period period = it.value();
        period.shiftTimes(oldZone, newZone);
        periods.insert(DateTimeUtils::shiftTimes(it.key(), oldZone, newZone), period);
    }
    d->rDateTimePeriods = periods;
    for (QDateTime &dt : d->rDateTimes) {
        dt = DateTimeUtils::shiftTimes(dt, oldZone, newZone);
    }
    // Shifting across a transition can reorder or merge entries.
    sortUnique(d->rDateTimes);
    for (QDateTime &dt : d->exDateTimes) {
        dt = DateTimeUtils::shiftTimes(dt, oldZone, newZone);
    }
    // The exceptions are bisected too, so they need their order restored just as the RDATEs do.
    sortUnique(d->exDateTimes);

    // The rules notify on their own; without one, the change must still be reported.
    const bool hasRules = !d->rRules.isEmpty() || !d->exRules.isEmpty();
    for (RecurrenceRule *rule : std::as_const(d->rRules)) {
        rule->shiftTimes(oldZone, newZone);
    }
    for (RecurrenceRule *rule : std::as_const(d->exRules)) {
        rule->shiftTimes(oldZone, newZone);
    }
    if (!hasRules) {
        updated();
    }
}

// Prints the rules and the four date lists to the debug log; the start, the all-day flag and the
// RDATE periods are not part of the output.
void Recurrence::dump() const
{
    qCDebug(ORDALIS_LOG) << "  -)" << d->rRules.size() << "RRULEs:";
    for (const RecurrenceRule *rule : std::as_const(d->rRules)) {
        qCDebug(ORDALIS_LOG) << "    -) RecurrenceRule: ";
        rule->dump();
    }
    qCDebug(ORDALIS_LOG) << "  -)" << d->exRules.size() << "EXRULEs:";
    for (const RecurrenceRule *rule : std::as_const(d->exRules)) {
        qCDebug(ORDALIS_LOG) << "    -) ExceptionRule :";
        rule->dump();
    }
    qCDebug(ORDALIS_LOG) << "  -)" << d->rDates.size() << "Recurrence Dates:";
    for (const QDate &date : std::as_const(d->rDates)) {
        qCDebug(ORDALIS_LOG) << "    " << date;
    }
    qCDebug(ORDALIS_LOG) << "  -)" << d->rDateTimes.size() << "Recurrence Date/Times:";
    for (const QDateTime &dt : std::as_const(d->rDateTimes)) {
        qCDebug(ORDALIS_LOG) << "    " << dt;
    }
    qCDebug(ORDALIS_LOG) << "  -)" << d->exDates.size() << "Exceptions Dates:";
    for (const QDate &date : std::as_const(d->exDates)) {
        qCDebug(ORDALIS_LOG) << "    " << date;
    }
    qCDebug(ORDALIS_LOG) << "  -)" << d->exDateTimes.size() << "Exception Date/Times:";
    for (const QDateTime &dt : std::as_const(d->exDateTimes)) {
        qCDebug(ORDALIS_LOG) << "    " << dt;
    }
}

} // namespace Ordalis
