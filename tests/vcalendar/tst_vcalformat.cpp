// SPDX-License-Identifier: LGPL-2.1-or-later
// Reading vCalendar 1.0 into a calendar: the properties, the vCalendar recurrence syntax, time
// zones, the producer repairs, failures, and loads from several threads at once.

#include "alarm.h"
#include "event.h"
#include "exception.h"
#include "memorycalendar.h"
#include "recurrence.h"
#include "testutils.h"
#include "todo.h"
#include "vcalformat.h"
#include "vcalformat_p.h"
#include "vobject/vobject_p.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <vector>

using namespace Ordalis;
using OrdalisTest::utc;

namespace {

// Reads vCalendar text, inline or from data files, into a MemoryCalendar in the Berlin zone and
// compares the resulting events and to-dos with expected values. Inline text is built in layers:
// property lines are wrapped into an event, that into a calendar block, which is then parsed and
// the event fetched again by its fixed uid. Table-driven slots take their rows from the matching
// _data slot. The later slots call the conversion functions of VCalFormatPrivate directly, and the
// last one repeats loads on several threads. No slot relies on what another has left behind.
QSharedPointer<MemoryCalendar> newCalendar()
{
    return QSharedPointer<MemoryCalendar>::create(QTimeZone("Europe/Berlin"));
}

// Gives null when fromRawString reports nothing read. Pass a format to apply its settings or to
// ask it something afterwards; without one, a default format lives just for this call.
QSharedPointer<MemoryCalendar> read(const QByteArray &text, VCalFormat *format = nullptr)
{
    const QSharedPointer<MemoryCalendar> calendar = newCalendar();
    VCalFormat own;
    if (!(format ? format : &own)->fromRawString(calendar, text)) {
        return {};
    }
    return calendar;
}

// END:VCALENDAR is appended directly, so the body has to end with its own line break or the two
// lines would run together.
QByteArray vcal(const QByteArray &body)
{
    return "BEGIN:VCALENDAR\r\nVERSION:1.0\r\n" + body + "END:VCALENDAR\r\n";
}

// The event has uid e and lasts from 09:00 to 10:00 UTC on 2 January 2024, a Tuesday; the rule
// tables depend on that start. Each added line must end with CRLF. A case that needs another start
// writes its own VEVENT instead of adding a second DTSTART.
QByteArray vevent(const QByteArray &lines)
{
    return "BEGIN:VEVENT\r\nUID:e\r\nDTSTART:20240102T090000Z\r\nDTEND:20240102T100000Z\r\n" + lines
            + "END:VEVENT\r\n";
}

// Null either because nothing was read or because the calendar holds no event with uid e; callers
// that expect an event check for that before using it.
QSharedPointer<Event> readEvent(const QByteArray &lines)
{
    const QSharedPointer<MemoryCalendar> calendar = read(vcal(vevent(lines)));
    return calendar ? calendar->event(QStringLiteral("e")) : QSharedPointer<Event>();
}

// QFINDTESTDATA gives an empty string when it finds no such file, and the load that follows then
// fails the test.
QString dataFile(const char *name)
{
    return QFINDTESTDATA(QStringLiteral("../data/vcalendar/") + QLatin1String(name));
}

// The first @p count occurrences of @p incidence from its start on, as UTC instants.
QList<QDateTime> occurrences(const QSharedPointer<Incidence> &incidence, int count)
{
    QList<QDateTime> result;
    // An incidence without a rule gives an empty list, not its single start. The rows for rejected
    // rules rely on this, as they expect no occurrences.
    if (!incidence->recurs()) {
        return result;
    }
    const QDateTime start = incidence->dtStart();
    // The three-year window keeps a rule without end finite. A row's expected times have to lie
    // within it: the longest one here runs from 15 January 2024 to 15 January 2026.
    const QList<QDateTime> times =
            incidence->recurrence()->timesInInterval(start, start.addYears(3));
    for (const QDateTime &time : times) {
        // Stops at the wanted number, so a shorter result means that the rule ended, the window
        // ran out or an invalid time came up.
        if (result.size() == count || !time.isValid()) {
            break;
        }
        // QDateTime equality goes by instant, so the conversion does not change a comparison; it
        // makes printed values line up with the UTC times of the tables.
        result.append(time.toUTC());
    }
    return result;
}

} // namespace

// Qt Test runs a slot whose name ends in _data before the slot it is named after, then calls that
// slot once per row. There are no fields and no init or cleanup, so a new slot has to build its
// own calendar and format.
class tst_VCalFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rules_data();
    void rules();
    void ruleTexts_data();
    void ruleTexts();
    void allDay_data();
    void allDay();
    void exceptionDates();
    void revisions();
    void attendees_data();
    void attendees();
    void textProperties();
    void otherProperties();
    void alarms();
    void procedureAlarms();
    void todos();
    void relations();
    void timeZone();
    void zoneOfTzid();
    void charsets();
    void quotedPrintable();
    void severalCalendars();
    void brokenFileStillLoads();
    void failures();
    void productId();
    void helpers();
    void offsets_data();
    void offsets();
    void threads();
};

// Each row names the uid of an event in rules.vcs; the rule text itself is in that file, and the
// row label repeats it for the test log. Expected times are UTC and include the start where it
// matches the rule.
void tst_VCalFormat::rules_data()
{
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QList<QDateTime>>("expected");

    // The count includes the start: five occurrences run from the 2nd to the 6th, not to the 7th.
    QTest::newRow("D1 #5") << QStringLiteral("rule-daily-count")
                           << QList<QDateTime>{utc(2024, 1, 2, 9), utc(2024, 1, 3, 9),
                                               utc(2024, 1, 4, 9), utc(2024, 1, 5, 9),
                                               utc(2024, 1, 6, 9)};
    // An interval of two days gives the 2nd, 4th, 6th, 8th and 10th; the end comes from a date
    // here, not from a count.
    QTest::newRow("D2 until") << QStringLiteral("rule-daily-until")
                              << QList<QDateTime>{utc(2024, 1, 2, 9), utc(2024, 1, 4, 9),
                                                  utc(2024, 1, 6, 9), utc(2024, 1, 8, 9),
                                                  utc(2024, 1, 10, 9)};
    // The count is of occurrences, not of weeks: with two days in every second week, ten of them
    // take five active weeks, those of 1, 15 and 29 January and 12 and 26 February.
    QTest::newRow("W2 MO WE #10") << QStringLiteral("rule-weekly-days")
                                  << QList<QDateTime>{utc(2024, 1, 1, 8),  utc(2024, 1, 3, 8),
                                                      utc(2024, 1, 15, 8), utc(2024, 1, 17, 8),
                                                      utc(2024, 1, 29, 8), utc(2024, 1, 31, 8),
                                                      utc(2024, 2, 12, 8), utc(2024, 2, 14, 8),
                                                      utc(2024, 2, 26, 8), utc(2024, 2, 28, 8)};
    // No weekday is named, so it comes from the start: 4 January 2024 is a Thursday, and so are
    // the 11th and 18th. The rule has no end; three occurrences are enough to show the step.
    QTest::newRow("W1 #0") << QStringLiteral("rule-weekly-start")
                           << QList<QDateTime>{utc(2024, 1, 4, 12), utc(2024, 1, 11, 12),
                                               utc(2024, 1, 18, 12)};
    // Each position goes with the weekday after it. The second Tuesday of January is the 9th and
    // the last Friday the 26th; in February they are the 13th and 23rd. Mixing up the pairs would
    // give other dates.
    QTest::newRow("MP1 2+ TU 1- FR #0")
            << QStringLiteral("rule-monthly-position")
            << QList<QDateTime>{utc(2024, 1, 9, 18), utc(2024, 1, 26, 18), utc(2024, 2, 13, 18),
                                utc(2024, 2, 23, 18)};
    // A start on the 7th is in the month's first week: the first Tuesday, from the start on.
    QTest::newRow("MP1 #3 from the 7th")
            << QStringLiteral("rule-monthly-position-default")
            << QList<QDateTime>{utc(2024, 5, 7, 18), utc(2024, 6, 4, 18), utc(2024, 7, 2, 18)};
    // Both days of a month use up the count, so four occurrences cover January and February.
    QTest::newRow("MD1 7 14 #4") << QStringLiteral("rule-monthly-day")
                                 << QList<QDateTime>{utc(2024, 1, 7, 7), utc(2024, 1, 14, 7),
                                                     utc(2024, 2, 7, 7), utc(2024, 2, 14, 7)};
    // A minus counts from the end of the month, so the day moves with its length: 31, then 29 in
    // the leap year 2024, then 31 and 30.
    QTest::newRow("MD1 1- #0") << QStringLiteral("rule-monthly-last-day")
                               << QList<QDateTime>{utc(2024, 1, 31, 20), utc(2024, 2, 29, 20),
                                                   utc(2024, 3, 31, 20), utc(2024, 4, 30, 20)};
    // The numbers are months, January and June; the day of the month, the 15th, comes from the
    // start. The fifth occurrence falls in the third year.
    QTest::newRow("YM1 1 6 #5") << QStringLiteral("rule-yearly-month")
                                << QList<QDateTime>{utc(2024, 1, 15, 10), utc(2024, 6, 15, 10),
                                                    utc(2025, 1, 15, 10), utc(2025, 6, 15, 10),
                                                    utc(2026, 1, 15, 10)};
    // The numbers are days of the year. In the leap year 2024 the first three months have 31 + 29
    // + 31 = 91 days, so day 100 is 9 April.
    QTest::newRow("YD1 1 100 #3") << QStringLiteral("rule-yearly-day")
                                  << QList<QDateTime>{utc(2024, 1, 1, 10), utc(2024, 4, 9, 10),
                                                      utc(2025, 1, 1, 10)};
    // An excluded day still uses up the count. Six days from the 2nd reach the 7th; without the
    // 3rd and 5th four are left, and the rule does not go on to the 8th or 9th to make up for
    // them.
    QTest::newRow("D1 #6 with EXDATE") << QStringLiteral("rule-exdate")
                                       << QList<QDateTime>{utc(2024, 1, 2, 9), utc(2024, 1, 4, 9),
                                                           utc(2024, 1, 6, 9), utc(2024, 1, 7, 9)};
}

