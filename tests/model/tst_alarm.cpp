// SPDX-License-Identifier: LGPL-2.1-or-later
#include "alarm.h"
#include "alarm_p.h"
#include "duration.h"
#include "ordalis.h"
#include "person.h"

#include <QTest>
#include <QTimeZone>

#include <limits>

using namespace Ordalis;

// Same instant and same way of expressing it.
#define COMPARE_IDENTICAL(actual, expected)                                                        \
    do {                                                                                           \
        const QDateTime a_ = (actual);                                                             \
        const QDateTime e_ = (expected);                                                           \
        if (!Ordalis::identical(a_, e_)) {                                                         \
            QCOMPARE(a_, e_);                                                                      \
            QFAIL("same instant, expressed differently");                                          \
        }                                                                                          \
    } while (false)

namespace {

const QTimeZone Berlin("Europe/Berlin");

// 2024-03-04 (a Monday) at the given clock time in Berlin.
QDateTime at(int h, int m, int s = 0)
{
    return QDateTime(QDate(2024, 3, 4), QTime(h, m, s), Berlin);
}

QDateTime onDay(int day, int h, int m)
{
    return QDateTime(QDate(2024, 3, day), QTime(h, m), Berlin);
}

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
    if (setter.contains(QLatin1String("MailAddress"))) {
        return alarm.mailAddresses().isEmpty() ? QString()
                                               : alarm.mailAddresses().constLast().name();
    }
    return alarm.mailAttachments().isEmpty() ? QString() : alarm.mailAttachments().constLast();
}

// An alarm of @p type with every raw field filled, whatever the type uses.
Alarm filledAlarm(Alarm::Type type)
{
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

} // namespace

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
};

void tst_Alarm::defaults()
{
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
    QVERIFY(!alarm.nextTime(at(9, 0)).isValid());
    QVERIFY(!alarm.endTime().isValid());
}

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
            QTest::addRow("%s-on-%d", row.setter, int(type))
                    << type << QString::fromLatin1(row.setter) << (type == row.owner);
        }
    }
}

void tst_Alarm::typeGatedSetters()
{
    QFETCH(Alarm::Type, type);
    QFETCH(QString, setter);
    QFETCH(bool, applies);

    Alarm alarm = filledAlarm(type);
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
    QTest::newRow("audio-to-invalid") << Alarm::Audio << Alarm::Invalid << QStringList();
    QTest::newRow("same-type-keeps-all") << Alarm::Email << Alarm::Email << QStringList();
}

