// SPDX-License-Identifier: LGPL-2.1-or-later
#include "alarm.h"
#include "alarm_p.h"
#include "duration.h"
#include "event.h"
#include "incidencebase.h"
#include "journal.h"
#include "ordalis.h"
#include "person.h"
#include "recurrence.h"
#include "testutils.h"
#include "todo.h"

#include <QSharedPointer>
#include <QTest>
#include <QTimeZone>

#include <functional>
#include <limits>

using namespace Ordalis;
using namespace OrdalisTest;

namespace {

// Most alarms here ring on this day (a Monday) in Berlin.
const QDate Day(2024, 3, 4);

// The setters and getters whose meaning depends on the alarm type, by name.
void callSetter(Alarm &alarm, const QString &setter, const QString &value)
{
    if (setter == QLatin1String("setText")) {
        alarm.setText(value);
    } else if (setter == QLatin1String("setAudioFile")) {
        alarm.setAudioFile(value);
    } else if (setter == QLatin1String("setProgramFile")) {
        alarm.setProgramFile(value);
    } else if (setter == QLatin1String("setProgramArguments")) {
        alarm.setProgramArguments(value);
    } else if (setter == QLatin1String("setMailText")) {
        alarm.setMailText(value);
    } else if (setter == QLatin1String("setMailSubject")) {
        alarm.setMailSubject(value);
    } else if (setter == QLatin1String("setMailAddress")) {
        alarm.setMailAddress(Person(value, value + QLatin1String("@example.org")));
    } else if (setter == QLatin1String("addMailAddress")) {
        alarm.addMailAddress(Person(value, value + QLatin1String("@example.org")));
    } else if (setter == QLatin1String("setMailAddresses")) {
        alarm.setMailAddresses({Person(value, value + QLatin1String("@example.org"))});
    } else if (setter == QLatin1String("setMailAttachment")) {
        alarm.setMailAttachment(value);
    } else if (setter == QLatin1String("addMailAttachment")) {
        alarm.addMailAttachment(value);
    } else if (setter == QLatin1String("setMailAttachments")) {
        alarm.setMailAttachments({value});
    } else {
        // A misspelled name in a data table has to fail loudly. In a row where the setter must
        // have no effect, a call that did nothing at all would otherwise pass as a correctly
        // ignored one.
        QTest::qFail("unknown setter", __FILE__, __LINE__);
    }
}

// What the getter matching @p setter reports, flattened to one string.
QString readBack(const Alarm &alarm, const QString &setter)
{
    if (setter == QLatin1String("setText")) {
        return alarm.text();
    }
    if (setter == QLatin1String("setAudioFile")) {
        return alarm.audioFile();
    }
    if (setter == QLatin1String("setProgramFile")) {
        return alarm.programFile();
    }
    if (setter == QLatin1String("setProgramArguments")) {
        return alarm.programArguments();
    }
    if (setter == QLatin1String("setMailText")) {
        return alarm.mailText();
    }
    if (setter == QLatin1String("setMailSubject")) {
        return alarm.mailSubject();
    }
    // One substring test covers setMailAddress, addMailAddress and setMailAddresses. The last
    // entry is the one to look at: filledAlarm() already put Ann in the list, so an added person
    // comes after her, while the two replacing setters leave a list of one.
    if (setter.contains(QLatin1String("MailAddress"))) {
        return alarm.mailAddresses().isEmpty() ? QString()
                                               : alarm.mailAddresses().constLast().name();
    }
    // Reached by the three attachment setters, which leave the new value at the end of the list in
    // the same way as the addresses.
    return alarm.mailAttachments().isEmpty() ? QString() : alarm.mailAttachments().constLast();
}

// An alarm of @p type with every raw field filled, whatever the type uses.
Alarm filledAlarm(Alarm::Type type)
{
    // The type is set before the fields because changing the type clears the fields the new type
    // uses. Filled first, an Email alarm would lose its description, subject, attachments and
    // addresses again. The fields are then written through AlarmPrivate, since the public setters
    // ignore values that do not belong to the type.
    Alarm alarm;
    alarm.setType(type);
    AlarmPrivate *d = AlarmPrivate::get(alarm);
    d->description = QStringLiteral("description");
    d->file = QStringLiteral("file");
    d->mailSubject = QStringLiteral("subject");
    d->mailAttachFiles = {QStringLiteral("attachment")};
    d->mailAddresses = {Person(QStringLiteral("Ann"), QStringLiteral("ann@example.org"))};
    return alarm;
}

// Counts the notifications an incidence sends.
class RecordingObserver : public IncidenceBase::IncidenceObserver
{
public:
    // Both callbacks append to the same list, so a test can check the order as well as the number:
    // one reported change reads "update", "updated". The uid and recurrence id arguments are left
    // unnamed because no test here looks at them.
    void incidenceUpdate(const QString &, const QDateTime &) override
    {
        calls.append(QStringLiteral("update"));
    }
    void incidenceUpdated(const QString &, const QDateTime &) override
    {
        calls.append(QStringLiteral("updated"));
    }
    QStringList calls;
};

// A timed event from @p start to @p end.
QSharedPointer<Event> makeEvent(const QDateTime &start, const QDateTime &end)
{
    // The caller gets the sole reference, so an event made inside a block dies at the end of that
    // block. The tests on alarms that outlive their incidence depend on this.
    auto event = QSharedPointer<Event>::create();
    event->setDtStart(start);
    event->setDtEnd(end);
    return event;
}

// A daily event from 10:00 to 11:00, first on 4 March, with @p count occurrences (-1: endless).
QSharedPointer<Event> makeDailyEvent(int count = -1)
{
    auto event = makeEvent(berlin(Day, 10, 0), berlin(Day, 11, 0));
    event->recurrence()->setDaily(1);
    // Zero behaves like -1 here and leaves the recurrence without a count. With a count of 3 the
    // occurrences fall on 4, 5 and 6 March, because the first one is the event's own start.
    if (count > 0) {
        event->recurrence()->setDuration(count);
    }
    return event;
}

using Mutator = std::function<void(Alarm &)>;

} // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data fills the table
// for the slot it is named after, which then runs once per row and fetches the columns by name
// with QFETCH. The class has no data members: every test builds its own alarms and events, so the
// tests do not depend on one another or on their order. A new test has to be declared here to be
// run.
class tst_Alarm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaults();
    void typeGatedSetters_data();
    void typeGatedSetters();
    void setTypeClearsFields_data();
    void setTypeClearsFields();
    void setTypeIgnoresUnknownValues();
    void alarmForms();
    void offsetsAndFixedTime();
    void snoozeTimeMustBePositive_data();
    void snoozeTimeMustBePositive();
    void repetitions_data();
    void repetitions();
    void repetitionArithmeticFromFiles_data();
    void repetitionArithmeticFromFiles();
    void equality_data();
    void equality();
    void invalidAlarmEqualsItsCopy();
    void copyHasNoParentButSameContent();
    void assignmentKeepsOwnRadiusAndProperties();
    void locationRadiusProperty();
    void shiftTimes();

    // The tests above work on alarms without a parent. From here on the alarm belongs, at least
    // for a while, to an incidence that supplies start, end and recurrence and passes changes on
    // to its observers.
    void changeReporting_data();
    void changeReporting();
    void changesInsideParentGroupReportOnce();
    void triggerTimes_data();
    void triggerTimes();
    void recurringTriggers_data();
    void recurringTriggers();
    void triggersMatchEveryOccurrence_data();
    void triggersMatchEveryOccurrence();
    void extremeValuesFromFiles_data();
    void extremeValuesFromFiles();
    void nextTimeAfterRecurrenceEnds();
    void nextTimeSkipsExcludedOccurrences_data();
    void nextTimeSkipsExcludedOccurrences();
    void nextTimeOfExplicitDateBeforeStart();
    void alarmOutlivesIncidence();
    void removedAlarmForgetsParent_data();
    void removedAlarmForgetsParent();
    void incidenceCopyReparentsAlarms();
    void alarmCopyDoesNotFollowParent();
    void parentDiesWithoutHoldingAlarm_data();
    void parentDiesWithoutHoldingAlarm();
};

void tst_Alarm::defaults()
{
    // A new alarm is not without a trigger: it counts from the start with an offset of zero. What
    // it lacks is a type, the enabled flag and a parent, which is why hasStartOffset() is true
    // while time() is still invalid.
    const Alarm alarm;
    QCOMPARE(alarm.type(), Alarm::Invalid);
    QVERIFY(!alarm.enabled());
    QCOMPARE(alarm.snoozeTime(), Duration(5, Duration::Seconds));
    QCOMPARE(alarm.repeatCount(), 0);
    QVERIFY(!alarm.hasTime());
    QVERIFY(alarm.hasStartOffset());
    QVERIFY(!alarm.hasEndOffset());
    QCOMPARE(alarm.startOffset(), Duration());
    QVERIFY(!alarm.hasLocationRadius());
    QCOMPARE(alarm.parentIncidence(), nullptr);
    QVERIFY(alarm.parentUid().isNull());
    // An offset needs a parent to count from.
    QVERIFY(!alarm.time().isValid());
    QVERIFY(!alarm.nextTime(berlin(Day, 9, 0)).isValid());
    QVERIFY(!alarm.endTime().isValid());
}

// Builds the full cross product of 12 setters and 5 types, 60 rows in all. Each setter has exactly
// one owning type, so "applies" is true in 12 rows, and none of these setters applies to an
// Invalid alarm. A new type-dependent setter needs a row here and a branch in callSetter() and
// readBack().
void tst_Alarm::typeGatedSetters_data()
{
    QTest::addColumn<Alarm::Type>("type");
    QTest::addColumn<QString>("setter");
    QTest::addColumn<bool>("applies");

    struct Row
    {
        const char *setter;
        Alarm::Type owner;
    };
    const Row rows[] = {
            {"setText", Alarm::Display},          {"setAudioFile", Alarm::Audio},
            {"setProgramFile", Alarm::Procedure}, {"setProgramArguments", Alarm::Procedure},
            {"setMailText", Alarm::Email},        {"setMailSubject", Alarm::Email},
            {"setMailAddress", Alarm::Email},     {"addMailAddress", Alarm::Email},
            {"setMailAddresses", Alarm::Email},   {"setMailAttachment", Alarm::Email},
            {"addMailAttachment", Alarm::Email},  {"setMailAttachments", Alarm::Email},
    };
    const Alarm::Type types[] = {Alarm::Invalid, Alarm::Display, Alarm::Procedure, Alarm::Email,
                                 Alarm::Audio};
    for (const Row &row : rows) {
        for (Alarm::Type type : types) {
            // The type goes into the row name as its number, which keeps the 60 names distinct and
            // lets a single failing combination be run by name.
            QTest::addRow("%s-on-%d", row.setter, int(type))
                    << type << QString::fromLatin1(row.setter) << (type == row.owner);
        }
    }
}