// The whole file is loaded again for each row, so the rows stay independent although they share
// one data file.
void tst_VCalFormat::rules()
{
    QFETCH(QString, uid);
    QFETCH(QList<QDateTime>, expected);
    const QSharedPointer<MemoryCalendar> calendar = newCalendar();
    VCalFormat format;
    QVERIFY(format.load(calendar, dataFile("rules.vcs")));
    const QSharedPointer<Event> event = calendar->event(uid);
    QVERIFY(event);
    // A rule that ends gives nothing more; one that does not, at least as many.
    const bool ends = event->recurrence()->duration() > 0 || event->recurrence()->duration() == 0;
    // A rule that ends is asked for one occurrence more than the row lists. For D1 #5 that is six,
    // and getting exactly five back proves the end; without the extra one, a rule that ran on
    // would pass too.
    QCOMPARE(occurrences(event, int(expected.size()) + (ends ? 1 : 0)), expected);
}

// The rule texts are put into the event of readEvent. The duration column follows Recurrence: a
// positive number is a count, and -1 means no end. For rows of type none the duration is a filler
// that is not compared.
void tst_VCalFormat::ruleTexts_data()
{
    QTest::addColumn<QByteArray>("rule");
    QTest::addColumn<ushort>("type");
    QTest::addColumn<int>("duration");
    QTest::addColumn<QList<QDateTime>>("first");

    const ushort none = Recurrence::RecurNone;
    // The start is Tuesday 2 January 2024, 09:00 UTC.
    QTest::newRow("unknown-code") << QByteArray("XX1 #3") << none << 0 << QList<QDateTime>();
    // The value is a single blank, so the RRULE line is there but holds no rule.
    QTest::newRow("empty") << QByteArray(" ") << none << 0 << QList<QDateTime>();
    // The interval after the letter is required: without it the rule is dropped as a whole,
    // although its count could be read.
    QTest::newRow("no-frequency") << QByteArray("D #3") << none << 0 << QList<QDateTime>();
    // A last word that is a date without a time does not end the rule: the duration is -1, and the
    // occurrences go on past 5 January to the 6th.
    QTest::newRow("plain-date-end")
            << QByteArray("D1 20240105") << ushort(Recurrence::RecurDaily) << -1
            << QList<QDateTime>{utc(2024, 1, 2, 9), utc(2024, 1, 3, 9), utc(2024, 1, 4, 9),
                                utc(2024, 1, 5, 9), utc(2024, 1, 6, 9)};
    // A count of zero stands for no end, so it must not be read as a rule with no occurrences.
    QTest::newRow("count-zero") << QByteArray("D1 #0") << ushort(Recurrence::RecurDaily) << -1
                                << QList<QDateTime>{utc(2024, 1, 2, 9), utc(2024, 1, 3, 9)};
    // Without an end the last word is still a list item.
    QTest::newRow("list-without-end")
            << QByteArray("MD1 2 20") << ushort(Recurrence::RecurMonthlyDay) << -1
            << QList<QDateTime>{utc(2024, 1, 2, 9), utc(2024, 1, 20, 9), utc(2024, 2, 2, 9)};
    // The last word, TH, has to survive as a weekday even though an end would stand in its place.
    // The start is a Tuesday, so the 2nd, the 4th and the 9th follow.
    QTest::newRow("weekly-without-end")
            << QByteArray("W1 TU TH") << ushort(Recurrence::RecurWeekly) << -1
            << QList<QDateTime>{utc(2024, 1, 2, 9), utc(2024, 1, 4, 9), utc(2024, 1, 9, 9)};
    // Letter case does not matter for the rule code or for the weekday.
    QTest::newRow("lower-case") << QByteArray("w1 tu #2") << ushort(Recurrence::RecurWeekly) << 2
                                << QList<QDateTime>{utc(2024, 1, 2, 9), utc(2024, 1, 9, 9)};
    // LD means the last day of the month. The start on 2 January does not match, so it is neither
    // listed nor counted, and the two occurrences are 31 January and 29 February.
    QTest::newRow("last-day-word")
            << QByteArray("MD1 LD #2") << ushort(Recurrence::RecurMonthlyDay) << 2
            << QList<QDateTime>{utc(2024, 1, 31, 9), utc(2024, 2, 29, 9)};
    // Positions share the weekdays that follow them.
    QTest::newRow("positions-share-days")
            << QByteArray("MP1 1+ 1- FR #4") << ushort(Recurrence::RecurMonthlyPos) << 4
            << QList<QDateTime>{utc(2024, 1, 5, 9), utc(2024, 1, 26, 9), utc(2024, 2, 2, 9),
                                utc(2024, 2, 23, 9)};
    // The position has no weekday after it, so that of the start is used: the second Tuesdays are
    // 9 January and 13 February.
    QTest::newRow("position-without-day")
            << QByteArray("MP1 2+ #2") << ushort(Recurrence::RecurMonthlyPos) << 2
            << QList<QDateTime>{utc(2024, 1, 9, 9), utc(2024, 2, 13, 9)};
    // Day 0, day 99 and a word that is no number are skipped one by one, and the valid 3 after
    // them still counts. One bad item does not cost the whole rule.
    QTest::newRow("bad-items-ignored")
            << QByteArray("MD1 0 99 x 3 #2") << ushort(Recurrence::RecurMonthlyDay) << 2
            << QList<QDateTime>{utc(2024, 1, 3, 9), utc(2024, 2, 3, 9)};
    // Without a month in the list the month of the start is used, which gives one occurrence a
    // year.
    QTest::newRow("yearly-by-month-default")
            << QByteArray("YM1 #2") << ushort(Recurrence::RecurYearlyMonth) << 2
            << QList<QDateTime>{utc(2024, 1, 2, 9), utc(2025, 1, 2, 9)};
}

