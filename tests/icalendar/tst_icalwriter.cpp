// SPDX-License-Identifier: LGPL-2.1-or-later
#include "alarm.h"
#include "attachment.h"
#include "attendee.h"
#include "conference.h"
#include "duration.h"
#include "event.h"
#include "exception.h"
#include "freebusy.h"
#include "icalformat.h"
#include "icalwriter_p.h"
#include "journal.h"
#include "memorycalendar.h"
#include "recurrence.h"
#include "recurrencerule.h"
#include "testutils.h"
#include "todo.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <libical/ical.h>

#include <cstdlib>
#include <functional>
#include <memory>

using namespace Ordalis;
using OrdalisTest::berlin;
using OrdalisTest::utc;

namespace {

using Builder = std::function<QSharedPointer<Incidence>(const QString &value)>;

// Frees the whole tree: in libical a component owns its properties and subcomponents. Pointers got
// through firstOf() or the property iterators point into that tree, so they must not be used once
// the ComponentPtr is gone.
struct ComponentDeleter
{
    void operator()(icalcomponent *c) const { icalcomponent_free(c); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentDeleter>;

// libical's parser is lenient: a line it cannot take usually ends up as an X-LIC-ERROR property,
// not as a null result. A non-null pointer therefore proves little, and the tests also ask
// libicalErrors(). The text is passed as a C string, so a NUL byte in it would end the parse
// there.
ComponentPtr parse(const QByteArray &text)
{
    return ComponentPtr(icalparser_parse_string(text.constData()));
}

/** The X-LIC-ERROR texts libical left anywhere in @p c. */
QStringList libicalErrors(icalcomponent *c)
{
    QStringList errors;
    // A missing component gives a one-entry list, so a comparison with an empty list fails when
    // parsing gave nothing.
    if (!c) {
        return {QStringLiteral("no component")};
    }
    // libical keeps the position of a property walk inside the component itself, so a second
    // property walk over the same component must not start before this one ends.
    for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_XLICERROR_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_XLICERROR_PROPERTY)) {
        errors.append(QString::fromUtf8(icalproperty_get_xlicerror(p)));
    }
    // The recursion walks the iterators of s, not those of c, so the outer position survives it.
    // Errors inside an alarm within an event are found this way too.
    for (icalcomponent *s = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); s;
         s = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT)) {
        errors += libicalErrors(s);
    }
    return errors;
}

/**
 * Component and property names in document order: the shape of a written text. A list value
 * that libical splits into several properties counts once.
 */
QStringList shape(icalcomponent *c)
{
    // The component's own name goes in first, so names is never empty and constLast() below has
    // something to look at.
    QStringList names{QString::fromLatin1(icalcomponent_kind_to_string(icalcomponent_isa(c)))};
    for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_ANY_PROPERTY)) {
        const QString name = QString::fromLatin1(icalproperty_get_property_name(p));
        const bool list = name == QLatin1String("CATEGORIES") || name == QLatin1String("RESOURCES");
        // Just neighbours are folded together. CATEGORIES:Work,Meeting is read as two CATEGORIES
        // properties in a row and gives one name; two of them with another property between them
        // would give two.
        if (!list || names.constLast() != name) {
            names.append(name);
        }
    }
    for (icalcomponent *s = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); s;
         s = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT)) {
        // The names of subcomponents follow all properties of their parent, depth first, so an
        // added, lost or reordered alarm changes the list just as an added property does.
        names += shape(s);
    }
    return names;
}

/**
 * The text as libical writes it back after reading it, both unfolded: the writer writes its
 * text itself and must say what libical would. Lists libical splits into one property per
 * value are left out.
 */
QPair<QString, QString> asLibicalWritesIt(const QByteArray &text, icalcomponent *parsed)
{
    // The _r variant returns memory the caller owns. It is released with std::free() below, after
    // both texts have been copied into QStrings.
    char *again = icalcomponent_as_ical_string_r(parsed);
    const auto lines = [](QString t) {
        // Unfolding comes before splitting. Otherwise the two texts would differ wherever they
        // fold at different places, and the continuation of a long CATEGORIES line would no longer
        // start with that name and would slip through the filter.
        t.replace(QLatin1String("\r\n "), QString());
        QStringList kept;
        const QStringList all = t.split(QLatin1String("\r\n"));
        for (const QString &line : all) {
            if (!line.startsWith(QLatin1String("CATEGORIES"))
                && !line.startsWith(QLatin1String("RESOURCES"))) {
                kept.append(line);
            }
        }
        return kept.join(QLatin1Char('\n'));
    };
    // The text as written comes first and libical's rendering second, so a failed comparison shows
    // what the writer wrote as the actual value.
    const QPair<QString, QString> result{lines(QString::fromUtf8(text)),
                                         lines(QString::fromUtf8(again))};
    std::free(again);
    return result;
}

// Accepts null, so a caller can pass an unchecked parse result and test just the pointer it gets
// back. That pointer belongs to the calendar and must not be freed on its own.
icalcomponent *firstOf(icalcomponent *calendar, icalcomponent_kind kind)
{
    return calendar ? icalcomponent_get_first_component(calendar, kind) : nullptr;
}

/** The lines of the property @p name, unfolded, outside the VTIMEZONEs. */
QStringList propertyLines(const QString &text, const QString &name)
{
    // A folded line is joined again before the search, so the result holds whole values however
    // long they are.
    QString unfolded = text;
    unfolded.replace(QLatin1String("\r\n "), QString());
    QStringList lines;
    bool inZone = false;
    const QStringList all = unfolded.split(QLatin1String("\r\n"));
    for (const QString &line : all) {
        // Zone definitions hold DTSTART, and often RRULE or RDATE, lines of their own, which would
        // mix with those of the incidences. The BEGIN and END lines themselves are never returned.
        if (line == QLatin1String("BEGIN:VTIMEZONE") || line == QLatin1String("END:VTIMEZONE")) {
            // True after the BEGIN line and false after the END line. This is enough because
            // VTIMEZONEs do not nest.
            inZone = line.startsWith(QLatin1String("BEGIN"));
        } else if (!inZone
                   && (line.startsWith(name + QLatin1Char(':'))
                       || line.startsWith(name + QLatin1Char(';')))) {
            lines.append(line);
        }
    }
    return lines;
}

// The calendar gets the same shared objects the test holds, so what writing changes on an
// incidence can be seen through the test's own pointer. The last-modified handling is left at its
// default here, unlike in golden().
QSharedPointer<MemoryCalendar> calendarWith(const QList<QSharedPointer<Incidence>> &incidences)
{
    auto calendar = QSharedPointer<MemoryCalendar>::create(QTimeZone::utc());
    for (const auto &incidence : incidences) {
        calendar->addIncidence(incidence);
    }
    return calendar;
}

// Uses a new ICalFormat and a new calendar on each call, so no state such as an earlier exception
// carries over between two texts that are compared.
QString writeCalendar(const QList<QSharedPointer<Incidence>> &incidences)
{
    ICalFormat format;
    return format.toString(calendarWith(incidences));
}

// Fixtures for the golden files: fixed uids and stamps, so the text is the same every run.

void stamp(Incidence *incidence, const QString &uid)
{
    incidence->setUid(uid);
    incidence->setCreated(utc(2024, 1, 2, 8, 0));
    incidence->setLastModified(utc(2024, 1, 3, 9, 30));
}

// A change here also changes the expected text of the golden row "event-every-property", which
// must then be rewritten. The same event is the base of the libical and Python tests and of the
// hostile files in the latter.
QSharedPointer<Incidence> eventWithEveryProperty()
{
    auto event = QSharedPointer<Event>::create();
    stamp(event.data(), QStringLiteral("every-property@example.com"));
    // The scheduling id goes first and the uid second. As the two differ, the writer has to add
    // its X-MOR-ORDAXEL-ID marker. movedOccurrence() uses the scheduling id as its uid.
    event->setSchedulingID(QStringLiteral("scheduling-id@example.com"),
                           QStringLiteral("every-property@example.com"));
    event->setOrganizer(
            Person(QStringLiteral("Olga Organiser"), QStringLiteral("olga@example.com")));
    // This attendee has each optional field filled, while the next one has just an address and a
    // uid. Together they show the parameters written in full and with defaults.
    Attendee full(QStringLiteral("Ann Attendee"), QStringLiteral("ann@example.com"), true,
                  Attendee::Accepted, Attendee::Chair, QStringLiteral("ann-uid"));
    full.setCuType(Attendee::Room);
    full.setDelegate(QStringLiteral("mailto:bob@example.com"));
    full.setDelegator(QStringLiteral("mailto:carl@example.com"));
    full.setCustomProperty("X-ORIGIN", QStringLiteral("import"));
    event->addAttendee(full);
    Attendee plain(QString(), QStringLiteral("dora@example.com"));
    // The uid is set by hand because an attendee has one of its own when none is given, as
    // attendeeUidIsTheStoredOne() shows, and that one would not be predictable in a golden file.
    plain.setUid(QStringLiteral("dora-uid"));
    event->addAttendee(plain);
    event->addContact(QStringLiteral("Front desk, ext. 12"));
    event->addComment(QStringLiteral("Bring slides"));
    event->setUrl(QUrl(QStringLiteral("https://example.com/meetings/42")));
    event->setNonMORCustomProperty("X-PRODUCER-FLAG", QStringLiteral("yes"),
                                   QStringLiteral("X-KIND=\"a;b\";X-LEVEL=2"));
    // The stored marker says TRUE although the event is timed. The writer follows the event's
    // flag, so the text has FALSE, the case "made-timed" of allDayMarkerFollowsFlag().
    event->setNonMORCustomProperty("X-MICROSOFT-CDO-ALLDAYEVENT", QStringLiteral("TRUE"));
    // libicalErrors() collects properties of this name from the parsed text. If the writer passed
    // this one through, writtenTextParsesInLibical() would report an error that the new text does
    // not have.
    event->setNonMORCustomProperty("X-LIC-ERROR", QStringLiteral("left from an earlier read"));
    event->setCustomProperty("VOLATILE", "MARK", QStringLiteral("run-time only"));
    event->setRevision(3);
    event->setDescription(QStringLiteral("<b>Agenda</b>"), true);
    event->setSummary(QStringLiteral("Quarterly review"));
    event->setLocation(QStringLiteral("Room 2.17"));
    event->setStatus(Incidence::StatusConfirmed);
    event->setSecrecy(Incidence::SecrecyConfidential);
    event->setColor(QStringLiteral("darkred"));
    // 52.5 and 13.25 are sums of powers of two, so a float holds them exactly and no rounding
    // digits can show up in the golden text.
    event->setGeoLatitude(52.5f);
    event->setGeoLongitude(13.25f);
    event->setPriority(2);
    event->setCategories(QStringList{QStringLiteral("Work"), QStringLiteral("Meeting")});
    event->setResources(QStringList{QStringLiteral("Projector"), QStringLiteral("Whiteboard")});
    event->setRelatedTo(QStringLiteral("parent@example.com"));

    // 4 March 2024 is the first Monday of that month, so the start is itself an occurrence of the
    // rule below.
    event->setDtStart(berlin(2024, 3, 4, 10, 0));
    event->setDtEnd(berlin(2024, 3, 4, 11, 30));
    event->setTransparency(Event::Transparent);

    Recurrence *recurrence = event->recurrence();
    // The rule is allocated here, filled and then handed to the recurrence; nothing in this
    // fixture deletes it.
    auto *rule = new RecurrenceRule;
    rule->setRecurrenceType(RecurrenceRule::PeriodMonthly);
    rule->setFrequency(2);
    // The position comes first, then the weekday with Monday as 1. This means the first Monday and
    // the last Friday, written as 1MO and -1FR.
    rule->setByDays({RecurrenceRule::WDayPos(1, 1), RecurrenceRule::WDayPos(-1, 5)});
    // Sunday. A week start of Monday is the default of the standard and would not show in the
    // text, as ruleText() demonstrates.
    rule->setWeekStart(7);
    // The duration is the number of occurrences and becomes COUNT=10. The exclusion rule below
    // uses an end date instead, so both ways to end a rule are written.
    rule->setDuration(10);
    rule->setStartDt(event->dtStart());
    recurrence->addRRule(rule);
    auto *exRule = new RecurrenceRule;
    exRule->setRecurrenceType(RecurrenceRule::PeriodYearly);
    exRule->setByMonths({12});
    exRule->setStartDt(event->dtStart());
    exRule->setEndDt(berlin(2030, 12, 31, 10, 0));
    recurrence->addExRule(exRule);
    // One exclusion by date and one by date-time, as the two need different value types in the
    // file. Both hit occurrences: 6 May and 1 July 2024 are the first Mondays of the second and
    // fourth month after March's start, counted in steps of two.
    recurrence->addExDate(QDate(2024, 5, 6));
    recurrence->addExDateTime(berlin(2024, 7, 1, 10, 0));
    // Extra dates are added in three forms: a bare date, a date-time and a period with its own
    // length. Each form needs its own value type in RDATE.
    recurrence->addRDate(QDate(2024, 3, 20));
    recurrence->addRDateTime(berlin(2024, 3, 21, 15, 0));
    recurrence->addRDateTimePeriod(Period(berlin(2024, 3, 22, 9, 0), berlin(2024, 3, 22, 12, 0)));

    Attachment link(QStringLiteral("https://example.com/agenda.pdf"),
                    QStringLiteral("application/pdf"));
    link.setLabel(QStringLiteral("Agenda"));
    link.setShowInline(true);
    link.setLocal(true);
    event->addAttachment(link);
    // Built from a QByteArray, so the content itself is stored in the file, unlike the link above,
    // which is just a URI with label and flags.
    event->addAttachment(Attachment(QByteArrayLiteral("SGVsbG8="), QStringLiteral("text/plain")));

    // The four alarms cover both the four actions and the kinds of trigger: an offset from the
    // start, an offset from the end, an absolute time and an offset of zero.
    auto display = event->newAlarm();
    display->setDisplayAlarm(QStringLiteral("Review starts"));
    display->setStartOffset(Duration(-15 * 60, Duration::Seconds));
    display->setRepeatCount(2);
    // Goes with the repeat count: two more rings, five minutes apart. iCalendar wants REPEAT and
    // DURATION together or not at all.
    display->setSnoozeTime(Duration(5 * 60, Duration::Seconds));
    display->setEnabled(true);
    auto mail = event->newAlarm();
    mail->setEmailAlarm(QStringLiteral("Reminder"), QStringLiteral("See you there"),
                        {Person(QStringLiteral("Ann"), QStringLiteral("ann@example.com"))},
                        {QStringLiteral("file:///tmp/notes.txt")});
    mail->setEndOffset(Duration(1, Duration::Days));
    auto audio = event->newAlarm();
    audio->setAudioAlarm(QStringLiteral("file:///usr/share/sounds/bell.oga"));
    // An absolute trigger has to be in UTC in iCalendar. 08:55 UTC is 09:55 in Berlin on that day,
    // five minutes before the event.
    audio->setTime(utc(2024, 3, 4, 8, 55));
    auto procedure = event->newAlarm();
    procedure->setProcedureAlarm(QStringLiteral("/usr/bin/notify"), QStringLiteral("--urgent"));
    procedure->setStartOffset(Duration(0, Duration::Seconds));
    procedure->setCustomProperty("VOLATILE", "SEEN", QStringLiteral("1"));

    event->addConference(Conference(
            QUrl(QStringLiteral("https://meet.example.com/42")), QStringLiteral("Video call"),
            {QStringLiteral("AUDIO"), QStringLiteral("VIDEO")}, QStringLiteral("de")));
    return event;
}

