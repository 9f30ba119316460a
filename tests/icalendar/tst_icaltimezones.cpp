// SPDX-License-Identifier: LGPL-2.1-or-later
#include "datetimeutils_p.h"
#include "event.h"
#include "icaltimezones_p.h"
#include "recurrencerule.h"
#include "testutils.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <libical/ical.h>

#include <memory>

using namespace Ordalis;

namespace {

// Tests the conversion between Qt time zones and iCalendar VTIMEZONE components in both
// directions. The builder's output is compared with fixed text, with Qt's own transitions and with
// the offsets libical computes from it. For the reading direction, VTIMEZONE text goes through
// ICalTimeZoneParser into an ICalTimeZoneCache, which tzForTime and dateTimeFromICal then query.
// The helpers in the anonymous namespace write that text and own the libical objects. Expected
// warnings have to be registered before the call that logs them.
struct ComponentDeleter
{
    void operator()(icalcomponent *c) const { icalcomponent_free(c); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentDeleter>;

struct ZoneDeleter
{
    // The second argument makes libical free the icaltimezone struct itself too; with 0 it would
    // release just the contents and the struct from icaltimezone_new would leak.
    void operator()(icaltimezone *z) const { icaltimezone_free(z, 1); }
};
using ZonePtr = std::unique_ptr<icaltimezone, ZoneDeleter>;

QByteArray icalText(icalcomponent *c)
{
    // The _r variant hands over a buffer that the caller must release, so the text is copied into
    // the QByteArray before the buffer is freed.
    char *text = icalcomponent_as_ical_string_r(c);
    const QByteArray result(text);
    icalmemory_free_buffer(text);
    return result;
}

// Leaves the zone of the null time unset, so the value is written without a trailing Z and a TZID
// parameter on the property can say what clock it belongs to.
icaltimetype floatingIcal(const QDate &date, const QTime &time)
{
    icaltimetype t = icaltime_null_time();
    t.year = date.year();
    t.month = date.month();
    t.day = date.day();
    t.hour = time.hour();
    t.minute = time.minute();
    t.second = time.second();
    return t;
}

// Returns a raw component that the caller must own or hand on; everySystemZone passes it to
// icalcomponent_add_component, which takes it over. The properties added here belong to the event
// in the same way. Without an rrule the event is single.
icalcomponent *zonedEvent(const char *uid, const QByteArray &tzid, const QDate &date,
                          const QTime &time, const char *rrule = nullptr)
{
    icalcomponent *event = icalcomponent_new(ICAL_VEVENT_COMPONENT);
    icalcomponent_add_property(event, icalproperty_new_uid(uid));
    icalproperty *start = icalproperty_new_dtstart(floatingIcal(date, time));
    // The time value carries no zone of its own, so the TZID parameter is what ties this start to
    // the VTIMEZONE of the same name in the calendar.
    icalproperty_add_parameter(start, icalparameter_new_tzid(tzid.constData()));
    icalcomponent_add_property(event, start);
    if (rrule) {
        icalcomponent_add_property(event,
                                   icalproperty_new_rrule(icalrecurrencetype_from_string(rrule)));
    }
    return event;
}

// Asks libical for the offset in seconds east of UTC at one exact instant. The daylight flag is a
// by-product that is not used here, since Qt and libical are compared by offset alone.
int libicalOffset(icaltimezone *zone, qint64 utcSecs)
{
    icaltimetype t =
            icaltime_from_timet_with_zone(time_t(utcSecs), 0, icaltimezone_get_utc_timezone());
    int isDaylight = 0;
    return icaltimezone_get_utc_offset_of_utc_time(zone, &t, &isDaylight);
}

// A noon on a day whose offset Qt sees unchanged from the day before to the day after, so that
// no gap or fold makes the two libraries legitimately differ.
QDate quietDay(const QTimeZone &zone, QDate date)
{
    // Local noon lies within 14 hours of noon UTC, so equal offsets at the three UTC noons around
    // a date cover the moment the test events use. The search gives up after 60 days and then
    // returns the day after the last one it looked at.
    for (int i = 0; i < 60; ++i, date = date.addDays(1)) {
        const QDateTime noon(date, QTime(12, 0), Qt::UTC);
        const int offset = zone.offsetFromUtc(noon);
        if (zone.offsetFromUtc(noon.addDays(-1)) == offset
            && zone.offsetFromUtc(noon.addDays(1)) == offset) {
            return date;
        }
    }
    return date;
}

// The pointer is null when libical can make no component of the text, so callers check it before
// use. The text is copied into libical's own structures and need not outlive the call.
ComponentPtr parse(const QByteArray &text)
{
    return ComponentPtr(icalparser_parse_string(text.constData()));
}

// A VCALENDAR around @p inner (VTIMEZONE text), as a reader gets it.
ComponentPtr calendarWith(const QByteArray &inner)
{
    return parse("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + inner
                 + "END:VCALENDAR\r\n");
}

// Ends every line with CRLF, the last one included, so that blocks can be joined by plain
// concatenation without a separator.
QByteArray lines(std::initializer_list<const char *> list)
{
    QByteArray text;
    for (const char *line : list) {
        text += line;
        text += "\r\n";
    }
    return text;
}

// European rules as Outlook writes them, under any name.
QByteArray outlookEurope(const char *tzid, const char *standardName = "CET",
                         const char *daylightName = "CEST")
{
    // Both switches happen at the same instant of the day: 03:00 at +0200 and 02:00 at +0100 are
    // each 01:00 UTC. DTSTART, 1 January 1601, is not a day the rules select; it gives the time of
    // day and the first year, while the RRULE picks the Sunday.
    return "BEGIN:VTIMEZONE\r\nTZID:" + QByteArray(tzid) + "\r\n"
            + lines({"BEGIN:STANDARD", "DTSTART:16010101T030000", "TZOFFSETFROM:+0200",
                     "TZOFFSETTO:+0100", "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;BYMONTH=10"})
            + "TZNAME:" + standardName + "\r\nEND:STANDARD\r\n"
            + lines({"BEGIN:DAYLIGHT", "DTSTART:16010101T020000", "TZOFFSETFROM:+0100",
                     "TZOFFSETTO:+0200", "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;BYMONTH=3"})
            + "TZNAME:" + daylightName + "\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
}

// Both switches are at 02:00 on the clock in force before them, so the UTC times differ: 07:00 in
// March, from -0500, and 06:00 in November, from -0400.
QByteArray usEastern(const char *tzid)
{
    return "BEGIN:VTIMEZONE\r\nTZID:" + QByteArray(tzid) + "\r\n"
            + lines({"BEGIN:STANDARD", "DTSTART:16010101T020000", "TZOFFSETFROM:-0400",
                     "TZOFFSETTO:-0500", "RRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=11", "END:STANDARD",
                     "BEGIN:DAYLIGHT", "DTSTART:16010101T020000", "TZOFFSETFROM:-0500",
                     "TZOFFSETTO:-0400", "RRULE:FREQ=YEARLY;BYDAY=2SU;BYMONTH=3", "END:DAYLIGHT",
                     "END:VTIMEZONE"});
}

// Standard time only, at @p offset ("+0100").
QByteArray fixedZone(const char *tzid, const char *offset)
{
    // TZOFFSETFROM and TZOFFSETTO are the same, so the one onset in 1970 changes nothing and the
    // offset holds for all times.
    return "BEGIN:VTIMEZONE\r\nTZID:" + QByteArray(tzid) + "\r\nBEGIN:STANDARD\r\n"
            + "DTSTART:19700101T000000\r\nTZOFFSETFROM:" + offset + "\r\nTZOFFSETTO:" + offset
            + "\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
}

// The onsets Qt lists for @p zone from @p from on where the offset really changes: what a
// VTIMEZONE has to reproduce.
QList<QDateTime> offsetChanges(const QTimeZone &zone, const QDateTime &from)
{
    // The list starts in year 1 to take in the zone's earliest change, and ends at the same
    // cut-off the library defines for its time zones.
    const QTimeZone::OffsetDataList all =
            zone.transitions(QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC), icalTimeZoneCutOff());
    QList<QDateTime> result;
    // The offset one second before the first transition is the real starting point. Abidjan goes
    // from -00:16:08 (-968 seconds) to 0; starting from 0 instead would make that change look like
    // none and drop it.
    int previous = all.isEmpty() ? 0 : zone.offsetFromUtc(all.first().atUtc.addSecs(-1));
    for (const QTimeZone::OffsetData &t : all) {
        // An invalid start date means no lower limit. Transitions that change just the name or the
        // daylight flag keep the offset and are passed over.
        if (t.offsetFromUtc != previous && (!from.isValid() || t.atUtc >= from)) {
            result.append(t.atUtc);
        }
        // Updated for skipped entries as well, so each transition is judged against the one
        // directly before it, even when that one lies before the requested start.
        previous = t.offsetFromUtc;
    }
    return result;
}

// An unreadable file gives an empty array without any error of its own; the caller finds out when
// it checks the parsed calendar.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

} // namespace

// QTest runs each private slot as a test and first calls the slot of the same name with _data
// added, if there is one. Its columns are fetched by name and type in QFETCH, so a column and its
// QFETCH have to be changed together.
class tst_ICalTimeZones : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everySystemZone_data();
    void everySystemZone();
    void ownReaderReadsEveryZone_data();
    void ownReaderReadsEveryZone();
    void builtObservances_data();
    void builtObservances();
    void builderWithoutZone();
    void mapVTimeZone_data();
    void mapVTimeZone();
    void parsePhase_data();
    void parsePhase();
    void parsePhaseIsBounded();
    void tzForTime_data();
    void tzForTime();
    void dateTimeFromICal_data();
    void dateTimeFromICal();
    void recurrenceValue_data();
    void recurrenceValue();
    void earliestDates();
    void realFiles_data();
    void realFiles();
};

