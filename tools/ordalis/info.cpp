// SPDX-License-Identifier: LGPL-2.1-or-later
// ordalis info: what a calendar file holds, in a few lines.
#include "calendarfile.h"
#include "command.h"
#include "commands.h"

#include <QLocale>
#include <QSet>

#include <Ordalis/event.h>
#include <Ordalis/journal.h>
#include <Ordalis/recurrence.h>
#include <Ordalis/todo.h>
#include <algorithm>

namespace OrdalisTool {

using Ordalis::Incidence;
using Ordalis::IncidenceBase;

namespace {

// Condenses a calendar into a few labelled lines: counts by kind, the zones in use and the span of
// days. The stored items are passed one by one to a Summary, which updates its counters, zone
// names and first and last day, and turns them into text once all have been added. Recurring items
// are not expanded; their span is worked out from the start and the end of the recurrence.
struct Counts
{
    int total = 0;
    int recurring = 0;
    int exceptions = 0;
};

// Details appear only when they are not zero: 12 items, 3 of them recurring and 1 exception, give
// "12 (3 recurring, 1 changed occurrence)", while 12 plain ones give "12".
QString countText(const Counts &counts)
{
    QString text = QString::number(counts.total);
    QStringList details;
    if (counts.recurring > 0) {
        details << QStringLiteral("%1 recurring").arg(counts.recurring);
    }
    if (counts.exceptions > 0) {
        details << QStringLiteral("%1 changed %2")
                           .arg(counts.exceptions)
                           .arg(counts.exceptions == 1 ? QStringLiteral("occurrence")
                                                       : QStringLiteral("occurrences"));
    }
    if (!details.isEmpty()) {
        text += QStringLiteral(" (") + details.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    return text;
}

// The zone a date-time is kept in, as info lists it.
QString zoneName(const QDateTime &dt)
{
    // A time in plain UTC and one in a time zone whose id is UTC get the same name, so they make
    // one entry in the list of zones. Local time is called floating because that is how the
    // library keeps times without a zone.
    switch (dt.timeSpec()) {
    case Qt::UTC:
        return QStringLiteral("UTC");
    case Qt::OffsetFromUTC:
        return QStringLiteral("UTC%1").arg(dt.toString(QStringLiteral("t")));
    case Qt::LocalTime:
        return QStringLiteral("floating");
    case Qt::TimeZone:
        break;
    }
    const QByteArray id = dt.timeZone().id();
    return id == "UTC" ? QStringLiteral("UTC") : QString::fromUtf8(id);
}

class Summary
{
public:
    void add(const QSharedPointer<Incidence> &incidence)
    {
        Counts *counts = nullptr;
        switch (incidence->type()) {
        case IncidenceBase::TypeEvent:
            counts = &m_events;
            break;
        case IncidenceBase::TypeTodo:
            counts = &m_todos;
            break;
        case IncidenceBase::TypeJournal:
            counts = &m_journals;
            break;
        // Free/busy items belong to none of the three kinds listed, so they add neither to the
        // counts nor to the zones and dates.
        case IncidenceBase::TypeFreeBusy:
            return;
        }
        ++counts->total;
        // An exception to a recurring item is stored as an item of its own. It is included in the
        // total but counted as changed, not as recurring, so the two details never overlap.
        if (incidence->hasRecurrenceId()) {
            ++counts->exceptions;
        } else if (incidence->recurs()) {
            ++counts->recurring;
        }

        const QDateTime start = incidence->dateTime(IncidenceBase::RoleRecurrenceStart);
        QDateTime end = incidence->dateTime(IncidenceBase::RoleEnd);
        // All-day items have no meaningful time of day, so their zone is not listed. This runs
        // before the test for a start, so an item that has only an end still contributes its zone.
        for (const QDateTime &dt : {incidence->dtStart(), end}) {
            if (dt.isValid() && !incidence->allDay()) {
                m_zones.insert(zoneName(dt));
            }
        }
        if (!start.isValid()) {
            return;
        }
        noteDay(start);
        if (incidence->recurs() && !incidence->hasRecurrenceId()) {
            // An invalid end means that the recurrence goes on forever. Such an item widens the
            // span by its start alone and is mentioned separately in the text.
            const QDateTime last = incidence->recurrence()->endDateTime();
            if (!last.isValid()) {
                ++m_endless;
                return;
            }
            // The last occurrence lasts as long as the first.
            if (end.isValid()) {
                // Carries the length of the first occurrence over to the last: with a first one
                // from 09:00 to 10:30 on 3 June and a last one starting on 24 June at 09:00, 5400
                // seconds are added and the end is 24 June 10:30.
                end = last.addSecs(start.secsTo(end));
            } else {
                end = last;
            }
        }
        noteDay(end.isValid() ? end : start);
    }

    QString text(const CalendarFile &file) const
    {
        const auto line = [](const QString &label, const QString &value) -> QString {
            // The label and its colon are padded to 12 characters, so that the values line up in
            // one column.
            return QString(label + QLatin1Char(':')).leftJustified(12) + value + QLatin1Char('\n');
        };
        QString text = line(QStringLiteral("File"), displayName(file.name));
        text += line(QStringLiteral("Format"), formatName(file.format));
        const QString producer = file.calendar->productId();
        // Producer and calendar name come from the file and may contain line breaks, which would
        // upset the layout of one entry per line.
        text += line(QStringLiteral("Producer"),
                     producer.isEmpty() ? QStringLiteral("(none)") : oneLine(producer));
        const QString name = file.calendar->nonMORCustomProperty("X-WR-CALNAME");
        if (!name.isEmpty()) {
            text += line(QStringLiteral("Name"), oneLine(name));
        }
        text += line(QStringLiteral("Events"), countText(m_events));
        text += line(QStringLiteral("To-dos"), countText(m_todos));
        text += line(QStringLiteral("Journals"), countText(m_journals));
        QStringList zones(m_zones.cbegin(), m_zones.cend());
        // The order of a QSet is unspecified; sorting gives the same output for the same file on
        // each run.
        std::sort(zones.begin(), zones.end());
        text += line(QStringLiteral("Zones"),
                     zones.isEmpty() ? QStringLiteral("(none)") : zones.join(QStringLiteral(", ")));
        QString dates = QStringLiteral("(none)");
        // noteDay() sets both days at its first call, so testing the first one is enough.
        if (m_first.isValid()) {
            dates = isoDate(m_first) + QStringLiteral(" to ") + isoDate(m_last);
        }
        if (m_endless > 0) {
            dates += QStringLiteral("; %1 recurring without end").arg(m_endless);
        }
        text += line(QStringLiteral("Dates"), dates);
        return text;
    }

private:
    // Dates of all-day items are the same everywhere; times count in their own zone.
    void noteDay(const QDateTime &dt)
    {
        const QDate day = dt.date();
        // An invalid date marks that no day was noted yet, so the first call fills both ends and
        // later ones only widen the span.
        if (!m_first.isValid() || day < m_first) {
            m_first = day;
        }
        if (!m_last.isValid() || day > m_last) {
            m_last = day;
        }
    }

    Counts m_events;
    Counts m_todos;
    Counts m_journals;
    QSet<QString> m_zones;
    QDate m_first;
    QDate m_last;
    // Recurring items without an end; the last day above does not cover them beyond their start.
    int m_endless = 0;
};

} // namespace

int runInfo(const QStringList &arguments)
{
    CommandLine command(QStringLiteral("info"), QStringLiteral("ordalis info FILE"),
                        QStringLiteral("Describes FILE: its format and producer, how many "
                                       "events, to-dos and journals it holds and how many of "
                                       "them recur, the time zones its times use and the days "
                                       "they span."));
    command.addPositional(QStringLiteral("FILE"),
                          QStringLiteral("iCalendar, vCalendar 1.0 or xCal file; - reads "
                                         "standard input."),
                          QStringLiteral("FILE"));
    if (const auto exit = command.parse(arguments, 1, 1)) {
        return *exit;
    }
    CalendarFile file;
    if (!loadCalendarFile(command.positional().constFirst(), QTimeZone::systemTimeZone(), false,
                          &file)) {
        return ExitUnreadable;
    }
    Summary summary;
    const QList<QSharedPointer<Incidence>> incidences = file.calendar->rawIncidences();
    for (const QSharedPointer<Incidence> &incidence : incidences) {
        // Null entries are skipped here because add() uses the pointer without checking it.
        if (incidence) {
            summary.add(incidence);
        }
    }
    writeOut(summary.text(file));
    return finishOutput() ? ExitSuccess : ExitProblems;
}

} // namespace OrdalisTool
