// SPDX-License-Identifier: LGPL-2.1-or-later
#include "recurrencerule.h"

#include "datetimeutils_p.h"
#include "limits_p.h"
#include "ordalis.h"
#include "ordalislogging_p.h"
#include "recurrencerule_p.h"

#include <algorithm>
#include <tuple>

namespace Ordalis {

// Evaluates one recurrence rule: it answers whether, when and how often the rule occurs, by
// walking grid intervals and expanding each into sorted occurrences. Setters that edit the
// definition end in setDirty(), which rebuilds the derived state (zone cache, grid, expansion) and
// then notifies the observers, so queries work on state that matches the fields. Queries first
// move their arguments into the start's zone, clamp them to the start and the end, and then take
// the cheapest path that fits: fixed-step arithmetic, the cached dates of a counted rule, or
// interval expansion. Several const queries fill caches (count, last walked interval, start and
// end points) that rebuild() throws away.
RecurrenceRule::RuleObserver::~RuleObserver() = default;

// Compares through tuples of references, so no list is copied. The lists are compared in their
// stored order: BYMONTH values 1,2 and 2,1 make two unequal patterns. A field added to the pattern
// has to be added to this tie as well, or rules differing in it would compare equal.
bool RulePattern::operator==(const RulePattern &other) const
{
    const auto fields = [](const RulePattern &p) {
        return std::tie(p.period, p.bySeconds, p.byMinutes, p.byHours, p.byDays, p.byMonthDays,
                        p.byYearDays, p.byWeekNumbers, p.byMonths, p.bySetPos, p.weekStart);
    };
    return fields(*this) == fields(other);
}

// The read-only flag takes part, so a locked rule differs from an unlocked one that is otherwise
// the same. The text set by setRRule() is not looked at. Start and end go through identical()
// instead of ==, because QDateTime's own == holds for two values that name the same instant in
// different zones.
bool RuleDefinition::operator==(const RuleDefinition &other) const
{
    const auto fields = [](const RuleDefinition &r) {
        return std::tie(r.frequency, r.duration, r.readOnly, r.allDay);
    };
    return RulePattern::operator==(other) && fields(*this) == fields(other)
            && identical(start, other.start) && identical(end, other.end);
}

// Derives everything the queries use from the definition. The order matters: the grid and the
// expansion both receive a pointer to zoneCache, which must already describe the new start, and
// timedRepetition reads both of them. No observer is told here; setDirty() does that afterwards.
void RecurrenceRulePrivate::rebuild()
{
    zoneCache = ZoneCache(start);
    // A yearly interval with week numbers holds the days of its week-numbering year, which
    // can start up to three days before 1 January and end up to three after 31 December.
    // Stopping at the period start or starting at the calendar year would miss those days.
    const int lookBehind =
            period == RecurrenceRule::PeriodYearly && !byWeekNumbers.isEmpty() ? 7 : 0;
    grid = RuleGrid(period, frequency, start, weekStart, lookBehind, &zoneCache);
    expansion = RuleExpansion::build(*this, &zoneCache);
    // Without BY lists, a period of fixed length repeats by elapsed seconds, and queries can
    // divide instead of expanding. With periodSeconds() at 3600 and a grid step of 6 the value is
    // 21600. Zero means that the rule has to be expanded.
    timedRepetition = expansion.noByLists ? qint64(grid.step()) * periodSeconds(period) : 0;
    // Each cache below was computed from the previous definition. One left standing would go on
    // answering for the old start, end or BY lists.
    counted = RuleCountCache();
    walked = WalkedInterval();
    cachedStartPoint.reset();
    cachedEndPoint.reset();
    warned = false;
}

void RecurrenceRulePrivate::warnOnce() const
{
    // Told once per configuration, when the rule is first used, not on every setter.
    if (warned) {
        return;
    }
    warned = true;
    if (expansion.refused) {
        qCWarning(ORDALIS_LOG).noquote()
                << "Recurrence rule too complex to expand, it yields nothing:" << rrule;
    } else if (expansion.droppedValues) {
        qCWarning(ORDALIS_LOG).noquote()
                << "Recurrence rule has out-of-range values, ignored:" << rrule;
    }
}

std::vector<Occurrence> RecurrenceRulePrivate::occurrencesIn(const RuleConstraint &interval) const
{
    warnOnce();
    return expansion.occurrencesIn(interval);
}

// Returns the occurrences of one interval, from the one-interval cache when it matches. The
// reference points either into that cache or into the caller's scratch, so scratch must outlive
// its use, and the next call may overwrite both. Callers stepping from one occurrence to the next
// thus expand an interval once instead of once per step.
std::vector<Occurrence> &
RecurrenceRulePrivate::walkedOccurrencesIn(const RuleConstraint &interval,
                                           std::vector<Occurrence> &scratch) const
{
    // The remembered position belongs to the previous answer. getNextDate() sets it again once it
    // has found its own.
    walked.answered = NoAnswer;
    // Every interval comes from the grid, in the start's zone: the fields tell them apart.
    if (walked.valid && walked.interval.sameFields(interval)) {
        return walked.occurrences;
    }
    scratch = occurrencesIn(interval);
    // Only an interval of moderate size is kept: a calendar holds many rules for long.
    if (scratch.size() > MaxWalkedOccurrences) {
        // An empty cache also makes a position stored later harmless: walkedAfter() finds it
        // beyond the end of the empty list and gives up.
        walked = WalkedInterval();
        return scratch;
    }
    walked.occurrences.swap(scratch);
    walked.interval = interval;
    walked.valid = true;
    return walked.occurrences;
}

// Finds the interval where a forward search from a has to begin. With a look-behind the search
// starts that many days earlier, since an interval can hold days outside its own calendar year.
RuleConstraint RecurrenceRulePrivate::intervalForNext(const QDateTime &a) const
{
    const int behind = grid.lookBehindDays();
    if (!behind) {
        return grid.intervalAtOrAfter(a);
    }
    // Away from transitions the reading a week earlier is exact without building it: the same
    // reading and instant a.addDays(-behind) has, which costs far more in the far future.
    if (start.time().msec() == 0 && a.time().msec() == 0) {
        const EpochDay day = Civil::fromQDate(a.date()) - behind;
        qint64 ms;
        if (Civil::toQDate(day).isValid()
            && zoneCache.quietInstant(day, a.time().msecsSinceStartOfDay() / 1000, &ms)) {
            return grid.intervalAtOrAfterReading(day, ms);
        }
    }
    return grid.intervalAtOrAfter(a.addDays(-behind));
}

// Shortcut for callers that feed each answer of getNextDate() back in. If msecs is the answer
// given last, the next occurrence is simply the following list element. A null result means that
// the normal search must run; sameInterval then tells whether it may start from the cached
// interval without a grid lookup.
Occurrence *RecurrenceRulePrivate::walkedAfter(qint64 msecs, bool *sameInterval) const
{
    // The call that answered found no earlier occurrence after its argument in any interval.
    // Asked again from that answer, the lookup would start at the same interval unless the
    // answer lies past the interval's period, which only a gap's move can do. The occurrences
    // of an interval are sorted and unique.
    *sameInterval = false;
    const std::size_t i = walked.answered;
    if (i == NoAnswer || i >= walked.occurrences.size()) {
        return nullptr;
    }
    const Occurrence &answer = walked.occurrences[i];
    // An answer that was not taken as read, such as one moved by a gap, may lie outside the
    // interval the grid would give for it, so the shortcut does not apply.
    if (answer.msecs != msecs || !answer.asRead) {
        return nullptr;
    }
    if (i + 1 == walked.occurrences.size()) {
        // The lookup would give this very interval, where it starts counting intervals too;
        // not so for sub-daily ones in a fold, nor with a look-behind.
        *sameInterval = period >= RecurrenceRule::PeriodDaily && grid.lookBehindDays() == 0;
        return nullptr;
    }
    walked.answered = i + 1;
    return &walked.occurrences[i + 1];
}

// Builds the date-time of an occurrence on first use and keeps it in the occurrence. Searches
// compare plain milliseconds, and just the occurrence returned pays for a QDateTime; when the list
// is the cached one, a repeated question gets it for free.
QDateTime RecurrenceRulePrivate::take(Occurrence &occurrence) const
{
    if (!occurrence.dateTime.isValid()) {
        occurrence.dateTime = expansion.take(occurrence);
    }
    return occurrence.dateTime;
}

bool RecurrenceRulePrivate::anyPartAccepts(const QDate &date) const
{
    warnOnce();
    return expansion.anyPartAccepts(date);
}

// Counting is put off until a query needs it, so a series of setter calls does not count the
// occurrences again after each one.
const RuleCountCache &RecurrenceRulePrivate::countCache() const
{
    if (!counted.built) {
        counted.build(*this);
    }
    return counted;
}

// The end as a date-time, whichever way the rule is limited. An invalid result has several
// meanings: no period, a rule without end, no stored end, or a count whose last date the cache
// could not determine. Callers therefore treat an invalid end as "no upper bound known" and not as
// "no occurrences".
QDateTime RecurrenceRulePrivate::endOfRule() const
{
    if (period == RecurrenceRule::PeriodNone || duration < 0) {
        return {};
    }
    if (duration == 0) {
        return end;
    }
    return countCache().end;
}

// The first multiple of the step at or after the given instant, found by rounding the quotient up.
// With a step of 6 hours, 13 hours after the start gives 13 / 6 = 2 with a remainder, so k is 3
// and the answer is start + 18 hours; exactly 12 hours gives k = 2. Needs a timedRepetition above
// zero, as it divides by it.
QDateTime RecurrenceRulePrivate::nextFixedStep(const QDateTime &atOrAfter) const
{
    if (atOrAfter <= start) {
        return start;
    }
    const qint64 stepMs = timedRepetition * 1000;
    const qint64 ms = start.msecsTo(atOrAfter);
    const qint64 k = ms / stepMs + (ms % stepMs != 0 ? 1 : 0);
    // Checked by division, because k * stepMs itself would already have overflowed. A step beyond
    // the range counts as no further occurrence.
    if (k > std::numeric_limits<qint64>::max() / stepMs) {
        return {};
    }
    return start.addMSecs(k * stepMs);
}

RecurrenceRule::RecurrenceRule()
    : d(new RecurrenceRulePrivate)
{
    d->rebuild();
}

RecurrenceRule::RecurrenceRule(const RecurrenceRule &other)
    : d(new RecurrenceRulePrivate)
{
    // Copies the definition alone and derives the rest anew. The grid and expansion of the other
    // rule were built with a pointer to that rule's zone cache and must not be shared.
    static_cast<RuleDefinition &>(*d) = *other.d;
    d->rebuild();
}

// Takes over the other rule's read-only flag with the rest of the definition and does not ask for
// this rule's own flag first. The observers of this rule are notified through setDirty().
RecurrenceRule &RecurrenceRule::operator=(const RecurrenceRule &other)
{
    if (this != &other) {
        static_cast<RuleDefinition &>(*d) = *other.d;
        setDirty();
    }
    return *this;
}

RecurrenceRule::~RecurrenceRule() = default;

bool RecurrenceRule::operator==(const RecurrenceRule &other) const
{
    return static_cast<const RuleDefinition &>(*d) == *other.d;
}

// The guard itself, and setRRule() below, keep the text form: neither is read-only nor notifies.
void RecurrenceRule::setReadOnly(bool readOnly)
{
    d->readOnly = readOnly;
}

bool RecurrenceRule::isReadOnly() const
{
    return d->readOnly;
}

bool RecurrenceRule::recurs() const
{
    return d->period != PeriodNone;
}

// The pattern of the setters: a read-only rule stays as it is, otherwise the value is stored and
// setDirty() runs, even when the value equals the old one. Each call thus costs a rebuild and a
// notification.
void RecurrenceRule::setRecurrenceType(PeriodType period)
{
    if (d->readOnly) {
        return;
    }
    d->period = period;
    setDirty();
}

RecurrenceRule::PeriodType RecurrenceRule::recurrenceType() const
{
    return d->period;
}

void RecurrenceRule::setStartDt(const QDateTime &start)
{
    if (d->readOnly) {
        return;
    }
    d->start = start;
    setDirty();
}

QDateTime RecurrenceRule::startDt() const
{
    return d->start;
}

void RecurrenceRule::setAllDay(bool allDay)
{
    if (d->readOnly) {
        return;
    }
    d->allDay = allDay;
    setDirty();
}

bool RecurrenceRule::allDay() const
{
    return d->allDay;
}

// result tells whether the end is known. It is false for a rule that has no period or never ends,
// and for a count whose last date could not be found. With duration 0 the stored end is reported
// as known without further tests.
QDateTime RecurrenceRule::endDt(bool *result) const
{
    if (result) {
        *result = false;
    }
    if (d->period == PeriodNone || d->duration < 0) {
        return {};
    }
    if (d->duration == 0) {
        if (result) {
            *result = true;
        }
        return d->end;
    }
    const QDateTime end = d->endOfRule();
    if (end.isValid() && result) {
        *result = true;
    }
    return end;
}

// A valid end switches the rule to "ends at a date" by setting the duration to 0, which replaces a
// count or an endless rule. An invalid end is stored but leaves the duration alone, so a count or
// an endless rule stays in force.
void RecurrenceRule::setEndDt(const QDateTime &endDateTime)
{
    if (d->readOnly) {
        return;
    }
    if (endDateTime.isValid()) {
        d->duration = 0;
    }
    d->end = endDateTime;
    setDirty();
}

// Zero or less is no interval at all: the rule keeps the one it has.
void RecurrenceRule::setFrequency(int frequency)
{
    if (frequency < 1 || d->readOnly) {
        return;
    }
    d->frequency = frequency;
    setDirty();
}

int RecurrenceRule::frequency() const
{
    return d->frequency;
}

// Does not touch the stored end. While the duration is not 0 that end has no effect, and a later
// setDuration(0) brings it back into force.
void RecurrenceRule::setDuration(int duration)
{
    if (d->readOnly) {
        return;
    }
    d->duration = duration;
    setDirty();
}

int RecurrenceRule::duration() const
{
    return d->duration;
}

// Moving the rule with its incidence's zone is not an edit: read-only rules move too.
void RecurrenceRule::shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone)
{
    d->start = DateTimeUtils::shiftTimes(d->start, oldZone, newZone);
    // The stored end counts only with duration 0. The end of a counted rule is derived, and the
    // rebuild works it out again from the shifted start.
    if (d->duration == 0) {
        d->end = DateTimeUtils::shiftTimes(d->end, oldZone, newZone);
    }
    setDirty();
}

