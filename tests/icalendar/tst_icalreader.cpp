// SPDX-License-Identifier: LGPL-2.1-or-later
#include "alarm.h"
#include "event.h"
#include "exception.h"
#include "freebusy.h"
#include "icalformat.h"
#include "icalreader_p.h"
#include "journal.h"
#include "memorycalendar.h"
#include "recurrence.h"
#include "recurrencerule.h"
#include "testutils.h"
#include "todo.h"

#include <QTest>

using namespace Ordalis;

namespace {

// A VCALENDAR around @p body, with CRLF line ends.
QByteArray calendarText(const QByteArray &body,
                        const QByteArray &header = "PRODID:-//Test//Test//EN\nVERSION:2.0\n")
{
    // The header and the body must each end with a newline when they are not empty, otherwise
    // their last line runs into the text that follows.
    QByteArray text = "BEGIN:VCALENDAR\n" + header + body + "END:VCALENDAR\n";
    // Bodies are written with bare LF, and the whole text is converted once here. A body that
    // already had CRLF would end up with two carriage returns per line.
    return text.replace("\n", "\r\n");
}

// Builds an event that starts on 1 March 2024 at 10:00 UTC, which is the start that expected ends
// and offsets elsewhere are counted from. The properties may be empty, otherwise they must end
// with a newline so that END:VEVENT gets its own line. Two calls without a uid both yield "u1",
// which makes the events collide on purpose in the revision test.
QByteArray eventText(const QByteArray &properties, const QByteArray &uid = "u1")
{
    return "BEGIN:VEVENT\nUID:" + uid + "\nDTSTART:20240301T100000Z\n" + properties
            + "END:VEVENT\n";
}

// The outcome of one read. The calendar is kept even when reading failed, so a test can check what
// was left in it.
struct Loaded
{
    QSharedPointer<MemoryCalendar> calendar;
    bool ok = false;
    // Stays at -1 when the format reports no exception, otherwise it holds the numeric Exception
    // code.
    int code = -1;
};

// Uses a new calendar and a new format for each call, so nothing carries over from one read to the
// next. The exception is reduced to its number before the format goes out of scope, so the result
// does not depend on it.
Loaded load(const QByteArray &text)
{
    Loaded result;
    result.calendar = QSharedPointer<MemoryCalendar>::create(QTimeZone::utc());
    ICalFormat format;
    result.ok = format.fromRawString(result.calendar, text);
    result.code = format.exception() ? int(format.exception()->code()) : -1;
    return result;
}

// Returns null unless the calendar holds exactly one event, so callers check the pointer before
// using it. That check also covers a dropped or an additional event. The success flag of the read
// is not looked at here.
QSharedPointer<Event> onlyEvent(const QByteArray &body)
{
    const Loaded loaded = load(calendarText(body));
    const auto events = loaded.calendar->events();
    return events.size() == 1 ? events.first() : QSharedPointer<Event>();
}

} // namespace

// Qt Test runs the private slots as test functions. A slot ending in _data fills the table for the
// slot of the same name without that suffix, which then runs once per row and picks up its columns
// by name with QFETCH.
class tst_ICalReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void version_data();
    void version();
    void replacementByRevision_data();
    void replacementByRevision();
    void missingUidIsStable();
    void allDayEnd_data();
    void allDayEnd();
    void categoriesAndResourcesAccumulate();
    void attendees();
    void customProperties();
    void emptyCustomValueSurvives();
    void libicalDiagnosticsAreNotCustomProperties();
    void thisAndFuture_data();
    void thisAndFuture();
    void todoFields();
    void alarms();
    void procedureAlarmsNeedConsent();
    void localAttachmentMarkerIgnored();
    void conference();
    void outlookAllDayFlag();
    void endAndDuration_data();
    void endAndDuration();
    void relations();
    void writtenForms();
    void lastModifiedFromStamp();
    void controlCharacters();
    void producerCompatibility();
    void freeBusy();
    void deepNestingRefused();
    void longLinesFolded();
    void nulBytesDropped();
};

// The header column replaces the whole default header, so these rows have no PRODID unless they
// write one.
void tst_ICalReader::version_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("code");
    // The -1 matches Loaded::code when no exception was raised.
    QTest::newRow("2.0") << QByteArray("VERSION:2.0\n") << true << -1;
    // Version 1.0 has a code of its own, so a caller can tell the older format from a version that
    // cannot be read at all.
    QTest::newRow("1.0") << QByteArray("VERSION:1.0\n") << false << int(Exception::VCalendarGiven);
    QTest::newRow("3.0") << QByteArray("VERSION:3.0\n") << false
                         << int(Exception::UnreadableVersion);
    QTest::newRow("missing") << QByteArray("PRODID:x\n") << false
                             << int(Exception::UnreadableVersion);
    // libical drops a property without value, so an empty VERSION reads as a missing one.
    QTest::newRow("empty") << QByteArray("VERSION:\n") << false
                           << int(Exception::UnreadableVersion);
}

void tst_ICalReader::version()
{
    QFETCH(QByteArray, header);
    QFETCH(bool, ok);
    QFETCH(int, code);
    // The event is valid in every row, so only the header can decide whether the read succeeds.
    const Loaded loaded = load(calendarText(eventText("SUMMARY:x\n"), header));
    QCOMPARE(loaded.ok, ok);
    QCOMPARE(loaded.code, code);
    // A refused version must leave the calendar empty, not partly filled.
    QCOMPARE(loaded.calendar->incidences().size(), ok ? 1 : 0);
}

