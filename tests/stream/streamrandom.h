// SPDX-License-Identifier: LGPL-2.1-or-later
// Random model values built through the public API, and the stream helpers the stream tests
// share.
#ifndef ORDALIS_STREAMRANDOM_H
#define ORDALIS_STREAMRANDOM_H

#include "datetimeutils_p.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QRandomGenerator>
#include <QTimeZone>

#include <Ordalis/event.h>
#include <Ordalis/freebusy.h>
#include <Ordalis/journal.h>
#include <Ordalis/ordalis.h>
#include <Ordalis/ordalisstream.h>
#include <Ordalis/todo.h>
#include <memory>

namespace StreamTest {

using namespace Ordalis;

/** @p value written to a fresh byte array with default stream settings. */
template <typename T>
QByteArray bytesOf(const T &value)
{
    // The stream writes straight into the array, so nothing has to be flushed before the return.
    // Writer and reader both keep QDataStream's default version and byte order; changing a setting
    // here without changing readInto() would make the two disagree.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << value;
    return bytes;
}

/** What @p write puts into a fresh byte array with default stream settings. */
template <typename Write>
QByteArray writtenBy(Write write)
{
    // For records that have no stream operator of their own, such as the bare date-time record of
    // the fuzz target: the caller's function decides what goes into the stream, and may write
    // several values in a row.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    write(out);
    return bytes;
}

/** Reads @p bytes into @p value; the stream's status afterwards. */
template <typename T>
QDataStream::Status readInto(const QByteArray &bytes, T &value, qint64 *consumed = nullptr)
{
    // QDataStream does not count unread bytes as an error, so Ok alone does not prove that the
    // whole array was used. A test that cares has to compare the consumed count with the size of
    // the array.
    QDataStream in(bytes);
    in >> value;
    // The position is reported after a failed read too, and then tells how far the reader got. A
    // stream made from a byte array brings its own buffer device, so device() is not null here.
    if (consumed) {
        *consumed = in.device()->pos();
    }
    return in.status();
}

/** A fresh, empty incidence of @p type, as a reader must supply one. */
inline QSharedPointer<IncidenceBase> freshIncidence(IncidenceBase::IncidenceType type)
{
    // There is no default case, so a compiler that checks switches over enums can point out a type
    // added later and not handled here.
    switch (type) {
    case IncidenceBase::TypeEvent:
        return QSharedPointer<Event>::create();
    case IncidenceBase::TypeTodo:
        return QSharedPointer<Todo>::create();
    case IncidenceBase::TypeJournal:
        return QSharedPointer<Journal>::create();
    case IncidenceBase::TypeFreeBusy:
        return QSharedPointer<FreeBusy>::create();
    }
    // Any other value gives a null pointer. Callers such as compactIncidence() dereference the
    // result without a check, so they must pass one of the four types above; the fuzz target keeps
    // to that range before it casts.
    return {};
}

/** True when @p incidence holds an alarm of type Invalid, which never compares equal. */
inline bool hasInvalidAlarm(const IncidenceBase &incidence)
{
    // The alarms are reached through Incidence, so an object that is only an IncidenceBase, like
    // free/busy data, answers false.
    const auto *i = dynamic_cast<const Incidence *>(&incidence);
    if (!i) {
        return false;
    }
    const auto alarms = i->alarms();
    return std::any_of(alarms.cbegin(), alarms.cend(),
                       [](const QSharedPointer<Alarm> &a) { return a->type() == Alarm::Invalid; });
}

// One of everything the record can hold, with short texts and UTC times: small, so that
// every byte of it can be tried.
inline QSharedPointer<IncidenceBase> compactIncidence(IncidenceBase::IncidenceType type)
{
    // The values are fixed, not random, and are set in two stages: first what IncidenceBase offers
    // to all four types, then what only an Incidence has. The other date-times are derived from
    // this UTC start, so the local time zone has no part in them.
    const QDateTime start(QDate(2024, 1, 1), QTime(9, 0), Qt::UTC);
    QSharedPointer<IncidenceBase> incidence = freshIncidence(type);
    incidence->setNonMORCustomProperty("X-A", QStringLiteral("b"), QStringLiteral("P=1"));
    incidence->setUid(QStringLiteral("u"));
    incidence->setDtStart(start);
    incidence->setOrganizer(Person(QStringLiteral("o"), QStringLiteral("o@x")));
    incidence->addComment(QStringLiteral("c"));
    incidence->addContact(QStringLiteral("k"));
    incidence->setUrl(QUrl(QStringLiteral("https://x.org/")));
    Attendee attendee(QStringLiteral("a"), QStringLiteral("a@x"));
    attendee.setCustomProperty("X-P", QStringLiteral("q"));
    incidence->addAttendee(attendee);
    // Free/busy data needs its own end and periods: here one day from 09:00 to 09:00, with a
    // single busy minute from 09:00 to 09:01. It then leaves at the null check below.
    if (auto *freeBusy = dynamic_cast<FreeBusy *>(incidence.data())) {
        freeBusy->setDtEnd(start.addDays(1));
        freeBusy->addPeriod(start, start.addSecs(60));
    }
    auto *i = dynamic_cast<Incidence *>(incidence.data());
    if (!i) {
        return incidence;
    }
    i->setCreated(start);
    i->setSummary(QStringLiteral("s"));
    i->setCategories({QStringLiteral("c")});
    i->setResources({QStringLiteral("r")});
    i->setRelatedTo(QStringLiteral("p"));
    i->setColor(QStringLiteral("red"));
    i->addAttachment(Attachment(QByteArray("aGk="), QStringLiteral("text/plain")));
    i->addConference(Conference(QUrl(QStringLiteral("https://m.org/")), QStringLiteral("l"),
                                {QStringLiteral("AUDIO")}, QStringLiteral("en")));
    // The incidence already holds the alarm that newAlarm() returns, so it is filled in place and
    // not added again. It must be given a type, because an Invalid alarm would make any comparison
    // of the incidence fail.
    const QSharedPointer<Alarm> alarm = i->newAlarm();
    alarm->setEmailAlarm(QStringLiteral("s"), QStringLiteral("t"),
                         {Person(QString(), QStringLiteral("m@x"))}, {QStringLiteral("f")});
    Recurrence *recurrence = i->recurrence();
    auto *rule = new RecurrenceRule;
    rule->setRecurrenceType(RecurrenceRule::PeriodMonthly);
    rule->setStartDt(start);
    rule->setFrequency(1);
    // Position -1 with day 5 is the last Friday of the month. With the two hours below, the rule
    // names 26 January 2024 at 09:00 and at 17:00 as its first candidates.
    rule->setByDays({RecurrenceRule::WDayPos(-1, 5)});
    rule->setByHours({9, 17});
    recurrence->addRRule(rule);
    // The exception rule is a copy, so that the two lists do not share one rule object. The plain
    // pointers are handed over to the recurrence and must not be deleted here.
    recurrence->addExRule(new RecurrenceRule(*rule));
    // The single dates are kept apart from each other: 10 February at 09:00 here, a period on 20
    // February, 2 February added and 3 February excluded as whole days, and 8 January at 09:00
    // excluded.
    recurrence->addRDateTime(start.addDays(40));
    recurrence->addRDateTimePeriod(Period(start.addDays(50), Duration(60, Duration::Seconds)));
    recurrence->addRDate(QDate(2024, 2, 2));
    recurrence->addExDate(QDate(2024, 2, 3));
    recurrence->addExDateTime(start.addDays(7));
    return incidence;
}

/**
 * Random values of every model type, made through the public API the way applications and
 * readers make them, so that each is a value the library can hold.
 */
class Random
{
public:
    // The same seed repeats the same sequence of draws, which is what makes a failure
    // reproducible. Adding, removing or moving a single draw changes the values that come after
    // it.
    explicit Random(quint32 seed)
        : m_random(seed)
    {
    }