// Starting from filled fields makes both halves of the rule visible. With setText on an Email
// alarm, the getter text() must return nothing although the raw description is filled, and the
// description must still hold its old value afterwards. On an alarm with empty fields the first
// check would prove nothing.
void tst_Alarm::typeGatedSetters()
{
    QFETCH(Alarm::Type, type);
    QFETCH(QString, setter);
    QFETCH(bool, applies);

    Alarm alarm = filledAlarm(type);
    // The reference has to be taken before the setter runs. It also relies on the copy carrying
    // the raw fields that the type does not use, because the comparisons below look at all five of
    // them.
    const Alarm before(alarm);
    callSetter(alarm, setter, QStringLiteral("new"));
    if (applies) {
        QCOMPARE(readBack(alarm, setter), QStringLiteral("new"));
    } else {
        // Neither visible through the getter nor written into the shared raw field.
        QVERIFY(readBack(alarm, setter).isEmpty());
        const AlarmPrivate *a = AlarmPrivate::get(alarm);
        const AlarmPrivate *b = AlarmPrivate::get(before);
        QCOMPARE(a->description, b->description);
        QCOMPARE(a->file, b->file);
        QCOMPARE(a->mailSubject, b->mailSubject);
        QCOMPARE(a->mailAttachFiles, b->mailAttachFiles);
        QCOMPARE(a->mailAddresses, b->mailAddresses);
    }
}

// The cleared fields are the ones the new type uses, whatever the old type was: description for
// Display, description and file for Procedure, file for Audio, and description, subject,
// attachments and addresses for Email. Since types share the raw fields, this keeps a mail body
// from turning up as a display text. Fields the new type does not use keep their old content.
void tst_Alarm::setTypeClearsFields_data()
{
    QTest::addColumn<Alarm::Type>("from");
    QTest::addColumn<Alarm::Type>("to");
    QTest::addColumn<QStringList>("cleared");

    QTest::newRow("email-to-display")
            << Alarm::Email << Alarm::Display << QStringList{QStringLiteral("description")};
    QTest::newRow("display-to-procedure")
            << Alarm::Display << Alarm::Procedure
            << QStringList{QStringLiteral("description"), QStringLiteral("file")};
    QTest::newRow("display-to-email")
            << Alarm::Display << Alarm::Email
            << QStringList{QStringLiteral("description"), QStringLiteral("subject"),
                           QStringLiteral("attachments"), QStringLiteral("addresses")};
    QTest::newRow("procedure-to-audio")
            << Alarm::Procedure << Alarm::Audio << QStringList{QStringLiteral("file")};
    // Invalid uses none of the fields, so nothing is cleared and the leftovers stay in the private
    // data, out of reach of the getters.
    QTest::newRow("audio-to-invalid") << Alarm::Audio << Alarm::Invalid << QStringList();
    // Setting the current type again must be a no-op. If it cleared the fields like a real change,
    // a harmless repeated call would wipe a finished mail alarm.
    QTest::newRow("same-type-keeps-all") << Alarm::Email << Alarm::Email << QStringList();
}

void tst_Alarm::setTypeClearsFields()
{
    QFETCH(Alarm::Type, from);
    QFETCH(Alarm::Type, to);
    QFETCH(QStringList, cleared);

    // All five fields start out filled, so each comparison below works in both directions: a
    // listed field must have been cleared, and a field that is not listed must have survived.
    // Clearing too much fails the row just as clearing too little does.
    Alarm alarm = filledAlarm(from);
    alarm.setType(to);
    QCOMPARE(alarm.type(), to);
    const AlarmPrivate *d = AlarmPrivate::get(alarm);
    QCOMPARE(d->description.isNull(), cleared.contains(QLatin1String("description")));
    QCOMPARE(d->file.isNull(), cleared.contains(QLatin1String("file")));
    QCOMPARE(d->mailSubject.isNull(), cleared.contains(QLatin1String("subject")));
    QCOMPARE(d->mailAttachFiles.isEmpty(), cleared.contains(QLatin1String("attachments")));
    QCOMPARE(d->mailAddresses.isEmpty(), cleared.contains(QLatin1String("addresses")));
}

void tst_Alarm::setTypeIgnoresUnknownValues()
{
    Alarm alarm;
    alarm.setDisplayAlarm(QStringLiteral("wake up"));
    // The expected warning has to be announced before the call that prints it. Qt Test also fails
    // the test if the message never arrives, so this checks the warning as well as silencing it.
    QTest::ignoreMessage(QtWarningMsg, "Alarm: ignoring unknown type 42");
    alarm.setType(static_cast<Alarm::Type>(42));
    QCOMPARE(alarm.type(), Alarm::Display);
    QCOMPARE(alarm.text(), QStringLiteral("wake up"));

    // Display to Email and back does not bring the text back.
    alarm.setType(Alarm::Email);
    alarm.setType(Alarm::Display);
    QVERIFY(alarm.text().isEmpty());
}

// One alarm goes through all the forms in turn on purpose. What an earlier form left in a shared
// field would then show up in a later one, which separate alarms could not reveal.
void tst_Alarm::alarmForms()
{
    Alarm alarm;
    alarm.setDisplayAlarm(QStringLiteral("first"));
    alarm.setDisplayAlarm(QString()); // a null text keeps the old one
    QCOMPARE(alarm.text(), QStringLiteral("first"));
    alarm.setDisplayAlarm(QLatin1String(""));
    QVERIFY(alarm.text().isEmpty());

    alarm.setAudioAlarm(QStringLiteral("/sounds/bell.ogg"));
    QCOMPARE(alarm.type(), Alarm::Audio);
    QCOMPARE(alarm.audioFile(), QStringLiteral("/sounds/bell.ogg"));

    alarm.setProcedureAlarm(QStringLiteral("/bin/notify"), QStringLiteral("--urgent"));
    QCOMPARE(alarm.type(), Alarm::Procedure);
    QCOMPARE(alarm.programFile(), QStringLiteral("/bin/notify"));
    QCOMPARE(alarm.programArguments(), QStringLiteral("--urgent"));
    QVERIFY(alarm.audioFile().isEmpty()); // same field, other type

    const QList<Person> to{Person(QStringLiteral("Ann"), QStringLiteral("ann@example.org")),
                           Person(QStringLiteral("Bob"), QStringLiteral("bob@example.org"))};
    // Changes the type and fills all four mail fields in one call. The checks after it also make
    // sure that the getters of the former types, text() and programFile(), no longer report
    // anything.
    alarm.setEmailAlarm(QStringLiteral("Meeting"), QStringLiteral("Body"), to,
                        {QStringLiteral("agenda.pdf")});
    QCOMPARE(alarm.type(), Alarm::Email);
    QCOMPARE(alarm.mailSubject(), QStringLiteral("Meeting"));
    QCOMPARE(alarm.mailText(), QStringLiteral("Body"));
    QCOMPARE(alarm.mailAddresses(), to);
    QCOMPARE(alarm.mailAttachments(), QStringList{QStringLiteral("agenda.pdf")});
    QVERIFY(alarm.text().isEmpty()); // the body lives in the display text's field
    QVERIFY(alarm.programFile().isEmpty());

    // The set functions for a single entry replace the whole list: Ann and Bob shrink to Bob
    // alone. In the same way minutes.txt replaces agenda.pdf, and only the add function after it
    // appends, which gives minutes.txt followed by photo.png.
    alarm.setMailAddress(to.constLast());
    QCOMPARE(alarm.mailAddresses(), QList<Person>{to.constLast()});
    alarm.setMailAttachment(QStringLiteral("minutes.txt"));
    alarm.addMailAttachment(QStringLiteral("photo.png"));
    QCOMPARE(alarm.mailAttachments(),
             (QStringList{QStringLiteral("minutes.txt"), QStringLiteral("photo.png")}));
}

// An alarm has one trigger form at a time: an offset from the start, an offset from the end or a
// fixed time. Setting one of them switches the others off, and the getter of an offset that is not
// in use reports a zero Duration instead of the stored value.
void tst_Alarm::offsetsAndFixedTime()
{
    Alarm alarm;
    alarm.setStartOffset(Duration(-900, Duration::Seconds));
    QVERIFY(alarm.hasStartOffset());
    QCOMPARE(alarm.startOffset(), Duration(-900, Duration::Seconds));
    QCOMPARE(alarm.endOffset(), Duration());

    alarm.setEndOffset(Duration(-1, Duration::Days));
    QVERIFY(alarm.hasEndOffset());
    QVERIFY(!alarm.hasStartOffset());
    QCOMPARE(alarm.endOffset(), Duration(-1, Duration::Days));
    QCOMPARE(alarm.startOffset(), Duration());

    alarm.setTime(berlin(Day, 8, 30));
    QVERIFY(alarm.hasTime());
    QVERIFY(!alarm.hasStartOffset());
    QVERIFY(!alarm.hasEndOffset());
    QCOMPARE(alarm.endOffset(), Duration()); // ignored while a fixed time is set
    COMPARE_IDENTICAL(alarm.time(), berlin(Day, 8, 30));
    // nextTime() looks strictly after the given moment. Asked at 8:00 it finds the trigger at
    // 8:30, but asked at 8:30 exactly it finds nothing, so a caller can pass the last trigger back
    // in without getting the same one again.
    COMPARE_IDENTICAL(alarm.nextTime(berlin(Day, 8, 0)), berlin(Day, 8, 30));
    QVERIFY(!alarm.nextTime(berlin(Day, 8, 30)).isValid());

    alarm.setStartOffset(Duration(-60, Duration::Seconds));
    QVERIFY(!alarm.hasTime());
    QVERIFY(!alarm.time().isValid()); // counts from a parent again, and has none
}