// Checks type and duration as well as dates, because the dates alone would not show where a rule
// ends.
void tst_VCalFormat::ruleTexts()
{
    QFETCH(QByteArray, rule);
    QFETCH(ushort, type);
    QFETCH(int, duration);
    QFETCH(QList<QDateTime>, first);
    const QSharedPointer<Event> event = readEvent("RRULE:" + rule + "\r\n");
    QVERIFY(event);
    QCOMPARE(event->recurrenceType(), type);
    // The duration has a meaning just where a rule was taken over; rejected rules are checked by
    // their type and the empty occurrence list.
    if (type != 0) {
        QCOMPARE(event->recurrence()->duration(), duration);
    }
    // Asks for exactly as many times as the row lists, so this does not show that the rule stops
    // there; the duration compared above covers that.
    QCOMPARE(occurrences(event, int(first.size())), first);
}

// An event counts as all-day when its start is at midnight and its end, if there is one, is at
// midnight too. The expected end date is the last day the event covers, inclusive.
void tst_VCalFormat::allDay_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<bool>("allDay");
    QTest::addColumn<QDate>("startDate");
    QTest::addColumn<QDate>("endDate");

    // The end is the midnight after the last day.
    QTest::newRow("one-day") << QByteArray("DTSTART:19990501T000000\r\nDTEND:19990502T000000\r\n")
                             << true << QDate(1999, 5, 1) << QDate(1999, 5, 1);
    // The text ends on 4 May at midnight, so the last day is 3 May: one day is taken off the
    // written end.
    QTest::newRow("three-days") << QByteArray(
            "DTSTART:19990501T000000\r\nDTEND:19990504T000000\r\n")
                                << true << QDate(1999, 5, 1) << QDate(1999, 5, 3);
    // Start and end are the same midnight. Taking a day off here would put the end on 30 April,
    // before the start, so the event stays on its one day.
    QTest::newRow("same-midnight")
            << QByteArray("DTSTART:19990501T000000\r\nDTEND:19990501T000000\r\n") << true
            << QDate(1999, 5, 1) << QDate(1999, 5, 1);
    // The start is a bare date with no time part and there is no DTEND; the event then lasts that
    // single day.
    QTest::newRow("start-only") << QByteArray("DTSTART:19990501\r\n") << true << QDate(1999, 5, 1)
                                << QDate(1999, 5, 1);
    // A timed event that starts or ends at midnight stays timed.
    QTest::newRow("starts-at-midnight")
            << QByteArray("DTSTART:19990501T000000\r\nDTEND:19990501T010000\r\n") << false
            << QDate(1999, 5, 1) << QDate(1999, 5, 1);
    // The start at 23:00 makes this a timed event, so its end is not moved back: it stays on 2
    // May, where an all-day event would have ended on the 1st.
    QTest::newRow("ends-at-midnight")
            << QByteArray("DTSTART:19990501T230000\r\nDTEND:19990502T000000\r\n") << false
            << QDate(1999, 5, 1) << QDate(1999, 5, 2);
}

// The event is written out here because vevent would add a DTSTART and DTEND of its own beside
// those of the row.
void tst_VCalFormat::allDay()
{
    QFETCH(QByteArray, lines);
    QFETCH(bool, allDay);
    QFETCH(QDate, startDate);
    QFETCH(QDate, endDate);
    const QSharedPointer<MemoryCalendar> calendar =
            read(vcal("BEGIN:VEVENT\r\nUID:a\r\n" + lines + "END:VEVENT\r\n"));
    QVERIFY(calendar);
    const QSharedPointer<Event> event = calendar->event(QStringLiteral("a"));
    QVERIFY(event);
    QCOMPARE(event->allDay(), allDay);
    // The date is taken in the value's own zone. Converting to UTC first would move a Berlin
    // midnight to the evening before, and with it the date.
    QCOMPARE(event->dtStart().date(), startDate);
    QCOMPARE(event->dtEnd().date(), endDate);
}

void tst_VCalFormat::exceptionDates()
{
    // A date-time at noon is an exception date-time, one at midnight an exception date; the
    // dates are separated by ";" as vCalendar writes them, or by ",".
    const QSharedPointer<Event> event = readEvent(
            "RRULE:D1 #10\r\nEXDATE:20240103T120000Z;20240104T000000Z,20240106T000000\r\n");
    QVERIFY(event);
    // The noon value keeps its time of day, so it removes the occurrence at that instant and not
    // the whole day.
    QCOMPARE(event->recurrence()->exDateTimes(), QList<QDateTime>{utc(2024, 1, 3, 12)});
    // Midnight is judged on the clock the value was written in. 20240104T000000Z is 01:00 in
    // Berlin and still becomes the date 4 January; the value without Z is a local midnight and
    // becomes the 6th.
    QCOMPARE(event->recurrence()->exDates(), (QList<QDate>{QDate(2024, 1, 4), QDate(2024, 1, 6)}));
}

// Covers two entries with one uid in the same text, where SEQUENCE decides which event stays.
void tst_VCalFormat::revisions()
{
    // The first event has sequence 2, so the variants 3, 2 and 1 below are a newer, an equal and
    // an older second one.
    const QByteArray first = "BEGIN:VEVENT\r\nUID:r\r\nSEQUENCE:2\r\nSUMMARY:first\r\n"
                             "DTSTART:20240102T090000Z\r\nEND:VEVENT\r\n";
    auto second = [](const char *sequence) -> QByteArray {
        return "BEGIN:VEVENT\r\nUID:r\r\nSEQUENCE:" + QByteArray(sequence)
                + "\r\nSUMMARY:second\r\nDTSTART:20240102T090000Z\r\nEND:VEVENT\r\n";
    };
    // A higher sequence replaces the event that was read before.
    QCOMPARE(read(vcal(first + second("3")))->event(QStringLiteral("r"))->summary(),
             QStringLiteral("second"));
    // An equal sequence is not enough to replace it: the first one stays.
    QCOMPARE(read(vcal(first + second("2")))->event(QStringLiteral("r"))->summary(),
             QStringLiteral("first"));
    QCOMPARE(read(vcal(first + second("1")))->event(QStringLiteral("r"))->summary(),
             QStringLiteral("first"));
    // The newer event takes the place of the older one; they are not kept side by side.
    QCOMPARE(read(vcal(first + second("3")))->rawEvents().size(), 1);

    // To-dos carry no revision: the first of two with one uid stays.
    const QByteArray todos =
            "BEGIN:VTODO\r\nUID:t\r\nSUMMARY:first\r\nEND:VTODO\r\n"
            "BEGIN:VTODO\r\nUID:t\r\nSEQUENCE:5\r\nSUMMARY:second\r\nEND:VTODO\r\n";
    const QSharedPointer<MemoryCalendar> calendar = read(vcal(todos));
    QCOMPARE(calendar->rawTodos().size(), 1);
    // The second to-do has sequence 5 and loses all the same, which shows that its SEQUENCE is not
    // looked at.
    QCOMPARE(calendar->todo(QStringLiteral("t"))->summary(), QStringLiteral("first"));
}