    // Both ends are included, while QRandomGenerator leaves out the upper one, hence the + 1:
    // bounded(0, 5) can give 0 and 5. It needs lo <= hi, and hi below the largest int.
    int bounded(int lo, int hi) { return int(m_random.bounded(lo, hi + 1)); }
    // The draw runs from 1 to 100, so 30 is met by 30 of the 100 values, 0 never and 100 always.
    bool chance(int percent) { return bounded(1, 100) <= percent; }

    QString text()
    {
        // Null, empty and non-ASCII texts take one draw in six each, and the other three give
        // printable ASCII. Callers that need a text with something in it append a character to the
        // result.
        switch (bounded(0, 5)) {
        case 0:
            return QString();
        case 1:
            // Empty but not null, unlike the case above: QString compares the two as equal, though
            // isNull() tells them apart.
            return QStringLiteral("");
        case 2:
            // Holds quotes, markup, a line break and a character outside the basic plane, which
            // takes two UTF-16 units.
            return QStringLiteral("Tür, Zoë & \"friends\" \u20ac \U0001F600\n<b>x</b>");
        default: {
            QString s;
            const int length = bounded(1, 24);
            for (int i = 0; i < length; ++i) {
                s += QChar(char16_t(bounded(0x20, 0x7e)));
            }
            return s;
        }
        }
    }