// A snooze time that is not positive is refused, and the alarm keeps the value it had, here the
// default of five seconds. The unit makes no difference to the refusal. An accepted value keeps
// its unit, so one day stays a daily duration, which matters for the clock-time arithmetic in
// repetitions().
void tst_Alarm::snoozeTimeMustBePositive_data()
{
    QTest::addColumn<Duration>("snooze");
    QTest::addColumn<Duration>("expected");
    QTest::newRow("zero") << Duration(0, Duration::Seconds) << Duration(5, Duration::Seconds);
    QTest::newRow("zero-days") << Duration(0, Duration::Days) << Duration(5, Duration::Seconds);
    QTest::newRow("negative") << Duration(-300, Duration::Seconds)
                              << Duration(5, Duration::Seconds);
    QTest::newRow("ten-minutes") << Duration(600, Duration::Seconds)
                                 << Duration(600, Duration::Seconds);
    QTest::newRow("one-day") << Duration(1, Duration::Days) << Duration(1, Duration::Days);
}

void tst_Alarm::snoozeTimeMustBePositive()
{
    QFETCH(Duration, snooze);
    QFETCH(Duration, expected);
    Alarm alarm;
    alarm.setSnoozeTime(snooze);
    QCOMPARE(alarm.snoozeTime(), expected);
}

// With a trigger at 10:00, five minutes of snooze and a count of 2, the alarm rings at 10:00,
// 10:05 and 10:10. The count does not include the first ring, so endTime() is the trigger plus
// count times snooze. Both searches are strict: a moment that falls exactly on a ring is neither
// its own next nor its own previous one.
void tst_Alarm::repetitions_data()
{
    QTest::addColumn<Duration>("snooze");
    QTest::addColumn<int>("count");
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QDateTime>("endTime");
    QTest::addColumn<QDateTime>("next");
    QTest::addColumn<QDateTime>("previous");

    // Fixed trigger at 10:00.
    const Duration fiveMinutes(300, Duration::Seconds);
    const QDateTime none;
    QTest::newRow("5min-x2-before-trigger") << fiveMinutes << 2 << berlin(Day, 9, 0)
                                            << berlin(Day, 10, 10) << berlin(Day, 10, 0) << none;
    QTest::newRow("5min-x2-at-trigger") << fiveMinutes << 2 << berlin(Day, 10, 0)
                                        << berlin(Day, 10, 10) << berlin(Day, 10, 5) << none;
    QTest::newRow("5min-x2-between-repetitions")
            << fiveMinutes << 2 << berlin(Day, 10, 3) << berlin(Day, 10, 10) << berlin(Day, 10, 5)
            << berlin(Day, 10, 0);
    // At 10:05 sharp the ring at 10:05 is left out on both sides, so the next is 10:10 and the
    // previous is 10:00. Two minutes later, in the row below, the previous one becomes 10:05.
    QTest::newRow("5min-x2-at-first-repetition")
            << fiveMinutes << 2 << berlin(Day, 10, 5) << berlin(Day, 10, 10) << berlin(Day, 10, 10)
            << berlin(Day, 10, 0);
    QTest::newRow("5min-x2-after-first-repetition")
            << fiveMinutes << 2 << berlin(Day, 10, 7) << berlin(Day, 10, 10) << berlin(Day, 10, 10)
            << berlin(Day, 10, 5);
    // By 10:20 four snooze intervals have gone by, but there are only two repetitions. Without the
    // cap the previous repetition would come out later than the alarm's last ring at 10:10.
    QTest::newRow("5min-x2-after-last-capped")
            << fiveMinutes << 2 << berlin(Day, 10, 20) << berlin(Day, 10, 10) << none
            << berlin(Day, 10, 10);
    // Without repetitions the trigger itself is still a valid answer to previousRepetition(), and
    // endTime() equals the trigger.
    QTest::newRow("no-repetitions-after-trigger")
            << fiveMinutes << 0 << berlin(Day, 10, 1) << berlin(Day, 10, 0) << none
            << berlin(Day, 10, 0);

    // Daily snooze keeps the clock time across the spring-forward night of 31 March; the
    // trigger is on 29 March at 10:00.
    const Duration oneDay(1, Duration::Days);
    // The last of three daily repetitions after 29 March. From 30 to 31 March at 10:00 only 23
    // hours pass, so adding 86400 seconds per day would move the rings on and after 31 March to
    // 11:00.
    const QDateTime april1(QDate(2024, 4, 1), QTime(10, 0), berlin());
    QTest::newRow("daily-x3-at-clock-time")
            << oneDay << 3 << berlin(2024, 3, 30, 10, 0) << april1 << berlin(2024, 3, 31, 10, 0)
            << berlin(2024, 3, 29, 10, 0);
    // At 9:00 on 31 March the date is two days after the trigger, but the second repetition is
    // still an hour away. Counting calendar days alone would skip it; the time of day has to be
    // compared too.
    QTest::newRow("daily-x3-before-clock-time")
            << oneDay << 3 << berlin(2024, 3, 31, 9, 0) << april1 << berlin(2024, 3, 31, 10, 0)
            << berlin(2024, 3, 30, 10, 0);
    QTest::newRow("daily-x3-after-clock-time") << oneDay << 3 << berlin(2024, 3, 31, 11, 0)
                                               << april1 << april1 << berlin(2024, 3, 31, 10, 0);
    // One second after the last ring is the earliest whole second at which that ring counts as
    // previous.
    QTest::newRow("daily-x3-after-last")
            << oneDay << 3 << april1.addSecs(1) << april1 << none << april1;
}

void tst_Alarm::repetitions()
{
    QFETCH(Duration, snooze);
    QFETCH(int, count);
    QFETCH(QDateTime, moment);
    QFETCH(QDateTime, endTime);
    QFETCH(QDateTime, next);
    QFETCH(QDateTime, previous);

    Alarm alarm;
    // The table has no column for the trigger, so the unit of the snooze time picks it: the daily
    // rows start on 29 March and the others on 4 March. A new daily row has to be worked out from
    // 29 March.
    alarm.setTime(snooze.isDaily() ? berlin(2024, 3, 29, 10, 0) : berlin(Day, 10, 0));
    alarm.setSnoozeTime(snooze);
    alarm.setRepeatCount(count);
    COMPARE_IDENTICAL(alarm.endTime(), endTime);
    COMPARE_IDENTICAL(alarm.nextRepetition(moment), next);
    COMPARE_IDENTICAL(alarm.previousRepetition(moment), previous);
}

// Covers counts and snooze times that make no sense. A negative count, or a snooze time of zero or
// less, means no repetitions: the duration is zero, the end equals the trigger, no next repetition
// exists, and at noon the previous ring is the trigger at 10:00.
void tst_Alarm::repetitionArithmeticFromFiles_data()
{
    QTest::addColumn<int>("snoozeSeconds");
    QTest::addColumn<int>("count");
    QTest::addColumn<Duration>("duration");
    QTest::addColumn<QDateTime>("endTime");
    QTest::addColumn<QDateTime>("nextAfterTrigger");
    QTest::addColumn<QDateTime>("previousAtNoon");

    // The trigger is at 10:00.
    constexpr int Max = std::numeric_limits<int>::max();
    // The expected duration of the rows whose repetitions are void. It is given in seconds to
    // match the unit of the stored snooze time.
    const Duration zero(0, Duration::Seconds);
    const QDateTime none;
    QTest::newRow("negative-count")
            << 300 << -4 << zero << berlin(Day, 10, 0) << none << berlin(Day, 10, 0);
    QTest::newRow("min-count") << 300 << std::numeric_limits<int>::min() << zero
                               << berlin(Day, 10, 0) << none << berlin(Day, 10, 0);
    QTest::newRow("zero-snooze") << 0 << 3 << zero << berlin(Day, 10, 0) << none
                                 << berlin(Day, 10, 0);
    QTest::newRow("negative-snooze")
            << -60 << 3 << zero << berlin(Day, 10, 0) << none << berlin(Day, 10, 0);
    // 2^31 squared seconds lie beyond any date: no value rather than a wrapped one.
    QTest::newRow("product-beyond-32-bits")
            << Max << Max << Duration(Max, Duration::Seconds) << none
            << berlin(Day, 10, 0).addSecs(Max) << berlin(Day, 10, 0);
    // The plain case as a yardstick: three times 60 seconds are 180, so the rings are at 10:01,
    // 10:02 and 10:03, and the last of them is also the latest one before noon.
    QTest::newRow("ordinary") << 60 << 3 << Duration(180, Duration::Seconds) << berlin(Day, 10, 3)
                              << berlin(Day, 10, 1) << berlin(Day, 10, 3);
}

void tst_Alarm::repetitionArithmeticFromFiles()
{
    QFETCH(int, snoozeSeconds);
    QFETCH(int, count);
    QFETCH(Duration, duration);
    QFETCH(QDateTime, endTime);
    QFETCH(QDateTime, nextAfterTrigger);
    QFETCH(QDateTime, previousAtNoon);

    // Readers store what the file says, without the setter's check.
    Alarm alarm;
    alarm.setTime(berlin(Day, 10, 0));
    // Writing the private field is the only way to get these values in here. setSnoozeTime() would
    // refuse 0 and -60 and keep the default of five seconds, and a count of 3 would then move the
    // end to 10:00:15 instead of leaving it at 10:00.
    AlarmPrivate::get(alarm)->snoozeTime = Duration(snoozeSeconds, Duration::Seconds);
    alarm.setRepeatCount(count);
    // The stored count is reported as it is, even when it is negative. Treating it as zero is left
    // to the arithmetic, so a value such as -4 can still be read back unchanged.
    QCOMPARE(alarm.repeatCount(), count);
    // In the row with the largest factors the product does not fit an int, so duration() stops at
    // the largest int, while endTime() has no valid answer. One single snooze of about 68 years
    // still gives a date, so nextRepetition() does answer.
    QCOMPARE(alarm.duration(), duration);
    COMPARE_IDENTICAL(alarm.endTime(), endTime);
    COMPARE_IDENTICAL(alarm.nextRepetition(berlin(Day, 10, 0)), nextAfterTrigger);
    COMPARE_IDENTICAL(alarm.previousRepetition(berlin(Day, 12, 0)), previousAtNoon);
    // nextTime() with a fixed time considers the trigger alone. In the "ordinary" row a repetition
    // is due at 10:01, but that is for nextRepetition() to report.
    QVERIFY(!alarm.nextTime(berlin(Day, 10, 0)).isValid());
}

