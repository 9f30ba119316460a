// SPDX-License-Identifier: LGPL-2.1-or-later
// ordalis agenda: the occurrences of a file's events, to-dos and journals in a range of days.
#include "calendarfile.h"
#include "command.h"
#include "commands.h"
#include "occurrences.h"

#include <QLocale>

#include <Ordalis/incidence.h>
#include <algorithm>

namespace OrdalisTool {

using Ordalis::IncidenceBase;

namespace {

// The switch names each type and has no default, so a compiler can warn when the enumeration
// grows. Free/busy leaves the switch for the final return, which also covers a value outside the
// enumeration.
QString typeName(const Occurrence &o)
{
    switch (o.incidence->type()) {
    case IncidenceBase::TypeEvent:
        return QStringLiteral("event");
    case IncidenceBase::TypeTodo:
        return QStringLiteral("todo");
    case IncidenceBase::TypeJournal:
        return QStringLiteral("journal");
    case IncidenceBase::TypeFreeBusy:
        break;
    }
    return QStringLiteral("freebusy");
}

// Builds one complete line, with times converted to @p zone. Absent values are the bare word null,
// without quotes.
QString jsonLine(const Occurrence &o, const QTimeZone &zone)
{
    // Chooses between the two forms of a time: all-day occurrences use only the date, timed ones
    // only the date and time. The end day goes out as stored, the day after the last one.
    const auto when = [&](const QDateTime &dt, const QDate &date) -> QString {
        return o.allDay ? jsonString(isoDate(date)) : jsonString(isoDateTime(dt, zone));
    };
    const QString recurrenceId = !o.recurrenceId.isValid()
            ? QStringLiteral("null")
            : (o.allDay ? jsonString(isoDate(o.recurrenceId.date()))
                        : jsonString(isoDateTime(o.recurrenceId, zone)));
    // A to-do listed at its due date ends there too; an all-day one at the end of that day.
    const QString end = o.hasEnd ? when(o.end, o.endDay) : QStringLiteral("null");
    // All values go into a single arg() call, which replaces the markers in one pass. With chained
    // calls, a summary containing "%1" would itself be taken for a marker. The type is quoted in
    // the template because it does not go through jsonString().
    return QStringLiteral("{\"type\":\"%1\",\"uid\":%2,\"recurrenceId\":%3,\"start\":%4,"
                          "\"end\":%5,\"allDay\":%6,\"summary\":%7}\n")
            .arg(typeName(o), jsonString(o.incidence->uid()), recurrenceId,
                 when(o.start, o.firstDay), end,
                 o.allDay ? QStringLiteral("true") : QStringLiteral("false"),
                 jsonString(o.incidence->summary()));
}

// The days of the text listing an occurrence appears on: every day it covers, except that a
// to-do with a start and a due date appears on those two days only.
QDate firstListedDay(const Occurrence &o)
{
    return o.allDay ? o.firstDay : o.start.date();
}

// Ends are exclusive. An all-day occurrence with endDay 5 May is last listed on 4 May, and a timed
// one from 22:00 to 00:00 stays on its first day because one millisecond is taken off its end.
// Without an end after the start, the start's day is the last day as well.
QDate lastListedDay(const Occurrence &o)
{
    if (o.allDay) {
        return o.endDay.addDays(-1);
    }
    if (o.end > o.start) {
        return o.end.addMSecs(-1).date();
    }
    return o.start.date();
}

// True only for a to-do with both a start and a separate due time. One listed at its due date has
// startIsDue set and is treated as a single point.
bool isTodoWithSpan(const Occurrence &o)
{
    return o.incidence->type() == IncidenceBase::TypeTodo && o.hasEnd && !o.startIsDue;
}

bool listedOn(const Occurrence &o, const QDate &day)
{
    // A to-do due in three weeks would otherwise fill each day in between.
    if (isTodoWithSpan(o)) {
        return day == firstListedDay(o) || day == lastListedDay(o);
    }
    return firstListedDay(o) <= day && day <= lastListedDay(o);
}

QString clock(const QDateTime &dt)
{
    return dt.time().toString(QStringLiteral("HH:mm"));
}

// The C locale keeps day and month names in English whatever the user's settings, so the listing
// is the same everywhere.
QString dayAndTime(const QDateTime &dt)
{
    return QLocale::c().toString(dt.date(), QStringLiteral("ddd d MMM")) + QLatin1Char(' ')
            + clock(dt);
}

// One entry of a day's listing, kept with its sort keys until the day is complete. The occurrence
// is only pointed to, so the list it lies in must outlive the line and stay unchanged.
struct Line
{
    QDateTime at; ///< where the line sorts within its day
    const Occurrence *occurrence;
    QString text;
};

// Writes the entry of @p o for one @p day. It expects a day for which listedOn() is true, because
// the choice between start, due and clipped times rests on that.
Line textLine(const Occurrence &o, const QDate &day, const QTimeZone &zone)
{
    const QDateTime dayStart = startOfDay(day, zone);
    // The start of the next day and not 24 hours later, since a day with a clock change has 23 or
    // 25 hours.
    const QDateTime dayEnd = startOfDay(day.addDays(1), zone);
    QString time;
    QStringList tags;
    QDateTime at = o.start;
    const bool todo = o.incidence->type() == IncidenceBase::TypeTodo;
    if (todo) {
        tags << QStringLiteral("to-do");
    } else if (o.incidence->type() == IncidenceBase::TypeJournal) {
        tags << QStringLiteral("journal");
    }

    if (o.allDay) {
        time = QStringLiteral("all day");
        at = dayStart;
        if (todo && o.hasEnd) {
            // Start and due date on the same day need one tag only; otherwise the first day
            // announces the due date and the other listed day is the due date itself.
            if (firstListedDay(o) == lastListedDay(o)) {
                tags << QStringLiteral("due");
            } else if (day == firstListedDay(o)) {
                tags << QStringLiteral("starts; due %1")
                                .arg(QLocale::c().toString(lastListedDay(o),
                                                           QStringLiteral("ddd d MMM")));
            } else {
                tags << QStringLiteral("due");
            }
        }
    } else if (todo) {
        if (o.startIsDue) {
            time = clock(o.start);
            tags << QStringLiteral("due");
        } else if (!o.hasEnd) {
            time = clock(o.start);
        } else if (firstListedDay(o) == lastListedDay(o)) {
            // Start and due time on one day fit into a single range, such as 09:00-11:30, so no
            // tag is needed.
            time = clock(o.start) + QLatin1Char('-') + clock(o.end);
        } else if (day == firstListedDay(o)) {
            time = clock(o.start);
            tags << QStringLiteral("starts; due %1").arg(dayAndTime(o.end));
        } else {
            time = clock(o.end);
            // On the due day the line sorts by the due time. The start lies on an earlier day and
            // would put it before everything else that is timed.
            at = o.end;
            tags << QStringLiteral("due");
        }
    } else if (!o.hasEnd || o.end <= o.start) {
        // No end, or one not after the start: a point in time, shown without a range.
        time = clock(o.start);
    } else {
        // Clipped to the day: what runs past midnight shows 24:00 here and 00:00 the next day.
        const QDateTime from = std::max(o.start, dayStart);
        const QDateTime to = std::min(o.end, dayEnd);
        at = from;
        // An end at or after midnight must not go through clock(), which would print 00:00. An
        // event from 22:00 to 02:00 reads 22:00-24:00 on the first day and 00:00-02:00 on the
        // second.
        time = clock(from) + QLatin1Char('-')
                + (to >= dayEnd ? QStringLiteral("24:00") : clock(to));
    }

    // Both ends count: from 1 to 3 May is two days apart but three days long, and 2 May is "day 2
    // of 3". To-dos with a span are left out because they skip the days between and carry their
    // own tags.
    const qint64 days = firstListedDay(o).daysTo(lastListedDay(o)) + 1;
    if (days > 1 && !isTodoWithSpan(o)) {
        tags << QStringLiteral("day %1 of %2").arg(firstListedDay(o).daysTo(day) + 1).arg(days);
    }
    // The original time alone is enough when it lies on the day being listed; otherwise the date
    // goes with it. All-day occurrences have only a date to show.
    if (o.isMoved()) {
        const bool sameDay = o.recurrenceId.date() == day;
        tags << QStringLiteral("moved from %1")
                        .arg(o.allDay ? QLocale::c().toString(o.recurrenceId.date(),
                                                              QStringLiteral("ddd d MMM"))
                                      : (sameDay ? clock(o.recurrenceId)
                                                 : dayAndTime(o.recurrenceId)));
    }
    if (o.isCancelled()) {
        tags << QStringLiteral("cancelled");
    }

    QString summary = oneLine(o.incidence->summary());
    if (summary.isEmpty()) {
        summary = QStringLiteral("(no summary)");
    }
    // Eleven characters is the width of HH:mm-HH:mm, so the summaries line up below each other for
    // single times and "all day" too.
    QString text = QStringLiteral("  ") + time.leftJustified(11) + QStringLiteral("  ") + summary;
    if (!tags.isEmpty()) {
        text += QStringLiteral("  [") + tags.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    return {at, &o, text + QLatin1Char('\n')};
}

// Prints day by day. Occurrences of one window that run into the next are kept for it.
class TextAgenda
{
public:
    explicit TextAgenda(const QTimeZone &zone)
        : m_zone(zone)
    {
    }

    // Expects the windows in ascending order without overlap, since each call prints its days at
    // once and they cannot be reopened. An occurrence handed over once is carried along here;
    // given again in the next window, it would be listed twice.
    void add(const QList<Occurrence> &batch, const QDateTime &windowStart,
             const QDateTime &windowEnd)
    {
        QList<Occurrence> pool = m_pending;
        pool += batch;
        const QDate firstDay = windowStart.toTimeZone(m_zone).date();
        // The window's end is exclusive: an end at midnight on 1 June makes 31 May the last day.
        const QDate lastDay = windowEnd.addMSecs(-1).toTimeZone(m_zone).date();
        for (QDate day = firstDay; day <= lastDay; day = day.addDays(1)) {
            QList<Line> lines;
            for (const Occurrence &o : std::as_const(pool)) {
                if (listedOn(o, day)) {
                    lines.append(textLine(o, day, m_zone));
                }
            }
            if (lines.isEmpty()) {
                continue;
            }
            // All-day entries come first, then the time shown for this day, which for a clipped or
            // due entry is not the occurrence's start. Only ties fall back to the collector's own
            // order, and the stable sort leaves full ties as they came.
            std::stable_sort(lines.begin(), lines.end(), [](const Line &a, const Line &b) {
                if (a.occurrence->allDay != b.occurrence->allDay) {
                    return a.occurrence->allDay;
                }
                if (a.at != b.at) {
                    return a.at < b.at;
                }
                return OccurrenceCollector::lessThan(*a.occurrence, *b.occurrence);
            });
            // The blank line goes between days, not before the first one. m_printed outlives the
            // call, so the gap is also right where one window meets the next.
            QString text = m_printed ? QStringLiteral("\n") : QString();
            text += QLocale::c().toString(day, QStringLiteral("ddd d MMM yyyy"))
                    + QLatin1Char('\n');
            for (const Line &line : std::as_const(lines)) {
                text += line.text;
            }
            writeOut(text);
            m_printed = true;
        }
        // Rebuilt from the pool, so an occurrence carried over before is kept again if it reaches
        // further still. One from 30 May to 2 June stays after a window ending with 31 May and is
        // dropped after the window that covers 2 June.
        m_pending.clear();
        for (const Occurrence &o : std::as_const(pool)) {
            if (lastListedDay(o) > lastDay) {
                m_pending.append(o);
            }
        }
    }

    // Still false after the last window when no day had an entry; runAgenda() then prints its
    // "Nothing" line.
    bool printed() const { return m_printed; }

private:
    QTimeZone m_zone;
    QList<Occurrence> m_pending;
    bool m_printed = false;
};

} // namespace

// The order of the steps matters: the zone is needed to turn the dates into a range, and both are
// settled before the file is opened, so a usage error is reported without reading any input.
int runAgenda(const QStringList &arguments)
{
    CommandLine command(
            QStringLiteral("agenda"),
            QStringLiteral("ordalis agenda FILE [--from YYYY-MM-DD] [--to YYYY-MM-DD | --days N] "
                           "[--tz ZONE] [--json]"),
            QStringLiteral(
                    "Lists every occurrence of the events, to-dos (with a start or a due date) "
                    "and journals of FILE that overlaps the days from --from to --to, sorted by "
                    "start, then summary. Recurring items are expanded, moved and changed "
                    "occurrences stand where they lie, and floating times are read in the zone "
                    "of --tz. The text listing goes day by day, all-day items first; --json "
                    "prints one object per occurrence and line instead, all-day values as dates "
                    "with the end the day after the last day."));
    command.addPositional(QStringLiteral("FILE"),
                          QStringLiteral("iCalendar, vCalendar 1.0 or xCal file; - reads "
                                         "standard input."),
                          QStringLiteral("FILE"));
    command.addRangeOptions();
    command.addZoneOption(QStringLiteral("Time zone of the days and the times shown (default: "
                                         "the system zone)."));
    command.addOption(QCommandLineOption(QStringLiteral("json"),
                                         QStringLiteral("One JSON object per line.")));
    // A value here means the command is already finished, and it is the exit code to return.
    if (const auto exit = command.parse(arguments, 1, 1)) {
        return *exit;
    }
    const std::optional<QTimeZone> zone = command.zone();
    if (!zone) {
        return ExitUsage;
    }
    // Only an explicit --tz replaces the local zone, and it has to do so before the file is
    // loaded, because floating times are read in that zone.
    if (command.isSet(QStringLiteral("tz"))) {
        useAsLocalTime(*zone);
    }
    const auto range = command.range(*zone);
    if (!range) {
        return ExitUsage;
    }

    CalendarFile file;
    if (!loadCalendarFile(command.positional().constFirst(), *zone, false, &file)) {
        return ExitUnreadable;
    }
    const OccurrenceCollector collector(*file.calendar, *zone);
    // JSON needs no state between windows: each occurrence is one line, however many days it
    // covers, so a batch can be written as it arrives. An empty range prints nothing at all.
    if (command.isSet(QStringLiteral("json"))) {
        collector.collect(
                range->first, range->second,
                [&](const QList<Occurrence> &batch, const QDateTime &, const QDateTime &) {
                    QString text;
                    for (const Occurrence &o : batch) {
                        text += jsonLine(o, *zone);
                    }
                    writeOut(text);
                });
    } else {
        TextAgenda agenda(*zone);
        collector.collect(
                range->first, range->second,
                [&](const QList<Occurrence> &batch, const QDateTime &windowStart,
                    const QDateTime &windowEnd) { agenda.add(batch, windowStart, windowEnd); });
        if (!agenda.printed()) {
            // The range ends at the start of the day after the last one, so a millisecond is taken
            // off to name the last day asked for.
            writeOut(QStringLiteral("Nothing from %1 to %2.\n")
                             .arg(QLocale::c().toString(range->first.date(),
                                                        QStringLiteral("ddd d MMM yyyy")),
                                  QLocale::c().toString(range->second.addMSecs(-1).date(),
                                                        QStringLiteral("ddd d MMM yyyy"))));
        }
    }
    // The exit code depends on the output too: if finishing it fails, the command reports problems
    // although the listing itself was complete.
    return finishOutput() ? ExitSuccess : ExitProblems;
}

} // namespace OrdalisTool