// Generates the setter and getter of one BY list. The list name serves as the field of d, the
// parameter and the getter, so all three must be spelled alike. Values are stored unfiltered;
// out-of-range ones are dropped by the expansion and reported by warnOnce().
#define ORDALIS_RULE_LIST_ACCESSORS(Type, name, setter)                                            \
    void RecurrenceRule::setter(const QList<Type> &name)                                           \
    {                                                                                              \
        if (d->readOnly) {                                                                         \
            return;                                                                                \
        }                                                                                          \
        d->name = name;                                                                            \
        setDirty();                                                                                \
    }                                                                                              \
    QList<Type> RecurrenceRule::name() const                                                       \
    {                                                                                              \
        return d->name;                                                                            \
    }

ORDALIS_RULE_LIST_ACCESSORS(int, bySeconds, setBySeconds)
ORDALIS_RULE_LIST_ACCESSORS(int, byMinutes, setByMinutes)
ORDALIS_RULE_LIST_ACCESSORS(int, byHours, setByHours)
ORDALIS_RULE_LIST_ACCESSORS(RecurrenceRule::WDayPos, byDays, setByDays)
ORDALIS_RULE_LIST_ACCESSORS(int, byMonthDays, setByMonthDays)
ORDALIS_RULE_LIST_ACCESSORS(int, byYearDays, setByYearDays)
ORDALIS_RULE_LIST_ACCESSORS(int, byWeekNumbers, setByWeekNumbers)
ORDALIS_RULE_LIST_ACCESSORS(int, byMonths, setByMonths)
ORDALIS_RULE_LIST_ACCESSORS(int, bySetPos, setBySetPos)

