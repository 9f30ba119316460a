// SPDX-License-Identifier: LGPL-2.1-or-later
// Builds a few model objects and prints them.
#include <QCoreApplication>
#include <QTextStream>
#include <QTimeZone>

#include <Ordalis/attachment.h>
#include <Ordalis/attendee.h>
#include <Ordalis/calformat.h>
#include <Ordalis/conference.h>
#include <Ordalis/duration.h>
#include <Ordalis/period.h>
#include <Ordalis/person.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    using namespace Ordalis;

    const QTimeZone berlin("Europe/Berlin");
    const QDateTime start(QDate(2026, 3, 28), QTime(9, 0), berlin);
    const Period weekend(start, Duration(2, Duration::Days));
    out << "period:     " << weekend.start().toString(Qt::ISODate) << " to "
        << weekend.end().toString(Qt::ISODate) << " (" << weekend.duration().asDays() << " days, "
        << weekend.duration(Duration::Seconds).asSeconds() << " s across the clock change)"
        << Qt::endl;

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
    notes.setDecodedData(QByteArrayLiteral("Agenda: engines"));
    notes.setMimeType(QStringLiteral("text/plain"));
    out << "attachment: " << notes.size() << " bytes, base64 " << notes.data() << Qt::endl;

    const Conference call(QUrl(QStringLiteral("https://meet.example.org/ada")),
                          QStringLiteral("Video call"), {QStringLiteral("VIDEO")},
                          QStringLiteral("en"));
    out << "conference: " << call.label() << " " << call.uri().toString() << Qt::endl;

    out << "new uid:    " << CalFormat::createUniqueId() << Qt::endl;
    return 0;
}