void tst_ICalTimeZones::everySystemZone_data()
{
    QTest::addColumn<QByteArray>("id");
    const QList<QByteArray> ids = QTimeZone::availableTimeZoneIds();
    if (ids.isEmpty()) {
        // Skipping here keeps a machine without a zone database from reporting a failure, or a
        // pass that tested nothing.
        QSKIP("This machine has no zone data");
    }
    for (const QByteArray &id : ids) {
        // Naming the row after the zone makes a failure say which zone broke, and lets a single
        // zone be run from the command line.
        QTest::newRow(id.constData()) << id;
    }
}

// The VTIMEZONE written for each system zone, read back by libical, gives the offsets Qt has
// from the 1970s to 2037, and places zoned events, single and yearly, at Qt's instants.
void tst_ICalTimeZones::everySystemZone()
{
    QFETCH(QByteArray, id);
    const QTimeZone zone(id);
    QVERIFY(zone.isValid());

    // The date of the run is used on purpose as a sample, so the events tested move with the
    // calendar and two runs in different years do not cover the same days.
    const QDate now = QDate::currentDate();
    const QDate seventies = quietDay(zone, QDate(1975, 6, 10));
    const QDate today = quietDay(zone, now);
    // The recurring event starts in January of last year, or on the first quiet day after the
    // 10th, so its occurrences run from the past through today to 2037.
    const QDate yearly = quietDay(zone, QDate(now.year() - 1, 1, 10));
    const QTime noon(12, 0);

    ComponentPtr calendar(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
    icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar.get(), icalproperty_new_prodid("-//test//EN"));
    // The invalid date sets no earliest limit, so the component describes the zone's whole
    // history; the checks from 1975 on depend on that.
    icalcomponent *vtimezone = ICalTimeZoneParser::icalcomponentFromQTimeZone(zone, QDateTime());
    QVERIFY(vtimezone);
    // The calendar takes ownership here, as it does of the events below, so the raw pointer needs
    // no deleter of its own and must not be freed separately.
    icalcomponent_add_component(calendar.get(), vtimezone);
    icalcomponent_add_component(calendar.get(), zonedEvent("seventies", id, seventies, noon));
    icalcomponent_add_component(calendar.get(), zonedEvent("today", id, today, noon));
    icalcomponent_add_component(calendar.get(),
                                zonedEvent("yearly", id, yearly, noon, "FREQ=YEARLY"));

    // Through text, as a reader of the file sees it.
    const QByteArray text = icalText(calendar.get());
    ComponentPtr parsed(icalparser_parse_string(text.constData()));
    QVERIFY(parsed);
    // libical keeps going past a bad line and records an error property in the component, so a
    // non-null result alone does not prove that the text was well formed.
    QCOMPARE(icalcomponent_count_errors(parsed.get()), 0);
    icalcomponent *readZone =
            icalcomponent_get_first_component(parsed.get(), ICAL_VTIMEZONE_COMPONENT);
    QVERIFY(readZone);
    ZonePtr libZone(icaltimezone_new());
    // The icaltimezone takes over the component it is given and frees it later. The parsed
    // calendar still owns readZone, so a clone is needed; sharing it would free the same component
    // twice.
    QVERIFY(icaltimezone_set_component(libZone.get(), icalcomponent_new_clone(readZone)));

    const QByteArray vtzText = icalText(readZone);
    // Adds the VTIMEZONE text to each message, so a failing zone can be judged from the log
    // without building it again.
    const auto failWith = [&](const QByteArray &what) { return QByteArray(what + "\n" + vtzText); };

    // Starts one day before the first event, at noon UTC. The end, 1 January 2038, is itself not
    // sampled, so 2037 is the last year covered.
    const qint64 first = QDateTime(seventies, noon, Qt::UTC).toSecsSinceEpoch() - 86400;
    const qint64 last = QDateTime(QDate(2038, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    const QTimeZone::OffsetDataList transitions =
            zone.transitions(QDateTime::fromSecsSinceEpoch(first, Qt::UTC),
                             QDateTime::fromSecsSinceEpoch(last, Qt::UTC));

    // Qt's offsets are constant between its transitions: walk them alongside the samples.
    int offset = zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(first, Qt::UTC));
    qsizetype next = 0;
    // Sampling every three hours catches a wrong offset that lies between Qt's transitions, such
    // as an onset libical sees and Qt does not. The loop after this one checks the exact second of
    // each change.
    constexpr int StepHours = 3;
    // The broken-down time is kept beside t and moved on by the same three hours in each round.
    // The two have to stay in step, since libical is asked about one and Qt's offset follows the
    // other.
    icaltimetype sample =
            icaltime_from_timet_with_zone(time_t(first), 0, icaltimezone_get_utc_timezone());
    for (qint64 t = first; t < last; t += StepHours * 3600) {
        // A transition at exactly t already applies at t, hence the less-or-equal. A loop and not
        // a single test is used because more than one transition can fall within a step.
        while (next < transitions.size() && transitions.at(next).atUtc.toSecsSinceEpoch() <= t) {
            offset = transitions.at(next).offsetFromUtc;
            ++next;
        }
        int isDaylight = 0;
        // The libical call takes a pointer to non-const, so it gets a copy and cannot disturb the
        // running sample.
        icaltimetype probe = sample;
        const int lib = icaltimezone_get_utc_offset_of_utc_time(libZone.get(), &probe, &isDaylight);
        // From here on sample belongs to the next round, which is why the failure message below
        // builds its time from t.
        icaltime_adjust(&sample, 0, StepHours, 0, 0);
        if (lib != offset) {
            QFAIL(failWith(
                          "offset differs at "
                          + QDateTime::fromSecsSinceEpoch(t, Qt::UTC).toString(Qt::ISODate).toUtf8()
                          + ": Qt " + QByteArray::number(offset) + ", libical "
                          + QByteArray::number(lib))
                          .constData());
        }
    }
    // Checks both sides of every change to the second: one second earlier the old offset must
    // still hold, and at the instant itself the new one. This finds an onset that is off by less
    // than the sampling step.
    int before = zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(first, Qt::UTC));
    for (const QTimeZone::OffsetData &tr : transitions) {
        const qint64 at = tr.atUtc.toSecsSinceEpoch();
        const int libBefore = libicalOffset(libZone.get(), at - 1);
        const int libAfter = libicalOffset(libZone.get(), at);
        if (libBefore != before || libAfter != tr.offsetFromUtc) {
            QFAIL(failWith("transition at " + tr.atUtc.toString(Qt::ISODate).toUtf8() + ": Qt "
                           + QByteArray::number(before) + " -> "
                           + QByteArray::number(tr.offsetFromUtc) + ", libical "
                           + QByteArray::number(libBefore) + " -> " + QByteArray::number(libAfter))
                          .constData());
        }
        // The offset after this change is the one expected just before the next, which also covers
        // transitions that leave the offset as it was.
        before = tr.offsetFromUtc;
    }

    // Each event's start, and every yearly occurrence up to 2037, at Qt's instant.
    for (icalcomponent *event =
                 icalcomponent_get_first_component(parsed.get(), ICAL_VEVENT_COMPONENT);
         event; event = icalcomponent_get_next_component(parsed.get(), ICAL_VEVENT_COMPONENT)) {
        const icaltimetype start = icalcomponent_get_dtstart(event);
        // The zone is looked up by TZID in the parsed calendar, so the event is judged by the
        // VTIMEZONE that was written and read back. The const_cast is there because the C function
        // takes a non-const pointer and merely reads the identifier.
        icaltimezone *eventZone = icalcomponent_get_timezone(
                parsed.get(), icaltimezone_get_tzid(const_cast<icaltimezone *>(start.zone)));
        QVERIFY(eventZone);
        // A single event is checked at its start alone. For the yearly one the iterator yields the
        // start again as its first occurrence, so that one is compared twice, which does no harm.
        QList<icaltimetype> starts{start};
        if (icalproperty *rrule = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY)) {
            icalrecur_iterator *it = icalrecur_iterator_new(icalproperty_get_rrule(rrule), start);
            QVERIFY(it);
            // The rule has neither COUNT nor UNTIL, so the year limit is what ends the loop; the
            // null time would mean that the iterator has run out.
            for (icaltimetype occurrence = icalrecur_iterator_next(it);
                 !icaltime_is_null_time(occurrence) && occurrence.year <= 2037;
                 occurrence = icalrecur_iterator_next(it)) {
                starts.append(occurrence);
            }
            icalrecur_iterator_free(it);
            // Guards against an iterator that stops early, which would leave the comparison below
            // with next to nothing to compare and still pass.
            QVERIFY(starts.size() > 5);
        }
        for (const icaltimetype &s : std::as_const(starts)) {
            // The same clock reading is turned into an instant twice, by libical with the
            // VTIMEZONE and by makeDateTime with Qt's zone, and the two are compared in seconds
            // since 1970.
            const qint64 lib = qint64(icaltime_as_timet_with_zone(s, eventZone));
            const QDateTime qt = DateTimeUtils::makeDateTime(
                    QDate(s.year, s.month, s.day), QTime(s.hour, s.minute, s.second), zone);
            if (lib != qt.toSecsSinceEpoch()) {
                QFAIL(failWith("event " + QByteArray(icalcomponent_get_uid(event)) + " at "
                               + qt.toString(Qt::ISODate).toUtf8() + ": Qt "
                               + qt.toUTC().toString(Qt::ISODate).toUtf8() + ", libical "
                               + QDateTime::fromSecsSinceEpoch(lib, Qt::UTC)
                                         .toString(Qt::ISODate)
                                         .toUtf8())
                              .constData());
            }
        }
    }
}

