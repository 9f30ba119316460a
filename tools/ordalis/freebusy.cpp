// SPDX-License-Identifier: LGPL-2.1-or-later
// ordalis freebusy: the busy periods of a file's events in a range of days.
#include "calendarfile.h"
#include "command.h"
#include "commands.h"
#include "occurrences.h"

#include <Ordalis/event.h>
#include <Ordalis/freebusy.h>
#include <Ordalis/freebusyperiod.h>
#include <Ordalis/icalformat.h>
#include <algorithm>

namespace OrdalisTool {

namespace {

// Busy means: an event occurrence that is opaque and not cancelled, clipped to the range.
bool isBusy(const Occurrence &o)
{
    // The type test must come first: the static cast below checks nothing at run time and is valid
    // only for events. To-dos and journals therefore never count as busy.
    if (o.incidence->type() != Ordalis::IncidenceBase::TypeEvent || o.isCancelled()) {
        return false;
    }
    return o.incidence.staticCast<Ordalis::Event>()->transparency() == Ordalis::Event::Opaque;
}

} // namespace

// Collects the busy occurrences of the range, merges them into a list of separate periods in
// ascending order, and prints that list as text or as one VFREEBUSY. Both forms use the same
// periods; they differ in that the text shows them in the chosen zone and the component in UTC. A
// range without busy time gives empty text output and still succeeds.
int runFreeBusy(const QStringList &arguments)
{
    CommandLine command(
            QStringLiteral("freebusy"),
            QStringLiteral("ordalis freebusy FILE --from YYYY-MM-DD --to YYYY-MM-DD [--tz ZONE] "
                           "[--ical]"),
            QStringLiteral("Lists the periods in which the events of FILE keep you busy, from "
                           "--from to --to: every occurrence of an opaque event that is not "
                           "cancelled, with overlapping ones joined, one START/END per line. "
                           "--ical prints them as an iCalendar VFREEBUSY instead."));
    command.addPositional(QStringLiteral("FILE"),
                          QStringLiteral("iCalendar, vCalendar 1.0 or xCal file; - reads "
                                         "standard input."),
                          QStringLiteral("FILE"));
    command.addRangeOptions();
    command.addZoneOption(QStringLiteral("Time zone of the days and the times shown (default: "
                                         "the system zone)."));
    command.addOption(QCommandLineOption(QStringLiteral("ical"),
                                         QStringLiteral("Print a VFREEBUSY component.")));
    if (const auto exit = command.parse(arguments, 1, 1)) {
        return *exit;
    }
    const std::optional<QTimeZone> zone = command.zone();
    if (!zone) {
        return ExitUsage;
    }
    // Has to happen before the file is loaded, because floating times are read as local time.
    // Without --tz the zone is the system's, which is the local time already.
    if (command.isSet(QStringLiteral("tz"))) {
        useAsLocalTime(*zone);
    }
    // The end is exclusive: --from 2024-06-03 --to 2024-06-04 ends at 2024-06-05 00:00, so all of
    // the last day is covered.
    const auto range = command.range(*zone);
    if (!range) {
        return ExitUsage;
    }
    CalendarFile file;
    if (!loadCalendarFile(command.positional().constFirst(), *zone, false, &file)) {
        return ExitUnreadable;
    }

    // Occurrences come sorted by start, so joining needs only the last period.
    QList<std::pair<QDateTime, QDateTime>> periods;
    const OccurrenceCollector collector(*file.calendar, *zone);
    // The list of periods lives outside the callback, so an occurrence in one batch can still be
    // joined to a period begun in an earlier one.
    collector.collect(range->first, range->second,
                      [&](const QList<Occurrence> &batch, const QDateTime &, const QDateTime &) {
                          for (const Occurrence &o : batch) {
                              if (!isBusy(o)) {
                                  continue;
                              }
                              // Clipping keeps the order by start, since each start before the
                              // range moves to the same first moment. With a range from 2024-06-03
                              // 00:00, an event from 22:00 the evening before until 02:00 counts
                              // from 00:00 to 02:00.
                              const QDateTime from = std::max(o.start, range->first);
                              const QDateTime to = std::min(o.end, range->second);
                              // Drops what has no length after clipping: occurrences without
                              // duration and those that merely touch the edge of the range.
                              if (to <= from) {
                                  continue;
                              }
                              // Periods that touch are joined too: 09:00 to 10:00 and 10:00 to
                              // 11:00 become 09:00 to 11:00. Taking the later end matters when a
                              // short event lies inside a long one: 10:00 to 11:00 after 09:00 to
                              // 12:00 must not pull the end back to 11:00.
                              if (!periods.isEmpty() && from <= periods.last().second) {
                                  periods.last().second = std::max(periods.last().second, to);
                              } else {
                                  periods.append({from, to});
                              }
                          }
                      });

    if (command.isSet(QStringLiteral("ical"))) {
        QList<Ordalis::FreeBusyPeriod> busy;
        for (const auto &period : std::as_const(periods)) {
            // iCalendar requires the periods of a FREEBUSY property to be in UTC, so --tz affects
            // which days are looked at here, not how the times are written.
            Ordalis::FreeBusyPeriod p(period.first.toUTC(), period.second.toUTC());
            p.setType(Ordalis::FreeBusyPeriod::FbBusy);
            busy.append(p);
        }
        const auto freeBusy = QSharedPointer<Ordalis::FreeBusy>::create(busy);
        // The component states the whole range asked for, not the span of the busy periods, so a
        // reader can tell free time from time that was not looked at.
        freeBusy->setDtStart(range->first.toUTC());
        freeBusy->setDtEnd(range->second.toUTC());
        Ordalis::ICalFormat format;
        const QString text = format.createScheduleMessage(freeBusy, Ordalis::MethodPublish);
        if (text.isEmpty()) {
            writeErr(QStringLiteral("ordalis freebusy: the VFREEBUSY cannot be written\n"));
            return ExitProblems;
        }
        writeOut(text);
    } else {
        QString text;
        for (const auto &period : std::as_const(periods)) {
            text += isoDateTime(period.first, *zone) + QLatin1Char('/')
                    + isoDateTime(period.second, *zone) + QLatin1Char('\n');
        }
        writeOut(text);
    }
    return finishOutput() ? ExitSuccess : ExitProblems;
}

} // namespace OrdalisTool