void tst_Alarm::setTypeClearsFields()
{
    QFETCH(Alarm::Type, from);
    QFETCH(Alarm::Type, to);
    QFETCH(QStringList, cleared);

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
    QTest::ignoreMessage(QtWarningMsg, "Alarm: ignoring unknown type 42");
    alarm.setType(static_cast<Alarm::Type>(42));
    QCOMPARE(alarm.type(), Alarm::Display);
    QCOMPARE(alarm.text(), QStringLiteral("wake up"));

    // Display to Email and back does not bring the text back.
    alarm.setType(Alarm::Email);
    alarm.setType(Alarm::Display);
    QVERIFY(alarm.text().isEmpty());
}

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
    alarm.setEmailAlarm(QStringLiteral("Meeting"), QStringLiteral("Body"), to,
                        {QStringLiteral("agenda.pdf")});
    QCOMPARE(alarm.type(), Alarm::Email);
    QCOMPARE(alarm.mailSubject(), QStringLiteral("Meeting"));
    QCOMPARE(alarm.mailText(), QStringLiteral("Body"));
    QCOMPARE(alarm.mailAddresses(), to);
    QCOMPARE(alarm.mailAttachments(), QStringList{QStringLiteral("agenda.pdf")});
    QVERIFY(alarm.text().isEmpty()); // the body lives in the display text's field
    QVERIFY(alarm.programFile().isEmpty());

    alarm.setMailAddress(to.constLast());
    QCOMPARE(alarm.mailAddresses(), QList<Person>{to.constLast()});
    alarm.setMailAttachment(QStringLiteral("minutes.txt"));
    alarm.addMailAttachment(QStringLiteral("photo.png"));
    QCOMPARE(alarm.mailAttachments(),
             (QStringList{QStringLiteral("minutes.txt"), QStringLiteral("photo.png")}));
}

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

    alarm.setTime(at(8, 30));
    QVERIFY(alarm.hasTime());
    QVERIFY(!alarm.hasStartOffset());
    QVERIFY(!alarm.hasEndOffset());
    QCOMPARE(alarm.endOffset(), Duration()); // ignored while a fixed time is set
    COMPARE_IDENTICAL(alarm.time(), at(8, 30));
    COMPARE_IDENTICAL(alarm.nextTime(at(8, 0)), at(8, 30));
    QVERIFY(!alarm.nextTime(at(8, 30)).isValid());

    alarm.setStartOffset(Duration(-60, Duration::Seconds));
    QVERIFY(!alarm.hasTime());
    QVERIFY(!alarm.time().isValid()); // counts from a parent again, and has none
}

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
    QTest::newRow("5min-x2-before-trigger")
            << fiveMinutes << 2 << at(9, 0) << at(10, 10) << at(10, 0) << none;
    QTest::newRow("5min-x2-at-trigger")
            << fiveMinutes << 2 << at(10, 0) << at(10, 10) << at(10, 5) << none;
    QTest::newRow("5min-x2-between-repetitions")
            << fiveMinutes << 2 << at(10, 3) << at(10, 10) << at(10, 5) << at(10, 0);
    QTest::newRow("5min-x2-at-first-repetition")
            << fiveMinutes << 2 << at(10, 5) << at(10, 10) << at(10, 10) << at(10, 0);
    QTest::newRow("5min-x2-after-first-repetition")
            << fiveMinutes << 2 << at(10, 7) << at(10, 10) << at(10, 10) << at(10, 5);
    QTest::newRow("5min-x2-after-last-capped")
            << fiveMinutes << 2 << at(10, 20) << at(10, 10) << none << at(10, 10);
    QTest::newRow("no-repetitions-after-trigger")
            << fiveMinutes << 0 << at(10, 1) << at(10, 0) << none << at(10, 0);

    // Daily snooze keeps the clock time across the spring-forward night of 31 March; the
    // trigger is on 29 March at 10:00.
    const Duration oneDay(1, Duration::Days);
    const QDateTime april1(QDate(2024, 4, 1), QTime(10, 0), Berlin);
    QTest::newRow("daily-x3-at-clock-time")
            << oneDay << 3 << onDay(30, 10, 0) << april1 << onDay(31, 10, 0) << onDay(29, 10, 0);
    QTest::newRow("daily-x3-before-clock-time")
            << oneDay << 3 << onDay(31, 9, 0) << april1 << onDay(31, 10, 0) << onDay(30, 10, 0);
    QTest::newRow("daily-x3-after-clock-time")
            << oneDay << 3 << onDay(31, 11, 0) << april1 << april1 << onDay(31, 10, 0);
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
    alarm.setTime(snooze.isDaily() ? onDay(29, 10, 0) : at(10, 0));
    alarm.setSnoozeTime(snooze);
    alarm.setRepeatCount(count);
    COMPARE_IDENTICAL(alarm.endTime(), endTime);
    COMPARE_IDENTICAL(alarm.nextRepetition(moment), next);
    COMPARE_IDENTICAL(alarm.previousRepetition(moment), previous);
}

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
    const Duration zero(0, Duration::Seconds);
    const QDateTime none;
    QTest::newRow("negative-count") << 300 << -4 << zero << at(10, 0) << none << at(10, 0);
    QTest::newRow("min-count") << 300 << std::numeric_limits<int>::min() << zero << at(10, 0)
                               << none << at(10, 0);
    QTest::newRow("zero-snooze") << 0 << 3 << zero << at(10, 0) << none << at(10, 0);
    QTest::newRow("negative-snooze") << -60 << 3 << zero << at(10, 0) << none << at(10, 0);
    // 2^31 squared seconds lie beyond any date: no value rather than a wrapped one.
    QTest::newRow("product-beyond-32-bits") << Max << Max << Duration(Max, Duration::Seconds)
                                            << none << at(10, 0).addSecs(Max) << at(10, 0);
    QTest::newRow("ordinary") << 60 << 3 << Duration(180, Duration::Seconds) << at(10, 3)
                              << at(10, 1) << at(10, 3);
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
    alarm.setTime(at(10, 0));
    AlarmPrivate::get(alarm)->snoozeTime = Duration(snoozeSeconds, Duration::Seconds);
    alarm.setRepeatCount(count);
    QCOMPARE(alarm.repeatCount(), count);
    QCOMPARE(alarm.duration(), duration);
    COMPARE_IDENTICAL(alarm.endTime(), endTime);
    COMPARE_IDENTICAL(alarm.nextRepetition(at(10, 0)), nextAfterTrigger);
    COMPARE_IDENTICAL(alarm.previousRepetition(at(12, 0)), previousAtNoon);
    QVERIFY(!alarm.nextTime(at(10, 0)).isValid());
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
        b.setEndOffset(Duration(-600, Duration::Seconds));
    } else if (change == QLatin1String("time")) {
        b.setTime(at(9, 0));
    } else if (change == QLatin1String("radius")) {
        b.setLocationRadius(100);
    } else if (change == QLatin1String("file")) {
        d->file = QStringLiteral("/unused");
    } else if (change == QLatin1String("subject")) {
        d->mailSubject = QStringLiteral("unused");
    } else if (change == QLatin1String("custom")) {
        b.setNonMORCustomProperty(QByteArrayLiteral("X-FOO"), QStringLiteral("bar"));
    }
    QCOMPARE(a == b, equal);
    QCOMPARE(b == a, equal);
    QCOMPARE(a != b, !equal);
}