void tst_Alarm::equality_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("equal");

    QTest::newRow("nothing") << QString() << true;
    QTest::newRow("text") << QStringLiteral("text") << false;
    QTest::newRow("snooze") << QStringLiteral("snooze") << false;
    QTest::newRow("repeat") << QStringLiteral("repeat") << false;
    QTest::newRow("enabled") << QStringLiteral("enabled") << false;
    QTest::newRow("offset") << QStringLiteral("offset") << false;
    QTest::newRow("offset-from-end") << QStringLiteral("end-offset") << false;
    QTest::newRow("fixed-time") << QStringLiteral("time") << false;
    QTest::newRow("radius") << QStringLiteral("radius") << false;
    // Only fields the type uses count.
    QTest::newRow("unused-file") << QStringLiteral("file") << true;
    QTest::newRow("unused-subject") << QStringLiteral("subject") << true;
    QTest::newRow("custom-property") << QStringLiteral("custom") << true;
}

// Compares an alarm with a copy that differs in a single respect. The starting values are picked
// so that each change in the table really alters something: enabled is true before it is toggled,
// the count goes from 2 to 3, the offset from -600 to -300 seconds.
void tst_Alarm::equality()
{
    QFETCH(QString, change);
    QFETCH(bool, equal);

    Alarm a;
    a.setDisplayAlarm(QStringLiteral("Call home"));
    a.setStartOffset(Duration(-600, Duration::Seconds));
    a.setRepeatCount(2);
    a.setSnoozeTime(Duration(60, Duration::Seconds));
    a.setEnabled(true);
    Alarm b(a);

    AlarmPrivate *d = AlarmPrivate::get(b);
    if (change == QLatin1String("text")) {
        b.setText(QStringLiteral("Call work"));
    } else if (change == QLatin1String("snooze")) {
        b.setSnoozeTime(Duration(120, Duration::Seconds));
    } else if (change == QLatin1String("repeat")) {
        b.setRepeatCount(3);
    } else if (change == QLatin1String("enabled")) {
        b.toggleAlarm();
    } else if (change == QLatin1String("offset")) {
        b.setStartOffset(Duration(-300, Duration::Seconds));
    } else if (change == QLatin1String("end-offset")) {
        // The number of seconds is the same as in the offset from the start, so this row can only
        // differ through the side the offset counts from.
        b.setEndOffset(Duration(-600, Duration::Seconds));
    } else if (change == QLatin1String("time")) {
        b.setTime(berlin(Day, 9, 0));
    } else if (change == QLatin1String("radius")) {
        // The radius alone makes the alarms unequal, although hasLocationRadius() was never
        // switched on for either of them.
        b.setLocationRadius(100);
    } else if (change == QLatin1String("file")) {
        // Has to be written to the private field: on a Display alarm setAudioFile() would be
        // ignored, and the row would pass without testing anything.
        d->file = QStringLiteral("/unused");
    } else if (change == QLatin1String("subject")) {
        d->mailSubject = QStringLiteral("unused");
    } else if (change == QLatin1String("custom")) {
        b.setNonMORCustomProperty(QByteArrayLiteral("X-FOO"), QStringLiteral("bar"));
    }
    QCOMPARE(a == b, equal);
    // Comparing in both directions catches an operator that looks at the type or the fields of one
    // side only.
    QCOMPARE(b == a, equal);
    QCOMPARE(a != b, !equal);
}

void tst_Alarm::invalidAlarmEqualsItsCopy()
{
    // An Invalid alarm must still be equal to itself and to its copy. The trigger takes part in
    // this too, so the offset has to arrive in the copy.
    Alarm a;
    a.setStartOffset(Duration(-60, Duration::Seconds));
    const Alarm b(a);
    QVERIFY(a == a);
    QVERIFY(a == b);
    Alarm c(a);
    // Written directly because setText() does nothing on an Invalid alarm. Unlike the file of a
    // Display alarm in equality(), a leftover description counts here, even though no getter would
    // show it.
    AlarmPrivate::get(c)->description = QStringLiteral("left over");
    QVERIFY(a != c);
}

void tst_Alarm::copyHasNoParentButSameContent()
{
    Alarm a;
    a.setProcedureAlarm(QStringLiteral("/bin/true"), QStringLiteral("-v"));
    a.setTime(berlin(Day, 7, 0));
    a.setLocationRadius(50);
    a.setHasLocationRadius(true);
    a.setNonMORCustomProperty(QByteArrayLiteral("X-FOO"), QStringLiteral("bar"));

    // The copy constructor takes over the radius, its flag and the custom properties as well as
    // the type, fields and trigger. Assignment is narrower, as
    // assignmentKeepsOwnRadiusAndProperties() shows, so the two cannot be swapped for one another.
    const Alarm copy(a);
    QVERIFY(copy == a);
    QCOMPARE(copy.parentIncidence(), nullptr);
    QCOMPARE(copy.locationRadius(), 50);
    QCOMPARE(copy.nonMORCustomProperty("X-FOO"), QStringLiteral("bar"));
    // This property was not set by the test itself: setHasLocationRadius(true) wrote it on the
    // original, and it travels with the other custom properties.
    QCOMPARE(copy.nonMORCustomProperty("X-LOCATION-RADIUS"), QStringLiteral("50"));

    // Deep: changing the copy leaves the original alone.
    Alarm other(a);
    other.setProgramArguments(QStringLiteral("-q"));
    QCOMPARE(a.programArguments(), QStringLiteral("-v"));
}

// Assignment replaces the type, its fields and the trigger, but leaves the target its radius, the
// radius flag and its custom properties. Here the radius stays 10 instead of becoming 500, X-MINE
// survives and X-THEIRS does not arrive.
void tst_Alarm::assignmentKeepsOwnRadiusAndProperties()
{
    Alarm a;
    a.setLocationRadius(10);
    a.setHasLocationRadius(true);
    a.setNonMORCustomProperty(QByteArrayLiteral("X-MINE"), QStringLiteral("a"));

    Alarm b;
    b.setAudioAlarm(QStringLiteral("bell.ogg"));
    b.setEndOffset(Duration(-2, Duration::Days));
    b.setLocationRadius(500);
    b.setNonMORCustomProperty(QByteArrayLiteral("X-THEIRS"), QStringLiteral("b"));

    a = b;
    QCOMPARE(a.type(), Alarm::Audio);
    QCOMPARE(a.audioFile(), QStringLiteral("bell.ogg"));
    QCOMPARE(a.endOffset(), Duration(-2, Duration::Days));
    QCOMPARE(a.locationRadius(), 10);
    QVERIFY(a.hasLocationRadius());
    QCOMPARE(a.nonMORCustomProperty("X-MINE"), QStringLiteral("a"));
    QVERIFY(a.nonMORCustomProperty("X-THEIRS").isEmpty());

    // Assigning an alarm to itself must keep its content. An operator that cleared the target
    // before copying would lose the file name here.
    Alarm &self = a;
    a = self;
    QCOMPARE(a.audioFile(), QStringLiteral("bell.ogg"));
}

void tst_Alarm::locationRadiusProperty()
{
    Alarm a;
    a.setLocationRadius(250);
    a.setHasLocationRadius(true);
    QCOMPARE(a.nonMORCustomProperty("X-LOCATION-RADIUS"), QStringLiteral("250"));
    // The radius is stored as the property's value alone, with no parameters attached.
    QVERIFY(a.nonMORCustomPropertyParameters("X-LOCATION-RADIUS").isEmpty());

    // The property is written when the flag is set, not when the radius changes.
    Alarm b;
    b.setLocationRadius(100);
    b.setHasLocationRadius(true);
    b.setLocationRadius(250);
    QCOMPARE(b.locationRadius(), 250);
    QCOMPARE(b.nonMORCustomProperty("X-LOCATION-RADIUS"), QStringLiteral("100"));

    // Switching the flag off also removes the property, so nothing is left that still names a
    // radius.
    b.setHasLocationRadius(false);
    QVERIFY(!b.hasLocationRadius());
    QVERIFY(b.nonMORCustomProperty("X-LOCATION-RADIUS").isEmpty());
}

// Shifting keeps the clock reading and exchanges the zone, so the instant changes: 10:00 in Berlin
// is 9:00 UTC on that day, and 10:00 in Tokyo is 1:00 UTC, eight hours earlier. A conversion would
// have given 18:00 in Tokyo.
void tst_Alarm::shiftTimes()
{
    const QTimeZone tokyo("Asia/Tokyo");
    Alarm a;
    a.setTime(berlin(Day, 10, 0));
    a.shiftTimes(berlin(), tokyo);
    COMPARE_IDENTICAL(a.time(), QDateTime(QDate(2024, 3, 4), QTime(10, 0), tokyo));

    // The stored fixed time moves even while an offset is in use.
    a.setStartOffset(Duration(-60, Duration::Seconds));
    a.shiftTimes(tokyo, berlin());
    // The private field is read because time() is of no use at this point: the alarm counts from a
    // start again and has no parent, so the answer would be invalid.
    COMPARE_IDENTICAL(AlarmPrivate::get(a)->alarmTime, berlin(Day, 10, 0));

    // Invalid zones leave it alone.
    a.shiftTimes(QTimeZone(), tokyo);
    COMPARE_IDENTICAL(AlarmPrivate::get(a)->alarmTime, berlin(Day, 10, 0));
}