// The exception that goes with eventWithEveryProperty(). Its recurrence id names the occurrence of
// 6 May at 10:00, and its own start puts that one a day later.
QSharedPointer<Incidence> movedOccurrence()
{
    auto event = QSharedPointer<Event>::create();
    stamp(event.data(), QStringLiteral("scheduling-id@example.com"));
    event->setSummary(QStringLiteral("Quarterly review (moved)"));
    event->setRecurrenceId(berlin(2024, 5, 6, 10, 0));
    // Extends the change to the later occurrences as well, which the file has to say as a
    // parameter of RECURRENCE-ID.
    event->setThisAndFuture(true);
    event->setDtStart(berlin(2024, 5, 7, 10, 0));
    // Start and end are the same instant, so the text also covers an event without length.
    event->setDtEnd(berlin(2024, 5, 7, 10, 0));
    return event;
}

// All times are in New York, and the rule runs from 1 March to 30 June, across the change to
// summer time on 10 March 2024. Both offsets of the zone are therefore in use.
QSharedPointer<Incidence> recurringTodoWithAlarms()
{
    auto todo = QSharedPointer<Todo>::create();
    stamp(todo.data(), QStringLiteral("water-plants@example.com"));
    todo->setSummary(QStringLiteral("Water the plants"));
    todo->setPriority(5);
    todo->setPercentComplete(50);
    const QTimeZone newYork = OrdalisTest::newYork();
    todo->setDtStart(OrdalisTest::at(newYork, 2024, 3, 1, 8, 0));
    todo->setDtDue(OrdalisTest::at(newYork, 2024, 3, 1, 9, 0), true);
    auto *rule = new RecurrenceRule;
    rule->setRecurrenceType(RecurrenceRule::PeriodDaily);
    rule->setFrequency(3);
    rule->setStartDt(todo->dtStart());
    rule->setEndDt(OrdalisTest::at(newYork, 2024, 6, 30, 8, 0));
    todo->recurrence()->addRRule(rule);
    // The occurrence the user is at. With a step of three days from 1 March the series is 1, 4, 7
    // March, so this is the third one, while the start stays at the first.
    todo->setDtRecurrence(OrdalisTest::at(newYork, 2024, 3, 7, 8, 0));
    auto before = todo->newAlarm();
    before->setDisplayAlarm(QStringLiteral("Plants!"));
    // For a to-do the end an alarm relates to is the due time: this one rings at 08:30, the other,
    // two hours after, at 11:00.
    before->setEndOffset(Duration(-30 * 60, Duration::Seconds));
    before->setEnabled(true);
    auto after = todo->newAlarm();
    after->setDisplayAlarm(QStringLiteral("Did you water them?"));
    after->setEndOffset(Duration(2 * 3600, Duration::Seconds));
    return todo;
}

// The status is first set to in process and the to-do is then completed, so completion has to
// decide what STATUS says. writingUpdatesTheModel() checks the like for a to-do completed without
// a time.
QSharedPointer<Incidence> completedTodo()
{
    auto todo = QSharedPointer<Todo>::create();
    stamp(todo.data(), QStringLiteral("tax-return@example.com"));
    todo->setSummary(QStringLiteral("Tax return"));
    todo->setStatus(Incidence::StatusInProcess);
    // The due time is midnight in local time, and the all-day flag set next makes it a plain date
    // in the file. The machine's time zone thus has no influence on the expected text.
    todo->setDtDue(QDateTime(QDate(2024, 5, 31), QTime(0, 0)), true);
    todo->setAllDay(true);
    todo->setCompleted(utc(2024, 5, 20, 17, 45));
    return todo;
}

QSharedPointer<Incidence> journal()
{
    auto journal = QSharedPointer<Journal>::create();
    stamp(journal.data(), QStringLiteral("diary-2024-03-01@example.com"));
    journal->setDtStart(QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
    journal->setAllDay(true);
    journal->setSummary(QStringLiteral("Trip to the coast"));
    // The line break, the comma and the semicolon each have to be escaped in a TEXT value, so one
    // string covers the three cases.
    journal->setDescription(QStringLiteral("Windy.\nSaw seals, ate fish; slept early."));
    journal->setCategories(QStringList{QStringLiteral("Travel")});
    journal->setSecrecy(Incidence::SecrecyPrivate);
    journal->setStatus(Incidence::StatusFinal);
    return journal;
}

// Returns the concrete type, since a FreeBusy is not an Incidence here: it cannot go into
// calendarWith() and is written through createScheduleMessage(). For the same reason it sets its
// uid and time itself instead of calling stamp().
QSharedPointer<FreeBusy> freeBusy()
{
    auto freeBusy = QSharedPointer<FreeBusy>::create(utc(2024, 3, 4, 0, 0), utc(2024, 3, 9, 0, 0));
    freeBusy->setUid(QStringLiteral("fb-2024-w10@example.com"));
    freeBusy->setOrganizer(Person(QStringLiteral("Olga"), QStringLiteral("olga@example.com")));
    freeBusy->setLastModified(utc(2024, 3, 1, 12, 0));
    FreeBusyPeriod busy(utc(2024, 3, 4, 9, 0), utc(2024, 3, 4, 10, 0));
    busy.setType(FreeBusyPeriod::FbBusy);
    busy.setSummary(QStringLiteral("Stand-up"));
    // A character outside ASCII, so the text has to be UTF-8 to come back right.
    busy.setLocation(QStringLiteral("Küche"));
    // The one period given by start and length; the others have a start and an end. 90 minutes
    // from 14:00 reach to 15:30.
    FreeBusyPeriod tentative(utc(2024, 3, 5, 14, 0), Duration(90 * 60, Duration::Seconds));
    tentative.setType(FreeBusyPeriod::FbBusyTentative);
    // Given in Berlin time although the standard has FREEBUSY values in UTC: 08:00 in March is
    // 07:00Z.
    FreeBusyPeriod away(berlin(2024, 3, 6, 8, 0), berlin(2024, 3, 8, 18, 0));
    away.setType(FreeBusyPeriod::FbBusyUnavailable);
    freeBusy->addPeriods(QList<FreeBusyPeriod>{busy, tentative, away});
    return freeBusy;
}

/**
 * The text with what changes from run to run or belongs to another part replaced: the stamp
 * of a scheduling message and the body of each VTIMEZONE (checked where zones are built).
 */
QString normalised(QString text, bool message)
{
    // Must come first: both patterns below are written for plain line feeds. With a carriage
    // return before the line feed, the $ after the Z would not match and the stamp would stay in
    // the text.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // Done just for messages. The stamp of a calendar comes from the fixture's fixed times, so a
    // change in it has to show up as a difference.
    if (message) {
        static const QRegularExpression stamp(QStringLiteral("(?m)^DTSTAMP:\\d{8}T\\d{6}Z$"));
        text.replace(stamp, QStringLiteral("DTSTAMP:<now>"));
    }
    // The lazy match stops at the nearest END:VTIMEZONE. A greedy one would run from the first
    // zone to the end of the last and swallow all zones between. The TZID line is kept, so the
    // golden file still shows which zones were written and in what order.
    static const QRegularExpression zoneBody(
            QStringLiteral("(BEGIN:VTIMEZONE\nTZID:[^\n]*\n).*?(END:VTIMEZONE)"),
            QRegularExpression::DotMatchesEverythingOption);
    text.replace(zoneBody, QStringLiteral("\\1<observances>\n\\2"));
    return text;
}

// Chooses how golden() writes the items: all together as one calendar, or the first one alone as a
// published scheduling message, whose stamp is then replaced.
enum class GoldenKind { Calendar, Message };

// Holds a function and not the finished objects because writing changes the model, so each run
// starts from new ones. The list must not be empty for a message, and for a calendar each item
// must really be an Incidence, as golden() casts without a check.
struct GoldenCase
{
    GoldenKind kind;
    std::function<QList<QSharedPointer<IncidenceBase>>()> build;
};

} // namespace

