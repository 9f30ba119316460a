// SPDX-License-Identifier: LGPL-2.1-or-later
#include "alarm.h"

#include "alarm_p.h"
#include "datetimeutils_p.h"
#include "incidence.h"
#include "incidence_p.h"
#include "limits_p.h"
#include "ordalislogging_p.h"
#include "recurrence.h"

#include <QTimeZone>

#include <limits>

namespace Ordalis {

namespace {

// A repetition span or offset longer than this cannot give a meaningful date-time.
constexpr qint64 MaxSpanDays = MaxAbsDays;
// The product is formed in qint64, and the bound is checked before a date-time is moved, so an
// extreme span from a file is refused instead of being handed to the date arithmetic.
constexpr qint64 MaxSpanSeconds = MaxSpanDays * SecsPerDay;

// A few extra rule steps absorb the hour a daylight-saving change can add to a daily shift.
constexpr int MaxOccurrenceSteps = 8;

// Clamps instead of casting directly, because a 64-bit product can exceed int and a plain cast
// could even flip its sign. For example, 3000000000 becomes 2147483647.
int saturateToInt(qint64 value)
{
    if (value > std::numeric_limits<int>::max()) {
        return std::numeric_limits<int>::max();
    }
    if (value < std::numeric_limits<int>::min()) {
        return std::numeric_limits<int>::min();
    }
    return int(value);
}

// An invalid input or a span outside the limit in either direction gives an invalid date-time.
// Callers can therefore chain calls and test isValid() once on the result.
QDateTime addSecondsBounded(const QDateTime &dt, qint64 secs)
{
    if (!dt.isValid() || secs > MaxSpanSeconds || secs < -MaxSpanSeconds) {
        return QDateTime();
    }
    return dt.addSecs(secs);
}

// Day counterpart of addSecondsBounded(), with the same invalid result. It is separate because a
// day is not always 86400 seconds: across a daylight-saving change the two give different clock
// times.
QDateTime addDaysBounded(const QDateTime &dt, qint64 days)
{
    if (!dt.isValid() || days > MaxSpanDays || days < -MaxSpanDays) {
        return QDateTime();
    }
    return DateTimeUtils::addDays(dt, days);
}

// --- The parent incidence. Every access is null-safe: the parent may have let the alarm go.

void parentUpdate(Incidence *parent)
{
    if (parent) {
        parent->update();
    }
}

void parentUpdated(Incidence *parent)
{
    if (parent) {
        parent->updated();
    }
}

void parentStartUpdates(Incidence *parent)
{
    if (parent) {
        parent->startUpdates();
    }
}

void parentEndUpdates(Incidence *parent)
{
    if (parent) {
        parent->endUpdates();
    }
}

QString parentUidOf(const Incidence *parent)
{
    return parent ? parent->uid() : QString();
}

QDateTime parentStart(const Incidence *parent)
{
    return parent ? parent->dtStart() : QDateTime();
}

// The incidence decides which date-time serves as its start or end base for alarms, so this helper
// only picks the role. The result may be invalid, which callers have to check.
QDateTime parentAlarmBase(const Incidence *parent, bool fromEnd)
{
    if (!parent) {
        return QDateTime();
    }
    return parent->dateTime(fromEnd ? IncidenceBase::RoleAlarmEndBase
                                    : IncidenceBase::RoleAlarmStartBase);
}

bool parentRecurs(const Incidence *parent)
{
    return parent && parent->recurs();
}

// A parent that does not recur gives an invalid date-time, just as an exhausted rule does. The
// search loops in nextTime() rely on this to stop.
QDateTime parentNextOccurrence(const Incidence *parent, const QDateTime &after)
{
    return parentRecurs(parent) ? parent->recurrence()->getNextDateTime(after) : QDateTime();
}

QDateTime parentPreviousOccurrence(const Incidence *parent, const QDateTime &before)
{
    return parentRecurs(parent) ? parent->recurrence()->getPreviousDateTime(before) : QDateTime();
}

// One update()/updated() pair on the parent around a mutation.
class ParentNotifier
{
public:
    // Takes the result of liveParent(), null included. The pointer is resolved once and used again
    // in the destructor, so the parent must outlive the scope. Declare the notifier before the
    // first field changes: updated() then follows the mutation on every way out, early returns
    // included.
    explicit ParentNotifier(Incidence *parent)
        : m_parent(parent)
    {
        parentUpdate(m_parent);
    }
    ~ParentNotifier() { parentUpdated(m_parent); }
    // A copy would send a second updated() for a single update() and unbalance the pair.
    ParentNotifier(const ParentNotifier &) = delete;
    ParentNotifier &operator=(const ParentNotifier &) = delete;

private:
    Incidence *const m_parent;
};

// An update group on the parent, for mutations that trigger further notifications (custom
// property hooks): the observers still hear one pair.
class ParentGroup
{
public:
    explicit ParentGroup(Incidence *parent)
        : m_parent(parent)
    {
        parentStartUpdates(m_parent);
    }
    ~ParentGroup() { parentEndUpdates(m_parent); }
    ParentGroup(const ParentGroup &) = delete;
    ParentGroup &operator=(const ParentGroup &) = delete;

private:
    Incidence *const m_parent;
};

// Clears the fields a type uses, so that nothing of an earlier type shows through.
void clearFieldsFor(AlarmPrivate &d, Alarm::Type type)
{
    // Only the fields of the new type are cleared; those it does not use keep their old content.
    // That is harmless because the getters and operator== look only at fields belonging to the
    // current type.
    switch (type) {
    case Alarm::Display:
        d.description.clear();
        break;
    case Alarm::Procedure:
        d.file.clear();
        // The description field is shared: display text, program arguments and mail body all live
        // in it. Without this step, the text of a former Display alarm would become the arguments
        // of the program.
        d.description.clear();
        break;
    case Alarm::Email:
        d.mailSubject.clear();
        d.description.clear();
        d.mailAddresses.clear();
        d.mailAttachFiles.clear();
        break;
    case Alarm::Audio:
        d.file.clear();
        break;
    // Invalid uses no field of its own, so everything stored stays, and operator== does compare it
    // for this type.
    case Alarm::Invalid:
        break;
    }
}

// Setting the same type again keeps its fields. setDisplayAlarm() depends on this to preserve the
// old description when it is given a null text.
void changeType(AlarmPrivate &d, Alarm::Type type)
{
    if (d.type != type) {
        clearFieldsFor(d, type);
        d.type = type;
    }
}

// dt moved by a duration applied @p times (days keep the clock time), in 64 bits.
QDateTime addSnoozes(const QDateTime &dt, const Duration &snooze, qint64 times)
{
    if (snooze.isDaily()) {
        return addDaysBounded(dt, times * snooze.value());
    }
    return addSecondsBounded(dt, times * snooze.value());
}

} // namespace

int AlarmPrivate::effectiveRepeatCount() const
{
    // Both come from files: a negative count or a snooze time that is not positive would give
    // backward repetitions or a division by zero.
    return repeatCount > 0 && snoozeTime.value() > 0 ? repeatCount : 0;
}

// The raw pointer alone cannot tell whether the incidence still exists. The weak reference to the
// incidence's life token expires with it, so a dead parent reads as nullptr. Go through this
// method instead of using the parent field directly.
Incidence *AlarmPrivate::liveParent() const
{
    return parent && !parentAlive.expired() ? parent : nullptr;
}

void AlarmPrivate::setParent(Incidence *incidence)
{
    // Pointer and token must change together: a new pointer with an old token would hide a living
    // parent or expose a dead one. A null incidence stores an empty weak reference, which counts
    // as expired.
    parent = incidence;
    parentAlive = incidence
            ? std::weak_ptr<const char>(IncidencePrivate::get(*incidence)->lifeToken)
            : std::weak_ptr<const char>();
}

Alarm::Alarm(Incidence *parent)
    : d(new AlarmPrivate)
{
    d->setParent(parent);
}

Alarm::Alarm(const Alarm &other)
    : CustomProperties(other),
      d(new AlarmPrivate(*other.d))
{
    // The source's parent does not know about the copy and would not clear its pointer.
    d->setParent(nullptr);
}

// Only the AlarmValues part of the private data is assigned, so whatever AlarmPrivate adds to it
// stays with this object. A field added to AlarmPrivate itself would not be carried over here,
// though the copy constructor would copy it.
Alarm &Alarm::operator=(const Alarm &other)
{
    if (this == &other) {
        return *this;
    }
    // The parent stays: the incidence holding this alarm is the one that will clear it.
    static_cast<AlarmValues &>(*d) = *other.d;
    return *this;
}

// Defined here and not in the header, because unique_ptr needs the complete AlarmPrivate to delete
// it and the header only declares that class.
Alarm::~Alarm() = default;

bool Alarm::operator==(const Alarm &other) const
{
    const AlarmPrivate &a = *d;
    const AlarmPrivate &b = *other.d;
    // These fields count for every type. The raw repeat count is compared, so counts of 0 and -1
    // differ although neither gives a repetition.
    if (a.type != b.type || a.snoozeTime != b.snoozeTime || a.repeatCount != b.repeatCount
        || a.enabled != b.enabled || a.hasTime != b.hasTime
        || a.hasLocationRadius != b.hasLocationRadius || a.locationRadius != b.locationRadius) {
        return false;
    }
    // Only the active trigger is compared. setTime() leaves an earlier offset in place and the
    // offset setters leave an earlier fixed time, so comparing both would make alarms with the
    // same trigger unequal.
    if (a.hasTime) {
        if (a.alarmTime != b.alarmTime) {
            return false;
        }
    } else if (a.offset != b.offset || a.endOffset != b.endOffset) {
        return false;
    }
    // Leftovers of an earlier type must not count. An Audio alarm that once was a Display alarm
    // with the text "x" still holds that text, yet equals a fresh Audio alarm with the same file.
    switch (a.type) {
    case Display:
        return a.description == b.description;
    case Procedure:
        return a.file == b.file && a.description == b.description;
    case Email:
        return a.description == b.description && a.mailAttachFiles == b.mailAttachFiles
                && a.mailAddresses == b.mailAddresses && a.mailSubject == b.mailSubject;
    case Audio:
        return a.file == b.file;
    case Invalid:
        break;
    }
    // An alarm without action still equals itself and its copies.
    return a.description == b.description && a.file == b.file && a.mailSubject == b.mailSubject
            && a.mailAttachFiles == b.mailAttachFiles && a.mailAddresses == b.mailAddresses;
}

bool Alarm::operator!=(const Alarm &other) const
{
    return !(*this == other);
}

void Alarm::setParent(Incidence *parent)
{
    d->setParent(parent);
}

Incidence *Alarm::parentIncidence() const
{
    return d->liveParent();
}

QString Alarm::parentUid() const
{
    return parentUidOf(d->liveParent());
}

void Alarm::setType(Type type)
{
    // The current type again is no change: its fields stay and the parent hears nothing.
    if (type == d->type) {
        return;
    }
    // Created only after the check for an unchanged type, so that repeating the current type stays
    // silent.
    ParentNotifier notifier(d->liveParent());
    if (type < Invalid || type > Audio) {
        qCWarning(ORDALIS_LOG) << "Alarm: ignoring unknown type" << int(type);
        return;
    }
    changeType(*d, type);
}

Alarm::Type Alarm::type() const
{
    return d->type;
}

void Alarm::setDisplayAlarm(const QString &text)
{
    ParentNotifier notifier(d->liveParent());
    changeType(*d, Display);
    // Null and empty differ here: an empty but non-null text replaces the description. After a
    // change from another type, changeType() has already cleared it, so a null text then leaves it
    // empty.
    if (!text.isNull()) {
        d->description = text;
    }
}

void Alarm::setText(const QString &text)
{
    // The type is tested before the notifier exists, so a call on another type neither changes a
    // field nor reaches the parent. The other setters limited to one type follow the same pattern.
    if (d->type == Display) {
        ParentNotifier notifier(d->liveParent());
        d->description = text;
    }
}

QString Alarm::text() const
{
    // The check is needed because the same field may currently hold program arguments or a mail
    // body.
    return d->type == Display ? d->description : QString();
}

void Alarm::setAudioAlarm(const QString &audioFile)
{
    ParentNotifier notifier(d->liveParent());
    changeType(*d, Audio);
    // Unlike setDisplayAlarm(), a null argument is stored too, so calling this without a file
    // removes the one set before.
    d->file = audioFile;
}

void Alarm::setAudioFile(const QString &audioFile)
{
    if (d->type == Audio) {
        ParentNotifier notifier(d->liveParent());
        d->file = audioFile;
    }
}

QString Alarm::audioFile() const
{
    return d->type == Audio ? d->file : QString();
}

void Alarm::setProcedureAlarm(const QString &programFile, const QString &arguments)
{
    ParentNotifier notifier(d->liveParent());
    changeType(*d, Procedure);
    d->file = programFile;
    d->description = arguments;
}

void Alarm::setProgramFile(const QString &programFile)
{
    if (d->type == Procedure) {
        ParentNotifier notifier(d->liveParent());
        d->file = programFile;
    }
}

QString Alarm::programFile() const
{
    return d->type == Procedure ? d->file : QString();
}

void Alarm::setProgramArguments(const QString &arguments)
{
    if (d->type == Procedure) {
        ParentNotifier notifier(d->liveParent());
        d->description = arguments;
    }
}

QString Alarm::programArguments() const
{
    return d->type == Procedure ? d->description : QString();
}

void Alarm::setEmailAlarm(const QString &subject, const QString &text,
                          const QList<Person> &addressees, const QStringList &attachments)
{
    ParentNotifier notifier(d->liveParent());
    changeType(*d, Email);
    d->mailSubject = subject;
    d->description = text;
    d->mailAddresses = addressees;
    d->mailAttachFiles = attachments;
}

void Alarm::setMailAddress(const Person &mailAddress)
{
    if (d->type == Email) {
        ParentNotifier notifier(d->liveParent());
        d->mailAddresses = {mailAddress};
    }
}

void Alarm::setMailAddresses(const QList<Person> &mailAddresses)
{
    if (d->type == Email) {
        ParentNotifier notifier(d->liveParent());
        d->mailAddresses = mailAddresses;
    }
}

void Alarm::addMailAddress(const Person &mailAddress)
{
    if (d->type == Email) {
        ParentNotifier notifier(d->liveParent());
        d->mailAddresses.append(mailAddress);
    }
}

QList<Person> Alarm::mailAddresses() const
{
    return d->type == Email ? d->mailAddresses : QList<Person>();
}

void Alarm::setMailSubject(const QString &mailSubject)
{
    if (d->type == Email) {
        ParentNotifier notifier(d->liveParent());
        d->mailSubject = mailSubject;
    }
}

QString Alarm::mailSubject() const
{
    return d->type == Email ? d->mailSubject : QString();
}

void Alarm::setMailAttachment(const QString &mailAttachFile)
{
    if (d->type == Email) {
        ParentNotifier notifier(d->liveParent());
        d->mailAttachFiles = QStringList{mailAttachFile};
    }
}

void Alarm::setMailAttachments(const QStringList &mailAttachFiles)
{
    if (d->type == Email) {
        ParentNotifier notifier(d->liveParent());
        d->mailAttachFiles = mailAttachFiles;
    }
}

void Alarm::addMailAttachment(const QString &mailAttachFile)
{
    if (d->type == Email) {
        ParentNotifier notifier(d->liveParent());
        d->mailAttachFiles.append(mailAttachFile);
    }
}

QStringList Alarm::mailAttachments() const
{
    return d->type == Email ? d->mailAttachFiles : QStringList();
}

void Alarm::setMailText(const QString &text)
{
    if (d->type == Email) {
        ParentNotifier notifier(d->liveParent());
        d->description = text;
    }
}

QString Alarm::mailText() const
{
    return d->type == Email ? d->description : QString();
}

void Alarm::setTime(const QDateTime &alarmTime)
{
    ParentNotifier notifier(d->liveParent());
    d->alarmTime = alarmTime;
    // This flag makes the fixed time win over the offset. The offset itself stays stored but is
    // ignored while the flag is set.
    d->hasTime = true;
}

QDateTime Alarm::time() const
{
    if (d->hasTime) {
        return d->alarmTime;
    }
    Incidence *const parent = d->liveParent();
    if (!parent) {
        return QDateTime();
    }
    // The base is looked up on each call and not cached, so an offset alarm follows its parent
    // when the start or end moves.
    const QDateTime base = parentAlarmBase(parent, d->endOffset);
    return base.isValid() ? d->offset.end(base) : QDateTime();
}

QDateTime Alarm::nextTime(const QDateTime &preTime, bool ignoreRepetitions) const
{
    // A fixed time triggers once, whatever the parent's recurrence.
    Incidence *const parent = d->liveParent();
    if (d->hasTime || !parent || !parentRecurs(parent)) {
        const QDateTime t = time();
        // Strictly after: a trigger exactly at preTime does not count, so passing the last result
        // back in moves on instead of returning it again.
        return t.isValid() && t > preTime ? t : QDateTime();
    }

    const QDateTime start = parentStart(parent);
    // For an end offset the event's length becomes part of the shift. With a start at 10:00, an
    // end at 11:00 and an offset of -15 minutes, the first trigger is 10:45 and the shift from the
    // start is +45 minutes.
    const QDateTime base = d->endOffset ? parentAlarmBase(parent, true) : start;
    if (!start.isValid() || !base.isValid()) {
        return QDateTime();
    }
    const QDateTime first = d->offset.end(base);
    if (!first.isValid()) {
        return QDateTime();
    }
    // From each occurrence start to its trigger.
    const Duration shift(start, first);
    const auto triggerOf = [&shift](const QDateTime &occurrence) {
        return shift.isDaily() ? addDaysBounded(occurrence, shift.value())
                               : addSecondsBounded(occurrence, shift.value());
    };
    // The occurrence starts whose triggers lie at or before preTime are those at or before
    // preTime moved back by the shift; searching from there finds the right occurrence with
    // one rule search, also for triggers long before or after their occurrence.
    const QDateTime shiftedBack = shift.isDaily()
            ? addDaysBounded(preTime, -qint64(shift.value()))
            : addSecondsBounded(preTime, -qint64(shift.value()));

    // The start counts only while it is an occurrence: an excluded first occurrence has no
    // alarm, and the search below finds the next one. Only an explicit date before the
    // recurrence's own start can come earlier.
    if (first > preTime && parent->recursAt(start)) {
        // Looks for an explicit date ahead of the rule's start. It is used only if its trigger
        // falls after preTime and before the first regular one; otherwise the first trigger is the
        // answer.
        const QDateTime earlier =
                shiftedBack.isValid() ? parentNextOccurrence(parent, shiftedBack) : QDateTime();
        if (earlier.isValid() && earlier < parent->recurrence()->startDateTime()) {
            const QDateTime trigger = triggerOf(earlier);
            if (trigger.isValid() && trigger > preTime && trigger < first) {
                return trigger;
            }
        }
        return first;
    }
    // Without a valid starting point, because preTime is invalid or the shift is out of bounds, no
    // rule search is possible.
    if (!shiftedBack.isValid()) {
        return QDateTime();
    }

    const int repeats = d->effectiveRepeatCount();
    if (repeats > 0 && !ignoreRepetitions) {
        // The latest trigger at or before preTime: are its repetitions still running?
        QDateTime q = parentPreviousOccurrence(parent, shiftedBack.addSecs(1));
        // Steps back while the candidate's trigger still lies after preTime. The step limit keeps
        // the loop finite whatever the rule returns.
        for (int i = 0; q.isValid() && triggerOf(q) > preTime && i < MaxOccurrenceSteps; ++i) {
            q = parentPreviousOccurrence(parent, q);
        }
        if (q.isValid()) {
            const QDateTime trigger = triggerOf(q);
            // The returned trigger is not after preTime, so callers must compare before treating
            // it as upcoming. With a trigger at 10:00, three repetitions 10 minutes apart and
            // preTime 10:15, the last repetition is at 10:30, so 10:00 is returned.
            if (trigger.isValid() && trigger <= preTime
                && addSnoozes(trigger, d->snoozeTime, repeats) > preTime) {
                return trigger;
            }
        }
    }

    // With daily occurrences at 09:00, a shift of -30 minutes and preTime 08:40, the search starts
    // at 09:10. It skips today's occurrence, whose 08:30 trigger has passed, and finds tomorrow's.
    QDateTime n = parentNextOccurrence(parent, shiftedBack);
    for (int i = 0; n.isValid() && i < MaxOccurrenceSteps; ++i) {
        const QDateTime trigger = triggerOf(n);
        if (trigger.isValid() && trigger > preTime) {
            return trigger;
        }
        n = parentNextOccurrence(parent, n);
    }
    return QDateTime();
}

QDateTime Alarm::endTime() const
{
    const QDateTime t = time();
    const int repeats = d->effectiveRepeatCount();
    if (repeats == 0) {
        return t;
    }
    // A trigger at 10:00 with three repetitions every 5 minutes ends at 10:15. An invalid trigger
    // stays invalid. Being based on time(), this does not cover later occurrences of a recurring
    // parent.
    return addSnoozes(t, d->snoozeTime, repeats);
}

bool Alarm::hasTime() const
{
    return d->hasTime;
}

void Alarm::setStartOffset(const Duration &offset)
{
    ParentNotifier notifier(d->liveParent());
    d->offset = offset;
    d->endOffset = false;
    // Leaving this flag set would keep an earlier fixed time in force and the new offset would
    // have no effect.
    d->hasTime = false;
}

Duration Alarm::startOffset() const
{
    return hasStartOffset() ? d->offset : Duration();
}

bool Alarm::hasStartOffset() const
{
    // Exactly one of hasTime(), hasStartOffset() and hasEndOffset() is true at any time, because
    // the three tests split the two flags without overlap.
    return !d->hasTime && !d->endOffset;
}

void Alarm::setEndOffset(const Duration &offset)
{
    ParentNotifier notifier(d->liveParent());
    d->offset = offset;
    d->endOffset = true;
    d->hasTime = false;
}

Duration Alarm::endOffset() const
{
    return hasEndOffset() ? d->offset : Duration();
}

bool Alarm::hasEndOffset() const
{
    return !d->hasTime && d->endOffset;
}

void Alarm::shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone)
{
    ParentNotifier notifier(d->liveParent());
    // Only the stored fixed time is shifted; an offset has no zone and follows the parent's own
    // dates.
    d->alarmTime = DateTimeUtils::shiftTimes(d->alarmTime, oldZone, newZone);
}