#undef ORDALIS_RULE_LIST_ACCESSORS

void RecurrenceRule::setWeekStart(short weekStart)
{
    if (d->readOnly) {
        return;
    }
    d->weekStart = weekStart;
    setDirty();
}

short RecurrenceRule::weekStart() const
{
    return d->weekStart;
}

void RecurrenceRule::setRRule(const QString &rrule)
{
    d->rrule = rrule;
}

QString RecurrenceRule::rrule() const
{
    return d->rrule;
}

// Rebuilds before it notifies, so an observer that queries the rule from within its callback gets
// answers for the new definition. An owning Recurrence listens here and passes the change on to
// its own observers.
void RecurrenceRule::setDirty()
{
    d->rebuild();
    d->observers.notify([this](RuleObserver *observer) { observer->recurrenceChanged(this); });
}

// Resets the pattern part, which includes the period and the week start besides the BY lists.
void RecurrenceRule::clear()
{
    if (d->readOnly) {
        return;
    }
    // The anchor (start, end, count, interval) stays.
    static_cast<RulePattern &>(*d) = RulePattern();
    setDirty();
}

void RecurrenceRule::addObserver(RuleObserver *observer)
{
    d->observers.add(observer);
}

void RecurrenceRule::removeObserver(RuleObserver *observer)
{
    d->observers.remove(observer);
}

void RecurrenceRule::dump() const
{
}

namespace {

// 00:00 of @p date in @p zone; an invalid zone means the rule's own.
QDateTime dayStartIn(const QDate &date, const QTimeZone &zone, const QDateTime &like)
{
    if (zone.isValid()) {
        return DateTimeUtils::makeDateTime(date, QTime(0, 0), zone);
    }
    return DateTimeUtils::makeDateTimeLike(date, QTime(0, 0), like);
}

// 00:00 of a date in a zone and 00:00 a day later, as dayStartIn() and addDays() give them.
DateTimeUtils::DayInstants dayBounds(const QDate &date, const QTimeZone &zone)
{
    const QDateTime dayStart = DateTimeUtils::makeDateTime(date, QTime(0, 0), zone);
    const QDateTime dayEnd = dayStart.isValid() ? DateTimeUtils::addDays(dayStart, 1) : QDateTime();
    return {dayStart.toMSecsSinceEpoch(), dayEnd.toMSecsSinceEpoch(),
            dayStart.isValid() && dayEnd.isValid()};
}

// Tells whether a day in the given zone is also a day in the zone of the date-time, an invalid
// zone standing for the latter. Local time yields false even when the system zone happens to be
// the one asked for; the callers then take the general path through instants, which costs more but
// gives the same answer.
bool sameZone(const QTimeZone &zone, const QDateTime &like)
{
    if (!zone.isValid()) {
        return true;
    }
    if (like.timeSpec() == Qt::TimeZone) {
        return like.timeZone() == zone;
    }
    if (DateTimeUtils::isUtcLike(like)) {
        static const QTimeZone Utc = QTimeZone::utc();
        return zone == Utc;
    }
    return false;
}

} // namespace