// Lets the type be used as a column of a test table. The macro has to stand outside the unnamed
// namespace and before the first addColumn() or QFETCH that names the type.
Q_DECLARE_METATYPE(Builder)
Q_DECLARE_METATYPE(GoldenCase)

class tst_ICalWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs the slots in the order they are declared. A slot whose name ends in _data is
    // not a test of its own but fills the table for the slot named before that ending.
    void golden_data();
    void golden();
    void writtenTextParsesInLibical_data();
    void writtenTextParsesInLibical();
    void writtenTextParsesInPython();
    void hostileText_data();
    void hostileText();
    void controlCharactersAreRemoved_data();
    void controlCharactersAreRemoved();
    void customParametersKeepQuotedValues();
    void recurrenceListsFitLibical_data();
    void recurrenceListsFitLibical();
    void durationText_data();
    void durationText();
    void dateTimeForms_data();
    void dateTimeForms();
    void dateValues_data();
    void dateValues();
    void everyTzidHasItsZone();
    void periodRdateKeepsItsZone();
    void allDayMarkerFollowsFlag_data();
    void allDayMarkerFollowsFlag();
    void writingUpdatesTheModel();
    void attendeeUidIsTheStoredOne();
    void singleIncidenceText();
    void componentsForCallers();
    void ruleText();
    void emptyCalendar();
    void scheduleMessages();
    void saveKeepsBackup();
    void saveFailureKeepsFiles();
};

// The row name is also the base name of the expected file: row "journal" is compared with
// journal.expected.ics. Renaming a row means renaming its file.
void tst_ICalWriter::golden_data()
{
    QTest::addColumn<GoldenCase>("golden");
    QTest::newRow("event-every-property")
            << GoldenCase{GoldenKind::Calendar, [] {
                              return QList<QSharedPointer<IncidenceBase>>{eventWithEveryProperty(),
                                                                          movedOccurrence()};
                          }};
    QTest::newRow("todo-recurring-alarms")
            << GoldenCase{GoldenKind::Calendar, [] {
                              return QList<QSharedPointer<IncidenceBase>>{recurringTodoWithAlarms(),
                                                                          completedTodo()};
                          }};
    QTest::newRow("journal") << GoldenCase{
            GoldenKind::Calendar, [] { return QList<QSharedPointer<IncidenceBase>>{journal()}; }};
    QTest::newRow("freebusy") << GoldenCase{
            GoldenKind::Message, [] { return QList<QSharedPointer<IncidenceBase>>{freeBusy()}; }};
}

void tst_ICalWriter::golden()
{
    QFETCH(GoldenCase, golden);
    const QList<QSharedPointer<IncidenceBase>> items = golden.build();
    ICalFormat format;
    QString text;
    if (golden.kind == GoldenKind::Calendar) {
        // In UTC like the calendar of calendarWith(), but built by hand, as the update of
        // last-modified has to be off before the first incidence is added.
        auto calendar = QSharedPointer<MemoryCalendar>::create(QTimeZone::utc());
        // What writing sets on the model (the uid marker, alarm flags) would stamp the time.
        calendar->setUpdateLastModifiedOnChange(false);
        for (const auto &item : items) {
            // The table holds the common base type so that free/busy fits into the same column.
            // The cast back is right because the rows of kind Calendar hold just incidences.
            calendar->addIncidence(item.staticCast<Incidence>());
        }
        text = format.toString(calendar);
    } else {
        text = format.createScheduleMessage(items.first(), MethodPublish);
    }
    const QString actual = normalised(text, golden.kind == GoldenKind::Message);

    const QString name = QString::fromLatin1(QTest::currentDataTag());
    // The result is empty when no such file is found, which the code below uses twice: to choose
    // where to create a new file and to report a missing one.
    const QString path = QFINDTESTDATA(QStringLiteral("../data/icalendar/writer/") + name
                                       + QStringLiteral(".expected.ics"));
    // ORDALIS_UPDATE_GOLDEN=1 rewrites the expected files from what is written now.
    if (qEnvironmentVariableIntValue("ORDALIS_UPDATE_GOLDEN") == 1) {
        // A new row has no file to be found yet, so the path is built from the place of this
        // source file. An existing file is rewritten where it was found.
        const QString target = path.isEmpty() ? QFileInfo(QStringLiteral(__FILE__)).absolutePath()
                        + QStringLiteral("/../data/icalendar/writer/") + name
                        + QStringLiteral(".expected.ics")
                                              : path;
        QFile out(target);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(actual.toUtf8());
        // The run is marked as skipped, so a run that rewrites the files cannot be mistaken for
        // one that compared them.
        QSKIP("expected file rewritten");
    }
    QVERIFY2(!path.isEmpty(), qPrintable(name + QStringLiteral(".expected.ics is missing")));
    QFile file(path);
    // Opened without text translation, so the file has to hold plain line feeds, as normalised()
    // produces them.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(actual, QString::fromUtf8(file.readAll()));
}

void tst_ICalWriter::writtenTextParsesInLibical_data()
{
    // The texts are written while the table is filled, so the test itself sees just strings and
    // needs no knowledge of which of the two entry points made them.
    QTest::addColumn<QString>("text");
    ICalFormat format;
    QTest::newRow("event-every-property")
            << writeCalendar({eventWithEveryProperty(), movedOccurrence()});
    QTest::newRow("todos") << writeCalendar({recurringTodoWithAlarms(), completedTodo()});
    QTest::newRow("journal") << writeCalendar({journal()});
    QTest::newRow("freebusy") << format.createScheduleMessage(freeBusy(), MethodPublish);
    // The same fixtures go through a message as well. A reply differs from a request in having a
    // REQUEST-STATUS line, which has to parse too.
    QTest::newRow("request") << format.createScheduleMessage(eventWithEveryProperty(),
                                                             MethodRequest);
    QTest::newRow("reply") << format.createScheduleMessage(recurringTodoWithAlarms(), MethodReply);
}

void tst_ICalWriter::writtenTextParsesInLibical()
{
    QFETCH(QString, text);
    // Keeps the parsed tree alive until the test ends, since the checks below look into it several
    // times.
    const ComponentPtr calendar = parse(text.toUtf8());
    QVERIFY(calendar);
    QCOMPARE(libicalErrors(calendar.get()), QStringList());
    // Guards against a calendar that parses without error because nothing was written into it.
    QVERIFY(firstOf(calendar.get(), ICAL_ANY_COMPONENT));
    const auto [written, again] = asLibicalWritesIt(text.toUtf8(), calendar.get());
    // The strictest check: escaping, parameter order and quoting must be what libical itself would
    // produce from the same content.
    QCOMPARE(written, again);
}