void tst_ICalTimeZones::ownReaderReadsEveryZone_data()
{
    // Uses the same rows, so both tests cover the same zones and are skipped together when there
    // is no zone data.
    everySystemZone_data();
}

// What the builder writes, the VTIMEZONE reader reads back onset for onset: the yearly rules
// with their UTC UNTIL, the copies and the RDATEs, none lost and none twice.
void tst_ICalTimeZones::ownReaderReadsEveryZone()
{
    QFETCH(QByteArray, id);
    const QTimeZone zone(id);
    // Here the component is not put into a calendar, so the smart pointer owns it directly.
    ComponentPtr vtimezone(ICalTimeZoneParser::icalcomponentFromQTimeZone(zone, QDateTime()));
    QVERIFY(vtimezone);
    QList<QDateTime> read;
    // Walks STANDARD and DAYLIGHT observances alike; the component's kind then decides the
    // daylight flag given to parsePhase.
    for (icalcomponent *c = icalcomponent_get_first_component(vtimezone.get(), ICAL_ANY_COMPONENT);
         c; c = icalcomponent_get_next_component(vtimezone.get(), ICAL_ANY_COMPONENT)) {
        // Some readers (python-icalendar 4) ignore the RDATEs of an observance with an RRULE.
        QVERIFY(!icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY)
                || !icalcomponent_get_first_property(c, ICAL_RDATE_PROPERTY));
        ICalTimeZonePhase phase;
        QVERIFY(ICalTimeZoneParser::parsePhase(c, icalcomponent_isa(c) == ICAL_XDAYLIGHT_COMPONENT,
                                               phase));
        // Onsets are collected across all observances without removing duplicates, so an onset
        // written both by a rule and as an RDATE shows up as an extra entry in the comparison.
        read += phase.transitions;
    }
    // The observances come grouped by kind and rule, not by date, so the joined list has to be
    // sorted before it can match Qt's order in time.
    std::sort(read.begin(), read.end());
    const QList<QDateTime> expected = offsetChanges(zone, QDateTime());
    if (expected.isEmpty()) {
        // A fixed offset: its one observance.
        QCOMPARE(read.size(), 1);
        return;
    }
    // Beyond Qt's list a rule without UNTIL goes on to the cut-off.
    while (read.size() > expected.size() && read.last() > expected.last()) {
        // Drops only surplus entries later than Qt's last change. A surplus onset before that
        // point stays in the list and makes the comparison fail.
        read.removeLast();
    }
    // Compares whole lists, so a missing onset, a doubled one and one at the wrong instant all
    // fail, and the message names the first index that differs.
    QCOMPARE(read, expected);
}

