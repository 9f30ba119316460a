// SPDX-License-Identifier: LGPL-2.1-or-later
#include "datetimeutils_p.h"
#include "icaltimezones_p.h"
#include "testutils.h"

#include <QTest>

#include <libical/ical.h>

#include <memory>

using namespace Ordalis;

namespace {

struct ComponentDeleter
{
    void operator()(icalcomponent *c) const { icalcomponent_free(c); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentDeleter>;

struct ZoneDeleter
{
    void operator()(icaltimezone *z) const { icaltimezone_free(z, 1); }
};
using ZonePtr = std::unique_ptr<icaltimezone, ZoneDeleter>;

QByteArray icalText(icalcomponent *c)
{
    char *text = icalcomponent_as_ical_string_r(c);
    const QByteArray result(text);
    icalmemory_free_buffer(text);
    return result;
}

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

icalcomponent *zonedEvent(const char *uid, const QByteArray &tzid, const QDate &date,
                          const QTime &time, const char *rrule = nullptr)
{
    icalcomponent *event = icalcomponent_new(ICAL_VEVENT_COMPONENT);
    icalcomponent_add_property(event, icalproperty_new_uid(uid));
    icalproperty *start = icalproperty_new_dtstart(floatingIcal(date, time));
    icalproperty_add_parameter(start, icalparameter_new_tzid(tzid.constData()));
    icalcomponent_add_property(event, start);
    if (rrule) {
        icalcomponent_add_property(event,
                                   icalproperty_new_rrule(icalrecurrencetype_from_string(rrule)));
    }
    return event;
}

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

} // namespace

class tst_ICalTimeZones : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everySystemZone_data();
    void everySystemZone();
};

void tst_ICalTimeZones::everySystemZone_data()
{
    QTest::addColumn<QByteArray>("id");
    const QList<QByteArray> ids = QTimeZone::availableTimeZoneIds();
    if (ids.isEmpty()) {
        QSKIP("This machine has no zone data");
    }
    for (const QByteArray &id : ids) {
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

    const QDate now = QDate::currentDate();
    const QDate seventies = quietDay(zone, QDate(1975, 6, 10));
    const QDate today = quietDay(zone, now);
    const QDate yearly = quietDay(zone, QDate(now.year() - 1, 1, 10));
    const QTime noon(12, 0);

    ComponentPtr calendar(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
    icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar.get(), icalproperty_new_prodid("-//test//EN"));
    icalcomponent *vtimezone = ICalTimeZoneParser::icalcomponentFromQTimeZone(zone, QDateTime());
    QVERIFY(vtimezone);
    icalcomponent_add_component(calendar.get(), vtimezone);
    icalcomponent_add_component(calendar.get(), zonedEvent("seventies", id, seventies, noon));
    icalcomponent_add_component(calendar.get(), zonedEvent("today", id, today, noon));
    icalcomponent_add_component(calendar.get(),
                                zonedEvent("yearly", id, yearly, noon, "FREQ=YEARLY"));

    // Through text, as a reader of the file sees it.
    const QByteArray text = icalText(calendar.get());
    ComponentPtr parsed(icalparser_parse_string(text.constData()));
    QVERIFY(parsed);
    icalcomponent *readZone =
            icalcomponent_get_first_component(parsed.get(), ICAL_VTIMEZONE_COMPONENT);
    QVERIFY(readZone);
    ZonePtr libZone(icaltimezone_new());
    QVERIFY(icaltimezone_set_component(libZone.get(), icalcomponent_new_clone(readZone)));

    const QByteArray vtzText = icalText(readZone);
    const auto failWith = [&](const QByteArray &what) { return QByteArray(what + "\n" + vtzText); };

    const qint64 first = QDateTime(seventies, noon, Qt::UTC).toSecsSinceEpoch() - 86400;
    const qint64 last = QDateTime(QDate(2038, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    const QTimeZone::OffsetDataList transitions =
            zone.transitions(QDateTime::fromSecsSinceEpoch(first, Qt::UTC),
                             QDateTime::fromSecsSinceEpoch(last, Qt::UTC));

    // Qt's offsets are constant between its transitions: walk them alongside the samples.
    int offset = zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(first, Qt::UTC));
    qsizetype next = 0;
    constexpr qint64 Step = 3 * 3600;
    for (qint64 t = first; t < last; t += Step) {
        while (next < transitions.size() && transitions.at(next).atUtc.toSecsSinceEpoch() <= t) {
            offset = transitions.at(next).offsetFromUtc;
            ++next;
        }
        const int lib = libicalOffset(libZone.get(), t);
        if (lib != offset) {
            QFAIL(failWith(
                          "offset differs at "
                          + QDateTime::fromSecsSinceEpoch(t, Qt::UTC).toString(Qt::ISODate).toUtf8()
                          + ": Qt " + QByteArray::number(offset) + ", libical "
                          + QByteArray::number(lib))
                          .constData());
        }
    }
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
        before = tr.offsetFromUtc;
    }

    // Each event's start, and every yearly occurrence up to 2037, at Qt's instant.
    for (icalcomponent *event =
                 icalcomponent_get_first_component(parsed.get(), ICAL_VEVENT_COMPONENT);
         event; event = icalcomponent_get_next_component(parsed.get(), ICAL_VEVENT_COMPONENT)) {
        const icaltimetype start = icalcomponent_get_dtstart(event);
        icaltimezone *eventZone = icalcomponent_get_timezone(
                parsed.get(), icaltimezone_get_tzid(const_cast<icaltimezone *>(start.zone)));
        QVERIFY(eventZone);
        QList<icaltimetype> starts{start};
        if (icalproperty *rrule = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY)) {
            icalrecur_iterator *it = icalrecur_iterator_new(icalproperty_get_rrule(rrule), start);
            QVERIFY(it);
            for (icaltimetype occurrence = icalrecur_iterator_next(it);
                 !icaltime_is_null_time(occurrence) && occurrence.year <= 2037;
                 occurrence = icalrecur_iterator_next(it)) {
                starts.append(occurrence);
            }
            icalrecur_iterator_free(it);
            QVERIFY(starts.size() > 5);
        }
        for (const icaltimetype &s : std::as_const(starts)) {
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

QTEST_GUILESS_MAIN(tst_ICalTimeZones)
#include "tst_icaltimezones.moc"