void tst_ICalWriter::writtenTextParsesInPython()
{
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFile::exists(python)) {
        QSKIP("no /usr/bin/python3");
    }
    QProcess probe;
    // Asks for the module before doing any work. A Python that does not start, takes longer than
    // 30 seconds or cannot import icalendar leads to a skip, not to a failure.
    probe.start(python, {QStringLiteral("-c"), QStringLiteral("import icalendar")});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0) {
        QSKIP("python3-icalendar is not installed (scripts/setup.sh installs it)");
    }

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList files;
    // The file is closed when the lambda returns, so its content is on disk before Python starts.
    // A failing QVERIFY leaves just the lambda: the test is marked as failed but goes on.
    const auto add = [&](const QString &name, const QString &text) {
        QFile file(dir.filePath(name + QStringLiteral(".ics")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Written as bytes without text translation, so the CRLF line ends reach the Python parser
        // as they are.
        file.write(text.toUtf8());
        files.append(file.fileName());
    };
    ICalFormat format;
    add(QStringLiteral("event"), writeCalendar({eventWithEveryProperty(), movedOccurrence()}));
    add(QStringLiteral("todos"), writeCalendar({recurringTodoWithAlarms(), completedTodo()}));
    add(QStringLiteral("journal"), writeCalendar({journal()}));
    add(QStringLiteral("freebusy"), format.createScheduleMessage(freeBusy(), MethodPublish));
    add(QStringLiteral("reply"),
        format.createScheduleMessage(eventWithEveryProperty(), MethodReply));
    // Hostile texts too: whatever a user typed must leave a file others can read.
    int row = 0;
    // Four kinds of value: line breaks with a forged END line, separators, control bytes and bytes
    // that are not UTF-8. The literal is split after \x7f because the c that follows is a hex
    // digit and would be read as part of the escape.
    for (const QString &value :
         {QStringLiteral("a\r\nb\rc\nEND:VEVENT"), QStringLiteral("a;b,c\\d\"e:f"),
          QString::fromUtf8("\x01\x07\x1b\x7f"
                            "ctl"),
          QString::fromUtf8("\xff\xfe\xc3(")}) {
        // A full event is the base, so the bad value has many other properties around it that must
        // still be read correctly.
        auto event = eventWithEveryProperty();
        event->setSummary(value);
        event->setDescription(value);
        event->addComment(value);
        event->setCategories(QStringList{value});
        event->setNonMORCustomProperty("X-HOSTILE", value, QStringLiteral("X-P=") + value);
        event->setUrl(QUrl(QStringLiteral("https://example.com/") + value));
        add(QStringLiteral("hostile-%1").arg(row++), writeCalendar({event}));
    }

    // Every parse error python-icalendar records, per file; a value it cannot decode is one.
    const QString script =
            QStringLiteral("import sys, icalendar\n"
                           "bad = 0\n"
                           "for name in sys.argv[1:]:\n"
                           "    cal = icalendar.Calendar.from_ical(open(name, 'rb').read())\n"
                           "    for c in cal.walk():\n"
                           "        for e in getattr(c, 'errors', []):\n"
                           "            print(name, c.name, e); bad += 1\n"
                           "        for key, value in c.property_items():\n"
                           "            if value is None:\n"
                           "                print(name, c.name, key, 'undecodable'); bad += 1\n"
                           "sys.exit(1 if bad else 0)\n");
    QProcess process;
    // With -c, Python puts the arguments after the script into sys.argv from index 1, which is
    // where the script's loop begins.
    process.start(python, QStringList{QStringLiteral("-c"), script} + files);
    QVERIFY(process.waitForFinished(120000));
    // The exit code is 1 as soon as one error was counted. What Python printed, file and component
    // by name, becomes the failure message, together with a traceback if the script itself broke.
    QVERIFY2(process.exitCode() == 0,
             QByteArray(process.readAllStandardOutput() + process.readAllStandardError())
                     .constData());
}

void tst_ICalWriter::hostileText_data()
{
    QTest::addColumn<Builder>("build");
    QTest::addColumn<QString>("value");

    // Each entry builds one object with the value in one place, or in a few related ones, of the
    // model. A new text field of an incidence needs an entry here to be covered. The entry must
    // give the same components and properties for the value "plain" as for the others, because
    // hostileText() compares the two.
    const QList<QPair<const char *, Builder>> paths = {
            {"summary",
             [](const QString &v) {
                 auto e = QSharedPointer<Event>::create();
                 e->setSummary(v);
                 return e;
             }},
            {"description-rich",
             [](const QString &v) {
                 // The flag marks the text as rich, so the value takes the path for HTML
                 // descriptions instead of the plain one.
                 auto e = QSharedPointer<Event>::create();
                 e->setDescription(v, true);
                 return e;
             }},
            {"location",
             [](const QString &v) {
                 auto e = QSharedPointer<Event>::create();
                 e->setLocation(v);
                 return e;
             }},
            {"comment-contact",
             [](const QString &v) {
                 auto e = QSharedPointer<Event>::create();
                 e->addComment(v);
                 e->addContact(v);
                 return e;
             }},
            {"categories-resources",
             [](const QString &v) {
                 auto e = QSharedPointer<Event>::create();
                 // A second, harmless entry stands next to the value, so a list with a hostile
                 // element has to keep its comma between the two and escape those inside the
                 // first.
                 e->setCategories(QStringList{v, QStringLiteral("plain")});
                 e->setResources(QStringList{v});
                 return e;
             }},
            {"uid-related",
             [](const QString &v) {
                 auto e = QSharedPointer<Event>::create();
                 // The value becomes the uid itself. hostileText() replaces the uid just when it
                 // is empty, so the value stays in place.
                 e->setUid(v);
                 e->setRelatedTo(v);
                 return e;
             }},
            {"custom-status-color",
             [](const QString &v) {
                 auto e = QSharedPointer<Event>::create();
                 e->setCustomStatus(v);
                 e->setColor(v);
                 return e;
             }},
            {"custom-property",
             [](const QString &v) {
                 auto e = QSharedPointer<Event>::create();
                 // The same value goes into the property's text and into a parameter, which have
                 // different escaping rules: backslashes in one, quotes and carets in the other.
                 e->setNonMORCustomProperty("X-VALUE", v, QStringLiteral("X-P=") + v);
                 return e;
             }},
            {"custom-parameters",
             [](const QString &v) {
                 auto e = QSharedPointer<Event>::create();
                 // Here the value is the whole parameter list, not one parameter's value. Parts
                 // without an equals sign, such as the plain value, cannot be parameters and are
                 // left out; shape() does not look at parameters, so the two texts still compare
                 // equal.
                 e->setNonMORCustomProperty("X-VALUE", QStringLiteral("v"), v);
                 return e;
             }},
            {"organizer",
             [](const QString &v) {
                 auto e = QSharedPointer<Event>::create();
                 e->setOrganizer(
                         Person(v, QStringLiteral("o") + v + QStringLiteral("@example.com")));
                 return e;
             }},
            {"attendee",
             [](const QString &v) {
                 auto e = QSharedPointer<Event>::create();
                 // The value is in the middle of the address and not at its end, so what follows
                 // it has to survive as part of the same property.
                 Attendee a(v, QStringLiteral("a") + v + QStringLiteral("@example.com"));
                 a.setUid(v);
                 a.setDelegate(v);
                 a.setDelegator(v);
                 a.setCustomProperty("X-NOTE", v);
                 e->addAttendee(a);
                 return e;
             }},
            {"url",
             [](const QString &v) {
                 auto e = QSharedPointer<Event>::create();
                 // Tolerant mode lets QUrl take characters that do not belong in a URL, so the
                 // value is not rejected before it gets to the writer.
                 e->setUrl(QUrl(QStringLiteral("https://example.com/") + v, QUrl::TolerantMode));
                 return e;
             }},
            {"attachment-uri",
             [](const QString &v) {
                 auto e = QSharedPointer<Event>::create();
                 Attachment a(QStringLiteral("https://example.com/") + v, v);
                 a.setLabel(v);
                 e->addAttachment(a);
                 return e;
             }},
            {"attachment-data",
             [](const QString &v) {
                 auto e = QSharedPointer<Event>::create();
                 // The value is appended to the encoded data, so characters that are not base64
                 // reach the writer through the attachment's content.
                 e->addAttachment(Attachment(QByteArrayLiteral("SGVs") + v.toUtf8(),
                                             QStringLiteral("text/plain")));
                 return e;
             }},
            {"conference",
             [](const QString &v) {
                 auto e = QSharedPointer<Event>::create();
                 e->addConference(Conference(
                         QUrl(QStringLiteral("https://meet.example.com/") + v, QUrl::TolerantMode),
                         v, {v}, v));
                 return e;
             }},
            {"alarms",
             [](const QString &v) {
                 auto e = QSharedPointer<Event>::create();
                 // Gives the event a start that the alarms below can relate to. Four alarms are
                 // made, so a lost or split one changes the shape of the text.
                 e->setDtStart(utc(2024, 1, 1, 10, 0));
                 e->newAlarm()->setDisplayAlarm(v);
                 e->newAlarm()->setEmailAlarm(v, v, {Person(v, QStringLiteral("m@example.com"))},
                                              {v});
                 e->newAlarm()->setAudioAlarm(v);
                 e->newAlarm()->setProcedureAlarm(v, v);
                 return e;
             }},
    };
    // "injection" would close the event and open a second one if its line breaks were written raw.
    // "nul" would cut the C string that parse() hands to libical. "long-multibyte" has 300
    // characters of two bytes and 80 of three, so that folding by bytes, at most 75 per line, is
    // bound to meet characters it must not split. The invalid bytes are turned into replacement
    // characters by fromUtf8() before the writer sees them.
    const QList<QPair<const char *, QString>> values = {
            {"line-breaks", QStringLiteral("one\ntwo\r\nthree\rfour")},
            {"injection",
             QStringLiteral("x\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nUID:injected\r\nX-INJECTED:1")},
            {"separators", QStringLiteral("semi;colon,comma:colon\\back\"quote")},
            {"controls",
             QString::fromUtf8("bell\x07"
                               "esc\x1b"
                               "del\x7f"
                               "ht\tend")},
            {"nul", QString(QStringLiteral("before%1after")).arg(QChar(0))},
            {"invalid-utf8", QString::fromUtf8("\xff\xfe\xc3\x28\xed\xa0\x80")},
            {"long-multibyte",
             QString(300, QChar(0x00fc)) + QStringLiteral("\n") + QString(80, QChar(0x20ac))},
            {"quoted-parameter", QStringLiteral("X-A=\"x\r\nBEGIN:VALARM\";X-B=y")},
    };
    // Crosses 16 places with 8 values, which gives 128 rows named like "summary@injection".
    // Columns are filled with the builder first, then the value.
    for (const auto &path : paths) {
        for (const auto &value : values) {
            QTest::addRow("%s@%s", path.first, value.first) << path.second << value.second;
        }
    }
}

void tst_ICalWriter::hostileText()
{
    QFETCH(Builder, build);
    QFETCH(QString, value);

    // Builds a new object on each call, since it runs once with the hostile and once with the
    // plain value, and writing changes what it writes.
    const auto written = [&build](const QString &v) {
        auto incidence = build(v);
        incidence->setUid(incidence->uid().isEmpty() ? QStringLiteral("u") : incidence->uid());
        auto calendar = calendarWith({incidence});
        // Puts the value on the calendar as well, so properties outside a component of an
        // incidence are checked in each row.
        calendar->setNonMORCustomProperty("X-CALENDAR", v);
        ICalFormat format;
        return format.toString(calendar).toUtf8();
    };
    const QByteArray text = written(value);
    const ComponentPtr calendar = parse(text);
    QVERIFY(calendar);
    QCOMPARE(libicalErrors(calendar.get()), QStringList());
    // The same object with a harmless value has the same components and properties: nothing
    // the value held became structure.
    const ComponentPtr plain = parse(written(QStringLiteral("plain")));
    // With "injection", an unescaped line break would add a VEVENT, a UID and an X-INJECTED name
    // to the first list and not to the second.
    QCOMPARE(shape(calendar.get()), shape(plain.get()));
    // What libical reads, it writes back the same: the escaping is libical's.
    const auto [mine, libicals] = asLibicalWritesIt(text, calendar.get());
    QCOMPARE(mine, libicals);
    // Lines end only where the writer ends them, and no byte is a control character.
    for (int i = 0; i < text.size(); ++i) {
        const uchar c = uchar(text.at(i));
        // The two branches check the pair from both sides: a CR without a following LF fails here,
        // an LF without a CR before it fails in the next one.
        if (c == '\r') {
            QVERIFY(i + 1 < text.size() && text.at(i + 1) == '\n');
        } else if (c == '\n') {
            QVERIFY(i > 0 && text.at(i - 1) == '\r');
        } else {
            // Tab is the one control character a text may keep. Bytes from 0x80 up pass because
            // they belong to UTF-8 sequences.
            QVERIFY2((c >= 0x20 && c != 0x7f) || c == '\t',
                     qPrintable(QStringLiteral("byte %1").arg(c)));
        }
    }
    // A fold inside a multi-byte character leaves two invalid halves. Decoding turns them into
    // replacement characters, so encoding again gives other bytes than before.
    QVERIFY(QString::fromUtf8(text).toUtf8() == text);
}

void tst_ICalWriter::controlCharactersAreRemoved_data()
{
    // The second column is what libical returns after undoing the escapes, not what stands in the
    // file.
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("readBack");
    QTest::newRow("crlf") << QStringLiteral("a\r\nb") << QStringLiteral("a\nb");
    // A lone CR counts as a line break and comes back as a line feed, like the pair above it. It
    // is not dropped like other control characters, or words at a line end would run together.
    QTest::newRow("lone-cr") << QStringLiteral("a\rb") << QStringLiteral("a\nb");
    QTest::newRow("tab-kept") << QStringLiteral("a\tb") << QStringLiteral("a\tb");
    // Three control characters in a row vanish without a replacement. The literal is split because
    // the b after \x7f is a hex digit.
    QTest::newRow("c0-and-del") << QString::fromUtf8("a\x01\x1f\x7f"
                                                     "b")
                                << QStringLiteral("ab");
    QTest::newRow("separators") << QStringLiteral("a;b,c\\d") << QStringLiteral("a;b,c\\d");
}

void tst_ICalWriter::controlCharactersAreRemoved()
{
    QFETCH(QString, value);
    QFETCH(QString, readBack);
    auto event = QSharedPointer<Event>::create();
    event->setSummary(value);
    // The same value is also sent through a custom property, which has to be cleaned by the same
    // rules as a known one.
    event->setNonMORCustomProperty("X-TEXT", value);
    const ComponentPtr calendar = parse(writeCalendar({event}).toUtf8());
    icalcomponent *vevent = firstOf(calendar.get(), ICAL_VEVENT_COMPONENT);
    QVERIFY(vevent);
    QCOMPARE(QString::fromUtf8(icalcomponent_get_summary(vevent)), readBack);
    // Takes the first custom property libical finds, so the test relies on the writer not putting
    // another one before X-TEXT.
    icalproperty *x = icalcomponent_get_first_property(vevent, ICAL_X_PROPERTY);
    QVERIFY(x);
    QCOMPARE(QString::fromUtf8(icalproperty_get_x(x)), readBack);
}

void tst_ICalWriter::customParametersKeepQuotedValues()
{
    auto event = QSharedPointer<Event>::create();
    // As the reader stores them: libical's text forms, caret escapes included, joined by ";".
    event->setNonMORCustomProperty(
            "X-P", QStringLiteral("v"),
            QStringLiteral("X-A=\"one;two\";X-B=plain;X-C=\"say ^'hi^'\";LANGUAGE=de;BROKEN;X-E="));
    // The written text is kept because it is checked twice: once as libical reads its parameters
    // and once literally, at the end.
    const QString text = writeCalendar({event});
    const ComponentPtr calendar = parse(text.toUtf8());
    icalcomponent *vevent = firstOf(calendar.get(), ICAL_VEVENT_COMPONENT);
    icalproperty *p = icalcomponent_get_first_property(vevent, ICAL_X_PROPERTY);
    QVERIFY(p);
    QStringList parameters;
    for (icalparameter *param = icalproperty_get_first_parameter(p, ICAL_ANY_PARAMETER); param;
         param = icalproperty_get_next_parameter(p, ICAL_ANY_PARAMETER)) {
        // A custom parameter carries its name and value in separate fields, whereas a standard one
        // has a kind and a getter of its own.
        const bool x = icalparameter_isa(param) == ICAL_X_PARAMETER;
        // LANGUAGE is the one standard parameter in this test, which is why its getter serves for
        // all that are not custom. A further standard parameter in the input would need its own
        // case. Quotes and caret escapes are already undone here: ^' has become a plain double
        // quote.
        parameters.append(
                QString::fromUtf8(x ? icalparameter_get_xname(param)
                                    : icalparameter_kind_to_string(icalparameter_isa(param)))
                + QLatin1Char('=')
                + QString::fromUtf8(x ? icalparameter_get_xvalue(param)
                                      : icalparameter_get_language(param)));
    }
    // The part without "=" cannot be a parameter and is left out.
    QCOMPARE(parameters,
             QStringList({QStringLiteral("X-A=one;two"), QStringLiteral("X-B=plain"),
                          QStringLiteral("X-C=say \"hi\""), QStringLiteral("LANGUAGE=de"),
                          QStringLiteral("X-E=")}));
    // Written a second time from what was read, the text stays the same.
    QCOMPARE(propertyLines(text, QStringLiteral("X-P")),
             QStringList{QStringLiteral("X-P;X-A=\"one;two\";X-B=plain;X-C=say ^'hi^';"
                                        "LANGUAGE=de;X-E=\"\":v")});
}

void tst_ICalWriter::recurrenceListsFitLibical_data()
{
    // The last column is the number of entries that may remain. It is smaller than the input when
    // values are out of range or the fixed array of libical is full.
    QTest::addColumn<QString>("list");
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<int>("expectedCount");

    // Both ends are included, so range(0, 60) has 61 entries, the 60 standing for a leap second.
    const auto range = [](int from, int to) {
        QList<int> list;
        for (int i = from; i <= to; ++i) {
            list.append(i);
        }
        return list;
    };
    QTest::newRow("seconds-in-range") << "BYSECOND" << range(0, 60) << 61;
    QTest::newRow("seconds-out-of-range") << "BYSECOND" << range(-5, 70) << 61;
    // Twice the full hour, 120 entries in all, of which 60 may remain.
    QTest::newRow("minutes-overfull") << "BYMINUTE" << (range(0, 59) + range(0, 59)) << 60;
    QTest::newRow("hours") << "BYHOUR" << range(-3, 40) << 24;
    // 62 of the values are valid, -31 to -1 and 1 to 31, but the array takes just 31 and the
    // terminator. The rows for year days, week numbers and set positions are cut off in the same
    // way.
    QTest::newRow("month-days") << "BYMONTHDAY" << range(-40, 40) << 31;
    QTest::newRow("year-days") << "BYYEARDAY" << range(-400, 400) << 385;
    QTest::newRow("week-numbers") << "BYWEEKNO" << range(-60, 60) << 55;
    // Here the range and not the array decides: of -1 to 20, the months 1 to 12 stay.
    QTest::newRow("months") << "BYMONTH" << range(-1, 20) << 12;
    QTest::newRow("set-positions") << "BYSETPOS" << range(-500, 500) << 385;
    // These are positions, which the test multiplies by eight day numbers: 121 times 8 makes 968
    // entries for 385 places.
    QTest::newRow("days") << "BYDAY" << range(-60, 60) << 385;
}

void tst_ICalWriter::recurrenceListsFitLibical()
{
    QFETCH(QString, list);
    QFETCH(QList<int>, values);
    QFETCH(int, expectedCount);

    RecurrenceRule rule;
    rule.setRecurrenceType(RecurrenceRule::PeriodYearly);
    rule.setStartDt(utc(2024, 1, 1, 0, 0));
    // More than libical's 16-bit interval can hold. Converted without a check it would wrap round
    // to another number; the writer has to limit it to 32767 and warn.
    rule.setFrequency(100000);
    // Maps the name in the table to the setter under test. BYDAY is missing because its setter
    // takes pairs of position and weekday, which are built separately below.
    const QMap<QString, void (RecurrenceRule::*)(const QList<int> &)> setters = {
            {QStringLiteral("BYSECOND"), &RecurrenceRule::setBySeconds},
            {QStringLiteral("BYMINUTE"), &RecurrenceRule::setByMinutes},
            {QStringLiteral("BYHOUR"), &RecurrenceRule::setByHours},
            {QStringLiteral("BYMONTHDAY"), &RecurrenceRule::setByMonthDays},
            {QStringLiteral("BYYEARDAY"), &RecurrenceRule::setByYearDays},
            {QStringLiteral("BYWEEKNO"), &RecurrenceRule::setByWeekNumbers},
            {QStringLiteral("BYMONTH"), &RecurrenceRule::setByMonths},
            {QStringLiteral("BYSETPOS"), &RecurrenceRule::setBySetPos},
    };
    if (list == QLatin1String("BYDAY")) {
        QList<RecurrenceRule::WDayPos> days;
        for (const int pos : values) {
            // Runs to 8 on purpose: days go from 1 to 7, so one entry in eight names no weekday.
            for (short day = 1; day <= 8; ++day) {
                days.append(RecurrenceRule::WDayPos(pos, day));
            }
        }
        rule.setByDays(days);
    } else {
        (rule.*setters.value(list))(values);
    }

    // An announced message has to arrive, or Qt Test fails the test. The line thus both hides the
    // warning and proves that it was given.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("INTERVAL")));
    // A warning about the list is due just when entries are dropped: 44 hours cut to 24 give one,
    // 61 seconds kept as 61 do not. For BYDAY the sizes cannot be compared, since values holds 121
    // positions and not the 968 entries made from them.
    if (expectedCount < values.size() || list == QLatin1String("BYDAY")) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(list + QStringLiteral(" values")));
    }
    // The result is a struct with the arrays inside it. The table below keeps pointers into r, so
    // r has to outlive it.
    const icalrecurrencetype r = ICalWriter::writeRecurrenceRule(&rule);
    QCOMPARE(int(r.interval), 32767);

    const QMap<QString, QPair<const short *, int>> arrays = {
            {QStringLiteral("BYSECOND"), {r.by_second, ICAL_BY_SECOND_SIZE}},
            {QStringLiteral("BYMINUTE"), {r.by_minute, ICAL_BY_MINUTE_SIZE}},
            {QStringLiteral("BYHOUR"), {r.by_hour, ICAL_BY_HOUR_SIZE}},
            {QStringLiteral("BYMONTHDAY"), {r.by_month_day, ICAL_BY_MONTHDAY_SIZE}},
            {QStringLiteral("BYYEARDAY"), {r.by_year_day, ICAL_BY_YEARDAY_SIZE}},
            {QStringLiteral("BYWEEKNO"), {r.by_week_no, ICAL_BY_WEEKNO_SIZE}},
            {QStringLiteral("BYMONTH"), {r.by_month, ICAL_BY_MONTH_SIZE}},
            {QStringLiteral("BYSETPOS"), {r.by_set_pos, ICAL_BY_SETPOS_SIZE}},
            {QStringLiteral("BYDAY"), {r.by_day, ICAL_BY_DAY_SIZE}},
    };
    const auto [array, size] = arrays.value(list);
    int count = 0;
    // libical marks the end of each list by this value. The size is checked first, so a list
    // without the mark stops at the end of the array.
    while (count < size && array[count] != ICAL_RECURRENCE_ARRAY_MAX) {
        ++count;
    }
    // Equality would mean that the list fills the array with no room for the mark, and libical
    // would read on into what follows.
    QVERIFY2(count < size, "the list is not terminated");
    QCOMPARE(count, expectedCount);
    // Every other list stays empty.
    for (auto it = arrays.cbegin(); it != arrays.cend(); ++it) {
        // The first entry is already the mark when a list is unused. This catches values written
        // into a neighbouring array.
        if (it.key() != list) {
            QCOMPARE(it.value().first[0], short(ICAL_RECURRENCE_ARRAY_MAX));
        }
    }

    // libical reads back what it wrote without complaint.
    ICalFormat format;
    // The rule is converted a second time by toString(), so the same warnings are due again and
    // have to be announced again.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("INTERVAL")));
    if (expectedCount < values.size() || list == QLatin1String("BYDAY")) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(list + QStringLiteral(" values")));
    }
    // The text ends in CRLF, which is trimmed because libical's function takes the single property
    // line alone.
    const QString text = format.toString(&rule);
    icalproperty *p = icalproperty_new_from_string(text.trimmed().toUtf8().constData());
    QVERIFY(p);
    const icalrecurrencetype back = icalproperty_get_rrule(p);
    QCOMPARE(int(back.interval), 32767);
    icalproperty_free(p);
}