void tst_ICalTimeZones::builtObservances_data()
{
    // The UNTIL values in the rows are the last onset's clock time minus TZOFFSETFROM: 02:00 at
    // -0500 on 2 April 2006 is 07:00Z, and 02:00 at -0400 on 29 October 2006 is 06:00Z. An invalid
    // earliest date asks for the zone's full history.
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QDateTime>("earliest");
    QTest::addColumn<QByteArray>("expected");

    // A pattern that lasts to the end of the zone's data has no UNTIL; the first observance
    // starts from the real offset before it, here that of the transition left out.
    QTest::newRow("yearly-to-the-end")
            << QByteArray("Europe/Berlin") << OrdalisTest::utc(2020, 1, 1, 0)
            << lines({"BEGIN:VTIMEZONE", "TZID:Europe/Berlin", "BEGIN:DAYLIGHT", "TZNAME:CEST",
                      "TZOFFSETFROM:+0100", "TZOFFSETTO:+0200", "DTSTART:20200329T020000",
                      "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3", "END:DAYLIGHT", "BEGIN:STANDARD",
                      "TZNAME:CET", "TZOFFSETFROM:+0200", "TZOFFSETTO:+0100",
                      "DTSTART:20201025T030000", "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10",
                      "END:STANDARD", "END:VTIMEZONE"});
    // A broken pattern ends with UNTIL at its last onset (in UTC), and the onset that broke it
    // starts the next rule.
    QTest::newRow("yearly-until-last-fitting")
            << QByteArray("America/New_York") << OrdalisTest::utc(1987, 1, 1, 0)
            << lines({"BEGIN:VTIMEZONE",
                      "TZID:America/New_York",
                      "BEGIN:DAYLIGHT",
                      "TZNAME:EDT",
                      "TZOFFSETFROM:-0500",
                      "TZOFFSETTO:-0400",
                      "DTSTART:20070311T020000",
                      "RRULE:FREQ=YEARLY;BYDAY=2SU;BYMONTH=3",
                      "END:DAYLIGHT",
                      "BEGIN:DAYLIGHT",
                      "TZNAME:EDT",
                      "TZOFFSETFROM:-0500",
                      "TZOFFSETTO:-0400",
                      "DTSTART:19870405T020000",
                      "RRULE:FREQ=YEARLY;UNTIL=20060402T070000Z;BYDAY=1SU;BYMONTH=4",
                      "END:DAYLIGHT",
                      "BEGIN:STANDARD",
                      "TZNAME:EST",
                      "TZOFFSETFROM:-0400",
                      "TZOFFSETTO:-0500",
                      "DTSTART:20071104T020000",
                      "RRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=11",
                      "END:STANDARD",
                      "BEGIN:STANDARD",
                      "TZNAME:EST",
                      "TZOFFSETFROM:-0400",
                      "TZOFFSETTO:-0500",
                      "DTSTART:19871025T020000",
                      "RRULE:FREQ=YEARLY;UNTIL=20061029T060000Z;BYDAY=-1SU;BYMONTH=10",
                      "END:STANDARD",
                      "END:VTIMEZONE"});
    // Daylight time abandoned in 1983: the rules end there although the list ends with them.
    QTest::newRow("abandoned-daylight-time")
            << QByteArray("America/Jamaica") << OrdalisTest::utc(1976, 1, 1, 0)
            << lines({"BEGIN:VTIMEZONE", "TZID:America/Jamaica", "BEGIN:DAYLIGHT", "TZNAME:EDT",
                      "TZOFFSETFROM:-0500", "TZOFFSETTO:-0400", "DTSTART:19760425T020000",
                      "RRULE:FREQ=YEARLY;UNTIL=19830424T070000Z;BYDAY=-1SU;BYMONTH=4",
                      "END:DAYLIGHT", "BEGIN:STANDARD", "TZNAME:EST", "TZOFFSETFROM:-0400",
                      "TZOFFSETTO:-0500", "DTSTART:19761031T020000",
                      "RRULE:FREQ=YEARLY;UNTIL=19831030T060000Z;BYDAY=-1SU;BYMONTH=10",
                      "END:STANDARD", "END:VTIMEZONE"});
    // Its one transition goes from local mean time to GMT: the real offset, not zero, so the
    // observance is there.
    QTest::newRow("offset-before-the-first-transition")
            << QByteArray("Africa/Abidjan") << QDateTime()
            << lines({"BEGIN:VTIMEZONE", "TZID:Africa/Abidjan", "BEGIN:STANDARD", "TZNAME:GMT",
                      "TZOFFSETFROM:-001608", "TZOFFSETTO:+0000", "DTSTART:19120101T000000",
                      "END:STANDARD", "END:VTIMEZONE"});
    // A zone without transitions has no onset to take a date from. It gets one STANDARD observance
    // dated 1970 whose two offsets are equal, and the zone's id serves as its name.
    QTest::newRow("fixed-offset") << QByteArray("UTC+05:30") << QDateTime()
                                  << lines({"BEGIN:VTIMEZONE", "TZID:UTC+05:30", "BEGIN:STANDARD",
                                            "TZNAME:UTC+05:30", "TZOFFSETFROM:+0530",
                                            "TZOFFSETTO:+0530", "DTSTART:19700101T000000",
                                            "END:STANDARD", "END:VTIMEZONE"});
    // Short runs become RDATEs of the first observance of their kind; 1945's change from war
    // time to peace time kept the offset and writes nothing.
    QTest::newRow("rdates-and-name-only-change")
            << QByteArray("America/New_York") << OrdalisTest::utc(1942, 1, 1, 0)
            << QByteArray("RDATE:19451230");
}

void tst_ICalTimeZones::builtObservances()
{
    QFETCH(QByteArray, id);
    QFETCH(QDateTime, earliest);
    QFETCH(QByteArray, expected);
    const QByteArray text = ICalTimeZoneParser::vcaltimezoneFromQTimeZone(QTimeZone(id), earliest);
    // The expected column has two meanings. Text that starts with BEGIN: is the complete component
    // and must match byte for byte, order of lines included; anything else is a fragment that must
    // not occur in the output, checked at the end.
    if (expected.startsWith("BEGIN:")) {
        QCOMPARE(text, expected);
        return;
    }
    // 1942-02-09 war time began (an RDATE of the first DAYLIGHT, which is that onset), 1945-08-14
    // only renamed it, 1945-09-30 standard time returned.
    QVERIFY2(text.contains("DTSTART:19420209T020000"), text.constData());
    QVERIFY2(!text.contains("19450814"), text.constData());
    // Either form is accepted because the onset may open an observance of its own or be listed as
    // a further date of one that began earlier.
    QVERIFY2(text.contains("DTSTART:19450930T020000") || text.contains("RDATE:19450930T020000"),
             text.constData());
    QVERIFY2(!text.contains(expected), text.constData());
}

// An invalid zone is answered with null from the two libical builders and with empty text from the
// third, so callers have to test the result before they add it to a calendar.
void tst_ICalTimeZones::builderWithoutZone()
{
    QCOMPARE(ICalTimeZoneParser::icalcomponentFromQTimeZone(QTimeZone(), QDateTime()), nullptr);
    QCOMPARE(ICalTimeZoneParser::icaltimezoneFromQTimeZone(QTimeZone(), QDateTime()), nullptr);
    QVERIFY(ICalTimeZoneParser::vcaltimezoneFromQTimeZone(QTimeZone(), QDateTime()).isEmpty());

    // The icaltimezone returned belongs to the caller. Its TZID is the Qt id unchanged, which lets
    // the zone be found again by the same name.
    ZonePtr zone(ICalTimeZoneParser::icaltimezoneFromQTimeZone(OrdalisTest::berlin(), QDateTime()));
    QVERIFY(zone);
    QCOMPARE(QByteArray(icaltimezone_get_tzid(zone.get())), QByteArray("Europe/Berlin"));
}