// Each row is one ATTENDEE line without its line break. The status column holds the Attendee enum
// as an int, so that Qt Test can store and print it.
void tst_VCalFormat::attendees_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("rsvp");
    QTest::addColumn<int>("status");

    // The two blanks between the names shrink to one, the brackets are taken off the address, and
    // CONFIRMED maps to Accepted.
    QTest::newRow("name-and-address")
            << QByteArray("ATTENDEE;RSVP=YES;STATUS=CONFIRMED:John  Doe <jdoe@example.com>")
            << QStringLiteral("John Doe") << QStringLiteral("jdoe@example.com") << true
            << int(Attendee::Accepted);
    // The bracket alone separates name and address; no blank is needed. Without parameters, RSVP
    // is false and the status is NeedsAction.
    QTest::newRow("no-space-before-bracket")
            << QByteArray("ATTENDEE:Jane<jane@example.com>") << QStringLiteral("Jane")
            << QStringLiteral("jane@example.com") << false << int(Attendee::NeedsAction);
    // A value with an @ and no brackets is the address, and the name stays empty. The status word
    // is matched whatever its case.
    QTest::newRow("bare-address") << QByteArray("ATTENDEE;STATUS=declined:room@example.com")
                                  << QString() << QStringLiteral("room@example.com") << false
                                  << int(Attendee::Declined);
    // Without an @ or brackets there is no address to take. The words are joined with dots, and
    // the result serves as both name and address. An RSVP parameter without a value counts as no.
    QTest::newRow("bare-name") << QByteArray("ATTENDEE;RSVP:Mary Ann Smith")
                               << QStringLiteral("Mary.Ann.Smith")
                               << QStringLiteral("Mary.Ann.Smith") << false
                               << int(Attendee::NeedsAction);
    // SENT is a known word that gives NeedsAction, the same result as the unknown word in the next
    // row.
    QTest::newRow("rsvp-no") << QByteArray("ATTENDEE;RSVP=NO;STATUS=SENT:a@b.example") << QString()
                             << QStringLiteral("a@b.example") << false
                             << int(Attendee::NeedsAction);
    QTest::newRow("unknown-status")
            << QByteArray("ATTENDEE;STATUS=MAYBE:a@b.example") << QString()
            << QStringLiteral("a@b.example") << false << int(Attendee::NeedsAction);
}

void tst_VCalFormat::attendees()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, name);
    QFETCH(QString, email);
    QFETCH(bool, rsvp);
    QFETCH(int, status);
    const QSharedPointer<Event> event = readEvent(line + "\r\n");
    QVERIFY(event);
    // This has to come before constFirst, which must not be called on an empty list.
    QCOMPARE(event->attendeeCount(), 1);
    const Attendee attendee = event->attendees().constFirst();
    QCOMPARE(attendee.name(), name);
    QCOMPARE(attendee.email(), email);
    QCOMPARE(attendee.RSVP(), rsvp);
    QCOMPARE(int(attendee.status()), status);
}

void tst_VCalFormat::textProperties()
{
    // The second DESCRIPTION line is added to the first with a newline between them instead of
    // replacing it. The tags in LOCATION are kept in the text and mark it as rich; the plain
    // summary is not marked.
    QSharedPointer<Event> event = readEvent("SUMMARY:Plan\r\nDESCRIPTION:One\r\n"
                                            "DESCRIPTION:Two\r\nLOCATION:<b>Room</b> 5\r\n");
    QVERIFY(event);
    QCOMPARE(event->summary(), QStringLiteral("Plan"));
    QVERIFY(!event->summaryIsRich());
    QCOMPARE(event->description(), QStringLiteral("One\nTwo"));
    QCOMPARE(event->location(), QStringLiteral("<b>Room</b> 5"));
    QVERIFY(event->locationIsRich());

    // Only a description: it becomes the summary.
    event = readEvent("DESCRIPTION:  Call\r\n  the office  \r\n");
    QVERIFY(event);
    // The second line begins with a blank, so it continues the first one. Blanks at both ends go,
    // and runs of them inside shrink to one.
    QCOMPARE(event->summary(), QStringLiteral("Call the office"));
    // The text is moved, not copied, so it does not show up twice.
    QCOMPARE(event->description(), QString());
}

void tst_VCalFormat::otherProperties()
{
    // One event carries all the properties, so each also has to be read correctly next to the
    // others. The empty line after the BASE64 data belongs to the format: it marks the end of the
    // encoded value.
    const QSharedPointer<Event> event = readEvent(
            "DCREATED:20231201T080000Z\r\nLAST-MODIFIED:20231202T080000Z\r\nSEQUENCE:7\r\n"
            "CLASS:CONFIDENTIAL\r\nCATEGORIES:MEETING;PHONE CALL\r\nPRIORITY:3\r\nTRANSP:1\r\n"
            "RESOURCES:Projector;Whiteboard\r\nATTACH:http://example.com/agenda.pdf\r\n"
            "ATTACH;ENCODING=BASE64:SGVsbG8=\r\n\r\n"
            "X-ORGANIZER:MAILTO:boss@example.com\r\nX-EPOCAGENDAENTRYTYPE:APPOINTMENT\r\n"
            "X-EMPTY:\r\nx-lower:ignored\r\n");
    QVERIFY(event);
    QCOMPARE(event->created(), utc(2023, 12, 1, 8));
    QCOMPARE(event->lastModified(), utc(2023, 12, 2, 8));
    QCOMPARE(event->revision(), 7);
    QCOMPARE(event->secrecy(), Incidence::SecrecyConfidential);
    QCOMPARE(event->categories(),
             (QStringList{QStringLiteral("MEETING"), QStringLiteral("PHONE CALL")}));
    QCOMPARE(event->priority(), 3);
    QCOMPARE(event->transparency(), Event::Transparent);
    QCOMPARE(event->resources(),
             (QStringList{QStringLiteral("Projector"), QStringLiteral("Whiteboard")}));
    QCOMPARE(event->attachments().size(), 2);
    // The first ATTACH has no encoding and is kept as a link; the second has one, and its data
    // decodes to the text Hello.
    QCOMPARE(event->attachments().at(0).uri(), QStringLiteral("http://example.com/agenda.pdf"));
    QCOMPARE(event->attachments().at(1).decodedData(), QByteArray("Hello"));
    // The MAILTO: prefix is cut off, so just the address is left.
    QCOMPARE(event->organizer().email(), QStringLiteral("boss@example.com"));
    // The whole map is compared, so a stray entry fails too. X-ORGANIZER has become the organizer,
    // X-EMPTY has no value, and x-lower does not begin with a capital X-; none of the three may
    // appear here.
    QCOMPARE(event->customProperties(),
             (QMap<QByteArray, QString>{{"X-EPOCAGENDAENTRYTYPE", QStringLiteral("APPOINTMENT")}}));

    // The values of CLASS are matched by exact case: private in small letters is not recognised
    // and leaves the event public.
    const QSharedPointer<Event> plain = readEvent("CLASS:private\r\nTRANSP:0\r\n");
    QCOMPARE(plain->secrecy(), Incidence::SecrecyPublic);
    QCOMPARE(plain->transparency(), Event::Opaque);
    QCOMPARE(plain->revision(), 0);
    // The text has no LAST-MODIFIED, yet the event has a valid time: a missing one is filled in,
    // not left empty.
    QVERIFY(plain->lastModified().isValid());

    // A VEVENT with neither start nor end is skipped.
    const QSharedPointer<MemoryCalendar> calendar =
            read(vcal("BEGIN:VEVENT\r\nUID:none\r\nSUMMARY:x\r\nEND:VEVENT\r\n"));
    // Reading still succeeds; a skipped entry leaves the calendar empty and is no reason to fail.
    QVERIFY(calendar);
    QVERIFY(calendar->rawEvents().isEmpty());
}