// "pairs" is the number of update and updated pairs the parent's observers must see for one call.
// A call that changes several fields, such as setEmailAlarm, still counts as one. Setters that are
// ignored because of the type or a refused value report nothing, and neither do assignment and
// setParent.
void tst_Alarm::changeReporting_data()
{
    QTest::addColumn<Mutator>("mutate");
    QTest::addColumn<int>("pairs");

    // The lambdas capture these values by copy. They are stored in the test table and run after
    // this function has returned, so captures by reference would point to dead locals.
    const Person ann(QStringLiteral("Ann"), QStringLiteral("ann@example.org"));
    const QString x = QStringLiteral("x");
    // The alarm starts as a Display alarm.
    QTest::newRow("setType") << Mutator([](Alarm &a) { a.setType(Alarm::Audio); }) << 1;
    // Setting the type the alarm already has stays silent, in contrast to the unknown type in the
    // next row, which changes nothing either and is reported all the same.
    QTest::newRow("setType-same") << Mutator([](Alarm &a) { a.setType(Alarm::Display); }) << 0;
    QTest::newRow("setType-unknown") << Mutator([](Alarm &a) {
        QTest::ignoreMessage(QtWarningMsg, "Alarm: ignoring unknown type 9");
        a.setType(static_cast<Alarm::Type>(9));
    }) << 1;
    QTest::newRow("setDisplayAlarm") << Mutator([x](Alarm &a) { a.setDisplayAlarm(x); }) << 1;
    QTest::newRow("setText") << Mutator([x](Alarm &a) { a.setText(x); }) << 1;
    QTest::newRow("setAudioAlarm") << Mutator([x](Alarm &a) { a.setAudioAlarm(x); }) << 1;
    QTest::newRow("setAudioFile-wrong-type") << Mutator([x](Alarm &a) { a.setAudioFile(x); }) << 0;
    QTest::newRow("setProcedureAlarm")
            << Mutator([x](Alarm &a) { a.setProcedureAlarm(x, x); }) << 1;
    QTest::newRow("setProgramFile-wrong-type")
            << Mutator([x](Alarm &a) { a.setProgramFile(x); }) << 0;
    // Setting the type, subject, body, addresses and attachments one by one would send several
    // pairs. The single expected pair means that the call groups its own changes.
    QTest::newRow("setEmailAlarm")
            << Mutator([x, ann](Alarm &a) { a.setEmailAlarm(x, x, {ann}, {x}); }) << 1;
    QTest::newRow("setMailSubject-wrong-type")
            << Mutator([x](Alarm &a) { a.setMailSubject(x); }) << 0;
    QTest::newRow("addMailAddress-wrong-type")
            << Mutator([ann](Alarm &a) { a.addMailAddress(ann); }) << 0;
    QTest::newRow("setTime") << Mutator([](Alarm &a) { a.setTime(berlin(Day, 9, 0)); }) << 1;
    QTest::newRow("setStartOffset")
            << Mutator([](Alarm &a) { a.setStartOffset(Duration(-60, Duration::Seconds)); }) << 1;
    QTest::newRow("setEndOffset") << Mutator([](Alarm &a) {
        a.setEndOffset(Duration(-60, Duration::Seconds));
    }) << 1;
    QTest::newRow("setSnoozeTime")
            << Mutator([](Alarm &a) { a.setSnoozeTime(Duration(60, Duration::Seconds)); }) << 1;
    QTest::newRow("setSnoozeTime-zero-ignored")
            << Mutator([](Alarm &a) { a.setSnoozeTime(Duration(0, Duration::Seconds)); }) << 0;
    QTest::newRow("setRepeatCount") << Mutator([](Alarm &a) { a.setRepeatCount(3); }) << 1;
    QTest::newRow("setEnabled") << Mutator([](Alarm &a) { a.setEnabled(true); }) << 1;
    QTest::newRow("toggleAlarm") << Mutator([](Alarm &a) { a.toggleAlarm(); }) << 1;
    QTest::newRow("shiftTimes") << Mutator([](Alarm &a) {
        a.shiftTimes(berlin(), QTimeZone::utc());
    }) << 1;
    QTest::newRow("setLocationRadius") << Mutator([](Alarm &a) { a.setLocationRadius(20); }) << 1;
    QTest::newRow("setHasLocationRadius-on")
            << Mutator([](Alarm &a) { a.setHasLocationRadius(true); }) << 1;
    // The flag is off to begin with, so this call changes nothing that can be seen and is still
    // reported.
    QTest::newRow("setHasLocationRadius-off")
            << Mutator([](Alarm &a) { a.setHasLocationRadius(false); }) << 1;
    QTest::newRow("custom-property")
            << Mutator([x](Alarm &a) { a.setNonMORCustomProperty(QByteArrayLiteral("X-FOO"), x); })
            << 1;
    QTest::newRow("setParent") << Mutator([](Alarm &a) { a.setParent(a.parentIncidence()); }) << 0;
    // Assignment turns the Display alarm into an Audio alarm without telling the parent's
    // observers. Code that assigns to an alarm already in an incidence cannot count on a
    // notification.
    QTest::newRow("assignment") << Mutator([](Alarm &a) {
        Alarm other;
        other.setAudioAlarm(QStringLiteral("bell.ogg"));
        a = other;
    }) << 0;
}

void tst_Alarm::changeReporting()
{
    QFETCH(Mutator, mutate);
    QFETCH(int, pairs);

    // The alarm is made by the event, which makes the event its parent, and it gets its text
    // before the observer is registered, so the preparation does not show up among the recorded
    // calls.
    auto event = makeEvent(berlin(Day, 10, 0), berlin(Day, 11, 0));
    const QSharedPointer<Alarm> alarm = event->newAlarm();
    alarm->setDisplayAlarm(QStringLiteral("text"));
    QCOMPARE(alarm->parentIncidence(), event.data());
    QCOMPARE(alarm->parentUid(), event->uid());

    RecordingObserver observer;
    event->registerObserver(&observer);
    // Setting start and end in makeEvent() belongs to the preparation too. Clearing the marks here
    // means that a dirty field found after the mutation can only come from the alarm edit.
    event->resetDirtyFields();
    mutate(*alarm);

    // Spelled out call by call, so the comparison checks the order: with 1 pair the list is
    // "update", "updated", and with 0 pairs it stays empty.
    QStringList expected;
    for (int i = 0; i < pairs; ++i) {
        expected << QStringLiteral("update") << QStringLiteral("updated");
    }
    QCOMPARE(observer.calls, expected);
    // Alarm edits tell the observers but mark no field of the incidence.
    QVERIFY(event->dirtyFields().isEmpty());
    // The observer lives on the stack and is destroyed before the event, since it was declared
    // later. It has to be taken out first, or the event would be left with a pointer to a dead
    // object.
    event->unRegisterObserver(&observer);
}

void tst_Alarm::changesInsideParentGroupReportOnce()
{
    auto event = makeEvent(berlin(Day, 10, 0), berlin(Day, 11, 0));
    const QSharedPointer<Alarm> alarm = event->newAlarm();
    RecordingObserver observer;
    event->registerObserver(&observer);

    // Six edits follow between startUpdates() and endUpdates(). The alarm's changes go through the
    // parent's own grouping, so the observers see one pair where separate calls would have
    // produced six.
    event->startUpdates();
    alarm->setDisplayAlarm(QStringLiteral("text"));
    alarm->setStartOffset(Duration(-300, Duration::Seconds));
    alarm->setRepeatCount(2);
    alarm->setLocationRadius(5);
    alarm->setHasLocationRadius(true);
    alarm->setEnabled(true);
    event->endUpdates();
    QCOMPARE(observer.calls, (QStringList{QStringLiteral("update"), QStringLiteral("updated")}));
    event->unRegisterObserver(&observer);
}

// The "end" column depends on the kind: the end of an event, the due time of a to-do, and unused
// for a journal. When an offset from the end has nothing to count from, events and journals fall
// back to the start, but a to-do without a due time has no trigger at all.
void tst_Alarm::triggerTimes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<bool>("fromEnd");
    QTest::addColumn<Duration>("offset");
    QTest::addColumn<QDateTime>("expected");

    const Duration minus15(-900, Duration::Seconds);
    const QDateTime none;
    QTest::newRow("event-start-minus-15min")
            << QStringLiteral("event") << berlin(Day, 10, 0) << berlin(Day, 11, 0) << false
            << minus15 << berlin(Day, 9, 45);
    QTest::newRow("event-end-minus-15min")
            << QStringLiteral("event") << berlin(Day, 10, 0) << berlin(Day, 11, 0) << true
            << minus15 << berlin(Day, 10, 45);
    QTest::newRow("event-start-plus-1h")
            << QStringLiteral("event") << berlin(Day, 10, 0) << berlin(Day, 11, 0) << false
            << Duration(3600, Duration::Seconds) << berlin(Day, 11, 0);
    // 31 March 2024 is the first day of summer time in Berlin.
    QTest::newRow("minus-1-day-keeps-clock-across-dst")
            << QStringLiteral("event") << berlin(2024, 3, 31, 9, 0) << berlin(2024, 3, 31, 10, 0)
            << false << Duration(-1, Duration::Days) << berlin(2024, 3, 30, 9, 0);
    // Together with the row above this shows that a day and 86400 seconds differ. 9:00 summer time
    // on 31 March is 7:00 UTC; 24 elapsed hours earlier it was 7:00 UTC on 30 March, which read
    // 8:00 in Berlin. One day back gives 9:00 instead.
    QTest::newRow("minus-86400s-counts-elapsed-time")
            << QStringLiteral("event") << berlin(2024, 3, 31, 9, 0) << berlin(2024, 3, 31, 10, 0)
            << false << Duration(-86400, Duration::Seconds) << berlin(2024, 3, 30, 8, 0);
    QTest::newRow("event-without-end-counts-from-start")
            << QStringLiteral("event") << berlin(Day, 10, 0) << QDateTime() << true << minus15
            << berlin(Day, 9, 45);
    QTest::newRow("todo-end-offset-counts-from-due")
            << QStringLiteral("todo") << berlin(Day, 8, 0) << berlin(Day, 12, 0) << true << minus15
            << berlin(Day, 11, 45);
    QTest::newRow("todo-start-offset")
            << QStringLiteral("todo") << berlin(Day, 8, 0) << berlin(Day, 12, 0) << false << minus15
            << berlin(Day, 7, 45);
    // Unlike the event without an end further up, this does not fall back to the start at 8:00,
    // because a to-do's start says nothing about when it is due.
    QTest::newRow("todo-without-due") << QStringLiteral("todo") << berlin(Day, 8, 0) << QDateTime()
                                      << true << minus15 << none;
    QTest::newRow("journal-end-offset-counts-from-start")
            << QStringLiteral("journal") << berlin(Day, 8, 0) << QDateTime() << true << minus15
            << berlin(Day, 7, 45);
    QTest::newRow("event-without-start")
            << QStringLiteral("event") << QDateTime() << QDateTime() << false << minus15 << none;
}