void tst_ICalTimeZones::mapVTimeZone_data()
{
    QTest::addColumn<QByteArray>("vtimezone");
    QTest::addColumn<QByteArray>("tzid");
    QTest::addColumn<QByteArray>("expectedId"); // empty: any zone with the offsets below
    QTest::addColumn<int>("januaryOffset");
    QTest::addColumn<int>("julyOffset");

    // The rules in the file say +05:00, yet 3600 and 7200 are expected: an id the system knows
    // decides alone and the observances do not count against it.
    QTest::newRow("system-id-wins-over-the-file's-rules")
            << fixedZone("Europe/Berlin", "+0500") << QByteArray("Europe/Berlin")
            << QByteArray("Europe/Berlin") << 3600 << 7200;
    // The TZNAMEs are generic words here, so the mapping has to come from the TZID.
    QTest::newRow("windows-id") << outlookEurope("W. Europe Standard Time", "Standard Time",
                                                 "Daylight Time")
                                << QByteArray("W. Europe Standard Time")
                                << QByteArray("Europe/Berlin") << 3600 << 7200;
    // The expected offsets are those of New York, -5 hours (-18000) in January and -4 hours
    // (-14400) in July, as in the rules of the file.
    QTest::newRow("windows-display-name") << usEastern("(UTC-05:00) Eastern Time (US & Canada)")
                                          << QByteArray("(UTC-05:00) Eastern Time (US & Canada)")
                                          << QByteArray("America/New_York") << -18000 << -14400;
    // With several cities in the name, the first one, Amsterdam, gives the zone, although Berlin,
    // Rome and others would fit the same rules.
    QTest::newRow("windows-display-name-cities")
            << outlookEurope("(UTC+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna")
            << QByteArray("(UTC+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna")
            << QByteArray("Europe/Amsterdam") << 3600 << 7200;
    // The guess from the name has another standard offset than the file: the file's rules win.
    QTest::newRow("display-name-against-the-rules")
            << fixedZone("(UTC+01:00) Amsterdam", "+0500") << QByteArray("(UTC+01:00) Amsterdam")
            << QByteArray() << 18000 << 18000;
    // The id the system knows is the tail of the path, Europe/London. The rules in this file are
    // an hour ahead of London's, so the expected 0 and 3600 also show that the name decides.
    QTest::newRow("publisher-prefix")
            << outlookEurope("/freeassociation.sourceforge.net/Tzfile/Europe/London")
            << QByteArray("/freeassociation.sourceforge.net/Tzfile/Europe/London")
            << QByteArray("Europe/London") << 0 << 3600;
    // Many zones share these European rules, so this row checks the offsets alone;
    // dateTimeFromICal pins down which zone is picked.
    QTest::newRow("best-fit-by-transitions")
            << outlookEurope("Customized Time Zone") << QByteArray("Customized Time Zone")
            << QByteArray() << 3600 << 7200;
    // No system zone keeps daylight time at +05:30: the fixed-offset zone it maps to switches
    // to the daylight offset where the file's onsets say so.
    QTest::newRow("fixed-offset-with-daylight-time") << QByteArray(
            "BEGIN:VTIMEZONE\r\nTZID:Somewhere\r\n"
            + lines({"BEGIN:STANDARD", "DTSTART:16011028T030000", "TZOFFSETFROM:+0630",
                     "TZOFFSETTO:+0530", "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10", "END:STANDARD",
                     "BEGIN:DAYLIGHT", "DTSTART:16010325T020000", "TZOFFSETFROM:+0530",
                     "TZOFFSETTO:+0630", "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3", "END:DAYLIGHT",
                     "END:VTIMEZONE"})) << QByteArray("Somewhere")
                                                     << QByteArray() << 19800 << 23400;
    // The offset +05:37 is 5 * 3600 + 37 * 60 = 20220 seconds. No system zone has it, so a
    // fixed-offset zone named after the offset is expected.
    QTest::newRow("offset-no-system-zone-has") << fixedZone("Mars", "+0537") << QByteArray("Mars")
                                               << QByteArray("UTC+05:37") << 20220 << 20220;
    // Only DAYLIGHT observances: their offset, not zero.
    QTest::newRow("daylight-only")
            << QByteArray(
                       "BEGIN:VTIMEZONE\r\nTZID:Permanent summer\r\n"
                       + lines({"BEGIN:DAYLIGHT", "DTSTART:20230326T020000", "TZOFFSETFROM:+0300",
                                "TZOFFSETTO:+0400", "END:DAYLIGHT", "END:VTIMEZONE"}))
            << QByteArray("Permanent summer") << QByteArray() << 14400 << 14400;
    // Not a zone Qt knows although it begins with UTC: its rules are read.
    QTest::newRow("utc-prefixed-unknown-name")
            << usEastern("UTC-5 Eastern") << QByteArray("UTC-5 Eastern") << QByteArray() << -18000
            << -14400;
    // Never opened as a path; the rules give the zone.
    QTest::newRow("path-like-tzid")
            << fixedZone("../../../../dev/zero", "+0100") << QByteArray("../../../../dev/zero")
            << QByteArray() << 3600 << 3600;
}

void tst_ICalTimeZones::mapVTimeZone()
{
    QFETCH(QByteArray, vtimezone);
    QFETCH(QByteArray, tzid);
    QFETCH(QByteArray, expectedId);
    QFETCH(int, januaryOffset);
    QFETCH(int, julyOffset);

    ComponentPtr calendar = calendarWith(vtimezone);
    QVERIFY(calendar);
    ICalTimeZoneCache cache;
    // The parser is a temporary that writes its results through the pointer into the cache, which
    // is what remains to be queried.
    ICalTimeZoneParser(&cache).parse(calendar.get());
    // The cache is keyed by the TZID as the file spells it, not by the id of the zone it was
    // mapped to, since that spelling is what the events refer to.
    QVERIFY(cache.contains(tzid));
    if (!expectedId.isEmpty()) {
        QCOMPARE(cache.value(tzid).zone.id(), expectedId);
    }
    // January and July stand for the two halves of the year. The zone is asked for anew at each
    // instant because the answer can depend on the time: a fixed-offset match gives one zone in
    // winter and another in summer.
    for (const auto &[month, offset] : {std::pair{1, januaryOffset}, std::pair{7, julyOffset}}) {
        const QDateTime at = OrdalisTest::utc(2024, month, 15, 12);
        const QTimeZone zone = cache.tzForTime(at, tzid);
        QVERIFY(zone.isValid());
        QCOMPARE(zone.offsetFromUtc(at), offset);
    }
}