// The data file holds an event with several kinds of alarm and a to-do with one, as both go
// through alarm reading.
void tst_VCalFormat::alarms()
{
    const QSharedPointer<MemoryCalendar> calendar = newCalendar();
    VCalFormat format;
    QVERIFY(format.load(calendar, dataFile("alarms.vcs")));
    const QSharedPointer<Event> event = calendar->event(QStringLiteral("alarm-event"));
    QVERIFY(event);
    const QList<QSharedPointer<Alarm>> alarms = event->alarms();
    // DALARM, AALARM, PALARM; MALARM is not read.
    QCOMPARE(alarms.size(), 3);
    // The checks go by index, so they depend on the alarms keeping the order in which they were
    // read.
    QCOMPARE(alarms.at(0)->type(), Alarm::Display);
    QCOMPARE(alarms.at(0)->text(), QStringLiteral("Leave for the dentist"));
    QCOMPARE(alarms.at(0)->time(), utc(1996, 4, 15, 14));
    QVERIFY(alarms.at(0)->enabled());
    QCOMPARE(alarms.at(1)->type(), Alarm::Audio);
    // The file is kept as it is written, with its file: prefix, and not turned into a local path.
    QCOMPARE(alarms.at(1)->audioFile(), QStringLiteral("file:///sounds/bell.wav"));
    QCOMPARE(alarms.at(1)->time(), utc(1996, 4, 15, 14, 15));
    QVERIFY(alarms.at(1)->enabled());
    QCOMPARE(alarms.at(2)->type(), Alarm::Procedure);
    QCOMPARE(alarms.at(2)->programFile(), QStringLiteral("file:///usr/bin/notify"));

    const QSharedPointer<Todo> todo = calendar->todo(QStringLiteral("alarm-todo"));
    QVERIFY(todo);
    QCOMPARE(todo->alarms().size(), 1);
    QCOMPARE(todo->alarms().at(0)->text(), QStringLiteral("Passport!"));

    // Without a time or a content there is no alarm.
    QCOMPARE(readEvent("DALARM:;PT5M;2\r\n")->alarms().size(), 0);
}

void tst_VCalFormat::procedureAlarms()
{
    // A file must not get a program run: procedure alarms arrive disabled unless asked for.
    VCalFormat format;
    // Off is the default, so a caller that does nothing gets disabled procedure alarms.
    QCOMPARE(format.procedureAlarmsEnabled(), false);
    // The fields of an alarm are separated by semicolons: the time comes first and the content
    // fourth, with the two in between left empty here. The display alarm is there to show that the
    // setting leaves other kinds alone.
    const QByteArray text = vcal(vevent("PALARM:20240102T083000Z;;;/usr/bin/xmessage\r\n"
                                        "DALARM:20240102T083000Z;;;shown\r\n"));
    // The format is passed in so that the same object, and so the same setting, is used for both
    // reads.
    QSharedPointer<MemoryCalendar> calendar = read(text, &format);
    QList<QSharedPointer<Alarm>> alarms = calendar->event(QStringLiteral("e"))->alarms();
    QCOMPARE(alarms.size(), 2);
    QCOMPARE(alarms.at(0)->type(), Alarm::Procedure);
    QCOMPARE(alarms.at(0)->programFile(), QStringLiteral("/usr/bin/xmessage"));
    // The alarm is kept with its program and just switched off, so nothing of the file is lost.
    QVERIFY(!alarms.at(0)->enabled());
    QVERIFY(alarms.at(1)->enabled());

    format.setProcedureAlarmsEnabled(true);
    // The setting is applied while reading, so the text has to be read again; alarms that already
    // exist would not change.
    calendar = read(text, &format);
    alarms = calendar->event(QStringLiteral("e"))->alarms();
    QVERIFY(alarms.at(0)->enabled());
}