void tst_ICalWriter::durationText_data()
{
    QTest::addColumn<Duration>("duration");
    QTest::addColumn<QString>("text");
    // Whole weeks of days are written in weeks. Zero is divisible by seven as well but comes out
    // as PT0S, as the next row shows.
    QTest::newRow("two-weeks") << Duration(14, Duration::Days) << QStringLiteral("P2W");
    QTest::newRow("zero-days") << Duration(0, Duration::Days) << QStringLiteral("PT0S");
    QTest::newRow("one-day") << Duration(1, Duration::Days) << QStringLiteral("P1D");
    QTest::newRow("minus-one-day") << Duration(-1, Duration::Days) << QStringLiteral("-P1D");
    QTest::newRow("ninety-minutes")
            << Duration(5400, Duration::Seconds) << QStringLiteral("PT1H30M");
    // A day or a week of seconds is exact time, not the nominal day or week.
    QTest::newRow("86400-seconds") << Duration(86400, Duration::Seconds) << QStringLiteral("PT24H");
    QTest::newRow("week-of-seconds")
            << Duration(604800, Duration::Seconds) << QStringLiteral("PT168H");
    // 90061 seconds are 25 hours, 1 minute and 1 second. The sign stands once in front, and hours
    // are not turned into days.
    QTest::newRow("minus-seconds")
            << Duration(-90061, Duration::Seconds) << QStringLiteral("-PT25H1M1S");
    // 596523 hours are 2147482800 seconds; the remaining 847 make 14 minutes and 7 seconds.
    QTest::newRow("int-max-seconds") << Duration(std::numeric_limits<int>::max(), Duration::Seconds)
                                     << QStringLiteral("PT596523H14M7S");
    // The magnitude of the most negative value needs 64 bits.
    QTest::newRow("int-min-seconds") << Duration(std::numeric_limits<int>::min(), Duration::Seconds)
                                     << QStringLiteral("-PT596523H14M8S");
    // 2^31 - 1 leaves a remainder of 1 when divided by 7, so it stays in days, unlike the last
    // row, which is exactly 306783378 weeks.
    QTest::newRow("int-max-days") << Duration(std::numeric_limits<int>::max(), Duration::Days)
                                  << QStringLiteral("P2147483647D");
    // 2^31 days are 0 seconds modulo 2^32: libical's serialiser writes this as PT0S.
    QTest::newRow("int-min-days") << Duration(std::numeric_limits<int>::min(), Duration::Days)
                                  << QStringLiteral("-P2147483648D");
    QTest::newRow("weeks-of-days")
            << Duration(-2147483646, Duration::Days) << QStringLiteral("-P306783378W");
}