// Pairs an instant with its clock reading in the start's zone. Readings hold whole seconds, so a
// time with milliseconds is never marked quiet. A quiet point has exactly one instant for its
// reading, which permits plain day and second arithmetic on it.
RecurrenceRulePrivate::ReadingPoint RecurrenceRulePrivate::pointOf(const QDateTime &dt) const
{
    const QDateTime t = toStartZone(dt);
    const EpochDay day = Civil::fromQDate(t.date());
    const int secs = t.time().msecsSinceStartOfDay() / 1000;
    qint64 ms;
    const bool quiet = t.time().msec() == 0 && zoneCache.quietInstant(day, secs, &ms);
    return ReadingPoint{t.toMSecsSinceEpoch(), day, secs, quiet};
}

// The same as pointOf(), but for a bare instant and without building a QDateTime when the zone
// cache knows the local reading.
RecurrenceRulePrivate::ReadingPoint RecurrenceRulePrivate::pointAt(qint64 msecs) const
{
    ReadingPoint p{msecs, EpochDay(), 0, false};
    if (!zoneCache.localOf(msecs, &p.day, &p.secs)) {
        return pointOf(zoneCache.fromInstant(msecs));
    }
    qint64 ms;
    p.quiet = zoneCache.quietInstant(p.day, p.secs, &ms);
    return p;
}

// Local time follows TZ, which may change under a rule: only other starts are remembered.
RecurrenceRulePrivate::ReadingPoint RecurrenceRulePrivate::startPoint() const
{
    if (start.timeSpec() == Qt::LocalTime) {
        return pointOf(start);
    }
    if (!cachedStartPoint) {
        cachedStartPoint = pointOf(start);
    }
    return *cachedStartPoint;
}

// Sets the point to the rule's end and returns true, or returns false when no end is known. The
// cache is an optional inside an optional: the outer one says that the end was looked up, the
// inner one whether there is one, so a missing end is not searched for again. Starts in local time
// bypass it for the reason given at startPoint().
bool RecurrenceRulePrivate::endPoint(ReadingPoint *point) const
{
    if (start.timeSpec() == Qt::LocalTime || !cachedEndPoint) {
        const QDateTime ruleEnd = endOfRule();
        const std::optional<ReadingPoint> p =
                ruleEnd.isValid() ? std::optional<ReadingPoint>(pointOf(ruleEnd)) : std::nullopt;
        if (start.timeSpec() == Qt::LocalTime) {
            if (p) {
                *point = *p;
            }
            return p.has_value();
        }
        cachedEndPoint = p;
    }
    if (*cachedEndPoint) {
        *point = **cachedEndPoint;
        return true;
    }
    return false;
}

// Decides a day from calendar fields alone where that is exact. For a rule from the 10th to the
// 20th, the 9th and the 21st are No, the 11th to the 19th are decided by the constraints, and the
// 10th and the 20th give Expand, because a matching time on those days may lie before the start or
// after the end.
RecurrenceRulePrivate::DayAnswer RecurrenceRulePrivate::recursOnQuietDay(EpochDay day,
                                                                         qint64 dayStartMs) const
{
    // In these cases a matching date does not prove an occurrence. A BYSETPOS, for instance, picks
    // from the whole expanded interval, so an accepted day may still not be among the chosen ones.
    if (period < RecurrenceRule::PeriodDaily || timedRepetition || expansion.refused
        || !bySetPos.isEmpty() || grid.lookBehindDays() || start.time().msec() != 0) {
        return DayAnswer::Expand;
    }
    const EpochDay startDay = Civil::fromQDate(start.date());
    if (day <= startDay) {
        return day < startDay ? DayAnswer::No : DayAnswer::Expand;
    }
    if (duration >= 0) {
        const QDateTime ruleEnd = endOfRule();
        if (ruleEnd.isValid()) {
            const EpochDay endDay = Civil::fromQDate(toStartZone(ruleEnd).date());
            if (day >= endDay) {
                return day > endDay ? DayAnswer::No : DayAnswer::Expand;
            }
        }
    }
    // A day strictly inside the rule's span, with one instant per reading: it has an
    // occurrence exactly when one of its expanded constraints accepts it.
    return expansion.hasOccurrenceOn(grid.intervalAtOrAfterReading(day, dayStartMs), day)
            ? DayAnswer::Yes
            : DayAnswer::No;
}

bool RecurrenceRulePrivate::recursOnAllDay(const QDate &date) const
{
    // An all-day occurrence is a date, the same in every zone: take the day in the rule's own
    // zone, else its grid interval would be looked up around another day.
    const QDateTime dayStart = zoneCache.make(date, QTime(0, 0));
    if (!dayStart.isValid() || date < start.date()) {
        return false;
    }
    if (duration >= 0) {
        const QDateTime ruleEnd = endOfRule();
        if (ruleEnd.isValid() && date > ruleEnd.date()) {
            return false;
        }
    }
    if (!anyPartAccepts(date)) {
        return false;
    }
    const int behind = grid.lookBehindDays();
    // The acceptance test below works on calendar fields, so it is skipped with a look-behind,
    // where the week-numbered interval may belong to another calendar year than the date.
    RuleConstraint interval = grid.intervalAtOrAfter(behind ? dayStart.addDays(-behind) : dayStart);
    if (!behind && !interval.acceptsDate(date, period)) {
        return false;
    }
    const QDateTime dayEnd = zoneCache.make(date.addDays(1), dayStart.time());
    const EpochDay day = Civil::fromQDate(date);
    for (int i = 0; i < MaxIntervalsPerLoop; ++i) {
        for (const Occurrence &o : occurrencesIn(interval)) {
            // Occurrences come in ascending order, so the first one on or after the day settles
            // the question: either it is on that day or the day has none.
            if (o.day >= day) {
                return o.day == day;
            }
        }
        interval.advance(period, step());
        if (!interval.startsBefore(period, dayEnd, behind)) {
            break;
        }
    }
    return false;
}