void Alarm::setSnoozeTime(const Duration &snoozeTime)
{
    if (snoozeTime.value() > 0) {
        ParentNotifier notifier(d->liveParent());
        d->snoozeTime = snoozeTime;
    }
}

Duration Alarm::snoozeTime() const
{
    return d->snoozeTime;
}

void Alarm::setRepeatCount(int repeatCount)
{
    ParentNotifier notifier(d->liveParent());
    d->repeatCount = repeatCount;
}

int Alarm::repeatCount() const
{
    return d->repeatCount;
}

QDateTime Alarm::nextRepetition(const QDateTime &preTime) const
{
    // Three outcomes are told apart below: a trigger still to come, which is the answer; a trigger
    // already passed whose repetitions are running; and none at all.
    QDateTime a = nextTime(preTime, false);
    if (a.isValid() && a > preTime) {
        return a;
    }
    const int repeats = d->effectiveRepeatCount();
    if (repeats == 0) {
        return QDateTime();
    }
    if (!a.isValid()) {
        // Without recurrence the first trigger is the only one; once it has passed, its
        // repetitions may still be due.
        if (!d->hasTime && parentRecurs(d->liveParent())) {
            // For a recurring parent nextTime() has already examined the repetitions of the latest
            // trigger, so an invalid result is final. Falling back to the first trigger would be
            // wrong here.
            return QDateTime();
        }
        a = time();
        if (!a.isValid() || a > preTime) {
            return QDateTime();
        }
    }
    // Cannot be zero: a positive effective repeat count implies a positive snooze time, so the
    // divisions below are defined.
    const qint64 interval = d->snoozeTime.value();
    qint64 k;
    if (d->snoozeTime.isDaily()) {
        // Whole days elapsed: a repetition at preTime's own clock time is not after it.
        const QDateTime p = DateTimeUtils::expressedLike(preTime, a);
        // daysTo() counts calendar dates, so a day that is not yet complete is taken off. From
        // Monday 10:00 to Thursday 09:00 it gives 3, reduced to 2. With a 2-day interval k is 1,
        // and the second repetition, Friday 10:00, comes next.
        qint64 days = a.daysTo(p);
        if (p.time() < a.time()) {
            --days;
        }
        k = days / interval;
    } else {
        // Integer division counts the intervals already completed. With a trigger at 10:00, an
        // interval of 600 seconds and preTime 10:15, 900 / 600 gives 1, so repetition 2 at 10:20
        // follows.
        k = a.secsTo(preTime) / interval;
    }
    // Repetition k + 1 is the next one due; beyond the count, all of them have passed.
    if (k + 1 > repeats) {
        return QDateTime();
    }
    return addSnoozes(a, d->snoozeTime, k + 1);
}