// The first to-do has midnight dates and is completed, the second has a time and is open, so each
// check has a counterpart that must come out the other way.
void tst_VCalFormat::todos()
{
    const QSharedPointer<MemoryCalendar> calendar = read(
            vcal("BEGIN:VTODO\r\nUID:t1\r\nSUMMARY:Done\r\nSTATUS:COMPLETED\r\n"
                 "COMPLETED:20240110T100000Z\r\nDUE:20240112T000000\r\nDTSTART:20240108T000000\r\n"
                 "PRIORITY:2\r\nCATEGORIES:A;B\r\nCLASS:PRIVATE\r\nEND:VTODO\r\n"
                 "BEGIN:VTODO\r\nUID:t2\r\nSUMMARY:Open\r\nSTATUS:NEEDS ACTION\r\n"
                 "DUE:20240112T170000Z\r\nEND:VTODO\r\n"));
    QVERIFY(calendar);
    const QSharedPointer<Todo> done = calendar->todo(QStringLiteral("t1"));
    QVERIFY(done);
    QVERIFY(done->isCompleted());
    QCOMPARE(done->completed(), utc(2024, 1, 10, 10));
    QVERIFY(done->allDay());
    // The due date is the written one, 12 January. Unlike the end of an all-day event, it is not
    // moved back by a day.
    QCOMPARE(done->dtDue().date(), QDate(2024, 1, 12));
    QCOMPARE(done->dtStart().date(), QDate(2024, 1, 8));
    QCOMPARE(done->priority(), 2);
    QCOMPARE(done->categories(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    QCOMPARE(done->secrecy(), Incidence::SecrecyPrivate);

    const QSharedPointer<Todo> open = calendar->todo(QStringLiteral("t2"));
    QVERIFY(open);
    // The status is written as two words with a blank, NEEDS ACTION, and leaves the to-do open.
    QVERIFY(!open->isCompleted());
    QVERIFY(!open->allDay());
    // A due time alone must not make up a start.
    QVERIFY(!open->hasStartDate());
    QCOMPARE(open->dtDue(), utc(2024, 1, 12, 17));
}

void tst_VCalFormat::relations()
{
    // The child comes before its parent in the text. The relation is kept as a uid, so the order
    // of the entries does not matter, and an event can point to a to-do as well.
    const QSharedPointer<MemoryCalendar> calendar =
            read(vcal("BEGIN:VTODO\r\nUID:child\r\nRELATED-TO:parent\r\nEND:VTODO\r\n"
                      "BEGIN:VTODO\r\nUID:parent\r\nEND:VTODO\r\n"
                      "BEGIN:VEVENT\r\nUID:ev\r\nDTSTART:20240102T090000Z\r\nRELATED-TO:parent\r\n"
                      "END:VEVENT\r\n"));
    QVERIFY(calendar);
    QCOMPARE(calendar->todo(QStringLiteral("child"))->relatedTo(), QStringLiteral("parent"));
    QCOMPARE(calendar->event(QStringLiteral("ev"))->relatedTo(), QStringLiteral("parent"));
}

void tst_VCalFormat::timeZone()
{
    // TZ gives the standard offset, DAYLIGHT the periods of another one: local times of the
    // file are read with the offset in force, UTC times keep their instant.
    const QSharedPointer<MemoryCalendar> calendar = newCalendar();
    VCalFormat format;
    QVERIFY(format.load(calendar, dataFile("timezone.vcs")));
    // These are fixed offsets, -05:00 and -04:00, not named zones: the header of the file gives
    // just offsets and periods.
    const QTimeZone est(-5 * 3600);
    const QTimeZone edt(-4 * 3600);
    // 15 January lies outside the DAYLIGHT periods, so the local 09:00 is taken with the standard
    // offset.
    COMPARE_IDENTICAL(calendar->event(QStringLiteral("tz-winter-local"))->dtStart(),
                      QDateTime(QDate(2024, 1, 15), QTime(9, 0), est));
    // The same wall clock time in July falls within a DAYLIGHT period, so its instant is an hour
    // earlier than with the standard offset.
    COMPARE_IDENTICAL(calendar->event(QStringLiteral("tz-summer-local"))->dtStart(),
                      QDateTime(QDate(2024, 7, 15), QTime(9, 0), edt));
    // This event is written in UTC. 13:00 UTC is 09:00 at -04:00, so the instant stays and the
    // value is expressed in the offset that holds on that day.
    const QSharedPointer<Event> given = calendar->event(QStringLiteral("tz-utc"));
    COMPARE_IDENTICAL(given->dtStart(), QDateTime(QDate(2024, 7, 15), QTime(9, 0), edt));
    COMPARE_IDENTICAL(given->dtEnd(), QDateTime(QDate(2024, 7, 15), QTime(10, 0), edt));
    COMPARE_IDENTICAL(calendar->todo(QStringLiteral("tz-todo"))->dtDue(),
                      QDateTime(QDate(2024, 12, 24), QTime(18, 0), est));
    // The calendar keeps its own zone.
    QCOMPARE(calendar->timeZone(), QTimeZone("Europe/Berlin"));

    // An unreadable TZ changes nothing; without DAYLIGHT the standard offset holds all year.
    QSharedPointer<MemoryCalendar> other =
            read("BEGIN:VCALENDAR\r\nTZ:Mars/Olympus\r\n" + vevent("") + "END:VCALENDAR\r\n");
    // The times in vevent end in Z, so they come out right whatever becomes of the TZ line.
    QCOMPARE(other->event(QStringLiteral("e"))->dtStart(), utc(2024, 1, 2, 9));
    // An offset with minutes and no colon, on a July day: 09:00 is read at +05:30, as no DAYLIGHT
    // line changes it.
    other = read("BEGIN:VCALENDAR\r\nTZ:+0530\r\nBEGIN:VEVENT\r\nUID:e\r\n"
                 "DTSTART:20240702T090000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    COMPARE_IDENTICAL(other->event(QStringLiteral("e"))->dtStart(),
                      QDateTime(QDate(2024, 7, 2), QTime(9, 0), QTimeZone(5 * 3600 + 1800)));
    // DAYLIGHT periods are bounded: past 400 of them the rest is ignored.
    QByteArray periods = "BEGIN:VCALENDAR\r\nTZ:-05\r\n";
    // The years 1600 to 1999 make exactly 400 periods, one for each year from April to October,
    // which fills the limit to the last place.
    for (int year = 1600; year < 2000; ++year) {
        periods += "DAYLIGHT:TRUE;-04;" + QByteArray::number(year) + "0401T020000;"
                + QByteArray::number(year) + "1001T020000;;\r\n";
    }
    // This is period 401, the one that would cover July 2024. The two events tell whether it was
    // dropped and whether the one for 1999, the last within the limit, was kept.
    periods += "DAYLIGHT:TRUE;-04;20240310T020000;20241103T020000;;\r\n"
               "BEGIN:VEVENT\r\nUID:e\r\nDTSTART:20240702T090000\r\nEND:VEVENT\r\n"
               "BEGIN:VEVENT\r\nUID:old\r\nDTSTART:19990702T090000\r\nEND:VEVENT\r\n"
               "END:VCALENDAR\r\n";
    other = read(periods);
    // Had the extra period been used, the offset would be -4 hours.
    QCOMPARE(other->event(QStringLiteral("e"))->dtStart().offsetFromUtc(), -5 * 3600);
    QCOMPARE(other->event(QStringLiteral("old"))->dtStart().offsetFromUtc(), -4 * 3600);
    // Without TZ a local time is in the calendar's zone.
    other = read(vcal("BEGIN:VEVENT\r\nUID:e\r\nDTSTART:20240702T090000\r\nEND:VEVENT\r\n"));
    COMPARE_IDENTICAL(other->event(QStringLiteral("e"))->dtStart(),
                      QDateTime(QDate(2024, 7, 2), QTime(9, 0), QTimeZone("Europe/Berlin")));
}

void tst_VCalFormat::zoneOfTzid()
{
    const QSharedPointer<MemoryCalendar> calendar = newCalendar();
    VCalFormat format;
    QVERIFY(format.load(calendar, dataFile("ical4j-core.vcs")));
    // The count makes sure that no entry of the large file is lost or merged with another.
    QCOMPARE(calendar->rawEvents().size(), 81);
    const QSharedPointer<Event> event =
            calendar->event(QStringLiteral("aa433414-2000-4095-86d4-310b55966d43"));
    QVERIFY(event);
    // The zone is checked by its id because the comparison after it goes by instant and would pass
    // in any zone.
    QCOMPARE(event->dtStart().timeZone().id(), QByteArray("America/Los_Angeles"));
    // The instant is given in UTC: 02:30 on 1 July is 19:30 on 30 June in Los Angeles, which is
    // seven hours behind in summer.
    QCOMPARE(event->dtStart(), QDateTime(QDate(2004, 7, 1), QTime(2, 30), QTimeZone::utc()));

    // A TZID that is no zone, or a path, is not looked up: the calendar's zone is used.
    const QSharedPointer<Event> odd = readEvent("EXDATE;TZID=../../etc/passwd:20240103T090000\r\n");
    // Here it is enough that the event is still read; the check below looks at the zone that is
    // used in such a case.
    QVERIFY(odd);
    const QSharedPointer<MemoryCalendar> other =
            read(vcal("BEGIN:VEVENT\r\nUID:e\r\nDTSTART;TZID=../../../dev/zero:20240702T090000\r\n"
                      "END:VEVENT\r\n"));
    COMPARE_IDENTICAL(other->event(QStringLiteral("e"))->dtStart(),
                      QDateTime(QDate(2024, 7, 2), QTime(9, 0), QTimeZone("Europe/Berlin")));
}

void tst_VCalFormat::charsets()
{
    const QSharedPointer<MemoryCalendar> calendar = newCalendar();
    VCalFormat format;
    QVERIFY(format.load(calendar, dataFile("charsets.vcs")));
    // The bytes are quoted-printable and the property names its character set, so both steps have
    // to run: first undoing the encoding, then converting to Unicode.
    QCOMPARE(calendar->event(QStringLiteral("charset-latin1-qp"))->summary(),
             QStringLiteral("Réunion d'équipe"));
    // Neither UTF-8 nor marked: read as Latin-1, every character kept.
    QCOMPARE(calendar->event(QStringLiteral("charset-none-8bit"))->summary(),
             QStringLiteral("Café crème"));
    QCOMPARE(calendar->event(QStringLiteral("charset-utf8"))->summary(),
             QStringLiteral("Übung macht den Meister"));
}

void tst_VCalFormat::quotedPrintable()
{
    const QSharedPointer<MemoryCalendar> calendar = newCalendar();
    VCalFormat format;
    QVERIFY(format.load(calendar, dataFile("quoted-printable.vcs")));
    // The event is taken from the list and not by uid, because its uid is folded in the file and
    // so contains a blank.
    const QList<QSharedPointer<Event>> events = calendar->rawEvents();
    QCOMPARE(events.size(), 1);
    const QSharedPointer<Event> event = events.constFirst();
    QCOMPARE(event->location(), QStringLiteral("Café Müller, Straße 5"));
    // Soft breaks, an equals sign at the end of a line, vanish and join the pieces, while encoded
    // line breaks stay as CRLF, the one at the very end included.
    QCOMPARE(event->description(),
             QStringLiteral("Agenda:\r\n1. Budget € 2007\r\n2. Long lines are wrapped with soft "
                            "line breaks, so that no line is longer than seventy-six "
                            "characters.\r\n"));
    QCOMPARE(event->summary(), QStringLiteral("Planungstreffen Übersicht"));
    // A folded UID keeps the blank of its fold.
    QVERIFY(event->uid().contains(QLatin1Char(' ')));

    // Loading adds to what the calendar already holds, so from here on it contains the events of
    // both files and the new one is fetched by uid.
    QVERIFY(format.load(calendar, dataFile("outlook-lowercase-qp.vcs")));
    const QSharedPointer<Event> outlook = calendar->event(QStringLiteral("lowercase-qp"));
    QCOMPARE(outlook->summary(), QStringLiteral("Team’s review"));
    // ZZ is not a hexadecimal pair, so the equals sign before it is kept as text and the rest of
    // the value is not lost.
    QCOMPARE(outlook->description(), QStringLiteral("50=% off = half, =ZZ stays"));
}

void tst_VCalFormat::severalCalendars()
{
    const QSharedPointer<MemoryCalendar> calendar = newCalendar();
    VCalFormat format;
    QVERIFY(format.load(calendar, dataFile("several-calendars.vcs")));
    // The totals cover all the calendar blocks of the file; stopping after the first block would
    // give fewer.
    QCOMPARE(calendar->rawEvents().size(), 2);
    QCOMPARE(calendar->rawTodos().size(), 1);
    QVERIFY(calendar->event(QStringLiteral("several-3")));
    QVERIFY(calendar->todo(QStringLiteral("several-2")));
}

void tst_VCalFormat::brokenFileStillLoads()
{
    const QByteArray text = "junk before\r\nBEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\n"
                            "UID:kept\r\nDTSTART 20240102T090000Z\r\nSUMMARY:Still here\r\n"
                            "LOCATION:\r\nDTSTART:20240102T090000Z\r\nEND:VEVENT\r\n"
                            "BEGIN:VEVENT\r\nUID:truncated\r\nDTSTART:20240103T090000Z\r\n";
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("broken.vcs"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    // Closing writes out what is still buffered; load opens the file by its path and would
    // otherwise see less of it.
    file.close();

    const QSharedPointer<MemoryCalendar> calendar = newCalendar();
    VCalFormat format;
    // The expected warnings have to be announced before the load that logs them. Qt Test also
    // fails the slot if one of them does not come, so these lines check the line numbers too.
    QTest::ignoreMessage(QtWarningMsg, "Error parsing vCalendar file: syntax error at line 1");
    QTest::ignoreMessage(QtWarningMsg, "Error parsing vCalendar file: invalid character at line 6");
    QTest::ignoreMessage(QtWarningMsg, "Error parsing vCalendar file: syntax error at line 14");
    QVERIFY(format.load(calendar, path));
    // Syntax errors are logged and skipped; they neither fail the load nor leave an exception.
    QCOMPARE(format.exception(), nullptr);
    const QSharedPointer<Event> kept = calendar->event(QStringLiteral("kept"));
    QVERIFY(kept);
    QCOMPARE(kept->summary(), QStringLiteral("Still here"));
    QCOMPARE(kept->location(), QString());
    QCOMPARE(kept->dtStart(), utc(2024, 1, 2, 9));
    // The second event has no END line, and the text stops there. What was read up to that point
    // is kept.
    QVERIFY(calendar->event(QStringLiteral("truncated")));

    // A flood of broken lines logs a bounded number of warnings.
    QByteArray flood = "BEGIN:VCALENDAR\r\n";
    for (int i = 0; i < 1000; ++i) {
        flood += "1 broken\r\n";
    }
    flood += "END:VCALENDAR\r\n";
    // The same path is used again; Truncate makes sure that nothing of the first text is left
    // behind the new one.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(flood);
    file.close();
    // Of the 1000 bad lines, 20 are logged one by one, and the other 980 are summed up in a single
    // closing message.
    for (int i = 0; i < 20; ++i) {
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("invalid character at line")));
    }
    QTest::ignoreMessage(QtWarningMsg,
                         "Error parsing vCalendar file: 980 further errors not shown");
    // A calendar block without any usable line still counts as read, so the load succeeds.
    QVERIFY(format.load(calendar, path));
}

void tst_VCalFormat::failures()
{
    const QSharedPointer<MemoryCalendar> calendar = newCalendar();
    VCalFormat format;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The name lies in a new temporary directory, so the file cannot exist.
    const QString missing = dir.filePath(QStringLiteral("missing.vcs"));
    QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("Error parsing vCalendar file: can't "
                                              "open file '.*missing.vcs' for reading")));
    QVERIFY(!format.load(calendar, missing));
    // The exception is what sets a file that cannot be opened apart from text with nothing in it,
    // as both make the call return false.
    QVERIFY(format.exception());
    QCOMPARE(format.exception()->code(), Exception::UnreadableVersion);

    // The next load clears the exception; text without a block gives nothing to read.
    QVERIFY(format.load(calendar, dataFile("biweekly-vcal-example1.vcs")));
    QCOMPARE(format.exception(), nullptr);
    // Text that holds no calendar gives false without an exception, so callers have to look at the
    // return value and cannot rely on exception() alone.
    QVERIFY(!format.fromRawString(calendar, QByteArray()));
    QVERIFY(!format.fromRawString(calendar, "no calendar here"));
    QVERIFY(!format.fromString(calendar, QStringLiteral("1234")));
    QCOMPARE(format.exception(), nullptr);

    QTest::ignoreMessage(QtWarningMsg, "Saving VCAL is not supported");
    // Writing is refused with a warning, and the check after it makes sure that not even an empty
    // file was created.
    QVERIFY(!format.save(calendar, dir.filePath(QStringLiteral("out.vcs"))));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("out.vcs"))));
    QTest::ignoreMessage(QtWarningMsg, "Exporting into VCAL is not supported");
    // The string is null, not just empty, which marks that there is no result.
    QVERIFY(format.toString(calendar).isNull());

    // A null calendar is read and left alone.
    QVERIFY(format.fromRawString(QSharedPointer<Calendar>(), vcal(vevent(""))));
}