void tst_Alarm::triggerTimes()
{
    QFETCH(QString, kind);
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    QFETCH(bool, fromEnd);
    QFETCH(Duration, offset);
    QFETCH(QDateTime, expected);

    QSharedPointer<Incidence> incidence;
    if (kind == QLatin1String("event")) {
        auto event = QSharedPointer<Event>::create();
        // For the row without a start the setter is not called at all, so the event stays as it
        // was created. A missing end or due time is passed on as an invalid value instead.
        if (start.isValid()) {
            event->setDtStart(start);
        }
        event->setDtEnd(end);
        incidence = event;
    } else if (kind == QLatin1String("todo")) {
        auto todo = QSharedPointer<Todo>::create();
        todo->setDtStart(start);
        todo->setDtDue(end);
        incidence = todo;
    } else {
        auto journal = QSharedPointer<Journal>::create();
        journal->setDtStart(start);
        incidence = journal;
    }
    const QSharedPointer<Alarm> alarm = incidence->newAlarm();
    if (fromEnd) {
        alarm->setEndOffset(offset);
    } else {
        alarm->setStartOffset(offset);
    }
    COMPARE_IDENTICAL(alarm->time(), expected);
    // One second before the trigger it is the next one; at the trigger itself it no longer is. In
    // the rows without a trigger, addSecs() on an invalid time stays invalid, so these two lines
    // also check that an invalid moment gives an invalid answer.
    COMPARE_IDENTICAL(alarm->nextTime(expected.addSecs(-1)), expected);
    QVERIFY(!alarm->nextTime(expected).isValid());

    // A fixed time overrides the offset; setting an offset again brings it back.
    alarm->setTime(berlin(Day, 6, 0));
    COMPARE_IDENTICAL(alarm->time(), berlin(Day, 6, 0));
    alarm->setStartOffset(offset);
    // The call above set an offset from the start whichever side the row uses. For an event from
    // 10:00 to 11:00 with -15 minutes from the end, the trigger is now 9:45 and no longer the
    // expected 10:45, so only the rows counting from the start are compared.
    if (!fromEnd) {
        COMPARE_IDENTICAL(alarm->time(), expected);
    }
}

// Each row asks three questions about one moment. "next" may name a trigger that has already
// passed if its repetitions are still running, "nextIgnoringRepetitions" is strictly later than
// the moment, and "nextRepetition" is the next actual ring, be it a trigger or a repetition.
// Without repetitions the three agree.
void tst_Alarm::recurringTriggers_data()
{
    QTest::addColumn<Duration>("offset");
    QTest::addColumn<bool>("fromEnd");
    QTest::addColumn<int>("repeats");
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QDateTime>("next");
    QTest::addColumn<QDateTime>("nextIgnoringRepetitions");
    QTest::addColumn<QDateTime>("nextRepetition");

    // A daily event at 10:00-11:00 from Monday 4 March; repetitions every five minutes.
    const Duration minus15(-900, Duration::Seconds);
    const Duration zero(0, Duration::Seconds);
    QTest::newRow("before-first-trigger")
            << minus15 << false << 0 << berlin(Day, 9, 40) << berlin(Day, 9, 45)
            << berlin(Day, 9, 45) << berlin(Day, 9, 45);
    QTest::newRow("after-todays-occurrence")
            << minus15 << false << 0 << berlin(Day, 10, 30) << berlin(2024, 3, 5, 9, 45)
            << berlin(2024, 3, 5, 9, 45) << berlin(2024, 3, 5, 9, 45);
    // Today's trigger has passed but its occurrence has not started: tomorrow's is next.
    QTest::newRow("between-trigger-and-occurrence")
            << minus15 << false << 0 << berlin(Day, 9, 50) << berlin(2024, 3, 5, 9, 45)
            << berlin(2024, 3, 5, 9, 45) << berlin(2024, 3, 5, 9, 45);
    QTest::newRow("a-week-later") << minus15 << false << 0 << berlin(2024, 3, 11, 9, 50)
                                  << berlin(2024, 3, 12, 9, 45) << berlin(2024, 3, 12, 9, 45)
                                  << berlin(2024, 3, 12, 9, 45);
    // The rings are at 10:00, 10:05 and 10:10. At 10:07 one is left, so nextTime() returns today's
    // 10:00, the trigger that the running series belongs to. Ignoring repetitions, the next
    // trigger is tomorrow's, and the next ring is at 10:10.
    QTest::newRow("repetitions-running")
            << zero << false << 2 << berlin(Day, 10, 7) << berlin(Day, 10, 0)
            << berlin(2024, 3, 5, 10, 0) << berlin(Day, 10, 10);
    // One minute after the last ring at 10:10 the series is over, and all three answers move on to
    // the next day.
    QTest::newRow("repetitions-over")
            << zero << false << 2 << berlin(Day, 10, 11) << berlin(2024, 3, 5, 10, 0)
            << berlin(2024, 3, 5, 10, 0) << berlin(2024, 3, 5, 10, 0);
    // The same situation two days later makes sure that running repetitions are found for any
    // occurrence, not just for the one at the event's start.
    QTest::newRow("repetitions-running-later-day")
            << zero << false << 2 << berlin(2024, 3, 6, 10, 7) << berlin(2024, 3, 6, 10, 0)
            << berlin(2024, 3, 7, 10, 0) << berlin(2024, 3, 6, 10, 10);
    // The rings of this day are 9:45, 9:50 and 9:55, so at 9:52 the series is running although the
    // occurrence itself starts at 10:00. A search that considers only occurrences already started
    // would miss it.
    QTest::newRow("repetitions-running-before-occurrence")
            << minus15 << false << 2 << berlin(2024, 3, 6, 9, 52) << berlin(2024, 3, 6, 9, 45)
            << berlin(2024, 3, 7, 9, 45) << berlin(2024, 3, 6, 9, 55);
    // A trigger after its occurrence's start is still found for today's occurrence.
    QTest::newRow("end-plus-30min-later-today")
            << Duration(1800, Duration::Seconds) << true << 0 << berlin(2024, 3, 5, 11, 10)
            << berlin(2024, 3, 5, 11, 30) << berlin(2024, 3, 5, 11, 30)
            << berlin(2024, 3, 5, 11, 30);
    // The occurrence runs until 11:00, but its trigger at 10:45 has passed at 10:50. An occurrence
    // still in progress must not be taken for one whose trigger is still to come.
    QTest::newRow("end-minus-15min")
            << minus15 << true << 0 << berlin(2024, 3, 5, 10, 50) << berlin(2024, 3, 6, 10, 45)
            << berlin(2024, 3, 6, 10, 45) << berlin(2024, 3, 6, 10, 45);
    // At noon on 30 March the trigger for the 31st, 10:00 that morning, is already over. The next
    // one belongs to 1 April and falls on 31 March at 10:00, with the clock time kept across the
    // change.
    QTest::newRow("day-before-across-dst")
            << Duration(-1, Duration::Days) << false << 0 << berlin(2024, 3, 30, 12, 0)
            << berlin(2024, 3, 31, 10, 0) << berlin(2024, 3, 31, 10, 0)
            << berlin(2024, 3, 31, 10, 0);
}

void tst_Alarm::recurringTriggers()
{
    QFETCH(Duration, offset);
    QFETCH(bool, fromEnd);
    QFETCH(int, repeats);
    QFETCH(QDateTime, moment);
    QFETCH(QDateTime, next);
    QFETCH(QDateTime, nextIgnoringRepetitions);
    QFETCH(QDateTime, nextRepetition);

    auto event = makeDailyEvent();
    const QSharedPointer<Alarm> alarm = event->newAlarm();
    if (fromEnd) {
        alarm->setEndOffset(offset);
    } else {
        alarm->setStartOffset(offset);
    }
    // The snooze time is set for the rows without repetitions too. With a count of zero it must
    // have no influence on the answers.
    alarm->setSnoozeTime(Duration(300, Duration::Seconds));
    alarm->setRepeatCount(repeats);
    COMPARE_IDENTICAL(alarm->nextTime(moment), next);
    COMPARE_IDENTICAL(alarm->nextTime(moment, true), nextIgnoringRepetitions);
    COMPARE_IDENTICAL(alarm->nextRepetition(moment), nextRepetition);
}

// Sweeps many moments and compares the alarm with a plain list of triggers worked out
// independently. Where recurringTriggers() checks chosen situations, this is meant to find gaps
// between them.
void tst_Alarm::triggersMatchEveryOccurrence_data()
{
    QTest::addColumn<Duration>("offset");
    QTest::addColumn<bool>("fromEnd");
    QTest::addColumn<int>("repeats");
    QTest::addColumn<QDateTime>("from");

    // Swept over a plain week and over the spring-forward night of 31 March.
    const QDateTime march = berlin(2024, 3, 4, 0, 0);
    const QDateTime dst = berlin(2024, 3, 29, 0, 0);
    // Eight settings, each run from both starting dates, make 16 rows. The long offsets are the
    // hard ones: with two days after the start, the next trigger belongs to an occurrence that is
    // already past, and with 25 hours before it, the trigger precedes even the previous day's
    // occurrence.
    const struct
    {
        const char *name;
        Duration offset;
        bool fromEnd;
        int repeats;
    } rows[] = {
            {"start-minus-15min", Duration(-900, Duration::Seconds), false, 0},
            {"start-minus-15min-repeated", Duration(-900, Duration::Seconds), false, 2},
            {"start-zero-repeated", Duration(0, Duration::Seconds), false, 3},
            {"end-plus-30min", Duration(1800, Duration::Seconds), true, 0},
            {"end-minus-2h-repeated", Duration(-7200, Duration::Seconds), true, 2},
            {"start-minus-1-day", Duration(-1, Duration::Days), false, 0},
            {"start-plus-2-days", Duration(2, Duration::Days), false, 1},
            {"start-minus-25h", Duration(-90000, Duration::Seconds), false, 0},
    };
    for (const auto &row : rows) {
        QTest::addRow("%s@march", row.name) << row.offset << row.fromEnd << row.repeats << march;
        QTest::addRow("%s@dst", row.name) << row.offset << row.fromEnd << row.repeats << dst;
    }
}