    QStringList texts()
    {
        QStringList list;
        // The list may be empty, and its entries may themselves be null, empty or repeated.
        const int n = bounded(0, 3);
        for (int i = 0; i < n; ++i) {
            list << text();
        }
        return list;
    }

    QByteArray bytes()
    {
        QByteArray b;
        // Any byte value can occur, zero included, so the result must be handled by its length and
        // not as a C string.
        const int length = bounded(0, 40);
        for (int i = 0; i < length; ++i) {
            b.append(char(bounded(0, 255)));
        }
        return b;
    }

    // Days stop at 28, so that each combination of year, month and day exists, February in a
    // common year included.
    QDate date() { return QDate(bounded(1900, 2100), bounded(1, 12), bounded(1, 28)); }

    // The upper bound is the last millisecond of the day, 23:59:59.999.
    QTime time() { return QTime::fromMSecsSinceStartOfDay(bounded(0, 86399999)); }

    /** A date-time in one of the ways Qt expresses them, invalid now and then if allowed. */
    QDateTime dateTime(bool allowInvalid = true)
    {
        // Chosen for awkward offsets: Kolkata is half an hour off the full hour, Chatham 45
        // minutes, and Lord Howe shifts by only half an hour for summer time. The index drawn
        // below must stay within the six entries.
        static const QByteArray zones[] = {"Europe/Berlin",   "America/New_York",
                                           "Asia/Kolkata",    "Australia/Lord_Howe",
                                           "Pacific/Chatham", "Etc/UTC"};
        const QDate d = date();
        const QTime t = time();
        // Without invalid values the draw starts at 1 and skips the first case. Both 6 and 7 reach
        // the default, so named zones come up twice as often as each other kind. Date and time are
        // drawn beforehand, even when the result is invalid.
        switch (bounded(allowInvalid ? 0 : 1, 7)) {
        case 0:
            return QDateTime();
        case 1:
            return DateTimeUtils::makeLocalDateTime(d, t);
        case 2:
            return QDateTime(d, t, Qt::UTC);
        case 3:
            // The same moment as in the case above, but expressed through a time zone object
            // instead of the UTC specification; the two offset cases below differ in the same way.
            return QDateTime(d, t, QTimeZone::utc());
        case 4:
            return QDateTime(d, t, Qt::OffsetFromUTC, offset());
        case 5:
            return DateTimeUtils::makeDateTime(d, t, QTimeZone(offset()));
        default:
            return DateTimeUtils::makeDateTime(d, t, QTimeZone(zones[bounded(0, 5)]));
        }
    }

    QList<QDateTime> dateTimes()
    {
        QList<QDateTime> list;
        const int n = bounded(0, 3);
        for (int i = 0; i < n; ++i) {
            list << dateTime();
        }
        return list;
    }