void tst_ICalWriter::durationText()
{
    QFETCH(Duration, duration);
    QFETCH(QString, text);
    ICalFormat format;
    QCOMPARE(format.toString(duration), text);
    // libical reads back exactly what the duration holds.
    const icaldurationtype read = icaldurationtype_from_string(text.toLatin1().constData());
    // Computed in 64 bits because the largest magnitude, 2^31, does not fit into an int.
    const qint64 days = qint64(read.weeks) * 7 + read.days;
    const qint64 seconds = qint64(read.hours) * 3600 + read.minutes * 60 + read.seconds;
    // A duration in days is compared in days and one in seconds in seconds, since the two units
    // are kept apart in the model. The term with days would show if seconds had been written as
    // days.
    const qint64 magnitude = duration.isDaily() ? days : seconds + days * 86400;
    QCOMPARE(read.is_neg ? -magnitude : magnitude, qint64(duration.value()));
}

void tst_ICalWriter::dateTimeForms_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QString>("line");
    // The seconds differ from zero here so that a lost seconds field would be seen. This and the
    // next two rows are three ways to say UTC in Qt, and each has to end in Z without a TZID.
    QTest::newRow("utc") << utc(2024, 3, 1, 10, 0, 7) << QStringLiteral("DTSTART:20240301T100007Z");
    QTest::newRow("zero-offset") << QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::OffsetFromUTC, 0)
                                 << QStringLiteral("DTSTART:20240301T100000Z");
    QTest::newRow("utc-zone") << QDateTime(QDate(2024, 3, 1), QTime(10, 0), QTimeZone::utc())
                              << QStringLiteral("DTSTART:20240301T100000Z");
    QTest::newRow("local-is-floating")
            << OrdalisTest::local(2024, 3, 1, 10, 0) << QStringLiteral("DTSTART:20240301T100000");
    // The 999 milliseconds are dropped and not rounded up to the next second, as the format has no
    // fractions.
    QTest::newRow("zoned") << berlin(2024, 3, 1, 10, 0, 0, 999)
                           << QStringLiteral("DTSTART;TZID=Europe/Berlin:20240301T100000");
    // 5400 seconds east of UTC. The zone id made from it contains a colon, so the parameter value
    // has to be quoted, or the line would be split at that colon.
    QTest::newRow("fixed-offset") << QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::OffsetFromUTC,
                                               5400)
                                  << QStringLiteral("DTSTART;TZID=\"UTC+01:30\":20240301T100000");
    // The format has four digits for the year. An empty line in this table means that no DTSTART
    // is written and a warning is given instead.
    QTest::newRow("year-10000") << utc(10000, 1, 1, 0, 0) << QString();
}

void tst_ICalWriter::dateTimeForms()
{
    QFETCH(QDateTime, start);
    QFETCH(QString, line);
    auto event = QSharedPointer<Event>::create();
    event->setDtStart(start);
    ICalFormat format;
    // Just the year out of range warns; announcing the message for the other rows would make them
    // fail.
    if (line.isEmpty()) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("outside the years")));
    }
    const QString text = format.toString(calendarWith({event}));
    QCOMPARE(propertyLines(text, QStringLiteral("DTSTART")),
             line.isEmpty() ? QStringList() : QStringList{line});
    // libical takes the written value to the same instant.
    if (!line.isEmpty() && start.timeSpec() != Qt::LocalTime) {
        const ComponentPtr calendar = parse(text.toUtf8());
        icalcomponent *vevent = firstOf(calendar.get(), ICAL_VEVENT_COMPONENT);
        icalproperty *p = icalcomponent_get_first_property(vevent, ICAL_DTSTART_PROPERTY);
        // The value from libical has the clock time but not yet the zone named by TZID, which is
        // looked up below.
        icaltimetype t = icalproperty_get_dtstart(p);
        if (icalparameter *tzid = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER)) {
            // The zone is taken from the VTIMEZONE in the same text, so this also checks the
            // definition the writer made. For Berlin on 1 March, 10:00 has to come out as 09:00
            // UTC.
            t.zone = icalcomponent_get_timezone(calendar.get(), icalparameter_get_tzid(tzid));
            QVERIFY(t.zone);
        }
        // Compared in whole seconds, so the milliseconds dropped by the writer do not matter.
        // Local times are left out above because a floating value names no instant.
        QCOMPARE(qint64(icaltime_as_timet_with_zone(t, t.zone)), start.toSecsSinceEpoch());
    }
}

void tst_ICalWriter::dateValues_data()
{
    // The expected lines stand in the order in which dateValues() asks for the names, with
    // RECURRENCE-ID and DUE before DTSTART, not in the order of the file.
    QTest::addColumn<Builder>("build");
    QTest::addColumn<QStringList>("lines");

    // The end of an all-day event is exclusive in the file.
    QTest::newRow("all-day-event") << Builder([](const QString &) {
        auto e = QSharedPointer<Event>::create();
        e->setDtStart(QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
        // In the model the end is the last day itself. 3 March therefore becomes 4 March in the
        // file, and the event covers three days.
        e->setDtEnd(QDateTime(QDate(2024, 3, 3), QTime(0, 0)));
        e->setAllDay(true);
        return e;
    })
                                   << QStringList{QStringLiteral("DTSTART;VALUE=DATE:20240301"),
                                                  QStringLiteral("DTEND;VALUE=DATE:20240304")};
    // An exception of an all-day series read from a DATE names its occurrence by date again,
    // as the series' DTSTART does, or other readers do not match the two.
    QTest::newRow("all-day-exception")
            << Builder([](const QString &) {
                   auto e = QSharedPointer<Event>::create();
                   // Midnight in local time without a zone of its own is the form that counts as a
                   // date here.
                   e->setRecurrenceId(OrdalisTest::local(2024, 3, 8, 0, 0));
                   e->setDtStart(QDateTime(QDate(2024, 3, 9), QTime(0, 0)));
                   e->setAllDay(true);
                   return e;
               })
            << QStringList{QStringLiteral("RECURRENCE-ID;VALUE=DATE:20240308"),
                           QStringLiteral("DTSTART;VALUE=DATE:20240309")};
    // One a producer gave with a zone keeps it, or it no longer names the same occurrence.
    QTest::newRow("all-day-exception-zoned")
            << Builder([](const QString &) {
                   auto e = QSharedPointer<Event>::create();
                   e->setRecurrenceId(berlin(2024, 3, 8, 0, 0));
                   e->setDtStart(QDateTime(QDate(2024, 3, 9), QTime(0, 0)));
                   e->setAllDay(true);
                   return e;
               })
            << QStringList{QStringLiteral("RECURRENCE-ID;TZID=Europe/Berlin:20240308T000000"),
                           QStringLiteral("DTSTART;VALUE=DATE:20240309")};
    // The counterpart to the all-day rows: with times, both lines keep the zone and the clock time
    // of their own date.
    QTest::newRow("timed-exception")
            << Builder([](const QString &) {
                   auto e = QSharedPointer<Event>::create();
                   e->setRecurrenceId(berlin(2024, 3, 8, 9, 0));
                   e->setDtStart(berlin(2024, 3, 8, 11, 0));
                   return e;
               })
            << QStringList{QStringLiteral("RECURRENCE-ID;TZID=Europe/Berlin:20240308T090000"),
                           QStringLiteral("DTSTART;TZID=Europe/Berlin:20240308T110000")};
    // A recurring to-do with only a due date keeps the occurrence the user is at.
    QTest::newRow("due-only-recurring-todo")
            << Builder([](const QString &) {
                   auto t = QSharedPointer<Todo>::create();
                   t->setDtDue(utc(2024, 3, 1, 17, 0), true);
                   t->recurrence()->setWeekly(1);
                   // Weekly from 1 March gives 8 and 15 March, so the occurrence set next is the
                   // third, while DUE keeps the first.
                   t->setDtRecurrence(utc(2024, 3, 15, 17, 0));
                   return t;
               })
            << QStringList{QStringLiteral("DUE:20240301T170000Z"),
                           QStringLiteral(
                                   "X-MOR-ORDAXEL-DTRECURRENCE;VALUE=DATE-TIME:20240315T170000Z")};
}

void tst_ICalWriter::dateValues()
{
    QFETCH(Builder, build);
    QFETCH(QStringList, lines);
    const QString text = writeCalendar({build(QString())});
    QStringList actual;
    // Also asks for names a row does not expect. A DTSTART that the writer added to the to-do with
    // just a due date would lengthen the list and fail the comparison.
    for (const QString &name :
         {QStringLiteral("RECURRENCE-ID"), QStringLiteral("DUE"), QStringLiteral("DTSTART"),
          QStringLiteral("DTEND"), QStringLiteral("X-MOR-ORDAXEL-DTRECURRENCE")}) {
        actual += propertyLines(text, name);
    }
    QCOMPARE(actual, lines);
    // The parsed component is a temporary, which lives until the end of the full expression and so
    // long enough for the error texts to be copied.
    QCOMPARE(libicalErrors(parse(text.toUtf8()).get()), QStringList());
}

void tst_ICalWriter::everyTzidHasItsZone()
{
    // Zones reached through every date-time a writer emits, each to be defined once.
    const QTimeZone tokyo("Asia/Tokyo");
    const QTimeZone newYork = OrdalisTest::newYork();
    const QTimeZone kolkata("Asia/Kolkata");
    auto event = QSharedPointer<Event>::create();
    // Start, end, excluded date and extra period each have a different zone, so a writer that
    // collects zones from just some of them leaves one undefined.
    event->setDtStart(berlin(2024, 3, 1, 10, 0));
    event->setDtEnd(OrdalisTest::at(newYork, 2024, 3, 1, 8, 0));
    // The recurrence is also needed to keep the zones in the scheduling messages: a single timed
    // event would be sent in UTC and use no zone at all.
    event->recurrence()->setDaily(1);
    event->recurrence()->addExDateTime(OrdalisTest::at(tokyo, 2024, 3, 2, 18, 0));
    event->recurrence()->addRDateTimePeriod(
            Period(OrdalisTest::at(kolkata, 2024, 4, 1, 9, 0), Duration(3600, Duration::Seconds)));
    auto exception = QSharedPointer<Event>::create();
    // The same uid and a recurrence id make this an exception of the event above. It uses Tokyo
    // again, which must still be defined just once.
    exception->setUid(event->uid());
    exception->setRecurrenceId(OrdalisTest::at(tokyo, 2024, 3, 3, 18, 0));
    exception->setDtStart(OrdalisTest::at(tokyo, 2024, 3, 3, 19, 0));
    auto todo = QSharedPointer<Todo>::create();
    todo->setDtStart(OrdalisTest::at(kolkata, 2024, 3, 1, 9, 0));
    todo->recurrence()->setWeekly(1);
    todo->setDtRecurrence(OrdalisTest::at(newYork, 2024, 3, 8, 9, 0));

    ICalFormat format;
    // The four ways to a complete calendar text: a whole calendar, a single incidence and two
    // messages. They use different sets of zones, so each text is compared with its own
    // definitions.
    for (const QString &text :
         {format.toString(calendarWith({event, exception, todo})), format.toICalString(event),
          format.createScheduleMessage(event, MethodRequest),
          format.createScheduleMessage(todo, MethodRequest)}) {
        const ComponentPtr calendar = parse(text.toUtf8());
        QVERIFY(calendar);
        QSet<QString> defined;
        for (icalcomponent *tz =
                     icalcomponent_get_first_component(calendar.get(), ICAL_VTIMEZONE_COMPONENT);
             tz; tz = icalcomponent_get_next_component(calendar.get(), ICAL_VTIMEZONE_COMPONENT)) {
            const QString id = QString::fromUtf8(icalproperty_get_tzid(
                    icalcomponent_get_first_property(tz, ICAL_TZID_PROPERTY)));
            // A second definition of the same id fails here; the set alone would hide it.
            QVERIFY2(!defined.contains(id), qPrintable(id));
            defined.insert(id);
        }
        // Takes the id up to the next colon or semicolon. This is enough for the names used in
        // this test, which contain neither and are not quoted.
        static const QRegularExpression tzid(QStringLiteral(";TZID=([^:;]+)"));
        QString unfolded = text;
        // Without joining folded lines, an id cut by a fold would be captured in part.
        unfolded.replace(QLatin1String("\r\n "), QString());
        QSet<QString> used;
        for (auto it = tzid.globalMatch(unfolded); it.hasNext();) {
            used.insert(it.next().captured(1));
        }
        // If the writer lost all zones, both sets would be empty and equal, so the comparison
        // below needs this check.
        QVERIFY(!used.isEmpty());
        // Equality works in both directions: no TZID without a definition, and no definition that
        // nothing refers to.
        QCOMPARE(defined, used);
    }
}

void tst_ICalWriter::periodRdateKeepsItsZone()
{
    auto event = QSharedPointer<Event>::create();
    // The event is in Berlin time, as are the first two periods, so their TZID is the start's own
    // zone.
    event->setDtStart(berlin(2024, 3, 1, 10, 0));
    event->recurrence()->setWeekly(1);
    // The end is given in another zone: written in the start's, as one TZID rules both.
    event->recurrence()->addRDateTimePeriod(Period(
            berlin(2024, 7, 1, 9, 0), OrdalisTest::at(OrdalisTest::newYork(), 2024, 7, 1, 5, 0)));
    // A period given by its length keeps that form and is not turned into an end time.
    event->recurrence()->addRDateTimePeriod(
            Period(berlin(2024, 8, 1, 9, 0), Duration(2 * 3600, Duration::Seconds)));
    // The start is in UTC, so the end follows it: 13:00 in Berlin is 11:00Z in summer, and no TZID
    // is written.
    event->recurrence()->addRDateTimePeriod(
            Period(utc(2024, 9, 1, 9, 0), berlin(2024, 9, 1, 13, 0)));
    const QString text = writeCalendar({event});
    QCOMPARE(propertyLines(text, QStringLiteral("RDATE")),
             QStringList({QStringLiteral("RDATE;VALUE=PERIOD;TZID=Europe/Berlin:"
                                         "20240701T090000/20240701T110000"),
                          QStringLiteral("RDATE;VALUE=PERIOD;TZID=Europe/Berlin:"
                                         "20240801T090000/PT2H"),
                          QStringLiteral("RDATE;VALUE=PERIOD:20240901T090000Z/20240901T110000Z")}));
    // A text that looks right but that libical cannot read as a period would show as an error
    // here.
    QCOMPARE(libicalErrors(parse(text.toUtf8()).get()), QStringList());
}

void tst_ICalWriter::allDayMarkerFollowsFlag_data()
{
    // An empty stored value stands for an event without the marker, not for a marker with empty
    // text.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("allDay");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("made-all-day") << QStringLiteral(
            "FALSE") << true << QStringList{QStringLiteral("X-MICROSOFT-CDO-ALLDAYEVENT:TRUE")};
    QTest::newRow("made-timed") << QStringLiteral("TRUE") << false
                                << QStringList{QStringLiteral("X-MICROSOFT-CDO-ALLDAYEVENT:FALSE")};
    // The marker is corrected when it is there but not added when it is not, even for an all-day
    // event.
    QTest::newRow("absent-stays-absent") << QString() << true << QStringList();
}