void tst_ICalTimeZones::parsePhase_data()
{
    QTest::addColumn<QByteArray>("component");
    QTest::addColumn<bool>("isDaylight");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("utcOffset");
    QTest::addColumn<QList<QByteArray>>("abbreviations");
    QTest::addColumn<QList<QDateTime>>("transitions");
    QTest::addColumn<QByteArray>("warning");

    using OrdalisTest::utc;
    // The two lambdas wrap a body in a bare STANDARD or DAYLIGHT component. No VTIMEZONE is needed
    // around it, since parsePhase works on a single observance.
    const auto standard = [](std::initializer_list<const char *> body) -> QByteArray {
        return "BEGIN:STANDARD\r\n" + lines(body) + "END:STANDARD\r\n";
    };
    const auto dst = [](std::initializer_list<const char *> body) -> QByteArray {
        return "BEGIN:DAYLIGHT\r\n" + lines(body) + "END:DAYLIGHT\r\n";
    };

    // The generic name is dropped and CET kept. The onset is 03:00 at the offset before it, +0200,
    // so 01:00 UTC.
    QTest::newRow("generic-standard-name")
            << standard({"TZNAME:Standard Time", "TZNAME:CET", "DTSTART:19961027T030000",
                         "TZOFFSETFROM:+0200", "TZOFFSETTO:+0100"})
            << false << true << 3600 << QList<QByteArray>{"CET"}
            << QList<QDateTime>{utc(1996, 10, 27, 1)} << QByteArray();
    // A generic name is dropped only where it fits the kind of observance: "Daylight Time" goes,
    // while "Standard Time" inside DAYLIGHT is kept like any other name.
    QTest::newRow("generic-names-by-kind")
            << dst({"TZNAME:Daylight Time", "TZNAME:Standard Time", "DTSTART:19960331T020000",
                    "TZOFFSETFROM:+0100", "TZOFFSETTO:+0200"})
            << true << true << 7200 << QList<QByteArray>{"Standard Time"}
            << QList<QDateTime>{utc(1996, 3, 31, 1)} << QByteArray();
    QTest::newRow("no-dtstart") << standard({"TZOFFSETFROM:+0200", "TZOFFSETTO:+0100"}) << false
                                << false << 0 << QList<QByteArray>() << QList<QDateTime>()
                                << QByteArray();
    // Onsets are written in the clock time before the change, so without TZOFFSETFROM they cannot
    // be turned into UTC and the observance is refused.
    QTest::newRow("no-tzoffsetfrom")
            << standard({"DTSTART:19961027T030000", "TZOFFSETTO:+0100"}) << false << false << 0
            << QList<QByteArray>() << QList<QDateTime>() << QByteArray();
    // COUNT includes DTSTART, so COUNT=3 gives three onsets in all, the last Sundays of March in
    // 2020, 2021 and 2022.
    QTest::newRow("rrule-count") << dst({"DTSTART:20200329T020000", "TZOFFSETFROM:+0100",
                                         "TZOFFSETTO:+0200",
                                         "RRULE:FREQ=YEARLY;COUNT=3;BYDAY=-1SU;BYMONTH=3"})
                                 << true << true << 7200 << QList<QByteArray>()
                                 << QList<QDateTime>{utc(2020, 3, 29, 1), utc(2021, 3, 28, 1),
                                                     utc(2022, 3, 27, 1)}
                                 << QByteArray();
    // UNTIL is inclusive: it equals the onset of 28 March 2021, 02:00 at +0100, so that onset is
    // still in the list.
    QTest::newRow("rrule-utc-until")
            << dst({"DTSTART:20200329T020000", "TZOFFSETFROM:+0100", "TZOFFSETTO:+0200",
                    "RRULE:FREQ=YEARLY;UNTIL=20210328T010000Z;BYDAY=-1SU;BYMONTH=3"})
            << true << true << 7200 << QList<QByteArray>()
            << QList<QDateTime>{utc(2020, 3, 29, 1), utc(2021, 3, 28, 1)} << QByteArray();
    // Only the rule is dropped, with a warning. The observance remains valid and keeps the onset
    // given by DTSTART.
    QTest::newRow("rrule-local-until-skipped")
            << dst({"DTSTART:20200329T020000", "TZOFFSETFROM:+0100", "TZOFFSETTO:+0200",
                    "RRULE:FREQ=YEARLY;UNTIL=20220327T020000;BYDAY=-1SU;BYMONTH=3"})
            << true << true << 7200 << QList<QByteArray>() << QList<QDateTime>{utc(2020, 3, 29, 1)}
            << QByteArray("UNTIL in RRULE must be specified in UTC");
    // The rule applies to the local clock: the last Sunday of October at midnight, +03:00, is
    // a Saturday evening in UTC.
    QTest::newRow("rrule-on-the-local-day")
            << standard({"DTSTART:20201025T000000", "TZOFFSETFROM:+0300", "TZOFFSETTO:+0200",
                         "RRULE:FREQ=YEARLY;COUNT=2;BYDAY=-1SU;BYMONTH=10"})
            << false << true << 7200 << QList<QByteArray>()
            << QList<QDateTime>{utc(2020, 10, 24, 21), utc(2021, 10, 30, 21)} << QByteArray();
    // The date equal to DTSTART counts once. The clock times of 02:00 become 01:00 UTC, the value
    // with Z is taken as it stands, the date without a time borrows DTSTART's 02:00, and a period
    // counts by its start.
    QTest::newRow("rdate-forms") << standard(
            {"DTSTART:20200301T020000", "TZOFFSETFROM:+0100", "TZOFFSETTO:+0000",
             "RDATE:20200301T020000", "RDATE:20210301T020000", "RDATE:20220301T010000Z",
             "RDATE;VALUE=DATE:20230301", "RDATE;VALUE=PERIOD:20240301T020000/PT1H"})
                                 << false << true << 0 << QList<QByteArray>()
                                 << QList<QDateTime>{utc(2020, 3, 1, 1), utc(2021, 3, 1, 1),
                                                     utc(2022, 3, 1, 1), utc(2023, 3, 1, 1),
                                                     utc(2024, 3, 1, 1)}
                                 << QByteArray();
}

void tst_ICalTimeZones::parsePhase()
{
    QFETCH(QByteArray, component);
    QFETCH(bool, isDaylight);
    QFETCH(bool, ok);
    QFETCH(int, utcOffset);
    QFETCH(QList<QByteArray>, abbreviations);
    QFETCH(QList<QDateTime>, transitions);
    QFETCH(QByteArray, warning);

    ComponentPtr c = parse(component);
    QVERIFY(c);
    if (!warning.isEmpty()) {
        // Has to be registered before parsePhase runs. It also makes the warning mandatory, as
        // QTest fails the test if the message does not come.
        QTest::ignoreMessage(QtWarningMsg, warning.constData());
    }
    ICalTimeZonePhase phase;
    // A marker no row expects, so the failing rows can prove that parsePhase left the phase
    // untouched.
    phase.utcOffset = -1;
    QCOMPARE(ICalTimeZoneParser::parsePhase(c.get(), isDaylight, phase), ok);
    if (!ok) {
        QCOMPARE(phase.utcOffset, -1);
        QVERIFY(phase.transitions.isEmpty());
        return;
    }
    QCOMPARE(phase.utcOffset, utcOffset);
    // Names are compared as a set because their order carries no meaning; the onsets below must
    // match in order too.
    QCOMPARE(phase.abbreviations, QSet<QByteArray>(abbreviations.cbegin(), abbreviations.cend()));
    QCOMPARE(phase.transitions, transitions);
    for (const QDateTime &t : std::as_const(phase.transitions)) {
        // QDateTime treats equal instants as equal whatever their time spec, so the comparison
        // above would also accept local times; UTC has to be checked by itself.
        QCOMPARE(t.timeSpec(), Qt::UTC);
    }
}

// A hostile observance (a rule every second since 1601, over and over) stays small.
void tst_ICalTimeZones::parsePhaseIsBounded()
{
    QByteArray text = "BEGIN:STANDARD\r\nDTSTART:16010101T000000\r\nTZOFFSETFROM:+0100\r\n"
                      "TZOFFSETTO:+0000\r\n";
    // The rule is repeated so that a limit applied to each rule separately would not be enough:
    // fifty rules have to stay within one total of 5000 onsets.
    for (int i = 0; i < 50; ++i) {
        text += "RRULE:FREQ=SECONDLY\r\n";
    }
    text += "END:STANDARD\r\n";
    ComponentPtr c = parse(text);
    QVERIFY(c);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Too many onsets")));
    ICalTimeZonePhase phase;
    QVERIFY(ICalTimeZoneParser::parsePhase(c.get(), false, phase));
    QVERIFY(phase.transitions.size() <= 5000);
    // Reaching the limit is no failure: parsePhase still returns true and keeps onsets beyond the
    // one DTSTART gives.
    QVERIFY(phase.transitions.size() > 1);
}