// Works out the instants at which the day begins and ends. True means that both points are set and
// the caller must go on to occursBetween(). False means that the question is settled and the
// answer is final, which includes days without a valid beginning or end.
bool RecurrenceRulePrivate::dayPoints(const QDate &date, const QTimeZone &zone, ReadingPoint *first,
                                      ReadingPoint *next, bool *answer) const
{
    // In the rule's own zone and away from transitions the bounds need no date-time at all.
    *answer = false;
    const bool own = sameZone(zone, start);
    const EpochDay z = Civil::fromQDate(date);
    *first = ReadingPoint{0, z, 0, true};
    *next = ReadingPoint{0, z + 1, 0, true};
    // Both midnights have to be quiet. With a transition between them the day would not have one
    // instant for each reading, and recursOnQuietDay() relies on that.
    if (own && zoneCache.quietInstant(z, 0, &first->ms)
        && zoneCache.quietInstant(z + 1, 0, &next->ms)) {
        const DayAnswer quiet = recursOnQuietDay(z, first->ms);
        if (quiet == DayAnswer::Expand) {
            return true;
        }
        *answer = quiet == DayAnswer::Yes;
        return false;
    }
    if (!own && zone.isValid()) {
        const DateTimeUtils::DayInstants bounds =
                DateTimeUtils::rememberedDayInstants(dayBounds, date, zone);
        if (!bounds.valid) {
            return false;
        }
        *first = pointAt(bounds.first);
        *next = pointAt(bounds.second);
        return true;
    }
    const QDateTime dayStart =
            own ? zoneCache.make(date, QTime(0, 0)) : dayStartIn(date, zone, start);
    if (!dayStart.isValid()) {
        return false;
    }
    const QDateTime dayEnd = own ? zoneCache.make(date.addDays(1), dayStart.time())
                                 : DateTimeUtils::addDays(dayStart, 1);
    if (!dayEnd.isValid()) {
        return false;
    }
    *first = pointOf(dayStart);
    *next = pointOf(dayEnd);
    return true;
}

// Tells whether an occurrence lies from sP up to but not including eP. Both points are first
// narrowed to the span of the rule, then ever more costly tests follow: fixed-step arithmetic, the
// dates of the expanded parts, the dates of the intervals, and at last the expansion itself.
bool RecurrenceRulePrivate::occursBetween(ReadingPoint sP, ReadingPoint eP) const
{
    const ReadingPoint startP = startPoint();
    if (eP.ms < startP.ms) {
        return false;
    }
    if (sP.ms < startP.ms) {
        sP = startP;
    }
    bool clamped = false;
    if (duration >= 0) {
        ReadingPoint endP;
        if (endPoint(&endP)) {
            if (sP.ms > endP.ms) {
                return false;
            }
            if (eP.ms > endP.ms) {
                eP = endP;
                clamped = true;
            }
        }
    }
    // The next day's midnight belongs to that day; an end of the rule is itself an occurrence.
    const auto beforeDayEnd = [clamped, &eP](qint64 ms) {
        return clamped ? ms <= eP.ms : ms < eP.ms;
    };
    // The first step at or after the beginning of the day decides. A rule starting at 08:00 every
    // 6 hours, asked about the next day, has since = 16 hours, so k = 3 and the candidate is start
    // + 18 hours, 02:00 on that day.
    if (timedRepetition) {
        const qint64 stepMs = timedRepetition * 1000;
        const qint64 since = sP.ms - startP.ms;
        const qint64 k = since / stepMs + (since % stepMs != 0 ? 1 : 0);
        // k x step is at most since + step: no overflow.
        return beforeDayEnd(startP.ms + k * stepMs);
    }
    EpochDay last = eP.day;
    if (!clamped) {
        // One second before the day's end; away from transitions that is clock arithmetic.
        if (eP.quiet) {
            // A day ending at 00:00 does not touch the date of that midnight. A day of a zone nine
            // hours ahead of a rule in UTC ends at 15:00 of the rule's day, so there the date of
            // the end point itself still counts.
            last = eP.secs == 0 ? eP.day - 1 : eP.day;
        } else {
            last = Civil::fromQDate(zoneCache.fromInstant(eP.ms).addSecs(-1).date());
        }
    }
    // Collects the dates in the rule's zone that the day touches: one in the rule's own zone,
    // usually two in another. If no expanded part accepts one of them, no interval needs to be
    // looked up.
    EpochDay range[8];
    int rangeSize = 0;
    for (EpochDay day = sP.day; day <= last && rangeSize < 8; day = day + 1) {
        range[rangeSize++] = day;
    }
    const auto acceptsRange = [&range, rangeSize, this](const RuleConstraint &c) {
        for (int k = 0; k < rangeSize; ++k) {
            if (c.acceptsDay(range[k], period)) {
                return true;
            }
        }
        return false;
    };
    if (std::none_of(expansion.dateParts.cbegin(), expansion.dateParts.cend(), acceptsRange)) {
        return false;
    }
    const int behind = grid.lookBehindDays();
    // The lookup by reading needs whole seconds and no look-behind; otherwise a real date-time has
    // to be built.
    RuleConstraint interval = behind || start.time().msec() != 0
            ? grid.intervalAtOrAfter(zoneCache.fromInstant(sP.ms).addDays(-behind))
            : grid.intervalAtOrAfterReading(sP.day, sP.ms);
    const qint64 marginMs = behind * MSecsPerDay;
    const auto startsBefore = [this, marginMs, &beforeDayEnd](const RuleConstraint &c) {
        qint64 ps;
        return c.periodStartMSecs(period, &ps) && beforeDayEnd(ps - marginMs);
    };
    // The probe only finds out whether an interval before the end of the day can accept one of the
    // dates, which is far cheaper than expanding. The expansion below starts again from the first
    // interval, not from where the probe stopped.
    RuleConstraint probe = interval;
    // The probe tests calendar fields, which a week-numbered year does not follow.
    for (int i = 0; !behind && !acceptsRange(probe); ++i) {
        probe.advance(period, step());
        if (i >= MaxIntervalsPerLoop || !startsBefore(probe)) {
            return false;
        }
    }
    for (int i = 0; i < MaxIntervalsPerLoop; ++i) {
        for (const Occurrence &o : occurrencesIn(interval)) {
            // The first occurrence at or after the beginning decides, since the ones behind it are
            // later still.
            if (o.msecs >= sP.ms) {
                return beforeDayEnd(o.msecs);
            }
        }
        interval.advance(period, step());
        if (!startsBefore(interval)) {
            break;
        }
    }
    return false;
}