QDateTime Alarm::previousRepetition(const QDateTime &afterTime) const
{
    // Works from the first trigger alone and, unlike nextRepetition(), does not follow the
    // parent's recurrence.
    const QDateTime a = time();
    if (!a.isValid() || !(a < afterTime)) {
        return QDateTime();
    }
    const int repeats = d->effectiveRepeatCount();
    if (repeats == 0) {
        return a;
    }
    const qint64 interval = d->snoozeTime.value();
    qint64 k;
    if (d->snoozeTime.isDaily()) {
        const QDateTime p = DateTimeUtils::expressedLike(afterTime, a);
        qint64 days = a.daysTo(p);
        // Equality also takes off a day here, unlike in nextRepetition(), because the result must
        // lie strictly before afterTime. From Monday 10:00 with a daily interval, Wednesday 10:00
        // gives 1 and so Tuesday 10:00.
        if (p.time() <= a.time()) {
            --days;
        }
        k = days / interval;
    } else {
        // Subtracting one second excludes a repetition exactly at afterTime. With a trigger at
        // 10:00, an interval of 600 seconds and afterTime 10:20, 1199 / 600 gives 1, which is
        // 10:10.
        k = (a.secsTo(afterTime) - 1) / interval;
    }
    // Long after the last repetition k exceeds the count, so it is capped there. A k of 0 gives
    // the trigger itself.
    return addSnoozes(a, d->snoozeTime, qMin<qint64>(k, repeats));
}