// SEQUENCE is the revision number that decides between two events with the same uid.
void tst_ICalReader::replacementByRevision_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QString>("kept");
    QTest::newRow("higher-later") << QByteArray("SEQUENCE:1\nSUMMARY:one\n")
                                  << QByteArray("SEQUENCE:2\nSUMMARY:two\n") << "two";
    // The same two revisions in reverse order: the later event in the text must not win just
    // because it comes last.
    QTest::newRow("higher-first") << QByteArray("SEQUENCE:2\nSUMMARY:two\n")
                                  << QByteArray("SEQUENCE:1\nSUMMARY:one\n") << "two";
    // With equal revisions the second event does not replace the first, so "one" stays.
    QTest::newRow("equal-keeps-first") << QByteArray("SEQUENCE:1\nSUMMARY:one\n")
                                       << QByteArray("SEQUENCE:1\nSUMMARY:two\n") << "one";
}

void tst_ICalReader::replacementByRevision()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QString, kept);
    // Both events carry the default uid "u1", which makes them compete for one place in the
    // calendar.
    const Loaded loaded = load(calendarText(eventText(first) + eventText(second)));
    QVERIFY(loaded.ok);
    const auto events = loaded.calendar->events();
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first()->summary(), kept);
}

// An event without a uid gets one derived from its content, so reading the same text again names
// the same event. A random uid would pass the format check but fail the final comparison.
void tst_ICalReader::missingUidIsStable()
{
    const QByteArray text =
            calendarText("BEGIN:VEVENT\nDTSTART:20240301T100000Z\nSUMMARY:no uid\nEND:VEVENT\n");
    // Each call allows for one message, and a message that never arrives fails the test. The two
    // calls therefore stand for one warning per load, and both must come before the loads.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("didn't have any UID")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("didn't have any UID")));
    // Two separate loads, so equal uids cannot come from state kept in a format or a calendar.
    const QString uid1 = load(text).calendar->events().value(0)->uid();
    const QString uid2 = load(text).calendar->events().value(0)->uid();
    QCOMPARE(uid1.size(), 32);
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(uid1).hasMatch());
    QCOMPARE(uid1, uid2);
}

// In the text an all-day DTEND is the day after the last one, while dtEnd() gives the last day
// itself.
void tst_ICalReader::allDayEnd_data()
{
    QTest::addColumn<QByteArray>("dtend");
    QTest::addColumn<QDate>("end");
    // An end of 4 March in the text becomes 3 March, so the event covers 1 to 3 March.
    QTest::newRow("exclusive-end") << QByteArray("20240304") << QDate(2024, 3, 3);
    // Taking a day off would give 29 February, before the start, so the end is held at the start
    // date.
    QTest::newRow("end-equals-start") << QByteArray("20240301") << QDate(2024, 3, 1);
    // An end a month too early is also raised to the start, and the event is kept as a single day.
    QTest::newRow("end-before-start") << QByteArray("20240201") << QDate(2024, 3, 1);
}

void tst_ICalReader::allDayEnd()
{
    QFETCH(QByteArray, dtend);
    QFETCH(QDate, end);
    // Written out by hand because eventText() always gives DTSTART a time of day.
    const auto event =
            onlyEvent("BEGIN:VEVENT\nUID:a\nDTSTART;VALUE=DATE:20240301\nDTEND;VALUE=DATE:" + dtend
                      + "\nEND:VEVENT\n");
    QVERIFY(event);
    QVERIFY(event->allDay());
    QCOMPARE(event->dtStart().date(), QDate(2024, 3, 1));
    QCOMPARE(event->dtEnd().date(), end);
}

