// SPDX-License-Identifier: LGPL-2.1-or-later
// Helper of tst_filestorage: builds a large calendar and saves it through FileStorage, once
// ("once") or again and again until it is killed, printing a line before and after each save.
// The test kills it at random moments and checks that the file is always a complete calendar.

#include "event.h"
#include "filestorage.h"
#include "memorycalendar.h"
#include "recurrence.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimeZone>

using namespace Ordalis;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool ok = false;
    const int count = args.value(2).toInt(&ok);
    if (args.size() < 3 || !ok || count < 1) {
        QTextStream(stderr) << "usage: filestorage_saver <file> <events> [once]\n";
        return 2;
    }

    const QTimeZone berlin("Europe/Berlin");
    auto calendar = QSharedPointer<MemoryCalendar>::create(berlin);
    const QString text = QStringLiteral("A long description, line after line. ").repeated(12);
    const QDateTime first(QDate(2024, 1, 1), QTime(9, 0), berlin);
    for (int i = 0; i < count; ++i) {
        auto event = Event::Ptr::create();
        event->setUid(QStringLiteral("event-%1").arg(i));
        event->setSummary(QStringLiteral("Event %1").arg(i));
        event->setDescription(text);
        event->setDtStart(first.addSecs(qint64(i) * 5400));
        event->setDtEnd(event->dtStart().addSecs(3600));
        if (i % 10 == 0) {
            event->recurrence()->setWeekly(1);
        }
        calendar->addEvent(event);
    }
    // The generation counter: the last event's summary says which save wrote the file.
    auto marker = Event::Ptr::create();
    marker->setUid(QStringLiteral("generation"));
    marker->setDtStart(first);
    calendar->addEvent(marker);

    FileStorage storage(calendar, args.at(1));
    QTextStream out(stdout);
    for (int generation = 1;; ++generation) {
        marker->setSummary(QString::number(generation));
        out << "saving " << generation << Qt::endl;
        if (!storage.save()) {
            QTextStream(stderr) << "save failed\n";
            return 1;
        }
        out << "saved " << generation << Qt::endl;
        if (args.value(3) == QLatin1String("once")) {
            return 0;
        }
    }
}