// Rejects by date where it can, then treats all-day rules as dates and timed rules as instants.
bool RecurrenceRule::recursOn(const QDate &date, const QTimeZone &zone) const
{
    if (!date.isValid() || !d->start.isValid() || d->period == PeriodNone) {
        return false;
    }
    // With the rule's own zone the day is that very date: reject it before any date-time work.
    if (!d->timedRepetition && sameZone(zone, d->start) && !d->anyPartAccepts(date)) {
        return false;
    }
    if (d->allDay) {
        return d->recursOnAllDay(date);
    }
    // The day's bounds as instants with their wall-clock readings in the start's zone.
    RecurrenceRulePrivate::ReadingPoint first, next;
    bool answer;
    if (!d->dayPoints(date, zone, &first, &next, &answer)) {
        return answer;
    }
    return d->occursBetween(first, next);
}

// Tests one instant without listing occurrences: the limits of the rule, then either divisibility
// by the fixed step or a match of the clock reading. For an all-day rule the time is ignored and
// the date alone is asked for.
bool RecurrenceRule::recursAt(const QDateTime &dateTime) const
{
    if (!dateTime.isValid() || !d->start.isValid() || d->period == PeriodNone) {
        return false;
    }
    const QDateTime t = d->toStartZone(dateTime);
    if (d->allDay) {
        return recursOn(t.date(), t.timeZone());
    }
    if (t < d->start) {
        return false;
    }
    if (d->duration >= 0) {
        const QDateTime end = d->endOfRule();
        if (end.isValid() && t > end) {
            return false;
        }
    }
    if (d->timedRepetition) {
        return d->start.msecsTo(t) % (d->timedRepetition * 1000) == 0;
    }
    if (d->recursAtReading(t.date(), t.time(), t)) {
        return true;
    }
    // An occurrence whose clock time falls into a gap is moved to a later time, so the reading of
    // t no longer fits the BY lists. The second attempt uses the reading it had before the move.
    QDate date;
    QTime time;
    return d->gapMovedFrom(t, &date, &time) && d->recursAtReading(date, time, t);
}

bool RecurrenceRulePrivate::recursAtReading(const QDate &date, const QTime &time,
                                            const QDateTime &t) const
{
    if (expansion.refused || !readingMatches(date, time)) {
        return false;
    }
    // Counts whole week-numbering years from the start's year. With weeks starting on Monday, 30
    // December 2024 lies in week 1 of 2025: for a start in 2024 p is 1, which an interval of 2
    // rejects although the calendar year would fit.
    if (grid.lookBehindDays()) {
        // The interval of a week-numbered day is that of its week-numbering year.
        qint64 weekYear;
        Civil::weekNumberOf(Civil::fromQDate(date), weekStart, &weekYear);
        const qint64 p = weekYear - start.date().year();
        return p >= 0 && p % step() == 0;
    }
    // A reading before a gap belongs to no instant of its own. It is therefore looked up by its
    // own day with the instant of t, and its date and time are tested as plain fields.
    if (date == t.date() && time == t.time()) {
        return grid.intervalAtOrAfter(t).acceptsDateTime(t, period);
    }
    return grid.intervalAtOrAfterReading(Civil::fromQDate(date), t.toMSecsSinceEpoch())
            .acceptsReading(date, time, period);
}

// Undoes the move of a clock time that a zone transition skipped. When clocks jump from 02:00 to
// 03:00, t = 03:30 has an offset one hour above that of 24 hours earlier, so the reading is 02:30;
// resolving 02:30 gives 03:30 again, and the move is confirmed. Outputs are written only on
// success.
bool RecurrenceRulePrivate::gapMovedFrom(const QDateTime &t, QDate *date, QTime *time) const
{
    // Only day-based grids ask for wall-clock readings; sub-daily ones step in elapsed time.
    if (period < RecurrenceRule::PeriodDaily || start.time().msec() != 0 || t.timeSpec() == Qt::UTC
        || t.timeSpec() == Qt::OffsetFromUTC || DateTimeUtils::isUtcLike(t)) {
        return false;
    }
    const qint64 ms = t.toMSecsSinceEpoch();
    const int before = t.timeSpec() == Qt::LocalTime
            ? QDateTime::fromMSecsSinceEpoch(ms - MSecsPerDay).offsetFromUtc()
            : QDateTime::fromMSecsSinceEpoch(ms - MSecsPerDay, t.timeZone()).offsetFromUtc();
    const int gap = t.offsetFromUtc() - before;
    if (gap <= 0) {
        return false;
    }
    // UTC serves as a calendar without transitions here, so the subtraction is pure clock
    // arithmetic and may also cross midnight.
    const QDateTime reading = QDateTime(t.date(), t.time(), Qt::UTC).addSecs(-gap);
    // The reading is a moved one only when resolving it lands on t again.
    const QDateTime resolved =
            DateTimeUtils::makeDateTimeLike(reading.date(), reading.time(), start);
    // The offset stays different for 24 hours after the jump, so a gap above zero proves little.
    // At 10:30 on the same day the reading would be 09:30, which exists and resolves to another
    // instant: not a moved time.
    if (!resolved.isValid() || resolved.toMSecsSinceEpoch() != ms) {
        return false;
    }
    *date = reading.date();
    *time = reading.time();
    return true;
}

bool RecurrenceRulePrivate::readingMatches(const QDate &date, const QTime &time) const
{
    return expansion.timeMatches(time) && anyPartAccepts(date);
}

// Checks the date and time against the expanded parts alone. Start, end and interval play no role,
// so a date that matches here need not be an occurrence.
bool RecurrenceRule::dateMatchesRules(const QDateTime &dateTime) const
{
    const QDateTime t = d->toStartZone(dateTime);
    if (!t.isValid() || d->expansion.refused) {
        return false;
    }
    if (d->readingMatches(t.date(), t.time())) {
        return true;
    }
    QDate date;
    QTime time;
    return d->gapMovedFrom(t, &date, &time) && d->readingMatches(date, time);
}