void tst_Alarm::triggersMatchEveryOccurrence()
{
    QFETCH(Duration, offset);
    QFETCH(bool, fromEnd);
    QFETCH(int, repeats);
    QFETCH(QDateTime, from);

    // Used for the alarm and for the hand-made list, so that the two cannot drift apart.
    const Duration snooze(300, Duration::Seconds);
    auto event = makeDailyEvent();
    const QSharedPointer<Alarm> alarm = event->newAlarm();
    if (fromEnd) {
        alarm->setEndOffset(offset);
    } else {
        alarm->setStartOffset(offset);
    }
    alarm->setSnoozeTime(snooze);
    alarm->setRepeatCount(repeats);

    // Every trigger and repetition of the occurrences from 4 March to 20 April, by hand.
    QList<QDateTime> triggers;
    // Two lists are needed because the two searches differ: "triggers" has one entry per
    // occurrence for nextTime() without repetitions, while "instants" adds the repetitions for
    // nextRepetition().
    QList<QDateTime> instants;
    // The days start with the first occurrence, so nothing is listed that the event does not have.
    // They end well after the last moment tested, 2 April, so even a trigger 25 hours before its
    // occurrence is in the list when it is needed.
    for (QDate day(2024, 3, 4); day <= QDate(2024, 4, 20); day = day.addDays(1)) {
        const QDateTime start(day, QTime(10, 0), berlin());
        // The occurrence lasts an hour, which gives the end at 11:00. The offset goes through
        // Duration::end(), so an offset in days keeps the clock time and one in seconds counts
        // elapsed time, as triggerTimes() demands of the alarm.
        const QDateTime trigger = offset.end(fromEnd ? start.addSecs(3600) : start);
        triggers << trigger;
        // Starts at 0 so that the trigger itself counts as the first ring; with 2 repeats there
        // are three entries per day.
        for (int k = 0; k <= repeats; ++k) {
            instants << trigger.addSecs(qint64(k) * snooze.value());
        }
    }
    // Looks through the whole list for the smallest entry strictly after the moment. It does not
    // rely on the list being sorted, and it returns an invalid time if nothing is left, which is
    // also how the alarm says that there is no next trigger.
    const auto firstAfter = [](const QList<QDateTime> &list, const QDateTime &moment) {
        QDateTime best;
        for (const QDateTime &dt : list) {
            if (dt > moment && (!best.isValid() || dt < best)) {
                best = dt;
            }
        }
        return best;
    };

    // Eleven minutes share no factor with the five-minute snooze, so the moments fall on every
    // minute within a snooze interval, including the exact time of a ring. Over four plain days
    // that makes 524 moments per row.
    for (QDateTime moment = from; moment < from.addDays(4); moment = moment.addSecs(11 * 60)) {
        COMPARE_IDENTICAL(alarm->nextTime(moment, true), firstAfter(triggers, moment));
        COMPARE_IDENTICAL(alarm->nextRepetition(moment), firstAfter(instants, moment));
    }
}

void tst_Alarm::extremeValuesFromFiles_data()
{
    QTest::addColumn<Duration>("offset");
    QTest::addColumn<Duration>("snooze");
    QTest::addColumn<int>("repeats");

    // The limits of int stand for the largest and smallest numbers that can arrive in a duration
    // or a repeat count.
    constexpr int Max = std::numeric_limits<int>::max();
    constexpr int Min = std::numeric_limits<int>::min();
    const Duration minute(60, Duration::Seconds);
    QTest::newRow("max-seconds-offset") << Duration(Max, Duration::Seconds) << minute << 2;
    QTest::newRow("min-seconds-offset") << Duration(Min, Duration::Seconds) << minute << 2;
    QTest::newRow("max-days-offset") << Duration(Max, Duration::Days) << minute << 2;
    QTest::newRow("min-days-offset") << Duration(Min, Duration::Days) << minute << 2;
    // About 2^31 days times 2^31 repetitions is near 2^62 days. That number still fits 64 bits,
    // but the same span in seconds does not, so checking the product alone is not enough. In the
    // row below the seconds fit and the milliseconds QDateTime counts in do not.
    QTest::newRow("max-days-snooze-max-count")
            << Duration(0, Duration::Seconds) << Duration(Max, Duration::Days) << Max;
    QTest::newRow("max-seconds-snooze-max-count")
            << Duration(-900, Duration::Seconds) << Duration(Max, Duration::Seconds) << Max;
}

void tst_Alarm::extremeValuesFromFiles()
{
    QFETCH(Duration, offset);
    QFETCH(Duration, snooze);
    QFETCH(int, repeats);

    // Whatever a file says, the answers are either invalid or honest, and computed without
    // overflow (UBSan watches this test).
    auto event = makeDailyEvent();
    const QSharedPointer<Alarm> alarm = event->newAlarm();
    alarm->setStartOffset(offset);
    alarm->setSnoozeTime(snooze);
    alarm->setRepeatCount(repeats);
    // One moment lies before the first occurrence and one in the middle of the series, so the
    // searches run with and without occurrences behind them.
    const QDateTime moments[] = {berlin(Day, 9, 0), berlin(2024, 3, 20, 12, 0)};
    for (const QDateTime &moment : moments) {
        const QDateTime next = alarm->nextTime(moment, true);
        // No exact value is expected for such input, just the promise callers rely on: a next time
        // lies after the moment and a previous one before it. A wrapped calculation would most
        // likely land on the wrong side.
        QVERIFY(!next.isValid() || next > moment);
        const QDateTime repetition = alarm->nextRepetition(moment);
        QVERIFY(!repetition.isValid() || repetition > moment);
        const QDateTime previous = alarm->previousRepetition(moment);
        QVERIFY(!previous.isValid() || previous < moment);
    }
    const QDateTime end = alarm->endTime();
    QVERIFY(!end.isValid() || end >= alarm->time());
    // A product that wrapped around in an int could come out negative, so a duration below zero
    // would give the overflow away.
    QVERIFY(alarm->duration().value() >= 0);
}

void tst_Alarm::nextTimeAfterRecurrenceEnds()
{
    auto event = makeDailyEvent(3); // 4, 5 and 6 March
    const QSharedPointer<Alarm> alarm = event->newAlarm();
    // No offset is set, so the alarm triggers at the start, 10:00, and its last series on 6 March
    // rings at 10:00, 10:05 and 10:10.
    alarm->setSnoozeTime(Duration(300, Duration::Seconds));
    alarm->setRepeatCount(2);
    COMPARE_IDENTICAL(alarm->nextTime(berlin(2024, 3, 6, 10, 7)), berlin(2024, 3, 6, 10, 0));
    COMPARE_IDENTICAL(alarm->nextRepetition(berlin(2024, 3, 6, 10, 7)), berlin(2024, 3, 6, 10, 10));
    // At 10:10 the last ring of the last occurrence is no longer in the future, so neither search
    // has anything left. Three minutes earlier, above, both still found that series even though no
    // further occurrence follows.
    QVERIFY(!alarm->nextTime(berlin(2024, 3, 6, 10, 10)).isValid());
    QVERIFY(!alarm->nextRepetition(berlin(2024, 3, 6, 10, 10)).isValid());

    // A fixed time triggers once, whatever the recurrence.
    alarm->setRepeatCount(0);
    // The fixed time takes the place of the offset, and the event's recurrence no longer matters:
    // after 8:00 on 4 March there is no further trigger, although the event itself goes on for two
    // more days.
    alarm->setTime(berlin(Day, 8, 0));
    COMPARE_IDENTICAL(alarm->nextTime(berlin(Day, 7, 0)), berlin(Day, 8, 0));
    QVERIFY(!alarm->nextTime(berlin(Day, 9, 0)).isValid());
}

void tst_Alarm::nextTimeSkipsExcludedOccurrences_data()
{
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QDateTime>("next");
    // The daily event's first occurrence (4 March) and the one on 6 March are excluded.
    QTest::newRow("before-excluded-first") << berlin(Day, 9, 0) << berlin(2024, 3, 5, 9, 45);
    // At 10:00 on 5 March that day's trigger and its one repetition, at 9:45 and 9:50, are over.
    // The 6th is excluded, so the answer is the 7th at 9:45.
    QTest::newRow("before-excluded-later")
            << berlin(2024, 3, 5, 10, 0) << berlin(2024, 3, 7, 9, 45);
}

void tst_Alarm::nextTimeSkipsExcludedOccurrences()
{
    QFETCH(QDateTime, moment);
    QFETCH(QDateTime, next);
    auto event = makeDailyEvent();
    // The two exclusions take different forms: this one names the exact start of the first
    // occurrence, the other a whole day. The first occurrence is a case of its own because it
    // coincides with the event's start.
    event->recurrence()->addExDateTime(berlin(Day, 10, 0));
    event->recurrence()->addExDate(QDate(2024, 3, 6));
    // Makes sure that the exclusion works in the recurrence itself. Otherwise a failure further
    // down would look like a fault of the alarm.
    QVERIFY(!event->recursAt(berlin(Day, 10, 0)));
    const QSharedPointer<Alarm> alarm = event->newAlarm();
    alarm->setStartOffset(Duration(-900, Duration::Seconds));
    alarm->setSnoozeTime(Duration(300, Duration::Seconds));
    alarm->setRepeatCount(1);
    // The three searches agree because no series is running at either moment. An excluded
    // occurrence must contribute neither a trigger nor a repetition, so 9:45 and 9:50 on 4 March
    // must not turn up.
    COMPARE_IDENTICAL(alarm->nextTime(moment, true), next);
    COMPARE_IDENTICAL(alarm->nextTime(moment), next);
    COMPARE_IDENTICAL(alarm->nextRepetition(moment), next);
}