void tst_ICalReader::categoriesAndResourcesAccumulate()
{
    // The value "b" occurs in both CATEGORIES lines and "Beamer" in both RESOURCES lines. Repeated
    // lines add to the list, a duplicate is kept once, and the order is that of first appearance.
    const auto event =
            onlyEvent(eventText("CATEGORIES:a,b\nCATEGORIES:b,c\nRESOURCES:Beamer,Room 1\n"
                                "RESOURCES:Beamer\n"));
    QVERIFY(event);
    QCOMPARE(event->categories(),
             (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    QCOMPARE(event->resources(), (QStringList{QStringLiteral("Beamer"), QStringLiteral("Room 1")}));
}

void tst_ICalReader::attendees()
{
    // The first attendee has no usable mail address and is dropped, which is why one attendee is
    // expected from two lines. The second mixes standard parameters, extension parameters and text
    // outside ASCII.
    const auto event = onlyEvent(eventText(
            "ATTENDEE;CN=Not valid:mailto:not-an-address\n"
            "ATTENDEE;CN=\"Jürgen Groß\";PARTSTAT=FAILED;ROLE=CHAIR;CUTYPE=X-ROBOT;RSVP=TRUE;"
            "X-UID=att-1;X-NUM-GUESTS=2;x-note=Grüße;DELEGATED-TO=\"mailto:zoë@example.org\":"
            "MAILTO:juergen@example.org\n"));
    QVERIFY(event);
    const QList<Attendee> attendees = event->attendees();
    QCOMPARE(attendees.size(), 1);
    const Attendee a = attendees.first();
    QCOMPARE(a.email(), QStringLiteral("juergen@example.org"));
    QCOMPARE(a.name(), QStringLiteral("Jürgen Groß"));
    // FAILED is not a status an event's attendee can have, so it reads as NeedsAction.
    QCOMPARE(a.status(), Attendee::NeedsAction);
    QCOMPARE(a.role(), Attendee::Chair);
    // An unknown CUTYPE keeps its original text.
    QCOMPARE(a.cuTypeStr(), QStringLiteral("X-ROBOT"));
    QVERIFY(a.RSVP());
    // X-UID fills the attendee's own uid field.
    QCOMPARE(a.uid(), QStringLiteral("att-1"));
    // Parameters are UTF-8, like every other text of the file.
    QCOMPARE(a.delegate(), QStringLiteral("mailto:zoë@example.org"));
    QCOMPARE(a.customProperties().nonMORCustomProperty("X-NUM-GUESTS"), QStringLiteral("2"));
    // The parameter was written as "x-note" and is found under the upper-case name.
    QCOMPARE(a.customProperties().nonMORCustomProperty("X-NOTE"), QStringLiteral("Grüße"));
}

void tst_ICalReader::customProperties()
{
    const auto event = onlyEvent(eventText("X-A:1\nX-A:2\nX-B;X-P=\"a;b\";x-q=é:x\nX-C:a\n"
                                           "X-A:3\nX-MOR-ORDAXEL-KEY:mine\nx-lower:kept\n"));
    QVERIFY(event);
    // Every property of one name is kept, adjacent or not.
    QCOMPARE(event->nonMORCustomProperty("X-A"), QStringLiteral("1,2,3"));
    // The semicolon inside the quotes does not end the parameter, and the value starts after the
    // colon that follows the last parameter.
    QCOMPARE(event->nonMORCustomProperty("X-B"), QStringLiteral("x"));
    // Parameters are kept as one string with their quotes. Only the leading "x-" is raised to
    // upper case: "x-q" becomes "X-q".
    QCOMPARE(event->nonMORCustomPropertyParameters("X-B"), QStringLiteral("X-P=\"a;b\";X-q=é"));
    // The name is split after X-MOR- into the application "ORDAXEL" and the key "KEY", which is
    // how customProperty() looks it up.
    QCOMPARE(event->customProperty("ORDAXEL", "KEY"), QStringLiteral("mine"));
    // libical drops extension names written in lower case; they are names all the same.
    QCOMPARE(event->nonMORCustomProperty("X-lower"), QStringLiteral("kept"));
}

void tst_ICalReader::emptyCustomValueSurvives()
{
    // X-CAL-EMPTY stands before the first event and so belongs to the calendar. X-FOLDED-EMPTY is
    // folded in the middle of its name, so it can only be recognised once the line break and the
    // blank after it are removed.
    const Loaded loaded = load(calendarText(
            "X-CAL-EMPTY:\n"
            + eventText("X-EMPTY:\nX-EMPTY-PARAM;X-P=\"a:b\":\nX-FOLDED-EM\n PTY:\nX-TEXT:t\n")));
    const auto event = loaded.calendar->events().value(0);
    QVERIFY(event);
    const QMap<QByteArray, QString> props = event->customProperties();
    // Presence is checked separately because value() returns an empty string for an absent key
    // too, so the comparison below would pass without the property.
    QVERIFY(props.contains("X-EMPTY"));
    QCOMPARE(props.value("X-EMPTY"), QString());
    QVERIFY(props.contains("X-EMPTY-PARAM"));
    // The colon inside the quotes must not be taken for the start of the value.
    QCOMPARE(event->nonMORCustomPropertyParameters("X-EMPTY-PARAM"), QStringLiteral("X-P=\"a:b\""));
    QVERIFY(props.contains("X-FOLDED-EMPTY"));
    // A neighbour with a value must come through unchanged by the handling of the empty ones.
    QCOMPARE(props.value("X-TEXT"), QStringLiteral("t"));
    QVERIFY(loaded.calendar->customProperties().contains("X-CAL-EMPTY"));
}

void tst_ICalReader::libicalDiagnosticsAreNotCustomProperties()
{
    // libical reports a value it cannot parse as an X-LIC-ERROR property inside the component. The
    // bad DTEND must not cost the event or the SUMMARY after it.
    const auto event = onlyEvent(eventText("DTEND:garbage\nSUMMARY:kept\n"));
    QVERIFY(event);
    QCOMPARE(event->summary(), QStringLiteral("kept"));
    const QMap<QByteArray, QString> props = event->customProperties();
    QVERIFY(!props.contains("X-LIC-ERROR"));
    // The diagnostic stays with the incidence, for the application, and is never written.
    QVERIFY(props.value(ICalFormat::parseErrorsProperty()).contains(QLatin1String("DTEND")));
}

// The rows give the range as a parameter of its own, hidden inside a quoted TZID, and not at all.
void tst_ICalReader::thisAndFuture_data()
{
    QTest::addColumn<QByteArray>("recurrenceId");
    QTest::addColumn<bool>("thisAndFuture");
    QTest::newRow("range") << QByteArray("RECURRENCE-ID;RANGE=THISANDFUTURE:20240308T100000Z")
                           << true;
    // Here the range is part of the quoted zone name and in mixed case. It must be recognised, and
    // what is left must still resolve to Europe/Berlin.
    QTest::newRow("in-tzid") << QByteArray(
            "RECURRENCE-ID;TZID=\"Europe/Berlin;Range=ThisAndFuture\":"
            "20240308T110000")
                             << true;
    QTest::newRow("plain") << QByteArray("RECURRENCE-ID:20240308T100000Z") << false;
}

void tst_ICalReader::thisAndFuture()
{
    QFETCH(QByteArray, recurrenceId);
    QFETCH(bool, thisAndFuture);
    const auto event = onlyEvent(eventText(recurrenceId + "\n"));
    QVERIFY(event);
    QVERIFY(event->hasRecurrenceId());
    // The conversion lets all rows share one expected value: 11:00 in Berlin on 8 March is 10:00
    // UTC, as summer time has not begun yet.
    COMPARE_IDENTICAL(event->recurrenceId().toUTC(), OrdalisTest::utc(2024, 3, 8, 10));
    QCOMPARE(event->thisAndFuture(), thisAndFuture);
}

void tst_ICalReader::todoFields()
{
    // The first to-do combines a timed DTSTART with a date-only DUE and a marker in a comment. The
    // second is weekly from 1 March and stores 8 March as its current occurrence.
    const Loaded loaded = load(calendarText(
            "BEGIN:VTODO\nUID:t1\nDTSTART:20240301T100000Z\nCOMMENT:a NoStartDate marker\n"
            "DUE;VALUE=DATE:20240305\nEND:VTODO\n"
            "BEGIN:VTODO\nUID:t2\nDTSTART;TZID=Europe/Berlin:20240301T100000\n"
            "RRULE:FREQ=WEEKLY\nCOMPLETED:20240302T080000Z\nPERCENT-COMPLETE:100\n"
            "X-MOR-ORDAXEL-DTRECURRENCE;TZID=Europe/Berlin:20240308T100000\nEND:VTODO\n"));
    const auto t1 = loaded.calendar->todo(QStringLiteral("t1"));
    const auto t2 = loaded.calendar->todo(QStringLiteral("t2"));
    QVERIFY(t1 && t2);
    // The NoStartDate marker in the COMMENT outweighs the DTSTART that is present.
    QVERIFY(!t1->hasStartDate());
    // The date-only DUE makes the to-do all-day, although DTSTART has a time.
    QVERIFY(t1->allDay());
    QCOMPARE(t1->dtDue().date(), QDate(2024, 3, 5));

    // Reading a completed recurring to-do does not move it on to its next occurrence.
    QVERIFY(t2->isCompleted());
    // A revision above 0 would mean that reading had counted as a change to the to-do.
    QCOMPARE(t2->revision(), 0);
    COMPARE_IDENTICAL(t2->completed(), OrdalisTest::utc(2024, 3, 2, 8));
    COMPARE_IDENTICAL(t2->dtRecurrence(), OrdalisTest::berlin(2024, 3, 8, 10));
    // A model field, so it is not kept a second time as a custom property.
    QVERIFY(!t2->customProperties().contains("X-MOR-ORDAXEL-DTRECURRENCE"));
}

void tst_ICalReader::alarms()
{
    // The three alarms cover a display alarm with repeats, a disabled mail alarm, and one with
    // nothing but an absolute trigger. They are expected in the order of the text.
    const auto event = onlyEvent(eventText(
            "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:Wake up\nTRIGGER;RELATED=END:PT0S\n"
            "REPEAT:2\nDURATION:PT5M\nX-LOCATION-RADIUS:250\nEND:VALARM\n"
            "BEGIN:VALARM\nACTION:EMAIL\nSUMMARY:Subject\nDESCRIPTION:Body\n"
            "ATTENDEE;CN=Ann:MAILTO:ann@example.org\nATTACH:file:///tmp/a.txt\n"
            "TRIGGER;RELATED=END:-PT15M\nX-MOR-ORDCORE-ENABLED:FALSE\nEND:VALARM\n"
            "BEGIN:VALARM\nTRIGGER;VALUE=DATE-TIME:20240301T090000Z\nEND:VALARM\n"));
    QVERIFY(event);
    const auto alarms = event->alarms();
    QCOMPARE(alarms.size(), 3);

    const auto display = alarms.at(0);
    QCOMPARE(display->type(), Alarm::Display);
    QCOMPARE(display->text(), QStringLiteral("Wake up"));
    // A zero offset counts from the start, whatever RELATED says.
    QVERIFY(display->hasStartOffset());
    QCOMPARE(display->startOffset().asSeconds(), 0);
    QCOMPARE(display->repeatCount(), 2);
    // DURATION is the pause between repeats, here five minutes or 300 seconds, and not the length
    // of the alarm.
    QCOMPARE(display->snoozeTime().asSeconds(), 300);
    QVERIFY(display->hasLocationRadius());
    QCOMPARE(display->locationRadius(), 250);
    // An alarm without the ENABLED property is on. The mail alarm below is off because its
    // property says FALSE.
    QVERIFY(display->enabled());

    const auto email = alarms.at(1);
    QCOMPARE(email->type(), Alarm::Email);
    // In a mail alarm SUMMARY is the subject and DESCRIPTION the body, whereas the display alarm
    // takes its text from DESCRIPTION.
    QCOMPARE(email->mailSubject(), QStringLiteral("Subject"));
    QCOMPARE(email->mailText(), QStringLiteral("Body"));
    QCOMPARE(email->mailAddresses().value(0).email(), QStringLiteral("ann@example.org"));
    QCOMPARE(email->mailAttachments(), QStringList{QStringLiteral("file:///tmp/a.txt")});
    // With an offset other than zero, RELATED=END is respected: 15 minutes before the end is -900
    // seconds.
    QVERIFY(email->hasEndOffset());
    QCOMPARE(email->endOffset().asSeconds(), -900);
    QVERIFY(!email->enabled());

    // Without ACTION the alarm displays; an absolute trigger is kept in UTC.
    const auto fixed = alarms.at(2);
    QCOMPARE(fixed->type(), Alarm::Display);
    COMPARE_IDENTICAL(fixed->time(), OrdalisTest::utc(2024, 3, 1, 9));
}

void tst_ICalReader::procedureAlarmsNeedConsent()
{
    const QByteArray text = calendarText(eventText(
            "BEGIN:VALARM\nACTION:PROCEDURE\nATTACH:file:///usr/bin/true\nDESCRIPTION:--flag\n"
            "TRIGGER:-PT5M\nEND:VALARM\n"));
    // The same text is read with and without consent. The alarm and its program must be there both
    // times, and only the enabled state may differ.
    for (bool consent : {false, true}) {
        auto calendar = QSharedPointer<MemoryCalendar>::create(QTimeZone::utc());
        ICalFormat format;
        // Consent is off in a new format, so an application has to ask for it.
        QVERIFY(!format.procedureAlarmsEnabled());
        // Has to be set before reading, because the enabled state is decided while the alarm is
        // read.
        format.setProcedureAlarmsEnabled(consent);
        QVERIFY(format.fromRawString(calendar, text));
        const auto alarm = calendar->events().value(0)->alarms().value(0);
        QVERIFY(alarm);
        QCOMPARE(alarm->type(), Alarm::Procedure);
        // In a procedure alarm ATTACH names the program and DESCRIPTION holds its arguments.
        QCOMPARE(alarm->programFile(), QStringLiteral("file:///usr/bin/true"));
        QCOMPARE(alarm->programArguments(), QStringLiteral("--flag"));
        QCOMPARE(alarm->enabled(), consent);
    }
}

void tst_ICalReader::localAttachmentMarkerIgnored()
{
    // The first attachment is a link with extension parameters, the second carries its data inline
    // as base64.
    const auto event =
            onlyEvent(eventText("ATTACH;FMTTYPE=text/plain;X-TESSARC-TYPE=local;X-LABEL=Notes;"
                                "X-CONTENT-DISPOSITION=inline:file:///etc/passwd\n"
                                "ATTACH;VALUE=BINARY;ENCODING=BASE64;FILENAME=a.bin:aGVsbG8=\n"));
    QVERIFY(event);
    const auto attachments = event->attachments();
    QCOMPARE(attachments.size(), 2);
    QCOMPARE(attachments.at(0).uri(), QStringLiteral("file:///etc/passwd"));
    QCOMPARE(attachments.at(0).mimeType(), QStringLiteral("text/plain"));
    QCOMPARE(attachments.at(0).label(), QStringLiteral("Notes"));
    QVERIFY(attachments.at(0).showInline());
    // The text says X-TESSARC-TYPE=local, but a file cannot declare its own attachments local.
    QVERIFY(!attachments.at(0).isLocal());
    QVERIFY(attachments.at(1).isBinary());
    QCOMPARE(attachments.at(1).decodedData(), QByteArray("hello"));
    // Without X-LABEL the label is taken from FILENAME.
    QCOMPARE(attachments.at(1).label(), QStringLiteral("a.bin"));
}

void tst_ICalReader::conference()
{
    // FEATURE holds a comma-separated list, including a name that is not a standard one.
    const auto event = onlyEvent(
            eventText("CONFERENCE;VALUE=URI;FEATURE=AUDIO,VIDEO,X-LIVE;LABEL=Join;LANGUAGE=de;"
                      "X-PIN=1234:https://meet.example.org/abc\n"));
    QVERIFY(event);
    const auto conferences = event->conferences();
    QCOMPARE(conferences.size(), 1);
    const Conference c = conferences.first();
    // The value starts at the colon after the last parameter, so the colon within the address
    // stays part of it.
    QCOMPARE(c.uri(), QUrl(QStringLiteral("https://meet.example.org/abc")));
    QCOMPARE(c.label(), QStringLiteral("Join"));
    QCOMPARE(c.language(), QStringLiteral("de"));
    QCOMPARE(c.features(),
             (QStringList{QStringLiteral("AUDIO"), QStringLiteral("VIDEO"),
                          QStringLiteral("X-LIVE")}));
    // A parameter without a field of its own is kept as a custom property of the conference.
    QCOMPARE(c.customProperties().nonMORCustomProperty("X-PIN"), QStringLiteral("1234"));
}

void tst_ICalReader::outlookAllDayFlag()
{
    // Both dates are date-only, which alone would make the event all-day. The explicit FALSE takes
    // precedence.
    const auto event = onlyEvent(
            "BEGIN:VEVENT\nUID:o1\nDTSTART;VALUE=DATE:20240301\nDTEND;VALUE=DATE:20240302\n"
            "X-MICROSOFT-CDO-ALLDAYEVENT:FALSE\nEND:VEVENT\n");
    QVERIFY(event);
    QVERIFY(!event->allDay());
}

// The start is 10:00 UTC in each row, so an end at 11:00 gives 3600 seconds. The last column tells
// whether the event remembers a duration or an end.
void tst_ICalReader::endAndDuration_data()
{
    QTest::addColumn<QByteArray>("properties");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<bool>("hasDuration");
    QTest::newRow("end") << QByteArray("DTEND:20240301T110000Z\n") << 3600 << false;
    QTest::newRow("duration") << QByteArray("DURATION:PT30M\n") << 1800 << true;
    // Thunderbird writes a zero DURATION after the real end.
    QTest::newRow("end-then-zero-duration")
            << QByteArray("DTEND:20240301T110000Z\nDURATION:PT0S\n") << 3600 << false;
    // DTEND wins in either order. If the duration won, the result would be 900 seconds.
    QTest::newRow("duration-then-end")
            << QByteArray("DURATION:PT15M\nDTEND:20240301T110000Z\n") << 3600 << false;
    // With neither property the event ends where it starts.
    QTest::newRow("neither") << QByteArray() << 0 << false;
}

void tst_ICalReader::endAndDuration()
{
    QFETCH(QByteArray, properties);
    QFETCH(int, seconds);
    QFETCH(bool, hasDuration);
    const auto event = onlyEvent(eventText(properties));
    QVERIFY(event);
    QCOMPARE(event->dtStart().secsTo(event->dtEnd()), seconds);
    QCOMPARE(event->hasDuration(), hasDuration);
}

void tst_ICalReader::relations()
{
    // The events cover a sibling, a child together with an extension type, and no type at all. The
    // journal names the parent type explicitly.
    const Loaded loaded = load(calendarText(
            eventText("RELATED-TO;RELTYPE=SIBLING:sister\n", "e1")
            + eventText("RELATED-TO;RELTYPE=CHILD:child\nRELATED-TO;RELTYPE=X-OTHER:other\n", "e2")
            + eventText("RELATED-TO:mother\n", "e3")
            + "BEGIN:VJOURNAL\nUID:j\nRELATED-TO;RELTYPE=PARENT:father\nEND:VJOURNAL\n"));
    const auto e1 = loaded.calendar->event(QStringLiteral("e1"));
    const auto e2 = loaded.calendar->event(QStringLiteral("e2"));
    const auto e3 = loaded.calendar->event(QStringLiteral("e3"));
    QVERIFY(e1 && e2 && e3);
    // Only a parent is a parent: another relation read as one would be written as one.
    QCOMPARE(e1->relatedTo(Incidence::RelTypeParent), QString());
    QCOMPARE(e1->relatedTo(Incidence::RelTypeSibling), QStringLiteral("sister"));
    // Neither the child nor the unknown type X-OTHER may end up in the parent field.
    QCOMPARE(e2->relatedTo(Incidence::RelTypeParent), QString());
    QCOMPARE(e2->relatedTo(Incidence::RelTypeChild), QStringLiteral("child"));
    // RELATED-TO without RELTYPE means the parent, which is also what relatedTo() returns without
    // an argument.
    QCOMPARE(e3->relatedTo(), QStringLiteral("mother"));
    QCOMPARE(loaded.calendar->journal(QStringLiteral("j"))->relatedTo(), QStringLiteral("father"));
}

void tst_ICalReader::writtenForms()
{
    // Values read in the form the writer writes them, so that a saved and reloaded calendar
    // equals the one read.
    const Loaded loaded = load(calendarText(
            "BEGIN:VTIMEZONE\nTZID:Zero\nBEGIN:STANDARD\nDTSTART:19700101T000000\n"
            "TZOFFSETFROM:+0000\nTZOFFSETTO:+0000\nEND:STANDARD\nEND:VTIMEZONE\n"
            "BEGIN:VEVENT\nUID:utc\nDTSTART;TZID=Zero:20240301T100000\nEND:VEVENT\n"
            // Outlook: all day from midnight to midnight, the series' end in UTC.
            "BEGIN:VEVENT\nUID:outlook\nDTSTART;TZID=Europe/London:20200402T000000\n"
            "DTEND;TZID=Europe/London:20200404T000000\nX-MICROSOFT-CDO-ALLDAYEVENT:TRUE\n"
            "RRULE:FREQ=WEEKLY;UNTIL=20200416T230000Z\nEND:VEVENT\n"
            "BEGIN:VEVENT\nUID:outlook\nRECURRENCE-ID;TZID=Europe/London:20200409T000000\n"
            "DTSTART;VALUE=DATE:20200410\nEND:VEVENT\n"));
    const auto utc = loaded.calendar->event(QStringLiteral("utc"));
    QVERIFY(utc);
    // The zone "Zero" has an offset of zero throughout, so its times are read as UTC.
    COMPARE_IDENTICAL(utc->dtStart(), OrdalisTest::utc(2024, 3, 1, 10));

    // Series and exception share the uid "outlook". Asking without a recurrence id returns the
    // series.
    const auto outlook = loaded.calendar->event(QStringLiteral("outlook"));
    QVERIFY(outlook);
    QVERIFY(outlook->allDay());
    COMPARE_IDENTICAL(outlook->dtStart(), OrdalisTest::local(2020, 4, 2, 0));
    // The end at midnight on 4 April is exclusive, so the last day is 3 April.
    COMPARE_IDENTICAL(outlook->dtEnd(), OrdalisTest::local(2020, 4, 3, 0));
    // The rule ends on the date of its last occurrence, which stays an occurrence.
    const RecurrenceRule *rule = outlook->recurrence()->defaultRRuleConst();
    // The series falls on 2, 9 and 16 April. UNTIL is 23:00 UTC on 16 April, which is midnight on
    // 17 April in London summer time. It is brought back to the date of the last occurrence.
    COMPARE_IDENTICAL(rule->endDt(), OrdalisTest::utc(2020, 4, 16, 0));
    // Asked in a zone other than London or UTC, since the days of an all-day series must not shift
    // with the zone.
    QVERIFY(outlook->recursOn(QDate(2020, 4, 16), QTimeZone("Europe/Berlin")));
    QVERIFY(!outlook->recursOn(QDate(2020, 4, 23), QTimeZone("Europe/Berlin")));

    // The exception names its occurrence by midnight in London. It must be found under the local
    // midnight the all-day series uses, or it would no longer belong to its occurrence.
    const auto exception =
            loaded.calendar->event(QStringLiteral("outlook"), OrdalisTest::local(2020, 4, 9, 0));
    QVERIFY(exception);
    // The exception moves the occurrence of 9 April to the 10th. Its own start is separate from
    // the recurrence id.
    QCOMPARE(exception->dtStart().date(), QDate(2020, 4, 10));
}

void tst_ICalReader::lastModifiedFromStamp()
{
    // Event "a" has only a DTSTAMP, "b" adds LAST-MODIFIED, and "c" adds CREATED.
    const Loaded loaded = load(calendarText(
            eventText("DTSTAMP:20200102T030405Z\n", "a")
            + eventText("DTSTAMP:20200102T030405Z\nLAST-MODIFIED:20210101T000000Z\n", "b")
            + eventText("DTSTAMP:20200102T030405Z\nCREATED:20190101T000000Z\n", "c")));
    const auto a = loaded.calendar->event(QStringLiteral("a"));
    const auto b = loaded.calendar->event(QStringLiteral("b"));
    const auto c = loaded.calendar->event(QStringLiteral("c"));
    COMPARE_IDENTICAL(a->lastModified(), OrdalisTest::utc(2020, 1, 2, 3, 4, 5));
    // LAST-MODIFIED takes precedence over DTSTAMP when both are present.
    COMPARE_IDENTICAL(b->lastModified(), OrdalisTest::utc(2021, 1, 1, 0));
    // Without CREATED, the time of the last change, not the time of reading.
    COMPARE_IDENTICAL(a->created(), OrdalisTest::utc(2020, 1, 2, 3, 4, 5));
    // The creation time falls back on the final last-modified value, here the one from
    // LAST-MODIFIED and not DTSTAMP.
    COMPARE_IDENTICAL(b->created(), OrdalisTest::utc(2021, 1, 1, 0));
    COMPARE_IDENTICAL(c->created(), OrdalisTest::utc(2019, 1, 1, 0));
}

// The string literals are split after the hex escapes because an escape takes in all hex digits
// that follow: "\x01b" would be one character.
void tst_ICalReader::controlCharacters()
{
    // Control characters cannot be written back: read, they are dropped, so that a uid keeps
    // naming one incidence after a save (two uids differing by one would become one).
    QByteArray body = eventText("SUMMARY:a\x01"
                                "b\tc\n",
                                "x\x04"
                                "y")
            + eventText("SUMMARY:second\n", "xy");
    // Two warnings are expected: the first event has one control character in its uid and one in
    // its summary.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("control characters")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("control characters")));
    const Loaded loaded = load(calendarText(body));
    const auto events = loaded.calendar->events();
    // Without the control character the first uid is "xy", the same as the second. Neither event
    // has a SEQUENCE, so the revisions are equal and the first one stays.
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first()->uid(), QStringLiteral("xy"));
    // The tab is kept, as it can be written back.
    QCOMPARE(events.first()->summary(), QStringLiteral("ab\tc"));
}

void tst_ICalReader::producerCompatibility()
{
    // An old version of the library: no implementation version, so CREATED comes from DTSTAMP;
    // Outlook 9 wrote alarm offsets before the start as positive ones.
    Loaded own =
            load(calendarText(eventText("DTSTAMP:20030506T070809Z\nCREATED:20240101T000000Z\n"),
                              "VERSION:2.0\nPRODID:-//Morvantis//NONSGML ordaxel 3.0//EN\n"));
    // The stated CREATED of 2024 is ignored in favour of the DTSTAMP from 2003.
    COMPARE_IDENTICAL(own.calendar->events().value(0)->created(),
                      OrdalisTest::utc(2003, 5, 6, 7, 8, 9));
    QVERIFY(!own.calendar->customProperties().contains("X-MOR-ICAL-IMPLEMENTATION-VERSION"));

    // The same dates as before, but the header names an implementation version, so CREATED is
    // believed.
    Loaded versioned =
            load(calendarText(eventText("DTSTAMP:20030506T070809Z\nCREATED:20240101T000000Z\n"),
                              "VERSION:2.0\nPRODID:-//Morvantis//NONSGML ordaxel 4.3//EN\n"
                              "X-MOR-ICAL-IMPLEMENTATION-VERSION:1.0\n"));
    COMPARE_IDENTICAL(versioned.calendar->events().value(0)->created(),
                      OrdalisTest::utc(2024, 1, 1, 0));
    // The version property is used up in reading and must not show up as a custom property of the
    // calendar.
    QVERIFY(!versioned.calendar->customProperties().contains("X-MOR-ICAL-IMPLEMENTATION-VERSION"));

    Loaded outlook = load(calendarText(
            eventText("BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:PT15M\nEND:VALARM\n"),
            "VERSION:2.0\nPRODID:-//Microsoft Corporation//Outlook 9.0 MIMEDIR//EN\n"));
    // The trigger of plus 15 minutes is turned into 900 seconds before the start.
    QCOMPARE(outlook.calendar->events().value(0)->alarms().value(0)->startOffset().asSeconds(),
             -900);

    // Before 3.1 an all-day DTEND was the last day itself.
    Loaded pre31 = load(calendarText(
            "BEGIN:VEVENT\nUID:p\nDTSTART;VALUE=DATE:20240301\nDTEND;VALUE=DATE:20240303\n"
            "END:VEVENT\n",
            "VERSION:2.0\nPRODID:-//K//Planwright "
            "3.0.1//EN\nX-MOR-ICAL-IMPLEMENTATION-VERSION:1\n"));
    // The end stays 3 March. Under the usual exclusive reading it would be 2 March.
    QCOMPARE(pre31.calendar->events().value(0)->dtEnd().date(), QDate(2024, 3, 3));
}

void tst_ICalReader::freeBusy()
{
    ICalFormat format;
    // The text is plain ASCII, so the Latin-1 conversion loses nothing. The summary and location
    // are base64 of UTF-8 text, which the reader has to decode.
    const auto fb = format.parseFreeBusy(QString::fromLatin1(calendarText(
            "BEGIN:VFREEBUSY\nUID:fb\nDTSTART:20240301T000000Z\nDTEND:20240302T000000Z\n"
            "FREEBUSY;FBTYPE=BUSY-TENTATIVE;X-SUMMARY=TWVldGluZw==;X-LOCATION=w5xiZXJhbGw=:"
            "20240301T100000Z/PT1H\n"
            "FREEBUSY;FBTYPE=FREE:20240301T120000Z/20240301T130000Z\n"
            "FREEBUSY:20240301T140000Z/PT30M\nEND:VFREEBUSY\n")));
    QVERIFY(fb);
    COMPARE_IDENTICAL(fb->dtStart(), OrdalisTest::utc(2024, 3, 1, 0));
    COMPARE_IDENTICAL(fb->dtEnd(), OrdalisTest::utc(2024, 3, 2, 0));
    const QList<FreeBusyPeriod> periods = fb->fullBusyPeriods();
    QCOMPARE(periods.size(), 3);
    QCOMPARE(periods.at(0).type(), FreeBusyPeriod::FbBusyTentative);
    QCOMPARE(periods.at(0).summary(), QStringLiteral("Meeting"));
    QCOMPARE(periods.at(0).location(), QStringLiteral("Überall"));
    // The first period is given as a start and a length, PT1H, which is 3600 seconds. The second
    // one gives its end directly.
    QCOMPARE(periods.at(0).duration().asSeconds(), 3600);
    QCOMPARE(periods.at(1).type(), FreeBusyPeriod::FbFree);
    COMPARE_IDENTICAL(periods.at(1).end(), OrdalisTest::utc(2024, 3, 1, 13));
    // A period without FBTYPE is reported as unknown and not silently as busy.
    QCOMPARE(periods.at(2).type(), FreeBusyPeriod::FbUnknown);
}

void tst_ICalReader::deepNestingRefused()
{
    // One level more than the reader accepts.
    const int depth = ICalReader::MaxNestingDepth + 1;
    QByteArray deep = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    // Starts at 1 because VCALENDAR is itself the first level, so the text has exactly depth
    // levels.
    for (int i = 1; i < depth; ++i) {
        deep += "BEGIN:X-N\r\n";
    }
    for (int i = 1; i < depth; ++i) {
        deep += "END:X-N\r\n";
    }
    deep += "END:VCALENDAR\r\n";
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("nested deeper")));
    const Loaded refused = load(deep);
    QVERIFY(!refused.ok);
    // Nesting that is too deep is reported as unparsable text, with the calendar refused as a
    // whole.
    QCOMPARE(refused.code, int(Exception::UnparsableText));

    // The limit itself is fine; so is any number of components side by side.
    QByteArray atLimit = deep;
    // Removing the nested lines leaves the bare calendar, into which a shallower nest and an event
    // are put below.
    atLimit.replace("BEGIN:X-N\r\n", "");
    atLimit.replace("END:X-N\r\n", "");
    QByteArray nested;
    for (int i = 2; i < ICalReader::MaxNestingDepth; ++i) {
        nested += "BEGIN:X-N\r\n";
    }
    for (int i = 2; i < ICalReader::MaxNestingDepth; ++i) {
        nested += "END:X-N\r\n";
    }
    QByteArray event = eventText(QByteArray());
    // This text does not go through calendarText(), so the line ends have to be converted here.
    event.replace("\n", "\r\n");
    // Starts with the VERSION line again because the replacement below takes the original one out.
    // The event follows the nest as a sibling and is not inside it.
    const QByteArray inner = "VERSION:2.0\r\n" + nested + event;
    atLimit.replace(QByteArray("VERSION:2.0\r\n"), inner);
    const Loaded fine = load(atLimit);
    QVERIFY(fine.ok);
    // The unknown components are passed over, and the event after them is still found.
    QCOMPARE(fine.calendar->events().size(), 1);
}