void tst_ICalTimeZones::tzForTime_data()
{
    QTest::addColumn<QByteArray>("tzid");
    QTest::addColumn<QByteArray>("expectedId"); // empty: invalid

    QTest::newRow("system-id") << QByteArray("Europe/Paris") << QByteArray("Europe/Paris");
    // A link name keeps its own spelling and is not replaced by the id it points to.
    QTest::newRow("backward-link") << QByteArray("US/Eastern") << QByteArray("US/Eastern");
    QTest::newRow("windows-id") << QByteArray("Pacific Standard Time")
                                << QByteArray("America/Los_Angeles");
    QTest::newRow("windows-display-name") << QByteArray("(UTC-05:00) Eastern Time (US & Canada)")
                                          << QByteArray("America/New_York");
    // The city at the end belongs to Mexico, but the result is Los Angeles, so the wording in
    // front of it decides.
    QTest::newRow("display-name-with-a-city") << QByteArray("Pacific Time (US & Canada), Tijuana")
                                              << QByteArray("America/Los_Angeles");
    // Nothing in the name leads to a zone, so the offset in brackets is used and gives a
    // fixed-offset zone without daylight time.
    QTest::newRow("display-name-offset-only")
            << QByteArray("(UTC+05:00) Somewhere") << QByteArray("UTC+05:00");
    // The front of the path varies by publisher and may hold a version part, so the zone is found
    // in the trailing segments.
    QTest::newRow("publisher-prefix") << QByteArray("/mozilla.org/20070129_1/America/New_York")
                                      << QByteArray("America/New_York");
    QTest::newRow("publisher-prefix-with-version")
            << QByteArray("/softwarestudio.org/Olson_20011030_5/Pacific/Auckland")
            << QByteArray("Pacific/Auckland");
    QTest::newRow("hyphen-for-slash") << QByteArray("US-Eastern") << QByteArray("US/Eastern");
    QTest::newRow("unclosed-quote") << QByteArray("\"Europe/Berlin") << QByteArray("Europe/Berlin");
    QTest::newRow("unknown") << QByteArray("Customized Time Zone 1") << QByteArray();
    QTest::newRow("path-traversal") << QByteArray("../../../../etc/passwd") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void tst_ICalTimeZones::tzForTime()
{
    QFETCH(QByteArray, tzid);
    QFETCH(QByteArray, expectedId);
    // The cache is left empty, so each result comes from the name alone and not from rules read
    // from a file.
    const ICalTimeZoneCache cache;
    const QTimeZone zone = cache.tzForTime(OrdalisTest::utc(2024, 1, 15, 12), tzid);
    // An invalid QTimeZone has an empty id, so a row with an empty expected id stands for a name
    // that must not resolve. Validity is checked as well.
    QCOMPARE(zone.id(), expectedId);
    QCOMPARE(zone.isValid(), !expectedId.isEmpty());
}

void tst_ICalTimeZones::dateTimeFromICal_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<bool>("withCache");
    QTest::addColumn<bool>("toUtc");
    QTest::addColumn<QDateTime>("expected");

    using OrdalisTest::utc;
    // Noon in Berlin in July is at +02:00, so the row that asks for UTC expects 10:00.
    const QDateTime noonBerlin = OrdalisTest::berlin(2024, 7, 15, 12);
    // A date without a time becomes midnight in local time, with no zone attached.
    QTest::newRow("date") << QByteArray("DTSTART;VALUE=DATE:20240715") << true << false
                          << OrdalisTest::local(2024, 7, 15, 0);
    // Midnight UTC of the same date is expected, not local midnight converted to UTC, which could
    // land on the day before.
    QTest::newRow("date-to-utc") << QByteArray("DTSTART;VALUE=DATE:20240715") << true << true
                                 << utc(2024, 7, 15, 0);
    QTest::newRow("utc") << QByteArray("DTSTART:20240715T120000Z") << true << false
                         << utc(2024, 7, 15, 12);
    // The Z in the value outranks the TZID: 12:00 stays 12:00 UTC and is not read as Berlin time.
    QTest::newRow("utc-ignores-tzid") << QByteArray("DTSTART;TZID=Europe/Berlin:20240715T120000Z")
                                      << true << false << utc(2024, 7, 15, 12);
    QTest::newRow("zoned") << QByteArray("DTSTART;TZID=Europe/Berlin:20240715T120000") << true
                           << false << noonBerlin;
    // A null cache is allowed; a TZID the system knows still resolves without it.
    QTest::newRow("zoned-without-cache") << QByteArray("DTSTART;TZID=Europe/Berlin:20240715T120000")
                                         << false << false << noonBerlin;
    QTest::newRow("zoned-to-utc") << QByteArray("DTSTART;TZID=Europe/Berlin:20240715T120000")
                                  << true << true << utc(2024, 7, 15, 10);
    // The quoted parameter value holds more than the id, so everything from the semicolon on has
    // to be left out before the zone is looked up.
    QTest::newRow("tzid-with-more-after-a-semicolon")
            << QByteArray("RECURRENCE-ID;TZID=\"Europe/Berlin;range=thisandfuture\":"
                          "20240715T120000")
            << true << false << noonBerlin;
    // The file's custom rules are mapped to Europe/Zurich, so the expected value is the Berlin
    // noon re-expressed in that zone: the same instant and clock time under another id.
    QTest::newRow("file's-own-zone")
            << QByteArray("DTSTART;TZID=Customized Time Zone:20240715T120000") << true << false
            << noonBerlin.toTimeZone(QTimeZone("Europe/Zurich"));
    QTest::newRow("floating") << QByteArray("DTSTART:20240715T120000") << true << false
                              << OrdalisTest::local(2024, 7, 15, 12);
    // An unknown TZID does not lose the event: the clock time is kept as local time and a warning
    // is logged.
    QTest::newRow("unknown-zone-floating") << QByteArray("DTSTART;TZID=Nowhere:20240715T120000")
                                           << true << false << OrdalisTest::local(2024, 7, 15, 12);
    // QTime has no second 60, so the leap second is taken as second 59 of the same minute.
    QTest::newRow("leap-second") << QByteArray("DTSTART:20161231T235960Z") << true << false
                                 << utc(2016, 12, 31, 23, 59, 59);
}

void tst_ICalTimeZones::dateTimeFromICal()
{
    QFETCH(QByteArray, property);
    QFETCH(bool, withCache);
    QFETCH(bool, toUtc);
    QFETCH(QDateTime, expected);

    ICalTimeZoneCache cache;
    ComponentPtr calendar = calendarWith(outlookEurope("Customized Time Zone"));
    ICalTimeZoneParser(&cache).parse(calendar.get());
    // The best fit for European rules is the last European zone Qt lists with them.
    QCOMPARE(cache.value("Customized Time Zone").zone.id(), QByteArray("Europe/Zurich"));

    // The property stands alone, without a calendar around it. It is passed on together with its
    // value because the TZID is a parameter of the property, and it must stay alive until the
    // conversion is done.
    icalproperty *p = icalproperty_new_from_string(property.constData());
    QVERIFY(p);
    if (property.contains("Nowhere")) {
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("Unknown time zone.*Nowhere")));
    }
    // The row may hold a RECURRENCE-ID instead of a DTSTART, and libical has a separate typed
    // getter for each, so the property's kind selects which one reads the value.
    const icaltimetype value = icalproperty_isa(p) == ICAL_RECURRENCEID_PROPERTY
            ? icalproperty_get_recurrenceid(p)
            : icalproperty_get_dtstart(p);
    const QDateTime actual =
            Ordalis::dateTimeFromICal(p, value, withCache ? &cache : nullptr, toUtc);
    icalproperty_free(p);
    COMPARE_IDENTICAL(actual, expected);
}

void tst_ICalTimeZones::recurrenceValue_data()
{
    QTest::addColumn<QByteArray>("rrule");
    // Weekdays are numbered as in Qt, Monday 1 to Sunday 7. A rule without WKST starts its week on
    // Monday, so those rows expect 1, while WKST=SU gives 7 and WKST=SA gives 6.
    QTest::addColumn<int>("weekStart");

    QTest::newRow("yearly-last-sunday") << QByteArray("FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3") << 1;
    QTest::newRow("weekly-interval-count-wkst")
            << QByteArray("FREQ=WEEKLY;INTERVAL=2;COUNT=10;WKST=SU;BYDAY=MO,WE,FR") << 7;
    QTest::newRow("monthly-until-utc")
            << QByteArray("FREQ=MONTHLY;UNTIL=20250101T000000Z;BYMONTHDAY=1,-1;BYSETPOS=1") << 1;
    QTest::newRow("daily-until-date") << QByteArray("FREQ=DAILY;UNTIL=20250101;WKST=SA") << 6;
    QTest::newRow("hourly-by-time")
            << QByteArray("FREQ=HOURLY;BYHOUR=8,9;BYMINUTE=0,30;BYSECOND=0,15") << 1;
    QTest::newRow("yearly-by-week-and-year-day")
            << QByteArray("FREQ=YEARLY;BYWEEKNO=1,53;BYYEARDAY=1,-1,100;BYDAY=2TH,-1FR") << 1;
    QTest::newRow("secondly-minutely") << QByteArray("FREQ=MINUTELY;INTERVAL=15") << 1;
}

