// SPDX-License-Identifier: LGPL-2.1-or-later
// Builds a few model objects and a small calendar, and prints what they answer.
#include <QCoreApplication>
#include <QTextStream>
#include <QTimeZone>

#include <Ordalis/attachment.h>
#include <Ordalis/attendee.h>
#include <Ordalis/calformat.h>
#include <Ordalis/conference.h>
#include <Ordalis/duration.h>
#include <Ordalis/event.h>
#include <Ordalis/memorycalendar.h>
#include <Ordalis/occurrenceiterator.h>
#include <Ordalis/period.h>
#include <Ordalis/person.h>
#include <Ordalis/recurrence.h>
#include <Ordalis/recurrencerule.h>

// Prints what a few value types answer, then fills an in-memory calendar and reads it back, all to
// standard output. Three incidences go in: a weekly series, an exception cut from one of its
// occurrences, and an all-day event. Order matters while building them: the series needs its start
// before the rule takes that start over, and needs its rule before createException accepts it. The
// calendar is then queried twice, once for a single day and once through an iterator over a week.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    using namespace Ordalis;

    const QTimeZone berlin("Europe/Berlin");
    const QDateTime start(QDate(2026, 3, 28), QTime(9, 0), berlin);
    // Berlin clocks go forward on 29 March 2026, so from 09:00 on the 28th to 09:00 on the 30th
    // only 47 hours pass: 169200 seconds instead of 172800.
    const Period weekend(start, Duration(2, Duration::Days));
    out << "period:     " << weekend.start().toString(Qt::ISODate) << " to "
        << weekend.end().toString(Qt::ISODate) << " (" << weekend.duration().asDays() << " days, "
        << weekend.duration(Duration::Seconds).asSeconds() << " s across the clock change)"
        << Qt::endl;

    // The name needs its quotes because a bare comma would separate two addresses.
    const Person organizer =
            Person::fromFullName(QStringLiteral("\"Lovelace, Ada\" <ada@example.org>"));
    out << "organizer:  " << organizer.fullName() << " | name " << organizer.name() << " | email "
        << organizer.email() << Qt::endl;

    Attendee guest(QStringLiteral("Charles Babbage"), QStringLiteral("mailto:charles@example.org"),
                   true, Attendee::Tentative, Attendee::OptParticipant);
    guest.setCuType(QStringLiteral("room"));
    out << "attendee:   " << guest.fullName() << " cutype " << guest.cuTypeStr() << " rsvp "
        << (guest.RSVP() ? "yes" : "no") << Qt::endl;

    Attachment notes;
    // Raw bytes go in here, while data() below is printed as base64: 15 bytes become 20 characters
    // without padding.
    notes.setDecodedData(QByteArrayLiteral("Agenda: engines"));
    notes.setMimeType(QStringLiteral("text/plain"));
    out << "attachment: " << notes.size() << " bytes, base64 " << notes.data() << Qt::endl;

    const Conference call(QUrl(QStringLiteral("https://meet.example.org/ada")),
                          QStringLiteral("Video call"), {QStringLiteral("VIDEO")},
                          QStringLiteral("en"));
    out << "conference: " << call.label() << " " << call.uri().toString() << Qt::endl;

    // The id is newly made, so this line differs from run to run.
    out << "new uid:    " << CalFormat::createUniqueId() << Qt::endl;

    // A calendar in Berlin: a stand-up on Mondays, Wednesdays and Fridays at 09:00, one of them
    // moved, and an all-day event. The days shown include the switch to summer time, and the
    // stand-up stays at 09:00 on the wall clock.
    MemoryCalendar calendar(berlin);
    auto standup = QSharedPointer<Event>::create();
    standup->setSummary(QStringLiteral("Stand-up"));
    standup->setDtStart(QDateTime(QDate(2026, 3, 2), QTime(9, 0), berlin));
    standup->setDtEnd(QDateTime(QDate(2026, 3, 2), QTime(9, 15), berlin));
    auto *rule = new RecurrenceRule;
    rule->setRecurrenceType(RecurrenceRule::PeriodWeekly);
    rule->setFrequency(1);
    // Position 0 picks no particular week, so each Monday (1), Wednesday (3) and Friday (5)
    // counts. 2 March 2026 is a Monday, so the series start fits its own rule.
    rule->setByDays({RecurrenceRule::WDayPos(0, 1), RecurrenceRule::WDayPos(0, 3),
                     RecurrenceRule::WDayPos(0, 5)});
    rule->setStartDt(standup->dtStart());
    standup->recurrence()->addRRule(rule);
    calendar.addEvent(standup);

    const QDateTime movedFrom(QDate(2026, 3, 25), QTime(9, 0), berlin);
    // 25 March is a Wednesday of the series. The cast holds because the exception is a clone of an
    // Event.
    const auto moved = Calendar::createException(standup, movedFrom).staticCast<Event>();
    moved->setDtStart(movedFrom.addSecs(2 * 3600));
    // 7200 + 900 seconds after 09:00 is 11:15, which keeps the 15 minutes of the original.
    moved->setDtEnd(movedFrom.addSecs(2 * 3600 + 900));
    calendar.addEvent(moved);

    auto offsite = QSharedPointer<Event>::create();
    offsite->setSummary(QStringLiteral("Team day"));
    offsite->setDtStart(QDateTime(QDate(2026, 3, 27), QTime(0, 0), berlin));
    offsite->setDtEnd(QDateTime(QDate(2026, 3, 27), QTime(0, 0), berlin));
    offsite->setAllDay(true);
    calendar.addEvent(offsite);

    // A Friday, so the stand-up and the team day both fall on it.
    const QDate friday(2026, 3, 27);
    out << "on " << friday.toString(Qt::ISODate) << ":";
    for (const QSharedPointer<Event> &event : calendar.events(friday, berlin)) {
        out << " " << event->summary();
    }
    out << Qt::endl;

    const QDateTime from(QDate(2026, 3, 25), QTime(0, 0), berlin);
    const QDateTime to(QDate(2026, 3, 31), QTime(23, 59, 59), berlin);
    // The iterator gives the occurrences incidence by incidence, each series in time order.
    out << "occurrences " << from.date().toString(Qt::ISODate) << " to "
        << to.date().toString(Qt::ISODate) << ":" << Qt::endl;
    OccurrenceIterator it(calendar, from, to);
    while (it.hasNext()) {
        // Moves to the next occurrence, and has to come before the accessors below are read.
        it.next();
        const QDateTime occurrence = it.occurrenceStartDate();
        const QString when = it.incidence()->allDay() ? occurrence.date().toString(Qt::ISODate)
                                                      : occurrence.toString(Qt::ISODate);
        // An ISO date and time with its offset, such as 2026-03-30T09:00:00+02:00, has 25
        // characters; a bare date is padded to the same width.
        out << "  " << when.leftJustified(25) << "  " << it.incidence()->summary()
            << (it.incidence()->hasRecurrenceId() ? QStringLiteral(" (moved)") : QString())
            << Qt::endl;
    }
    return 0;
}