void tst_Alarm::invalidAlarmEqualsItsCopy()
{
    Alarm a;
    a.setStartOffset(Duration(-60, Duration::Seconds));
    const Alarm b(a);
    QVERIFY(a == a);
    QVERIFY(a == b);
    Alarm c(a);
    AlarmPrivate::get(c)->description = QStringLiteral("left over");
    QVERIFY(a != c);
}

void tst_Alarm::copyHasNoParentButSameContent()
{
    Alarm a;
    a.setProcedureAlarm(QStringLiteral("/bin/true"), QStringLiteral("-v"));
    a.setTime(at(7, 0));
    a.setLocationRadius(50);
    a.setHasLocationRadius(true);
    a.setNonMORCustomProperty(QByteArrayLiteral("X-FOO"), QStringLiteral("bar"));

    const Alarm copy(a);
    QVERIFY(copy == a);
    QCOMPARE(copy.parentIncidence(), nullptr);
    QCOMPARE(copy.locationRadius(), 50);
    QCOMPARE(copy.nonMORCustomProperty("X-FOO"), QStringLiteral("bar"));
    QCOMPARE(copy.nonMORCustomProperty("X-LOCATION-RADIUS"), QStringLiteral("50"));

    // Deep: changing the copy leaves the original alone.
    Alarm other(a);
    other.setProgramArguments(QStringLiteral("-q"));
    QCOMPARE(a.programArguments(), QStringLiteral("-v"));
}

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
    QVERIFY(a.nonMORCustomPropertyParameters("X-LOCATION-RADIUS").isEmpty());

    // The property is written when the flag is set, not when the radius changes.
    Alarm b;
    b.setLocationRadius(100);
    b.setHasLocationRadius(true);
    b.setLocationRadius(250);
    QCOMPARE(b.locationRadius(), 250);
    QCOMPARE(b.nonMORCustomProperty("X-LOCATION-RADIUS"), QStringLiteral("100"));

    b.setHasLocationRadius(false);
    QVERIFY(!b.hasLocationRadius());
    QVERIFY(b.nonMORCustomProperty("X-LOCATION-RADIUS").isEmpty());
}

void tst_Alarm::shiftTimes()
{
    const QTimeZone tokyo("Asia/Tokyo");
    Alarm a;
    a.setTime(at(10, 0));
    a.shiftTimes(Berlin, tokyo);
    COMPARE_IDENTICAL(a.time(), QDateTime(QDate(2024, 3, 4), QTime(10, 0), tokyo));

    // The stored fixed time moves even while an offset is in use.
    a.setStartOffset(Duration(-60, Duration::Seconds));
    a.shiftTimes(tokyo, Berlin);
    COMPARE_IDENTICAL(AlarmPrivate::get(a)->alarmTime, at(10, 0));

    // Invalid zones leave it alone.
    a.shiftTimes(QTimeZone(), tokyo);
    COMPARE_IDENTICAL(AlarmPrivate::get(a)->alarmTime, at(10, 0));
}

QTEST_GUILESS_MAIN(tst_Alarm)
#include "tst_alarm.moc"