    Duration duration()
    {
        // The range is the same for both units: a million seconds is about eleven and a half days,
        // a million days more than 2700 years. Zero and negative lengths occur too.
        return Duration(bounded(-1000000, 1000000),
                        chance(50) ? Duration::Days : Duration::Seconds);
    }

    Period period()
    {
        const QDateTime start = dateTime();
        // The end is drawn independently, so it may lie before the start, and either of them may
        // be invalid.
        return chance(50) ? Period(start, dateTime()) : Period(start, duration());
    }

    Person person() { return Person(text(), text()); }

    void fillCustomProperties(CustomProperties &properties)
    {
        const int n = bounded(0, 3);
        for (int i = 0; i < n; ++i) {
            // The counter keeps the names of one call distinct even when word() repeats itself:
            // two draws of AB give X-AB-0 and X-AB-1, so the second does not replace the first.
            const QByteArray name = "X-" + word() + "-" + QByteArray::number(i);
            // The appended letter keeps the value from being null or empty; the parameters may
            // still be either.
            properties.setNonMORCustomProperty(name, text() + QLatin1Char('v'),
                                               chance(50) ? text() : QString());
        }
        if (chance(30)) {
            properties.setCustomProperty("ORDAXEL", "KEY" + word(), QStringLiteral("x"));
        }
        if (chance(30)) {
            properties.setCustomProperty("VOLATILE", "SCRATCH", QStringLiteral("not streamed"));
        }
    }

    Attendee attendee()
    {
        // The appended sign keeps the address from being empty. The enum casts rely on the named
        // first and last values enclosing a range without gaps.
        Attendee a(text(), text() + QLatin1Char('@'), chance(50),
                   Attendee::PartStat(bounded(Attendee::NeedsAction, Attendee::None)),
                   Attendee::Role(bounded(Attendee::ReqParticipant, Attendee::Chair)),
                   chance(50) ? text() : QString());
        a.setDelegate(text());
        a.setDelegator(text());
        if (chance(30)) {
            a.setCuType(QStringLiteral("x-custom-type"));
        } else {
            a.setCuType(Attendee::CuType(bounded(Attendee::Individual, Attendee::Unknown)));
        }
        if (chance(30)) {
            a.setCustomProperty("X-ATTENDEE-" + word(), text() + QLatin1Char('p'));
        }
        return a;
    }

    Attachment attachment()
    {
        Attachment a;
        // Three ways to make an attachment: from a URI, from raw data, and from data that is
        // already base64. The appended bytes keep the data from being empty in the last two.
        switch (bounded(0, 2)) {
        case 0:
            a = Attachment(QStringLiteral("https://example.org/") + QString::fromLatin1(word()),
                           text());
            break;
        case 1:
            a.setDecodedData(bytes() + 'x');
            break;
        default:
            // The suffix is added after encoding, so padding can also stand in the middle of the
            // text: one random byte encodes to four characters ending in ==, and QQ== follows.
            a = Attachment(bytes().toBase64() + "QQ==", text());
            break;
        }
        a.setLabel(text());
        a.setLocal(chance(50));
        a.setShowInline(chance(50));
        // Comes after the switch, so it can give a URI to an attachment that already holds data,
        // as well as replace the URI of the first kind.
        if (chance(20)) {
            a.setUri(QStringLiteral("cid:")
                     + QString::fromLatin1(word())); // keeps the data, hidden
        }
        return a;
    }

    Conference conference()
    {
        Conference c(
                QUrl(QStringLiteral("https://meet.example.org/") + QString::fromLatin1(word())),
                text(), texts(), text());
        if (chance(30)) {
            c.setCustomProperty("X-CONF-" + word(), text() + QLatin1Char('c'));
        }
        return c;
    }