void tst_VCalFormat::productId()
{
    VCalFormat format;
    const QSharedPointer<MemoryCalendar> calendar = newCalendar();
    QVERIFY(format.load(calendar, dataFile("ical4j-billgateswebcast.vcs")));
    QCOMPARE(format.loadedProductId(),
             QStringLiteral("-//Microsoft Corporation//Outlook 12.0 MIMEDIR//EN"));
    // A file without PRODID leaves no product id from the one before.
    QVERIFY(format.load(calendar, dataFile("biweekly-vcal-example2.vcs")));
    // The same format is used for both loads, so an id that was not reset would show up here.
    QCOMPARE(format.loadedProductId(), QString());
}

void tst_VCalFormat::helpers()
{
    // The private object is used without a VCalFormat around it. It needs a calendar, because
    // times without Z are read in that calendar's zone.
    VCalFormatPrivate d;
    d.calendar = newCalendar();
    COMPARE_IDENTICAL(d.ISOToQDateTime(QStringLiteral("19990501T123000Z")),
                      utc(1999, 5, 1, 12, 30));
    COMPARE_IDENTICAL(d.ISOToQDateTime(QStringLiteral("19990501T123000")),
                      QDateTime(QDate(1999, 5, 1), QTime(12, 30), QTimeZone("Europe/Berlin")));
    // There is no month 13, and the result is an invalid QDateTime, not a date carried over into
    // the next year.
    QVERIFY(!d.ISOToQDateTime(QStringLiteral("19991301T000000")).isValid());
    QVERIFY(!d.ISOToQDateTime(QStringLiteral("x")).isValid());
    // The time part is ignored. 29 February exists in 2024, so this also checks that a leap day is
    // accepted.
    QCOMPARE(d.ISOToQDate(QStringLiteral("20240229T010203")), QDate(2024, 2, 29));

    // Status words are read whatever their case.
    QCOMPARE(VCalFormatPrivate::readStatus("accepted"), Attendee::Accepted);
    QCOMPARE(VCalFormatPrivate::readStatus("X-ACTION"), Attendee::NeedsAction);
    QCOMPARE(VCalFormatPrivate::readStatus("DELEGATED"), Attendee::Delegated);
    QCOMPARE(VCalFormatPrivate::readStatus("COMPLETED"), Attendee::Completed);
    QCOMPARE(VCalFormatPrivate::writeStatus(Attendee::Tentative), QByteArray("TENTATIVE"));
    // InProcess is written as NEEDS ACTION, so writing a status and reading it back does not give
    // every status again.
    QCOMPARE(VCalFormatPrivate::writeStatus(Attendee::InProcess), QByteArray("NEEDS ACTION"));
    // The day code is matched with its trailing blank, so SU alone gives -1. Callers have to pass
    // three characters.
    QCOMPARE(VCalFormatPrivate::numFromDay(QStringLiteral("SU ")), 6);
    QCOMPARE(VCalFormatPrivate::numFromDay(QStringLiteral("SU")), -1);
    QCOMPARE(VCalFormatPrivate::qDateToISO(QDate(2024, 3, 9)), QStringLiteral("20240309"));
    QCOMPARE(VCalFormatPrivate::qDateToISO(QDate()), QString());
    const QDateTime berlin(QDate(2024, 7, 1), QTime(12, 0), QTimeZone("Europe/Berlin"));
    // Berlin is two hours ahead in July, so 12:00 there is written as 10:00 with a Z.
    QCOMPARE(d.qDateTimeToISO(berlin), QStringLiteral("20240701T100000Z"));
    // With false the wall clock time is written as it is, without Z and without any offset.
    QCOMPARE(d.qDateTimeToISO(berlin, false), QStringLiteral("20240701T120000"));
    // A UTC value stays in UTC even when local output is asked for.
    QCOMPARE(d.qDateTimeToISO(utc(2024, 7, 1, 10), false), QStringLiteral("20240701T100000Z"));
    QCOMPARE(d.qDateTimeToISO(QDateTime()), QString());
    // The result is what follows VCAL in the TZID, up to the end of that line.
    QCOMPARE(VCalFormatPrivate::parseTZ("BEGIN:VTIMEZONE\nTZID:VCAL-05:00\nEND"),
             QStringLiteral("-05:00"));
    QCOMPARE(VCalFormatPrivate::parseTZ("nothing"), QString());
    QByteArray zone = "BEGIN:DAYLIGHT\nTZNAME:EDT\r\nCOMMENT:x\nTZOFFSETTO:-0400\r\n"
                      "DTSTART:2024\nTZNAME:EST\r\nCOMMENT:y\n";
    // The offset gets its colon, -0400 becoming -04:00, and the two TZNAME values follow in the
    // order of the text. The last two fields, after EST, stay empty.
    QCOMPARE(VCalFormatPrivate::parseDst(zone), QStringLiteral("TRUE;-04:00;EDT;EST;;"));
    QByteArray cut = "BEGIN:DAYLIGHT";
    // The text ends right after the marker. The missing values become empty fields, and the five
    // semicolons stay, so the number of fields does not change.
    QCOMPARE(VCalFormatPrivate::parseDst(cut), QStringLiteral("TRUE;;;;;"));
    QByteArray none = "BEGIN:STANDARD";
    // A null string tells that there is no daylight part at all, unlike the string of empty fields
    // above.
    QVERIFY(VCalFormatPrivate::parseDst(none).isNull());

    // Three properties are set, and just one may be written: X-SKIP is listed as already written
    // elsewhere, and the volatile one is not meant for files.
    const QSharedPointer<Event> event(new Event);
    event->setNonMORCustomProperty("X-KEEP", QStringLiteral("é"));
    event->setNonMORCustomProperty("X-SKIP", QStringLiteral("no"));
    event->setCustomProperty("VOLATILE", "KEY", QStringLiteral("no"));
    d.manuallyWrittenExtensionFields.insert("X-SKIP");
    // The parser's string table is shared by the whole process, so the lock is held while the tree
    // is built, read and freed.
    VObjects::Lock lock(&VObjects::mutex());
    VObjects::VObject *object = VObjects::newVNode("VEVENT");
    d.writeCustomProperties(object, event);
    VObjects::VPropertyIterator it(object);
    QVERIFY(it.hasNext());
    VObjects::VObject *written = it.next();
    QCOMPARE(QByteArray(VObjects::objectName(written)), QByteArray("X-KEEP"));
    // The value is compared as bytes, which shows that the text is stored as UTF-8.
    QCOMPARE(VObjects::valueBytes(written), QStringLiteral("é").toUtf8());
    QVERIFY(!it.hasNext());
    // Frees the node together with its properties, so written must not be used after this.
    VObjects::freeVObjectList(object);
}