Duration Alarm::duration() const
{
    // Widened before multiplying, since the count comes from files and can be huge: 100000
    // repetitions of 86400 seconds make 8640000000, which saturates to 2147483647. The unit of the
    // snooze time is kept, so three repetitions of 2 days give 6 days.
    const qint64 span = qint64(d->snoozeTime.value()) * d->effectiveRepeatCount();
    return Duration(saturateToInt(span), d->snoozeTime.type());
}

void Alarm::toggleAlarm()
{
    ParentNotifier notifier(d->liveParent());
    d->enabled = !d->enabled;
}

void Alarm::setEnabled(bool enabled)
{
    ParentNotifier notifier(d->liveParent());
    d->enabled = enabled;
}

bool Alarm::enabled() const
{
    return d->enabled;
}

void Alarm::setLocationRadius(int locationRadius)
{
    ParentNotifier notifier(d->liveParent());
    d->locationRadius = locationRadius;
}

int Alarm::locationRadius() const
{
    return d->locationRadius;
}

void Alarm::setHasLocationRadius(bool hasLocationRadius)
{
    // The property calls below can reach customPropertyUpdated(), which notifies on its own. The
    // group has to be open before them so that those notifications are merged.
    ParentGroup group(d->liveParent());
    d->hasLocationRadius = hasLocationRadius;
    if (hasLocationRadius) {
        // Publishes the radius held at this moment as decimal text. A later setLocationRadius()
        // changes only the field, so this method must be called again to publish the new value.
        setNonMORCustomProperty(QByteArrayLiteral("X-LOCATION-RADIUS"),
                                QString::number(d->locationRadius));
    } else {
        removeNonMORCustomProperty(QByteArrayLiteral("X-LOCATION-RADIUS"));
    }
}

bool Alarm::hasLocationRadius() const
{
    return d->hasLocationRadius;
}

void Alarm::customPropertyUpdated()
{
    // The property has already changed when this hook runs, so the pair is sent back to back
    // instead of enclosing the change. Without a live parent both calls do nothing.
    Incidence *const parent = d->liveParent();
    parentUpdate(parent);
    parentUpdated(parent);
}

void Alarm::virtual_hook(int id, void *data)
{
    Q_UNUSED(id)
    Q_UNUSED(data)
}

} // namespace Ordalis