    /** An alarm of a real type: alarms of type Invalid never compare equal. */
    void fillAlarm(Alarm &alarm)
    {
        // The draw starts at 1 and each branch sets a type, so an alarm that passes through here
        // does not stay Invalid.
        switch (bounded(1, 4)) {
        case 1:
            alarm.setDisplayAlarm(text());
            break;
        case 2:
            alarm.setProcedureAlarm(text(), text());
            break;
        case 3: {
            QList<Person> to;
            const int n = bounded(0, 3);
            for (int i = 0; i < n; ++i) {
                to << person();
            }
            alarm.setEmailAlarm(text(), text(), to, texts());
            break;
        }
        default:
            alarm.setAudioAlarm(text());
            break;
        }
        // Just one kind of trigger is set: a fixed time, which may be invalid, or an offset from
        // the start or from the end, which may be negative.
        switch (bounded(0, 2)) {
        case 0:
            alarm.setTime(dateTime());
            break;
        case 1:
            alarm.setStartOffset(duration());
            break;
        default:
            alarm.setEndOffset(duration());
            break;
        }
        alarm.setSnoozeTime(
                Duration(bounded(1, 3600), chance(20) ? Duration::Days : Duration::Seconds));
        alarm.setRepeatCount(bounded(0, 5));
        alarm.setEnabled(chance(50));
        // The radius and the flag for it are drawn separately, so a radius with the flag off
        // occurs as well.
        alarm.setLocationRadius(bounded(0, 100000));
        alarm.setHasLocationRadius(chance(50));
    }

    QList<int> ints(int lo, int hi, int maxCount)
    {
        QList<int> list;
        const int n = bounded(0, maxCount);
        for (int i = 0; i < n; ++i) {
            int v = bounded(lo, hi);
            // A range that reaches below zero counts from either end, as with days of the month,
            // and has no zeroth element, so 0 becomes 1. ints(-31, 31, 3) thus never yields 0,
            // while ints(0, 59, 3) keeps it as a valid minute.
            list << (v == 0 && lo < 0 ? 1 : v);
        }
        return list;
    }

    /** A rule with random restrictions; the caller owns it. */
    RecurrenceRule *rule(const QDateTime &start)
    {
        auto *r = new RecurrenceRule;
        // The cast assumes that the period types are numbered from 0 to 7; a change to that enum
        // has to be followed here.
        r->setRecurrenceType(RecurrenceRule::PeriodType(bounded(0, 7)));
        r->setStartDt(start);
        if (chance(90)) {
            r->setFrequency(bounded(1, 10));
        }
        // The rule's extent is set in one of three ways: a duration of -1, an end date-time, or a
        // duration from 1 to 50. The end is drawn without regard to the start, so it may be
        // earlier or invalid.
        switch (bounded(0, 2)) {
        case 0:
            r->setDuration(-1);
            break;
        case 1:
            r->setEndDt(dateTime());
            break;
        default:
            r->setDuration(bounded(1, 50));
            break;
        }
        if (chance(30)) {
            r->setBySeconds(ints(0, 59, 3));
        }
        if (chance(30)) {
            r->setByMinutes(ints(0, 59, 3));
        }
        if (chance(30)) {
            r->setByHours(ints(0, 23, 3));
        }
        if (chance(40)) {
            QList<RecurrenceRule::WDayPos> days;
            const int n = bounded(1, 4);
            for (int i = 0; i < n; ++i) {
                // Position 0 is left as drawn here, unlike in ints(). Each rule that gets this
                // restriction has at least one day, and the same day may appear twice.
                days << RecurrenceRule::WDayPos(bounded(-5, 5), short(bounded(1, 7)));
            }
            r->setByDays(days);
        }
        if (chance(30)) {
            r->setByMonthDays(ints(-31, 31, 3));
        }
        if (chance(20)) {
            r->setByYearDays(ints(-366, 366, 2));
        }
        if (chance(20)) {
            r->setByWeekNumbers(ints(-53, 53, 2));
        }
        if (chance(30)) {
            r->setByMonths(ints(1, 12, 3));
        }
        if (chance(20)) {
            r->setBySetPos(ints(-3, 3, 2));
        }
        r->setWeekStart(short(bounded(1, 7)));
        r->setAllDay(chance(20));
        r->setRRule(text());
        // Set after everything else, so that none of the setters above runs on a read-only rule.
        r->setReadOnly(chance(10));
        return r;
    }