void tst_Alarm::nextTimeOfExplicitDateBeforeStart()
{
    // An explicit occurrence on 2 March at 15:00, before the daily series starts on 4 March.
    auto event = makeDailyEvent();
    // This date lies before the event's start, so a search that begins at the start of the event
    // would never see it. Its trigger is 15 minutes before 15:00, at 14:45.
    event->recurrence()->addRDateTime(berlin(2024, 3, 2, 15, 0));
    const QSharedPointer<Alarm> alarm = event->newAlarm();
    alarm->setStartOffset(Duration(-900, Duration::Seconds));
    COMPARE_IDENTICAL(alarm->nextTime(berlin(2024, 3, 1, 0, 0)), berlin(2024, 3, 2, 14, 45));
    // Asked at the trigger of the extra date, the search moves on to the regular series and its
    // first trigger on 4 March, not to 3 March, which has no occurrence.
    COMPARE_IDENTICAL(alarm->nextTime(berlin(2024, 3, 2, 14, 45)), berlin(Day, 9, 45));
    COMPARE_IDENTICAL(alarm->nextTime(berlin(Day, 9, 45)), berlin(2024, 3, 5, 9, 45));
}

void tst_Alarm::alarmOutlivesIncidence()
{
    // Declared outside the block so that it keeps the alarm alive when the event, whose only
    // reference is inside, is destroyed.
    QSharedPointer<Alarm> alarm;
    {
        auto event = makeDailyEvent();
        alarm = event->newAlarm();
        alarm->setDisplayAlarm(QStringLiteral("still here"));
        alarm->setStartOffset(Duration(-900, Duration::Seconds));
        alarm->setSnoozeTime(Duration(60, Duration::Seconds));
        alarm->setRepeatCount(2);
        // Shows that the parent was in use up to this point. The invalid answers after the block
        // are then due to the parent's death and not to a badly prepared alarm.
        COMPARE_IDENTICAL(alarm->time(), berlin(Day, 9, 45));
    }
    // The incidence is gone: every use of the parent must see that, not a dangling pointer.
    QCOMPARE(alarm->parentIncidence(), nullptr);
    QVERIFY(alarm->parentUid().isNull());
    QVERIFY(!alarm->time().isValid());
    QVERIFY(!alarm->nextTime(berlin(Day, 9, 0)).isValid());
    QVERIFY(!alarm->nextRepetition(berlin(Day, 9, 0)).isValid());
    QVERIFY(!alarm->endTime().isValid());
    // Each of these setters would normally notify the parent. With the parent gone they must still
    // change the alarm and leave out the notification.
    alarm->setEnabled(true);
    alarm->setLocationRadius(10);
    alarm->setHasLocationRadius(true);
    alarm->setNonMORCustomProperty(QByteArrayLiteral("X-FOO"), QStringLiteral("bar"));
    alarm->setText(QStringLiteral("changed"));
    QCOMPARE(alarm->text(), QStringLiteral("changed"));

    // A fixed time needs no parent, so the alarm is fully usable again. The snooze time of 60
    // seconds and the count of 2 set during the parent's life still hold, which gives the
    // repetition at 8:01.
    alarm->setTime(berlin(Day, 8, 0));
    COMPARE_IDENTICAL(alarm->time(), berlin(Day, 8, 0));
    COMPARE_IDENTICAL(alarm->nextRepetition(berlin(Day, 8, 0)), berlin(Day, 8, 1));
}

void tst_Alarm::removedAlarmForgetsParent_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("removeAlarm") << QStringLiteral("remove");
    QTest::newRow("clearAlarms") << QStringLiteral("clear");
    QTest::newRow("assignment") << QStringLiteral("assign");
}

void tst_Alarm::removedAlarmForgetsParent()
{
    QFETCH(QString, how);

    // Both objects outlive the event in the block below. The alarm is checked again after the
    // event's death, and the observer is taken out of the event before that.
    QSharedPointer<Alarm> alarm;
    RecordingObserver observer;
    {
        auto event = makeEvent(berlin(Day, 10, 0), berlin(Day, 11, 0));
        alarm = event->newAlarm();
        alarm->setStartOffset(Duration(-600, Duration::Seconds));
        if (how == QLatin1String("remove")) {
            event->removeAlarm(alarm);
        } else if (how == QLatin1String("clear")) {
            event->clearAlarms();
        } else {
            // Assigning another event replaces the alarm list. The old alarm, still held by this
            // test, has to let go of the event, while the one that takes its place must belong to
            // "event" and not to "other".
            const auto other = makeEvent(berlin(Day, 12, 0), berlin(Day, 13, 0));
            other->newAlarm()->setDisplayAlarm(QStringLiteral("theirs"));
            *event = *other;
            QCOMPARE(event->alarms().size(), 1);
            QCOMPARE(event->alarms().constFirst()->parentIncidence(), event.data());
        }
        QCOMPARE(alarm->parentIncidence(), nullptr);
        // Registered after the removal, so the list can contain nothing but a report caused by the
        // setEnabled() call that follows.
        event->registerObserver(&observer);
        alarm->setEnabled(true); // no longer the incidence's business
        QVERIFY(observer.calls.isEmpty());
        event->unRegisterObserver(&observer);
    }
    // And after the incidence died, the held alarm still works.
    alarm->setEnabled(false);
    // The alarm still holds its offset of -600 seconds but no longer has a start to apply it to.
    QVERIFY(!alarm->time().isValid());
}

void tst_Alarm::incidenceCopyReparentsAlarms()
{
    QSharedPointer<Event> copy;
    {
        auto original = makeEvent(berlin(Day, 10, 0), berlin(Day, 11, 0));
        original->newAlarm()->setStartOffset(Duration(-600, Duration::Seconds));
        // The copy must get alarms of its own. If the two events shared one alarm, its parent
        // could point to one of them only, and moving the copy to 14:00 would affect the
        // original's trigger as well.
        copy.reset(new Event(*original));
        copy->setDtStart(berlin(Day, 14, 0));
        copy->setDtEnd(berlin(Day, 15, 0));
        QCOMPARE(copy->alarms().size(), 1);
        QVERIFY(copy->alarms().constFirst() != original->alarms().constFirst());
        // The original stays at ten minutes before 10:00 although the copy has been moved. After
        // the block the original is dead, and the copy's alarm has to give 13:50, counted from the
        // copy's own start.
        COMPARE_IDENTICAL(original->alarms().constFirst()->time(), berlin(Day, 9, 50));
    }
    const QSharedPointer<Alarm> alarm = copy->alarms().constFirst();
    QCOMPARE(alarm->parentIncidence(), copy.data());
    QCOMPARE(alarm->parentUid(), copy->uid());
    COMPARE_IDENTICAL(alarm->time(), berlin(Day, 13, 50));
}

void tst_Alarm::alarmCopyDoesNotFollowParent()
{
    QSharedPointer<Alarm> copy;
    RecordingObserver observer;
    {
        auto event = makeEvent(berlin(Day, 10, 0), berlin(Day, 11, 0));
        const QSharedPointer<Alarm> alarm = event->newAlarm();
        alarm->setStartOffset(Duration(-600, Duration::Seconds));
        // Copying the alarm alone, unlike copying the event, gives an alarm without a parent. It
        // still compares equal to the original, which has one, so the parent plays no part in
        // equality.
        copy = QSharedPointer<Alarm>::create(*alarm);
        QCOMPARE(copy->parentIncidence(), nullptr);
        QVERIFY(*copy == *alarm);
        event->registerObserver(&observer);
        // Had the copy kept the parent of the original, this change would be reported to the
        // observer of an event that does not know the copy.
        copy->setEnabled(true);
        QVERIFY(observer.calls.isEmpty());

        // Given to another incidence, the copy reports there.
        auto other = makeEvent(berlin(Day, 12, 0), berlin(Day, 13, 0));
        // Setting the parent and adding the alarm to the list are two separate steps. The trigger
        // is then counted from the new parent's start: ten minutes before 12:00 is 11:50.
        copy->setParent(other.data());
        other->addAlarm(copy);
        COMPARE_IDENTICAL(copy->time(), berlin(Day, 11, 50));
        event->unRegisterObserver(&observer);
    }
    // Both events are gone now. The alarm must have been detached by the one it was given to, and
    // the change after it must not reach for either.
    QCOMPARE(copy->parentIncidence(), nullptr);
    copy->setEnabled(false);
}

void tst_Alarm::parentDiesWithoutHoldingAlarm_data()
{
    QTest::addColumn<bool>("reparented");
    // Built for an incidence that never took it.
    QTest::newRow("constructed-with-parent") << false;
    // Moved by the caller to an incidence that does not hold it.
    QTest::newRow("set-parent-elsewhere") << true;
}

// In both rows the alarm names a parent that does not have it in its alarm list. Going through
// that list when the parent is destroyed would therefore not reach the alarm, which has to learn
// of the death in some other way.
void tst_Alarm::parentDiesWithoutHoldingAlarm()
{
    QFETCH(bool, reparented);
    auto holder = makeEvent(berlin(Day, 8, 0), berlin(Day, 9, 0));
    QSharedPointer<Alarm> alarm;
    {
        auto parent = makeEvent(berlin(Day, 10, 0), berlin(Day, 11, 0));
        if (reparented) {
            // The holder still has the alarm in its list while setParent() makes it count from
            // another incidence. The holder outlives the block, but that must not make it the
            // parent again.
            alarm = holder->newAlarm();
            alarm->setParent(parent.data());
        } else {
            // The constructor stores the parent without adding the alarm to the parent's list, so
            // the reference held here is the only one.
            alarm = QSharedPointer<Alarm>::create(parent.data());
        }
        alarm->setStartOffset(Duration(-600, Duration::Seconds));
        // Counted from the parent's start at 10:00. Had the alarm still counted from the holder,
        // which starts at 8:00, the result would be 7:50.
        COMPARE_IDENTICAL(alarm->time(), berlin(Day, 9, 50));
        QCOMPARE(alarm->parentUid(), parent->uid());
    }
    // Under AddressSanitizer any use of the dead parent would be reported here.
    QCOMPARE(alarm->parentIncidence(), nullptr);
    QVERIFY(alarm->parentUid().isNull());
    QVERIFY(!alarm->time().isValid());
    QVERIFY(!alarm->nextTime(berlin(Day, 7, 0)).isValid());
    // The two setters take different routes, one for a field of the alarm and one for its custom
    // properties, and neither may touch the dead parent.
    alarm->setEnabled(true);
    alarm->setCustomProperty("ORDALIS", "TEST", QStringLiteral("1"));
    QVERIFY(alarm->enabled());
}

// Creates a QCoreApplication without any GUI, so the test runs on machines without a display. The
// moc file is included because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(tst_Alarm)
#include "tst_alarm.moc"
