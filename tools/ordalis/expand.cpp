// SPDX-License-Identifier: LGPL-2.1-or-later
// ordalis expand: the occurrences of one recurrence rule.
#include "command.h"
#include "commands.h"

#include <Ordalis/icalformat.h>
#include <Ordalis/recurrencerule.h>

namespace OrdalisTool {

namespace {

// Lists the occurrences of one recurrence rule without any calendar file. The options are settled
// first, in an order that matters: the zone is needed to read the start, and the start's zone to
// read --until. The rule text is then parsed, given the start, and asked repeatedly for the next
// date after the previous one. That walk ends with the rule, at the until limit or at the count
// limit, and output is written in chunks on the way.
constexpr int DefaultCount = 10;
// However the rule and --until read, the listing ends here.
constexpr int MaxCount = 100000;

} // namespace

int runExpand(const QStringList &arguments)
{
    CommandLine command(
            QStringLiteral("expand"),
            QStringLiteral("ordalis expand RRULE --start DATETIME [--tz ZONE] [--count N] "
                           "[--until DATETIME]"),
            QStringLiteral(
                    "Lists the occurrences of the recurrence rule RRULE (such as "
                    "\"FREQ=WEEKLY;BYDAY=MO,WE;COUNT=5\") starting at --start, one per line in "
                    "ISO 8601. Only the rule's own occurrences are listed: a start the rule "
                    "does not produce is not. The listing ends with the rule, at --until, "
                    "or after --count occurrences (10 unless --until is given), and never "
                    "goes beyond %1.")
                    .arg(MaxCount));
    command.addPositional(QStringLiteral("RRULE"),
                          QStringLiteral("The rule, with or without \"RRULE:\" before it."),
                          QStringLiteral("RRULE"));
    command.addOption(QCommandLineOption(
            QStringLiteral("start"),
            QStringLiteral("The rule's start, as 1997-09-02T09:00:00 (in the zone of --tz), "
                           "with Z or an offset, or a date for an all-day rule."),
            QStringLiteral("DATETIME")));
    command.addZoneOption(QStringLiteral("Time zone of a start without offset, and of the "
                                         "times listed (default: the system zone)."));
    command.addOption(QCommandLineOption(
            QStringLiteral("count"),
            QStringLiteral("At most N occurrences (1 to %1).").arg(MaxCount), QStringLiteral("N")));
    command.addOption(QCommandLineOption(QStringLiteral("until"),
                                         QStringLiteral("No occurrence after this date-time (a "
                                                        "date: after that day)."),
                                         QStringLiteral("DATETIME")));
    if (const auto exit = command.parse(arguments, 1, 1)) {
        return *exit;
    }
    const std::optional<QTimeZone> zone = command.zone();
    if (!zone) {
        return ExitUsage;
    }
    if (!command.isSet(QStringLiteral("start"))) {
        return command.usageError(QStringLiteral("--start is required"));
    }
    // Set by the parser when --start is only a date. It later makes the rule an all-day one and
    // switches the output from date-times to plain dates.
    bool allDay = false;
    QDateTime start = parseCommandDateTime(command.value(QStringLiteral("start")), *zone, &allDay);
    if (!start.isValid()) {
        return command.usageError(QStringLiteral("--start needs a date-time such as "
                                                 "1997-09-02T09:00:00, not '%1'")
                                          .arg(command.value(QStringLiteral("start"))));
    }
    // A start with an offset is listed in --tz when one is given, else in that offset.
    if (command.isSet(QStringLiteral("tz"))) {
        // The moment stays the same but its clock time changes: 1997-09-02T09:00:00-04:00 with
        // --tz UTC becomes 13:00 UTC. This has to come before --until is read and before the rule
        // gets its start, since both use the zone of this value.
        start = start.toTimeZone(*zone);
    }

    // The short default applies only when nothing else bounds the listing. With --until the date
    // is the intended end, so just the hard limit remains; an explicit --count replaces either
    // value.
    int count = command.isSet(QStringLiteral("until")) ? MaxCount : DefaultCount;
    if (command.isSet(QStringLiteral("count"))) {
        bool ok = false;
        count = command.value(QStringLiteral("count")).toInt(&ok);
        if (!ok || count < 1 || count > MaxCount) {
            return command.usageError(QStringLiteral("--count needs a number from 1 to %1, not "
                                                     "'%2'")
                                              .arg(MaxCount)
                                              .arg(command.value(QStringLiteral("count"))));
        }
    }
    // Stays invalid without --until, which the loop below takes as no limit.
    QDateTime until;
    if (command.isSet(QStringLiteral("until"))) {
        bool untilIsDate = false;
        until = parseCommandDateTime(command.value(QStringLiteral("until")), start.timeZone(),
                                     &untilIsDate);
        if (!until.isValid()) {
            return command.usageError(QStringLiteral("--until needs a date-time such as "
                                                     "1997-12-24T00:00:00Z, not '%1'")
                                              .arg(command.value(QStringLiteral("until"))));
        }
        if (untilIsDate) {
            // The whole day is included.
            until = startOfDay(until.date().addDays(1), start.timeZone()).addMSecs(-1);
        }
    }

    QString text = command.positional().constFirst().trimmed();
    if (text.startsWith(QLatin1String("RRULE:"), Qt::CaseInsensitive)) {
        text = text.mid(6);
    }
    Ordalis::RecurrenceRule rule;
    Ordalis::ICalFormat format;
    // Text that parses but yields a rule that does not recur is refused as well, so the loop below
    // works on a rule that has occurrences to look for.
    if (text.isEmpty() || !format.fromString(&rule, text) || !rule.recurs()) {
        return command.usageError(QStringLiteral("'%1' is not a recurrence rule")
                                          .arg(command.positional().constFirst()));
    }
    rule.setStartDt(start);
    rule.setAllDay(allDay);

    QString out;
    // The search looks for dates after the given one, so it begins a second before the start;
    // otherwise an occurrence at the start itself would be left out.
    QDateTime previous = start.addSecs(-1);
    int listed = 0;
    bool capped = false;
    while (true) {
        const QDateTime next = rule.getNextDate(previous);
        // An invalid date means the rule has ended. The comparison with the previous date
        // guarantees progress: a date that does not move forward ends the loop instead of
        // repeating.
        if (!next.isValid() || next <= previous || (until.isValid() && next > until)) {
            break;
        }
        // Tested only after a further occurrence was found, so capped means that something was
        // really left out. A rule with exactly as many occurrences as the limit does not set it.
        if (listed == count) {
            capped = !command.isSet(QStringLiteral("count"));
            break;
        }
        out += (allDay ? isoDate(next.date()) : isoDateTime(next, start.timeZone()))
                + QLatin1Char('\n');
        ++listed;
        previous = next;
        // Long listings are handed over in pieces of a little more than 65536 characters, so the
        // buffer does not grow with the number of occurrences.
        if (out.size() > (1 << 16)) {
            writeOut(out);
            out.clear();
        }
    }
    writeOut(out);
    // Without --until, stopping at the default count is the documented behaviour and needs no
    // message. The notice goes to standard error, leaves the listing clean for other programs and
    // does not change the exit code.
    if (capped && command.isSet(QStringLiteral("until"))) {
        writeErr(QStringLiteral("ordalis expand: stopped after %1 occurrences; --count takes "
                                "up to that many\n")
                         .arg(MaxCount));
    }
    return finishOutput() ? ExitSuccess : ExitProblems;
}

} // namespace OrdalisTool