void tst_ICalWriter::allDayMarkerFollowsFlag()
{
    QFETCH(QString, stored);
    QFETCH(bool, allDay);
    QFETCH(QStringList, lines);
    auto event = QSharedPointer<Event>::create();
    // Midnight UTC, so the start alone does not tell whether the event is timed; just the flag
    // decides.
    event->setDtStart(utc(2024, 3, 1, 0, 0));
    event->setAllDay(allDay);
    if (!stored.isEmpty()) {
        event->setNonMORCustomProperty("X-MICROSOFT-CDO-ALLDAYEVENT", stored);
    }
    QCOMPARE(propertyLines(writeCalendar({event}), QStringLiteral("X-MICROSOFT-CDO-ALLDAYEVENT")),
             lines);
}

void tst_ICalWriter::writingUpdatesTheModel()
{
    ICalFormat format;
    // A copy made for scheduling carries the uid it was made from; once the ids agree again,
    // the marker goes.
    auto event = QSharedPointer<Event>::create();
    // The ids differ, so writing stores the uid as a custom property on the event itself, which
    // the line after next reads back.
    event->setSchedulingID(QStringLiteral("sid"), QStringLiteral("uid"));
    QVERIFY(format.toString(event).contains(QLatin1String("X-MOR-ORDAXEL-ID:uid")));
    QCOMPARE(event->customProperty("ORDAXEL", "ID"), QStringLiteral("uid"));
    // Sets just the scheduling id. As it now equals the uid, the marker has to disappear from the
    // text and also from the model, or the next write would bring it back.
    event->setSchedulingID(QStringLiteral("uid"));
    QVERIFY(!format.toString(event).contains(QLatin1String("X-MOR-ORDAXEL-ID")));
    QCOMPARE(event->customProperty("ORDAXEL", "ID"), QString());

    // A completed to-do gets a completion time, and its status follows.
    auto todo = QSharedPointer<Todo>::create();
    todo->setStatus(Incidence::StatusInProcess);
    // Completes the to-do without a time, while the status still says in process. The writer has
    // to settle both.
    todo->setCompleted(true);
    // One second is taken off so that a completion time cut to whole seconds still counts as not
    // earlier.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const QString text = format.toString(todo);
    QVERIFY(todo->hasCompletedDate());
    QVERIFY(todo->completed() >= before);
    QCOMPARE(propertyLines(text, QStringLiteral("STATUS")),
             QStringList{QStringLiteral("STATUS:COMPLETED")});
    // One line, so the time set during the write is not added to one written before.
    QCOMPARE(propertyLines(text, QStringLiteral("COMPLETED")).size(), 1);

    // The alarm's enabled flag travels as a custom property of the alarm.
    auto alarm = todo->newAlarm();
    alarm->setDisplayAlarm(QStringLiteral("x"));
    // The flag has no field in iCalendar's alarm. The writer puts it on the alarm as a custom
    // property, and the check below reads it from the model as well.
    alarm->setEnabled(false);
    QVERIFY(format.toString(todo).contains(QLatin1String("X-MOR-ORDCORE-ENABLED:FALSE")));
    QCOMPARE(alarm->customProperty("ORDCORE", "ENABLED"), QStringLiteral("FALSE"));
}

void tst_ICalWriter::attendeeUidIsTheStoredOne()
{
    auto event = QSharedPointer<Event>::create();
    Attendee set(QStringLiteral("Set"), QStringLiteral("set@example.com"));
    set.setUid(QStringLiteral("stored-uid"));
    // No uid is set, so this attendee has to be written with the one it makes for itself.
    Attendee generated(QStringLiteral("Generated"), QStringLiteral("gen@example.com"));
    event->addAttendee(set);
    event->addAttendee(generated);
    const QStringList lines = propertyLines(writeCalendar({event}), QStringLiteral("ATTENDEE"));
    QCOMPARE(lines.size(), 2);
    // The character after the uid has to end the parameter, so a longer uid that merely starts the
    // same does not pass.
    QVERIFY(lines.at(0).contains(QRegularExpression(QStringLiteral(";X-UID=stored-uid[;:]"))));
    // The attendee's own uid, the same on every write: never its address.
    const QString uid = event->attendees().at(1).uid();
    QVERIFY(lines.at(1).contains(
            QRegularExpression(QStringLiteral(";X-UID=") + uid + QStringLiteral("[;:]"))));
    // A uid containing 0x would point to a memory address used as id, which changes from run to
    // run.
    QVERIFY(!uid.contains(QLatin1String("0x")));
    // A second write through a new calendar has to give identical lines, so the made-up uid must
    // be kept by the attendee and not made again each time.
    QCOMPARE(propertyLines(writeCalendar({event}), QStringLiteral("ATTENDEE")), lines);
}

void tst_ICalWriter::singleIncidenceText()
{
    ICalFormat format;
    auto event = QSharedPointer<Event>::create();
    event->setSummary(QStringLiteral("Berlin"));
    event->setDtStart(berlin(2024, 3, 1, 10, 0));
    event->setDtEnd(berlin(2024, 3, 1, 11, 0));
    const QByteArray raw = format.toRawString(event);
    // The raw form has no VCALENDAR around it: first the event, then the zones it needs. The
    // sequence differs from toICalString(), which puts the zones first.
    QVERIFY(raw.startsWith("BEGIN:VEVENT\r\n"));
    QVERIFY(!raw.contains("VCALENDAR"));
    QCOMPARE(raw.count("BEGIN:VTIMEZONE"), 1);
    QVERIFY(raw.indexOf("END:VEVENT") < raw.indexOf("BEGIN:VTIMEZONE"));
    // Both forms have to carry the same text, once as QString and once as UTF-8 bytes.
    QCOMPARE(format.toString(event.staticCast<Incidence>()), QString::fromUtf8(raw));
    // No incidence gives an empty text and not an empty component.
    QCOMPARE(format.toRawString(QSharedPointer<Incidence>()), QByteArray());

    const QString ical = format.toICalString(event);
    QVERIFY(ical.startsWith(QLatin1String("BEGIN:VCALENDAR\r\n")));
    QCOMPARE(ical.count(QLatin1String("BEGIN:VEVENT")), 1);
    QCOMPARE(ical.count(QLatin1String("BEGIN:VTIMEZONE")), 1);
    QVERIFY(ical.indexOf(QLatin1String("BEGIN:VTIMEZONE"))
            < ical.indexOf(QLatin1String("BEGIN:VEVENT")));
}

void tst_ICalWriter::componentsForCallers()
{
    // What the reader compares scheduling messages against: the same text, as components.
    ICalWriter writer;
    auto event = QSharedPointer<Event>::create();
    event->setSummary(QStringLiteral("a, b"));
    event->setDtStart(berlin(2024, 3, 1, 10, 0));
    // Filled by the writer with the zones the component refers to. The component does not contain
    // them, so the caller has to write them itself.
    ICalWriter::TimeZoneList zones;
    // The caller owns what the writer returns, hence the ComponentPtr.
    const ComponentPtr vevent(writer.writeEvent(event, &zones));
    QVERIFY(vevent);
    QCOMPARE(icalcomponent_isa(vevent.get()), ICAL_VEVENT_COMPONENT);
    // In memory the comma is not escaped; the backslash belongs to the text form alone.
    QCOMPARE(QString::fromUtf8(icalcomponent_get_summary(vevent.get())), QStringLiteral("a, b"));
    QCOMPARE(zones, ICalWriter::TimeZoneList{OrdalisTest::berlin()});
    // The zone list may be left out when the caller does not need it.
    const ComponentPtr vtodo(writer.writeTodo(QSharedPointer<Todo>::create()));
    QCOMPARE(icalcomponent_isa(vtodo.get()), ICAL_VTODO_COMPONENT);
    // Even without a calendar the result is a usable frame with its product id, whereas a missing
    // event, at the end of this test, gives a null pointer.
    const ComponentPtr vcalendar(writer.writeCalendar(QSharedPointer<Calendar>()));
    QCOMPARE(icalcomponent_isa(vcalendar.get()), ICAL_VCALENDAR_COMPONENT);
    icalproperty *prodid = icalcomponent_get_first_property(vcalendar.get(), ICAL_PRODID_PROPERTY);
    QVERIFY(prodid);
    QCOMPARE(QString::fromUtf8(icalproperty_get_prodid(prodid)), CalFormat::productId());
    QVERIFY(!writer.writeEvent(QSharedPointer<Event>()));
}