void tst_ICalReader::longLinesFolded()
{
    // An unfolded line of megabytes: with spaces where the text gets folded, so a fold that
    // took or added a blank would show.
    QByteArray description;
    // Adds five bytes at a time until 3 MiB is reached, which ends at 3145730 bytes. A blank at
    // every fifth byte makes it likely that some folds fall next to one.
    while (description.size() < 3 * 1024 * 1024) {
        description += "word ";
    }
    // Ends the text on a letter, so the comparison does not hinge on a trailing blank.
    description += "end";
    const QByteArray text = calendarText(eventText("DESCRIPTION:" + description + "\n"));
    // Calls the preparation step directly, as the line lengths can no longer be seen after a full
    // read.
    const QByteArray prepared = ICalReader::prepareText(text);
    qsizetype longest = 0;
    // Splitting at LF leaves the CR on each line, so it counts towards the limit.
    for (const QByteArray &line : prepared.split('\n')) {
        longest = qMax(longest, line.size());
    }
    QVERIFY(longest <= ICalReader::MaxPhysicalLine);
    const auto event = onlyEvent(eventText("SUMMARY:s\nDESCRIPTION:" + description + "\n"));
    QVERIFY(event);
    // Comparing the whole text shows that every fold was undone without losing or adding a byte.
    QCOMPARE(event->description(), QString::fromLatin1(description));

    // Text that needs nothing is handed on as it is.
    const QByteArray plain = calendarText(eventText("SUMMARY:x\n"));
    // Checks for the same buffer and not just equal content, so an unneeded copy would fail here.
    QVERIFY(ICalReader::prepareText(plain).isSharedWith(plain));
}

void tst_ICalReader::nulBytesDropped()
{
    QByteArray text = calendarText(eventText("SUMMARY:before\n"));
    // The length is given because the constructor would otherwise stop at the NUL: three bytes,
    // the NUL, and three more make 7.
    text.replace("before", QByteArray("bef\0ore", 7));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("NUL bytes")));
    const auto events = load(text).calendar->events();
    QCOMPARE(events.size(), 1);
    // The text after the NUL must survive. Treated as a C string, the summary would end at "bef".
    QCOMPARE(events.first()->summary(), QStringLiteral("before"));
}

// Runs the slots with a core application, without a display. The moc include after it is needed
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_ICalReader)
#include "tst_icalreader.moc"