// An all-day rule has no clock times and yields an empty list.
QList<QTime> RecurrenceRule::recurTimesOn(const QDate &date, const QTimeZone &zone) const
{
    QList<QTime> times;
    if (d->allDay || !date.isValid()) {
        return times;
    }
    const QDateTime s = dayStartIn(date, zone, d->start);
    if (!s.isValid()) {
        return times;
    }
    // timesInInterval() includes both ends, so the interval stops one second before the next day,
    // whose midnight would otherwise be listed here.
    const QList<QDateTime> list = timesInInterval(s, DateTimeUtils::addDays(s, 1).addSecs(-1));
    for (const QDateTime &dt : list) {
        if (dt.isValid()) {
            times.append(zone.isValid() ? dt.toTimeZone(zone).time() : dt.time());
        }
    }
    return times;
}

// Both bounds are included and cut down to the span of the rule. A fixed-step rule is listed by
// addition, a counted one from its cache as far as that reaches, and the remaining rules by
// walking the grid from the first interval that can reach the lower bound.
QList<QDateTime> RecurrenceRule::timesInInterval(const QDateTime &start, const QDateTime &end) const
{
    QList<QDateTime> result;
    if (!d->start.isValid() || d->period == PeriodNone) {
        return result;
    }
    const QDateTime a = d->toStartZone(start);
    const QDateTime b = d->toStartZone(end);
    if (!a.isValid() || !b.isValid() || b < d->start) {
        return result;
    }
    QDateTime limit = b;
    if (d->duration >= 0) {
        const QDateTime ruleEnd = d->endOfRule();
        if (ruleEnd.isValid()) {
            if (a > ruleEnd) {
                return result;
            }
            if (b >= ruleEnd) {
                limit = ruleEnd;
            }
        }
    }
    if (d->timedRepetition) {
        QDateTime dt = d->nextFixedStep(a);
        const qint64 stepMs = d->timedRepetition * 1000;
        while (dt.isValid() && dt <= limit && result.size() < MaxIntervalsPerLoop) {
            result.append(dt);
            dt = dt.addMSecs(stepMs);
        }
        return result;
    }
    QDateTime from = a < d->start ? d->start : a;
    if (d->duration > 0) {
        const RuleCountCache &counted = d->countCache();
        if (counted.end.isValid() && a > counted.end) {
            return result;
        }
        // Set when a cached date lies after the limit. The cached dates then cover the whole
        // request, so an empty result is a real answer and not a sign that the count stopped too
        // early.
        bool beyond = false;
        for (const QDateTime &dt : std::as_const(counted.dates)) {
            if (dt > limit) {
                beyond = true;
                break;
            }
            if (dt >= a) {
                result.append(dt);
            }
        }
        if (counted.end.isValid()) {
            return result;
        }
        // The count could not be completed, so the hits found are closed with an invalid date-time
        // as a marker. Callers have to expect it: recurTimesOn() skips it and durationTo() leaves
        // it out of its count.
        if (!result.isEmpty()) {
            result.append(QDateTime());
            return result;
        }
        if (beyond) {
            return result;
        }
        if (!counted.stoppedAt.isValid()) {
            return result;
        }
        // Nothing cached falls into the request, so the walk goes on by ordinary expansion just
        // behind the place where counting stopped.
        from = counted.stoppedAt.addSecs(1);
    }
    const int behind = d->grid.lookBehindDays();
    RuleConstraint interval = d->grid.intervalAtOrAfter(behind ? from.addDays(-behind) : from);
    const qint64 fromMs = from.toMSecsSinceEpoch();
    const qint64 limitMs = limit.toMSecsSinceEpoch();
    qint64 lastMs = std::numeric_limits<qint64>::min();
    for (int taken = 1;; ++taken) {
        bool past = false;
        for (const Occurrence &o : d->occurrencesIn(interval)) {
            if (o.msecs < fromMs) {
                continue;
            }
            if (o.msecs > limitMs) {
                past = true;
                break;
            }
            // A repeated wall-clock hour in a fold expands to instants already listed.
            if (o.msecs > lastMs) {
                result.append(d->expansion.take(o));
                lastMs = o.msecs;
            }
        }
        if (past || taken >= MaxIntervalsPerLoop) {
            break;
        }
        // Tested between intervals, so the list may exceed the bound by what the last interval
        // contributed. The interval limit above ends the loop silently, this one with a warning.
        if (result.size() >= MaxCollected) {
            qCWarning(ORDALIS_LOG) << "Recurrence rule has too many occurrences in the interval,"
                                   << "list truncated:" << d->rrule;
            break;
        }
        interval.advance(d->period, d->step());
        // An interval starting exactly at the end asked for still holds an occurrence there.
        if (!interval.startsAtOrBefore(d->period, b, behind)) {
            break;
        }
    }
    return result;
}

// Strictly after the argument, so passing each answer back in lists the whole rule. Sources are
// tried by cost: fixed step, counted dates, the remembered position in the last interval, then a
// walk over at most a bounded number of intervals.
QDateTime RecurrenceRule::getNextDate(const QDateTime &afterDateTime) const
{
    if (!d->start.isValid() || !afterDateTime.isValid() || d->period == PeriodNone) {
        return {};
    }
    QDateTime a = d->toStartZone(afterDateTime);
    const QDateTime end = d->duration >= 0 ? d->endOfRule() : QDateTime();
    if (end.isValid() && a >= end) {
        return {};
    }
    if (a < d->start) {
        // One second before the start, so that the search for something strictly later can still
        // return an occurrence at the start itself.
        a = d->start.addSecs(-1);
    }
    const auto pastEnd = [&end](const QDateTime &dt) { return end.isValid() && dt > end; };
    if (d->timedRepetition) {
        // nextFixedStep() also accepts its argument; one millisecond more turns "at or after" into
        // "strictly after".
        const QDateTime next = d->nextFixedStep(a.addMSecs(1));
        return next.isValid() && !pastEnd(next) ? next : QDateTime();
    }
    // A complete count has found its answer here, as arguments at or after its end were turned
    // away above. With an incomplete one the search goes on by expansion.
    if (d->duration > 0) {
        for (const QDateTime &dt : std::as_const(d->countCache().dates)) {
            if (dt > a) {
                return dt;
            }
        }
    }
    const qint64 aMs = a.toMSecsSinceEpoch();
    bool sameInterval;
    if (Occurrence *next = d->walkedAfter(aMs, &sameInterval)) {
        const QDateTime dt = d->take(*next);
        return pastEnd(dt) ? QDateTime() : dt;
    }
    const int behind = d->grid.lookBehindDays();
    // Copied on purpose: the loop advances this interval, while walkedOccurrencesIn() replaces the
    // cached one.
    RuleConstraint interval = sameInterval ? d->walked.interval : d->intervalForNext(a);
    std::vector<Occurrence> scratch;
    for (int i = 0; i <= MaxIntervalsPerLoop; ++i) {
        std::vector<Occurrence> &list = d->walkedOccurrencesIn(interval, scratch);
        for (std::size_t k = 0; k < list.size(); ++k) {
            // Later intervals only hold later instants, except a fold's repeated hour.
            if (list[k].msecs > aMs) {
                const QDateTime dt = d->take(list[k]);
                d->walked.answered = k;
                return pastEnd(dt) ? QDateTime() : dt;
            }
        }
        interval.advance(d->period, d->step());
        qint64 ps;
        if (!interval.periodStartMSecs(d->period, &ps)) {
            return {};
        }
        // An interval starting exactly at the end can still hold the last occurrence.
        if (end.isValid() && ps - behind * MSecsPerDay > end.toMSecsSinceEpoch()) {
            return {};
        }
    }
    return {};
}