// A failing row expects 0 seconds as well as false, since the function sets its result in both
// cases.
void tst_VCalFormat::offsets_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("seconds");
    QTest::newRow("hours") << QStringLiteral("-05") << true << -5 * 3600;
    // Blanks around the text are ignored: 5 x 3600 + 1800 = 19800 seconds.
    QTest::newRow("colon") << QStringLiteral(" +05:30 ") << true << 5 * 3600 + 1800;
    // Without a sign the offset is positive, and the last two digits are minutes: 3600 + 30 x 60 =
    // 5400.
    QTest::newRow("compact") << QStringLiteral("0130") << true << 5400;
    // A colon with nothing after it is accepted as no minutes, while the single digit of
    // short-minutes below is refused.
    QTest::newRow("trailing-colon") << QStringLiteral("+01:") << true << 3600;
    QTest::newRow("empty") << QString() << false << 0;
    QTest::newRow("one-digit") << QStringLiteral("-5") << false << 0;
    QTest::newRow("letters") << QStringLiteral("EST") << false << 0;
    QTest::newRow("short-minutes") << QStringLiteral("+01:3") << false << 0;
    // After the plus come two characters, but one is a minus. A plain number conversion would take
    // -5, so the digits themselves have to be checked.
    QTest::newRow("signed-digits") << QStringLiteral("+-5") << false << 0;
}

void tst_VCalFormat::offsets()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, seconds);
    // Starts at 1, a value no row expects, so a call that leaves it untouched fails the
    // comparison.
    int result = 1;
    QCOMPARE(VCalFormatPrivate::parseTZOffsetISO8601(text, result), ok);
    QCOMPARE(result, seconds);
}

void tst_VCalFormat::threads()
{
    // Each thread loads every data file over and over into calendars of its own; the parser
    // underneath is process-wide, so the results must still be what one thread alone reads.
    const QStringList files = {dataFile("rules.vcs"), dataFile("ical4j-core.vcs"),
                               dataFile("quoted-printable.vcs"), dataFile("alarms.vcs"),
                               dataFile("several-calendars.vcs")};
    // Builds its own calendar and format on each call, so the threads share nothing here but the
    // parser itself. A failed load gives an empty list.
    auto summaries = [](const QString &path) {
        const QSharedPointer<MemoryCalendar> calendar = newCalendar();
        VCalFormat format;
        QStringList result;
        if (!format.load(calendar, path)) {
            return result;
        }
        const QList<QSharedPointer<Incidence>> incidences = calendar->incidences();
        for (const QSharedPointer<Incidence> &incidence : incidences) {
            // Uid, summary and start are joined into one line, so text that got mixed up between
            // two loads shows as a difference.
            result.append(incidence->uid() + QLatin1Char('|') + incidence->summary()
                          + QLatin1Char('|') + incidence->dtStart().toString(Qt::ISODate));
        }
        // Sorting takes the order of the calendar's list out of the comparison.
        result.sort();
        return result;
    };
    QList<QStringList> expected;
    for (const QString &file : files) {
        // The reference values are read before any thread starts, one file after the other.
        expected.append(summaries(file));
        // An empty list would also be the result of a failed load, and if the threads failed in
        // the same way, the comparison would pass for nothing.
        QVERIFY(!expected.constLast().isEmpty());
    }

    constexpr int ThreadCount = 4;
    constexpr int Rounds = 5;
    std::vector<std::unique_ptr<QThread>> threads;
    // One counter for each thread, so no two threads write to the same element and no lock is
    // needed. The list has its full size from the start and does not grow while they run.
    QList<int> mismatches(ThreadCount, 0);
    for (int t = 0; t < ThreadCount; ++t) {
        // The thread number is captured by value because the loop variable changes and is gone by
        // the time the thread runs; the rest outlives the threads and is taken by reference.
        threads.emplace_back(QThread::create([&, t] {
            for (int round = 0; round < Rounds; ++round) {
                for (qsizetype f = 0; f < files.size(); ++f) {
                    // Each thread begins with another file: with five files, thread 0 goes 0, 1,
                    // 2, 3, 4 and thread 3 goes 3, 4, 0, 1, 2. So different texts are likely to be
                    // in the parser at the same time.
                    const qsizetype which = (f + t) % files.size();
                    if (summaries(files.at(which)) != expected.at(which)) {
                        ++mismatches[t];
                    }
                }
            }
        }));
    }
    // All threads are created first and then started together, so that their loads overlap as much
    // as possible.
    for (auto &thread : threads) {
        thread->start();
    }
    for (auto &thread : threads) {
        // The limit of two minutes turns a deadlock into a failed check instead of a test that
        // never ends.
        QVERIFY(thread->wait(120000));
    }
    // Read after all the waits, when no thread writes to the counters any more. The index of a
    // wrong entry tells which thread saw the difference.
    QCOMPARE(mismatches, QList<int>(ThreadCount, 0));
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_VCalFormat)
#include "tst_vcalformat.moc"