    void fillRecurrence(Recurrence &recurrence)
    {
        // The start has to come first, because the rules below copy it from the recurrence. It may
        // be invalid, and the rules then start from an invalid date-time too.
        recurrence.setStartDateTime(dateTime(), chance(20));
        const int rules = bounded(0, 2);
        for (int i = 0; i < rules; ++i) {
            // rule() returns an object its caller owns; passing it on hands it over to the
            // recurrence.
            recurrence.addRRule(rule(recurrence.startDateTime()));
        }
        if (chance(30)) {
            recurrence.addExRule(rule(recurrence.startDateTime()));
        }
        for (const QDateTime &dt : dateTimes()) {
            recurrence.addRDateTime(dt);
        }
        if (chance(40)) {
            recurrence.addRDateTimePeriod(period());
        }
        for (const QDateTime &dt : dateTimes()) {
            recurrence.addExDateTime(dt);
        }
        for (int i = bounded(0, 2); i > 0; --i) {
            recurrence.addRDate(date());
            recurrence.addExDate(date());
        }
        // Last for the same reason as in rule(): the additions above must not meet a read-only
        // recurrence.
        recurrence.setRecurReadOnly(chance(10));
    }

    void fillBase(IncidenceBase &incidence)
    {
        fillCustomProperties(incidence);
        // The suffix guarantees a uid that is not empty, though not a unique one.
        incidence.setUid(text() + QLatin1Char('u'));
        incidence.setOrganizer(person());
        // Only a to-do may lack a start without a warning.
        incidence.setDtStart(dateTime(incidence.type() == IncidenceBase::TypeTodo));
        if (chance(30)) {
            incidence.setDuration(duration());
        }
        incidence.setAllDay(chance(20));
        incidence.setUrl(chance(50) ? QUrl() : QUrl(QStringLiteral("https://example.org/e")));
        for (const QString &s : texts()) {
            incidence.addComment(s);
        }
        for (const QString &s : texts()) {
            incidence.addContact(s);
        }
        for (int i = bounded(0, 3); i > 0; --i) {
            incidence.addAttendee(attendee());
        }
        incidence.setLastModified(dateTime());
    }

    void fillIncidence(Incidence &incidence, const QList<Incidence::Status> &statuses)
    {
        fillBase(incidence);
        incidence.setCreated(dateTime());
        incidence.setRevision(bounded(0, 1000));
        incidence.setDescription(text(), chance(30));
        incidence.setSummary(text(), chance(30));
        incidence.setLocation(text(), chance(30));
        incidence.setCategories(texts());
        incidence.setResources(texts());
        if (chance(20)) {
            incidence.setCustomStatus(text());
        } else {
            // The list comes from the caller, since each type has its own set of valid statuses.
            // It must not be empty, or the range would run from 0 to -1.
            incidence.setStatus(statuses.at(bounded(0, int(statuses.size()) - 1)));
        }
        incidence.setSecrecy(Incidence::Secrecy(bounded(0, 2)));
        incidence.setPriority(bounded(0, 9));
        incidence.setColor(text());
        // In the remaining cases the coordinates stay as the constructor left them. Drawing in
        // hundredths of a degree covers -90.00 to 90.00 and -180.00 to 180.00, both ends included.
        if (chance(60)) {
            incidence.setGeoLatitude(float(bounded(-9000, 9000)) / 100.0f);
            incidence.setGeoLongitude(float(bounded(-18000, 18000)) / 100.0f);
        }
        incidence.setRecurrenceId(dateTime());
        incidence.setThisAndFuture(chance(30));
        if (chance(50)) {
            incidence.setSchedulingID(text() + QLatin1Char('s'));
        }
        for (int i = bounded(0, 2); i > 0; --i) {
            incidence.setRelatedTo(text(), Incidence::RelType(bounded(0, 2)));
        }
        for (int i = bounded(0, 2); i > 0; --i) {
            incidence.addAttachment(attachment());
        }
        for (int i = bounded(0, 2); i > 0; --i) {
            fillAlarm(*incidence.newAlarm());
        }
        for (int i = bounded(0, 2); i > 0; --i) {
            incidence.addConference(conference());
        }
        // The other incidences never ask for their recurrence here. fillRecurrence() draws a start
        // of its own instead of taking the incidence's.
        if (chance(60)) {
            fillRecurrence(*incidence.recurrence());
        }
        incidence.setLocalOnly(chance(20));
    }