// The last occurrence strictly before the argument. An argument past the end is first pulled back
// to just behind it, then the same sources as in getNextDate() are used in the opposite direction.
QDateTime RecurrenceRule::getPreviousDate(const QDateTime &beforeDateTime) const
{
    QDateTime b = d->toStartZone(beforeDateTime);
    if (!d->start.isValid() || !b.isValid() || b < d->start || d->period == PeriodNone) {
        return {};
    }
    const QDateTime end = d->duration >= 0 ? d->endOfRule() : QDateTime();
    if (d->timedRepetition) {
        // The end may be in UNTIL's zone; answers are in the start's.
        if (end.isValid() && b > end) {
            b = d->toStartZone(end).addSecs(1);
        }
        const qint64 stepMs = d->timedRepetition * 1000;
        // The distance back to the previous step, less one millisecond. With a 4 s step and b 8 s
        // after the start, n is 7999 % 4000 = 3999, so prev is 4 s after the start: b itself is
        // excluded. For b at the start n is -1, and there is no earlier step.
        const qint64 n = (d->start.msecsTo(b) - 1) % stepMs;
        if (n < 0) {
            return {};
        }
        const QDateTime prev = b.addMSecs(-(n + 1));
        return prev < d->start ? QDateTime() : prev;
    }
    if (d->duration > 0) {
        // An incomplete count cache only covers up to the interval where it stopped.
        const RuleCountCache &counted = d->countCache();
        if (counted.end.isValid() || !counted.stoppedAt.isValid() || b <= counted.stoppedAt) {
            for (auto it = counted.dates.crbegin(); it != counted.dates.crend(); ++it) {
                if (*it < b) {
                    return *it;
                }
            }
            return {};
        }
    }
    // One second past the end keeps an occurrence at the end itself within reach of the strict
    // comparison with b.
    if (d->duration == 0 && end.isValid() && b > end) {
        b = d->toStartZone(end).addSecs(1);
    }
    RuleConstraint interval = d->grid.intervalAtOrBefore(b);
    const qint64 bMs = b.toMSecsSinceEpoch();
    const qint64 startMs = d->start.toMSecsSinceEpoch();
    std::vector<Occurrence> scratch;
    std::vector<Occurrence> &first = d->walkedOccurrencesIn(interval, scratch);
    for (auto it = first.rbegin(); it != first.rend(); ++it) {
        if (it->msecs < bMs) {
            // The list is walked from its latest element, so once one before the start turns up,
            // all remaining ones are too early as well.
            return it->msecs < startMs ? QDateTime() : d->take(*it);
        }
    }
    for (int i = 0; i < MaxIntervalsPerLoop; ++i) {
        qint64 ps;
        // When the period already begins at or before the start, earlier intervals have nothing to
        // offer.
        if (!interval.periodStartMSecs(d->period, &ps) || ps <= d->start.toMSecsSinceEpoch()) {
            return {};
        }
        interval.advance(d->period, -qint64(d->step()));
        std::vector<Occurrence> &list = d->walkedOccurrencesIn(interval, scratch);
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            // The earlier interval of a fold's repeated hour can still lie after b.
            if (it->msecs < bMs) {
                return it->msecs < startMs ? QDateTime() : d->take(*it);
            }
        }
    }
    return {};
}

// Counts the occurrences from the start up to and including the given time, 0 when that lies
// before the start. A counted rule that has reached its end answers with its duration without
// listing anything.
int RecurrenceRule::durationTo(const QDateTime &dateTime) const
{
    const QDateTime t = d->toStartZone(dateTime);
    if (!d->start.isValid() || !t.isValid() || t < d->start || d->period == PeriodNone) {
        return 0;
    }
    if (d->duration > 0) {
        const QDateTime end = d->endOfRule();
        if (end.isValid() && t >= end) {
            return d->duration;
        }
    }
    if (d->timedRepetition) {
        // The start is the first occurrence, hence the + 1: with a step of 4 s, 10 s after the
        // start gives 10 / 4 + 1 = 3, for 0, 4 and 8 s. The cap keeps the number within the count
        // or the range of int.
        const qint64 n = d->start.secsTo(t) / d->timedRepetition + 1;
        const qint64 cap = d->duration > 0 ? d->duration : std::numeric_limits<int>::max();
        return int(std::min(n, cap));
    }
    const QList<QDateTime> list = timesInInterval(d->start, t);
    // The invalid marker of an incomplete list is not an occurrence.
    const qsizetype n = list.isEmpty() || list.last().isValid() ? list.size() : list.size() - 1;
    return int(std::min<qsizetype>(n, std::numeric_limits<int>::max()));
}

int RecurrenceRule::durationTo(const QDate &date) const
{
    if (!date.isValid()) {
        return 0;
    }
    return durationTo(DateTimeUtils::makeDateTimeLike(date, QTime(23, 59, 59), d->start));
}

} // namespace Ordalis