void tst_ICalWriter::ruleText()
{
    ICalFormat format;
    RecurrenceRule rule;
    rule.setRecurrenceType(RecurrenceRule::PeriodWeekly);
    rule.setDuration(3);
    rule.setStartDt(utc(2024, 1, 1, 9, 0));
    // The text is a whole property line with its CRLF, which callers that want just the value have
    // to strip.
    QCOMPARE(format.toString(&rule), QStringLiteral("RRULE:FREQ=WEEKLY;COUNT=3\r\n"));

    rule.setRecurrenceType(RecurrenceRule::PeriodMonthly);
    rule.setByDays({RecurrenceRule::WDayPos(-1, 5)});
    // Replaces the count set before, as a rule ends by COUNT or by UNTIL but not by both. 10:00 in
    // Berlin in December is 09:00Z, the form expected below.
    rule.setEndDt(berlin(2024, 12, 31, 10, 0));
    // Monday is the default week start, so the expected text has no WKST.
    rule.setWeekStart(1);
    const icalrecurrencetype r = ICalWriter::writeRecurrenceRule(&rule);
    // libical packs position and weekday into one number: the weekday, with Sunday as 1, plus
    // eight times the position, negated when counting from the end. The last Friday is -(6 + 8 *
    // 1) = -14.
    QCOMPARE(int(r.by_day[0]), -(6 + 8));
    QCOMPARE(format.toString(&rule),
             QStringLiteral("RRULE:FREQ=MONTHLY;UNTIL=20241231T090000Z;BYDAY=-1FR\r\n"));
    // For an all-day rule UNTIL is a plain date, since it has to have the same type as the series'
    // DTSTART.
    rule.setAllDay(true);
    QCOMPARE(format.toString(&rule),
             QStringLiteral("RRULE:FREQ=MONTHLY;UNTIL=20241231;BYDAY=-1FR\r\n"));

    // The cast picks the overload for rules, because a bare nullptr would fit several.
    QCOMPARE(format.toString(static_cast<RecurrenceRule *>(nullptr)), QString());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("without frequency")));
    // A new rule has no recurrence type. Without FREQ there is no valid RRULE, so the result is
    // empty and a warning says why.
    QCOMPARE(format.toString(std::make_unique<RecurrenceRule>().get()), QString());
}

void tst_ICalWriter::emptyCalendar()
{
    ICalFormat format;
    auto calendar = QSharedPointer<MemoryCalendar>::create(QTimeZone::utc());
    calendar->setNonMORCustomProperty("X-WR-CALNAME", QStringLiteral("Team"));
    // Claims another value for a property the writer sets itself. The expected text has the
    // writer's own 1.0, and the line appears once.
    calendar->setNonMORCustomProperty("X-MOR-ICAL-IMPLEMENTATION-VERSION", QStringLiteral("9"));
    const QString text = format.toString(calendar);
    QCOMPARE(text,
             QStringLiteral("BEGIN:VCALENDAR\r\nPRODID:-//Morvantis//NONSGML ordaxel 4.3//EN\r\n"
                            "VERSION:2.0\r\nX-MOR-ICAL-IMPLEMENTATION-VERSION:1.0\r\n"
                            "X-WR-CALNAME:Team\r\nEND:VCALENDAR\r\n"));
    // An empty calendar is a success and not an error.
    QVERIFY(!format.exception());

    // Deleted incidences leave their zones behind in the calendar's record.
    auto event = QSharedPointer<Event>::create();
    // The event brings Berlin into the calendar and is then deleted, but one zone definition still
    // has to be written.
    event->setDtStart(berlin(2024, 3, 1, 10, 0));
    calendar->addEvent(event);
    calendar->deleteEvent(event);
    QCOMPARE(format.toString(calendar).count(QLatin1String("BEGIN:VTIMEZONE")), 1);
}

void tst_ICalWriter::scheduleMessages()
{
    ICalFormat format;
    auto event = QSharedPointer<Event>::create();
    event->setUid(QStringLiteral("meeting"));
    event->setDtStart(berlin(2024, 3, 1, 10, 0));
    event->setDtEnd(berlin(2024, 3, 1, 11, 0));
    // Long past, so that a DTSTAMP taken from the last change instead of the time of sending is
    // recognised by its year.
    event->setLastModified(utc(2020, 1, 1, 0, 0));

    // A single timed event travels in UTC, without zones.
    QString text = format.createScheduleMessage(event, MethodRequest);
    QCOMPARE(propertyLines(text, QStringLiteral("METHOD")),
             QStringList{QStringLiteral("METHOD:REQUEST")});
    // 10:00 in Berlin on 1 March is 09:00Z.
    QCOMPARE(propertyLines(text, QStringLiteral("DTSTART")),
             QStringList{QStringLiteral("DTSTART:20240301T090000Z")});
    QVERIFY(!text.contains(QLatin1String("VTIMEZONE")));
    QVERIFY(!propertyLines(text, QStringLiteral("DTSTAMP"))
                     .constFirst()
                     .startsWith(QLatin1String("DTSTAMP:2020")));
    // The status line belongs to replies; the reply further down expects it.
    QVERIFY(!text.contains(QLatin1String("REQUEST-STATUS")));
    // The event itself is left as it was.
    QCOMPARE(event->dtStart().timeZone().id(), QByteArray("Europe/Berlin"));

    // A recurring one keeps its zone.
    event->recurrence()->setWeekly(1);
    // UTC would be wrong for a series: 10:00 in Berlin is 09:00Z on 1 March but 08:00Z after the
    // change to summer time, so occurrences in April would move by an hour.
    text = format.createScheduleMessage(event, MethodReply);
    QCOMPARE(propertyLines(text, QStringLiteral("DTSTART")),
             QStringList{QStringLiteral("DTSTART;TZID=Europe/Berlin:20240301T100000")});
    QCOMPARE(text.count(QLatin1String("BEGIN:VTIMEZONE")), 1);
    QCOMPARE(propertyLines(text, QStringLiteral("REQUEST-STATUS")),
             QStringList{QStringLiteral("REQUEST-STATUS:2.0;Success.")});
    const ComponentPtr calendar = parse(text.toUtf8());
    QCOMPARE(libicalErrors(calendar.get()), QStringList());

    // A scheduling copy is sent under the uid it was made from.
    auto copy = QSharedPointer<Event>(event->clone());
    // The first argument is the id the organiser knows, the second the uid of the local copy. The
    // message has to use the first, and the marker that remembers the second stays out of it.
    copy->setSchedulingID(QStringLiteral("meeting"), QStringLiteral("local-copy"));
    text = format.createScheduleMessage(copy, MethodCancel);
    QCOMPARE(propertyLines(text, QStringLiteral("UID")),
             QStringList{QStringLiteral("UID:meeting")});
    QVERIFY(!text.contains(QLatin1String("X-MOR-ORDAXEL-ID")));

    // No incidence: the bare calendar component.
    QTest::ignoreMessage(QtDebugMsg, "No incidence");
    // Debug output of this category has to be switched on, or the announced message would not
    // arrive and the test would fail. The rules are global, so they are reset right after the
    // call.
    QLoggingCategory::setFilterRules(QStringLiteral("vt.ordalis.debug=true"));
    text = format.createScheduleMessage(QSharedPointer<IncidenceBase>(), MethodPublish);
    QLoggingCategory::setFilterRules(QString());
    QVERIFY(text.startsWith(QLatin1String("BEGIN:VCALENDAR")));
    // Without an incidence there is nothing to publish, so the method is left out although one was
    // passed.
    QVERIFY(!text.contains(QLatin1String("METHOD")));
}

void tst_ICalWriter::saveKeepsBackup()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("cal.ics"));
    ICalFormat format;

    auto event = QSharedPointer<Event>::create();
    event->setSummary(QStringLiteral("first"));
    auto calendar = calendarWith({event});
    QVERIFY(format.save(calendar, path));
    QVERIFY(!format.exception());
    // The first save finds no old file, so there is nothing to back up.
    QVERIFY(!QFile::exists(path + QLatin1Char('~')));
    // Narrows the rights to the owner so that the later comparison has something to find: a backup
    // made with default rights would usually be open to more readers.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    // Gives an empty array when the file cannot be opened, which the comparisons with known
    // content then report.
    const auto contents = [](const QString &name) {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray first = contents(path);
    QVERIFY(first.contains("SUMMARY:first"));

    event->setSummary(QString::fromUtf8("zweite Änderung"));
    QVERIFY(format.save(calendar, path));
    QCOMPARE(contents(path + QLatin1Char('~')), first);
    // The line is short enough not to be folded, so it can be searched for as one piece, as UTF-8
    // bytes.
    QVERIFY(contents(path).contains(QString::fromUtf8("SUMMARY:zweite Änderung").toUtf8()));
    // The backup holds what the file held, with the same access rights.
    QCOMPARE(QFile::permissions(path + QLatin1Char('~')), QFile::permissions(path));

    // The third save shows that the backup is one step behind: it holds the second text, and the
    // first is gone.
    const QByteArray second = contents(path);
    event->setSummary(QStringLiteral("third"));
    QVERIFY(format.save(calendar, path));
    QCOMPARE(contents(path + QLatin1Char('~')), second);
    // Nothing else is left in the directory.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList({QStringLiteral("cal.ics"), QStringLiteral("cal.ics~")}));
}

void tst_ICalWriter::saveFailureKeepsFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ICalFormat format;
    auto calendar = calendarWith({QSharedPointer<Event>::create()});

    // A directory cannot be replaced by a file: the save fails and changes nothing.
    const QString target = dir.filePath(QStringLiteral("folder"));
    // A directory stands where the file should go, so the place exists but cannot be written as a
    // file.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^file open error: ")));
    QVERIFY(!format.save(calendar, target));
    QVERIFY(format.exception());
    QCOMPARE(format.exception()->code(), Exception::WriteOpenFailed);
    // The exception names the path it failed on, so a caller can show it to the user.
    QCOMPARE(format.exception()->arguments(), QStringList{target});
    QVERIFY(QFileInfo(target).isDir());

    // A target in a directory that does not exist: no file appears and the old backup stays.
    const QString missing = dir.filePath(QStringLiteral("missing/cal.ics"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^file open error: ")));
    QVERIFY(!format.save(calendar, missing));
    // The code alone is compared; it is the same one as for the directory, although the reason is
    // another.
    QCOMPARE(format.exception()->code(), Exception::WriteOpenFailed);
    QVERIFY(!QFile::exists(missing));

    // The next successful save clears the exception.
    QVERIFY(format.save(calendar, dir.filePath(QStringLiteral("ok.ics"))));
    // The same format object failed twice before, so this shows that a leftover exception is not
    // reported after a success.
    QVERIFY(!format.exception());
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included after
// the class because Q_OBJECT is used in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_ICalWriter)
#include "tst_icalwriter.moc"