// The conversion agrees with the test suite's own reading of the same text.
void tst_ICalTimeZones::recurrenceValue()
{
    QFETCH(QByteArray, rrule);
    QFETCH(int, weekStart);
    const QDateTime start = OrdalisTest::berlin(2024, 1, 1, 9);
    const icalrecurrencetype r = icalrecurrencetype_from_string(rrule.constData());
    // libical reports a text it cannot read through this frequency value, so the check keeps a
    // broken row from being compared at all.
    QVERIFY(r.freq != ICAL_NO_RECURRENCE);

    RecurrenceRule actual;
    readICalRecurrence(r, &actual);
    // An RRULE carries no start of its own, so it is set after the conversion. The expected rule
    // is built with the same start, which the comparison of the two relies on.
    actual.setStartDt(start);
    std::unique_ptr<RecurrenceRule> expected(
            OrdalisTest::ruleFromText(QString::fromLatin1(rrule), start));
    QVERIFY(expected);
    QVERIFY(actual == *expected);
    QCOMPARE(int(actual.weekStart()), weekStart);
    // Makes sure the rule text was stored, so the comparison below cannot succeed with two empty
    // strings.
    QVERIFY(!actual.rrule().isEmpty());
    // The stored text is compared with libical's own rendering of the rule rather than with the
    // input, because libical may order the parts differently.
    QCOMPARE(actual.rrule(),
             QString::fromUtf8(icalrecurrencetype_as_string(const_cast<icalrecurrencetype *>(&r))));
}

void tst_ICalTimeZones::earliestDates()
{
    ICalTimeZoneEarliestDates earliest;
    const Event::Ptr zoned(new Event);
    zoned->setDtStart(OrdalisTest::berlin(2024, 3, 1, 9));
    zoned->setDtEnd(OrdalisTest::at(OrdalisTest::newYork(), 2024, 3, 1, 12));
    // Both ends of the event are looked at, so one that starts in Berlin and ends in New York
    // registers two zones.
    ICalTimeZoneParser::updateTzEarliestDate(zoned, &earliest);
    QCOMPARE(earliest.size(), 2);
    QVERIFY(earliest.contains("Europe/Berlin"));
    QVERIFY(earliest.contains("America/New_York"));
    // The zone is present but its date is invalid, which differs from a missing key; that is why
    // the presence checks above use contains.
    QVERIFY(!earliest.value("Europe/Berlin").isValid());

    // A date already known stays; UTC and floating times register nothing.
    earliest.insert("Europe/Berlin", OrdalisTest::utc(2000, 1, 1, 0));
    ICalTimeZoneParser::updateTzEarliestDate(zoned, &earliest);
    QCOMPARE(earliest.value("Europe/Berlin"), OrdalisTest::utc(2000, 1, 1, 0));
    const Event::Ptr plain(new Event);
    plain->setDtStart(OrdalisTest::utc(2024, 3, 1, 9));
    plain->setDtEnd(OrdalisTest::local(2024, 3, 1, 10));
    ICalTimeZoneParser::updateTzEarliestDate(plain, &earliest);
    // A null incidence is accepted and adds nothing, so the size checked next is still 2.
    ICalTimeZoneParser::updateTzEarliestDate(Event::Ptr(), &earliest);
    QCOMPARE(earliest.size(), 2);
}

void tst_ICalTimeZones::realFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("uid"); // empty: the first VEVENT
    QTest::addColumn<QDateTime>("expected");

    using OrdalisTest::utc;
    // Outlook 2007 still wrote Australia's rules from before 2008 under the zone's display
    // name; the name tells the zone, which had daylight time until 6 April.
    QTest::newRow("outlook-stale-rules")
            << QStringLiteral("outlook-stale-rules.ics") << QByteArray() << utc(2008, 5, 30, 5);
    QTest::newRow("outlook-display-name") << QStringLiteral("outlook-display-name.ics")
                                          << QByteArray() << utc(2009, 3, 9, 22, 30);
    QTest::newRow("outlook-cyrillic-name")
            << QStringLiteral("outlook-cyrillic-name.ics") << QByteArray() << utc(2008, 5, 30, 9);
    // This row and the next two read the same file, which has no VTIMEZONE, and pick their event
    // by uid; the zones have to come from the prefixed ids alone.
    QTest::newRow("evolution-prefix")
            << QStringLiteral("prefixed-ids-without-vtimezone.ics")
            << QByteArray("libical-evolution@issue-313") << utc(2020, 4, 26, 12);
    QTest::newRow("lightning-prefix")
            << QStringLiteral("prefixed-ids-without-vtimezone.ics")
            << QByteArray("mozilla-lightning@issue-313") << utc(2020, 4, 26, 18);
    QTest::newRow("prefix-before-three-part-id")
            << QStringLiteral("prefixed-ids-without-vtimezone.ics")
            << QByteArray("multipart-olson@issue-313") << utc(2020, 4, 26, 17);
    // "(UTC-03:00) Brasília" names no zone Qt knows; its rules fit no zone exactly, so the
    // fixed offset, with the file's daylight time, keeps the times right.
    QTest::newRow("utc-prefixed-display-name") << QStringLiteral("utc-prefixed-display-name.ics")
                                               << QByteArray() << utc(2017, 5, 11, 16, 30);
    QTest::newRow("exchange-custom-name")
            << QStringLiteral("exchange-custom-name.ics") << QByteArray() << utc(2015, 7, 3, 8);
    QTest::newRow("exchange-windows-ids")
            << QStringLiteral("exchange-windows-ids.ics") << QByteArray() << utc(2024, 5, 2, 9);
    QTest::newRow("posix-prefix") << QStringLiteral("posix-prefixed-rdates.ics") << QByteArray()
                                  << utc(2012, 2, 13, 9);
    // The TZID names no VTIMEZONE of the file and nothing else: floating, with a warning.
    QTest::newRow("exchange-undefined-tzid")
            << QStringLiteral("exchange-undefined-tzid.ics") << QByteArray() << QDateTime();
}

void tst_ICalTimeZones::realFiles()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, uid);
    QFETCH(QDateTime, expected);

    // QFINDTESTDATA returns an empty path when the file is not found, so that case fails here and
    // not later as a parsing problem.
    const QString path = QFINDTESTDATA(QStringLiteral("../data/icalendar/timezones/") + file);
    QVERIFY(!path.isEmpty());
    ComponentPtr calendar = parse(readFile(path));
    QVERIFY(calendar);
    ICalTimeZoneCache cache;
    ICalTimeZoneParser(&cache).parse(calendar.get());

    icalcomponent *event = icalcomponent_get_first_component(calendar.get(), ICAL_VEVENT_COMPONENT);
    // The order of the conditions matters: event is tested first, so a uid that is not in the file
    // ends the loop with null and the check below fails. An empty uid stops at the first event.
    while (event && !uid.isEmpty() && QByteArray(icalcomponent_get_uid(event)) != uid) {
        event = icalcomponent_get_next_component(calendar.get(), ICAL_VEVENT_COMPONENT);
    }
    QVERIFY(event);
    icalproperty *dtstart = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
    QVERIFY(dtstart);
    if (!expected.isValid()) {
        // An invalid expected time marks the row whose zone cannot be found; the warning is then
        // required, and has to be announced before the conversion.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Unknown time zone")));
    }
    const QDateTime start =
            Ordalis::dateTimeFromICal(dtstart, icalproperty_get_dtstart(dtstart), &cache, false);
    QVERIFY(start.isValid());
    if (!expected.isValid()) {
        // Without a zone the time is still valid but floats as local time. Its instant depends on
        // the machine, so just the time spec is compared.
        QCOMPARE(start.timeSpec(), Qt::LocalTime);
        return;
    }
    // Checked before the instant, because a time already converted to UTC would pass the
    // comparison below even though it had lost its zone.
    QCOMPARE(start.timeSpec(), Qt::TimeZone);
    QCOMPARE(start.toUTC(), expected);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_ICalTimeZones)
#include "tst_icaltimezones.moc"