    QSharedPointer<IncidenceBase> incidence(IncidenceBase::IncidenceType type)
    {
        switch (type) {
        case IncidenceBase::TypeEvent: {
            auto event = QSharedPointer<Event>::create();
            fillIncidence(*event,
                          {Incidence::StatusNone, Incidence::StatusTentative,
                           Incidence::StatusConfirmed, Incidence::StatusCanceled});
            if (chance(50)) {
                event->setDtEnd(dateTime());
            }
            event->setTransparency(Event::Transparency(bounded(0, 1)));
            // Has to stay behind the setting of start and end, so that the answer is worked out
            // from the final dates.
            event->isMultiDay(); // fills the cache the record carries
            return event;
        }
        case IncidenceBase::TypeTodo: {
            auto todo = QSharedPointer<Todo>::create();
            // Runs before fillIncidence(), so the status drawn there is set last and a completed
            // date can go with any status in the list.
            if (chance(50)) {
                todo->setCompleted(dateTime());
            }
            fillIncidence(*todo,
                          {Incidence::StatusNone, Incidence::StatusCompleted,
                           Incidence::StatusNeedsAction, Incidence::StatusCanceled,
                           Incidence::StatusInProcess});
            todo->setDtDue(dateTime(), true);
            todo->setDtRecurrence(dateTime());
            todo->setPercentComplete(bounded(0, 100));
            return todo;
        }
        case IncidenceBase::TypeJournal: {
            auto journal = QSharedPointer<Journal>::create();
            fillIncidence(*journal,
                          {Incidence::StatusNone, Incidence::StatusCanceled, Incidence::StatusDraft,
                           Incidence::StatusFinal});
            return journal;
        }
        case IncidenceBase::TypeFreeBusy: {
            // The start must be valid, as fillBase() also requires for anything but a to-do, and
            // is replaced there by a second draw. The end may be invalid or lie before the start.
            auto freeBusy = QSharedPointer<FreeBusy>::create(dateTime(false), dateTime());
            fillBase(*freeBusy);
            QList<FreeBusyPeriod> periods;
            for (int i = bounded(0, 3); i > 0; --i) {
                periods << freeBusyPeriod();
            }
            freeBusy->addPeriods(periods);
            return freeBusy;
        }
        }
        // Reached only for a value outside the four types; the caller then gets a null pointer.
        return {};
    }

    FreeBusyPeriod freeBusyPeriod()
    {
        FreeBusyPeriod p(period());
        p.setSummary(text());
        p.setLocation(text());
        p.setType(FreeBusyPeriod::FreeBusyType(bounded(0, 4)));
        return p;
    }

private:
    // Whole quarter hours from -14 to +14 hours, in seconds: a draw of 23 gives 20700, which is
    // +05:45.
    int offset() { return bounded(-14 * 4, 14 * 4) * 900; }

    QByteArray word()
    {
        // One to six capital letters, never empty, so the result can go into property names and
        // URLs without escaping. The length is drawn once, when the loop starts.
        QByteArray s;
        for (int i = bounded(1, 6); i > 0; --i) {
            s += char('A' + bounded(0, 25));
        }
        return s;
    }

    // The single source of chance for the whole class. Each draw advances it, so no generating
    // method can be const and the order of calls is part of the result.
    QRandomGenerator m_random;
};

} // namespace StreamTest

#endif
