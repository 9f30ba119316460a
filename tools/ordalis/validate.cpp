// SPDX-License-Identifier: LGPL-2.1-or-later
// ordalis validate: every problem of calendar files, as FILE:LINE: message.
#include "calendarfile.h"
#include "command.h"
#include "commands.h"
#include "icalscan.h"

#include <QMultiHash>
#include <QRegularExpression>
#include <QSet>

#include <Ordalis/alarm.h>
#include <Ordalis/event.h>
#include <Ordalis/exception.h>
#include <Ordalis/icalformat.h>
#include <Ordalis/recurrence.h>
#include <Ordalis/recurrencerule.h>
#include <Ordalis/todo.h>
#include <algorithm>

namespace OrdalisTool {

using Ordalis::Event;
using Ordalis::Incidence;
using Ordalis::IncidenceBase;
using Ordalis::Todo;

namespace {

// Checks each named file and prints its problems by line, with an exit status for the whole run.
// An iCalendar text is looked at from two sides: as scanned lines, which know their line numbers,
// and as the incidences the library reads from the same text. ICalendarChecker pairs the two by
// UID, recurrence id and type, so that something seen only in the model can still be placed on a
// line. Other formats are judged from the loaded model and the reader's captured warnings.
// Findings are gathered in one list per file, then sorted and printed.
struct Problem
{
    int line; ///< 0 when not known
    QString message;
};

QString text(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes);
}

QString quoted(const QByteArray &bytes)
{
    // The limit counts UTF-8 bytes, not characters: a value of 80 bytes is shown whole, one of 81
    // bytes as its first 80 followed by three dots.
    QString s = oneLine(text(bytes.left(80)));
    if (bytes.size() > 80) {
        s += QStringLiteral("...");
    }
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

bool isIncidence(const QByteArray &type)
{
    // The comparison is exact, so a type has to arrive in upper case. Other components, such as
    // VFREEBUSY, get none of the incidence checks.
    return type == "VEVENT" || type == "VTODO" || type == "VJOURNAL";
}

IncidenceBase::IncidenceType incidenceType(const QByteArray &type)
{
    if (type == "VTODO") {
        return IncidenceBase::TypeTodo;
    }
    if (type == "VJOURNAL") {
        return IncidenceBase::TypeJournal;
    }
    // The event type is also the answer for an unknown name; callers avoid that by asking
    // isIncidence first.
    return IncidenceBase::TypeEvent;
}

// Does the model's recurrence id stand for the RECURRENCE-ID text @p value?
bool sameRecurrenceId(const QDateTime &id, const QByteArray &value)
{
    // Only the clock digits are compared, never the zone: "20240305T090000Z" loses its Z and
    // matches an id whose own clock shows 09:00:00 on that day, in whatever zone it is held.
    QByteArray v = value.trimmed();
    if (v.endsWith('Z') || v.endsWith('z')) {
        v.chop(1);
    }
    // A date-only value is compared by day alone, so "20240305" matches an id at any time on 5
    // March.
    if (!v.contains('T')) {
        return id.date().toString(QStringLiteral("yyyyMMdd")).toLatin1() == v;
    }
    return id.toString(QStringLiteral("yyyyMMdd'T'HHmmss")).toLatin1() == v;
}

QString readerError(const Ordalis::CalFormat &format)
{
    // The error belongs to the format object that did the reading, so this has to be asked of that
    // same object after its read has failed.
    const Ordalis::Exception *error = format.exception();
    if (!error) {
        return QStringLiteral("no reason given");
    }
    switch (error->code()) {
    case Ordalis::Exception::UnparsableText:
        // The parser's own words are preferred, since they are more precise than a fixed sentence.
        return error->arguments().isEmpty() ? QStringLiteral("its text cannot be parsed")
                                            : error->arguments().constFirst();
    case Ordalis::Exception::NoCalendarComponent:
        return QStringLiteral("it holds no VCALENDAR component");
    case Ordalis::Exception::UnreadableVersion:
        return QStringLiteral("VERSION is missing or not 2.0");
    case Ordalis::Exception::VersionValueMissing:
        return QStringLiteral("VERSION has no value");
    case Ordalis::Exception::VCalendarGiven:
        return QStringLiteral("it is a vCalendar 1.0 text");
    case Ordalis::Exception::PopulateFailed:
        return QStringLiteral("its components cannot be turned into incidences");
    default:
        break;
    }
    // libical refuses the whole text, typically for a component that is never closed.
    return QStringLiteral("libical cannot parse it");
}

// Checks one file's iCalendar text against what the library read from it.
class ICalendarChecker
{
public:
    /** Without @p calendar only the text is checked. */
    ICalendarChecker(const QSharedPointer<Ordalis::MemoryCalendar> &calendar,
                     QList<Problem> *problems)
        : m_calendar(calendar),
          m_problems(problems)
    {
        // The system's list is fetched once per process, but the set is filled anew for each
        // checker: zones defined in one file are added to it later and must not count as known in
        // the next file.
        static const QList<QByteArray> available = QTimeZone::availableTimeZoneIds();
        for (const QByteArray &id : available) {
            m_knownZones.insert(id);
        }
        // Added by hand so that TZID=UTC is accepted whatever the system's list contains.
        m_knownZones.insert("UTC");
        if (calendar) {
            const QList<QSharedPointer<Incidence>> incidences = calendar->rawIncidences();
            for (const QSharedPointer<Incidence> &incidence : incidences) {
                // A series and its exceptions share a UID, so one key may hold several incidences;
                // find tells them apart.
                m_byUid.insert(incidence->uid(), incidence);
            }
        }
    }

    void check(const ScannedText &scan)
    {
        // Scan problems go first, so their lines are already marked when later checks ask whether
        // a line has been reported.
        for (const ScanProblem &p : scan.problems) {
            add(p.line, p.message);
        }
        for (const ScannedComponent &calendar : scan.components) {
            if (calendar.type != "VCALENDAR") {
                add(calendar.beginLine,
                    QStringLiteral("BEGIN:%1 outside VCALENDAR").arg(text(calendar.type)));
                continue;
            }
            // A VTIMEZONE may stand after the components that use it, so the definitions are
            // gathered in a pass of their own before any incidence is checked.
            for (const ScannedComponent &child : calendar.children) {
                if (child.type == "VTIMEZONE") {
                    if (const ContentLine *tzid = child.property("TZID")) {
                        m_knownZones.insert(tzid->value.trimmed());
                    }
                }
            }
            // The zones the reader did turn into zoned times are known, whatever their name.
            for (const ScannedComponent &child : calendar.children) {
                // This too must be finished for every incidence before the checks begin: a zone
                // resolved by the last event may be used in an EXDATE of the first.
                if (isIncidence(child.type)) {
                    learnZones(child);
                }
            }
            // The calendar's own diagnostics, then its components'.
            if (m_calendar) {
                // Without a model there are no library messages, and only the text checks run.
                addLibraryMessages(m_calendar->nonMORCustomProperty(
                                           Ordalis::ICalFormat::parseErrorsProperty()),
                                   calendar);
            }
            for (const ScannedComponent &child : calendar.children) {
                if (isIncidence(child.type)) {
                    checkIncidence(child);
                }
            }
        }
    }

private:
    void add(int line, const QString &message)
    {
        // The same message on the same line is kept once, while different messages on one line are
        // all kept.
        if (!m_reported.contains({line, message})) {
            m_reported.insert({line, message});
            m_problems->append({line, message});
            // unreadable and checkRules look here and stay silent about a line that already has a
            // message, so a specific report is not followed by a vaguer one.
            m_linesWithProblems.insert(line);
        }
    }

    // libical's messages name the property ("... in RRULE property. Removing entire
    // property: FREQ=..."); they are placed on the line that holds it.
    void addLibraryMessages(const QString &messages, const ScannedComponent &component)
    {
        static const QRegularExpression named(QStringLiteral("in ([A-Za-z0-9-]+) property"));
        static const QRegularExpression tail(QStringLiteral("property: (.*)$"));
        static const QRegularExpression parameter(QStringLiteral("parameter name: (\\S+)"));
        const QStringList lines = messages.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &message : lines) {
            // The scan reports every line that is no property, with its own line number.
            if (message.startsWith(QLatin1String("Got a data line"))) {
                continue;
            }
            // The BEGIN line is the fallback when the message names nothing that can be found in
            // the component.
            int line = component.beginLine;
            const QRegularExpressionMatch name = named.match(message);
            const QRegularExpressionMatch value = tail.match(message);
            const QRegularExpressionMatch param = parameter.match(message);
            if (name.hasMatch()) {
                const QByteArray propertyName = name.captured(1).toUpper().toUtf8();
                // For "in RRULE property. Removing entire property: FREQ=X" the name is RRULE and
                // the value FREQ=X, so the first RRULE line holding exactly FREQ=X is chosen. A
                // message without a value takes the first line of that name.
                const QList<const ContentLine *> candidates = component.all(propertyName);
                for (const ContentLine *candidate : candidates) {
                    if (!value.hasMatch() || text(candidate->value) == value.captured(1)) {
                        line = candidate->line;
                        break;
                    }
                }
                // No line had exactly that value, so the first one with the right name is used. A
                // line still equal to the BEGIN line is the sign that the loop found nothing.
                if (line == component.beginLine && !candidates.isEmpty()) {
                    line = candidates.constFirst()->line;
                }
            } else if (param.hasMatch()) {
                // Unlike the property name above, the parameter name is looked up as the message
                // spells it, without a change of case.
                const QByteArray wanted = param.captured(1).toUtf8();
                for (const ContentLine &candidate : component.properties) {
                    if (candidate.parameters.contains(wanted)) {
                        line = candidate.line;
                        break;
                    }
                }
            }
            add(line, message);
        }
    }

    QSharedPointer<Incidence> find(const ScannedComponent &component, const QString &uid,
                                   const ContentLine *recurrenceId) const
    {
        const IncidenceBase::IncidenceType type = incidenceType(component.type);
        // Entries with equal keys lie next to each other in a QMultiHash, so the walk starts at
        // the first one and ends when the key changes or the hash does.
        for (auto it = m_byUid.constFind(uid); it != m_byUid.constEnd() && it.key() == uid; ++it) {
            const QSharedPointer<Incidence> &incidence = it.value();
            if (incidence->type() != type) {
                continue;
            }
            // Without a RECURRENCE-ID only the series itself, or a single item, will do; with one,
            // only the exception for that time. Mixing them would compare a component's lines with
            // another incidence's values.
            if (!recurrenceId) {
                if (!incidence->hasRecurrenceId()) {
                    return incidence;
                }
            } else if (incidence->hasRecurrenceId()
                       && sameRecurrenceId(incidence->recurrenceId(), recurrenceId->value)) {
                return incidence;
            }
        }
        return {};
    }

    void checkIncidence(const ScannedComponent &component)
    {
        const QString type = text(component.type);
        const ContentLine *uidLine = component.property("UID");
        const ContentLine *ridLine = component.property("RECURRENCE-ID");
        // These two need no matching incidence, so they run before the UID test and also cover
        // components that have no UID.
        checkZones(component);
        checkValues(component);
        if (!uidLine || uidLine->value.trimmed().isEmpty()) {
            add(component.beginLine, QStringLiteral("%1 without UID").arg(type));
            return;
        }
        const QString uid = text(uidLine->value.trimmed());
        // The newline keeps the two parts apart: a series gives "a1\n", its exception
        // "a1\n20240305T090000", so they do not clash. The type is not part of the key, so a
        // VEVENT and a VTODO with one UID count as duplicates.
        const QString key =
                uid + QLatin1Char('\n') + (ridLine ? text(ridLine->value.trimmed()) : QString());
        const auto seen = m_seen.constFind(key);
        if (seen != m_seen.constEnd()) {
            add(uidLine->line,
                ridLine ? QStringLiteral("duplicate UID '%1' with RECURRENCE-ID %2 (also at line "
                                         "%3)")
                                  .arg(uid, text(ridLine->value.trimmed()))
                                  .arg(seen.value())
                        : QStringLiteral("duplicate UID '%1' (also at line %2)")
                                  .arg(uid)
                                  .arg(seen.value()));
            // The first component keeps its entry, so a third copy also points back to the first.
            // The model checks are skipped, because find could not tell which copy an incidence
            // came from.
            return;
        }
        m_seen.insert(key, uidLine->line);

        // From here on the text is compared with the model; in a text-only check there is nothing
        // to compare it with.
        if (!m_calendar) {
            return;
        }
        const QSharedPointer<Incidence> incidence = find(component, uid, ridLine);
        if (!incidence) {
            // The text has the component but the model holds no incidence of that UID, recurrence
            // id and type.
            add(component.beginLine, QStringLiteral("%1 '%2' cannot be read").arg(type, uid));
            return;
        }
        // Library messages are added before checkTimes and checkRules, which hold back their
        // general "cannot be read" for lines that already have a message.
        addLibraryMessages(
                incidence->nonMORCustomProperty(Ordalis::ICalFormat::parseErrorsProperty()),
                component);
        const QList<QSharedPointer<Ordalis::Alarm>> alarms = incidence->alarms();
        qsizetype alarmIndex = 0;
        for (const ScannedComponent &child : component.children) {
            // Alarms have no key to match by, so they are paired by position. The index moves only
            // on VALARM children, and the bound covers a model with fewer alarms than the text.
            if (child.type == "VALARM" && alarmIndex < alarms.size()) {
                addLibraryMessages(
                        alarms.at(alarmIndex++)
                                ->nonMORCustomProperty(Ordalis::ICalFormat::parseErrorsProperty()),
                        child);
            }
        }
        checkTimes(component, *incidence);
        if (component.property("RRULE") || component.property("EXRULE")) {
            const Ordalis::Recurrence *recurrence = incidence->recurrence();
            checkRules(component, *incidence, "RRULE", recurrence->rRules().size());
            checkRules(component, *incidence, "EXRULE", recurrence->exRules().size());
            // A rule that is read but can never occur (BYMONTH=13, February 30th) is a slip.
            const Ordalis::RecurrenceRule::List rules = recurrence->rRules();
            const QList<const ContentLine *> lines = component.all("RRULE");
            // Rule and line are paired by index, which holds only when the counts agree. With one
            // rule dropped, the later ones would be blamed on the wrong lines.
            if (rules.size() == lines.size()) {
                for (qsizetype i = 0; i < rules.size(); ++i) {
                    const QDateTime start = rules.at(i)->startDt();
                    // Asking from one second earlier keeps the start itself in reach: for a start
                    // at 09:00:00 the search begins at 08:59:59.
                    if (start.isValid() && !rules.at(i)->getNextDate(start.addSecs(-1)).isValid()) {
                        add(lines.at(i)->line,
                            QStringLiteral("RRULE %1 never occurs")
                                    .arg(quoted(lines.at(i)->value)));
                    }
                }
            }
        }
    }

    static bool isModelTime(const QByteArray &name)
    {
        // These are the names whose values modelTimes can fetch, so their zones are judged by what
        // the reader made of them. The two lists have to be kept in step.
        return name == "DTSTART" || name == "DTEND" || name == "DUE" || name == "RECURRENCE-ID";
    }

    static QList<QDateTime> modelTimes(const Incidence &incidence)
    {
        // Entries may be invalid, for instance the recurrence id of an incidence that is no
        // exception, so users of the list test each one.
        QList<QDateTime> times{incidence.recurrenceId()};
        if (incidence.type() == IncidenceBase::TypeTodo) {
            const auto &todo = static_cast<const Todo &>(incidence);
            times << todo.dtStart(true) << todo.dtDue(true);
        } else {
            times << incidence.dtStart() << incidence.dateTime(IncidenceBase::RoleEnd);
        }
        return times;
    }

    void learnZones(const ScannedComponent &component)
    {
        const ContentLine *uidLine = component.property("UID");
        if (!uidLine) {
            return;
        }
        const QSharedPointer<Incidence> incidence = find(component, text(uidLine->value.trimmed()),
                                                         component.property("RECURRENCE-ID"));
        if (!incidence) {
            return;
        }
        // One zoned time is enough: the TZIDs on the component's start, end and recurrence id
        // lines are then all taken as resolved. Floating and UTC times do not count, since they do
        // not show that a named zone was found.
        bool zoned = false;
        for (const QDateTime &dt : modelTimes(*incidence)) {
            zoned = zoned || (dt.isValid() && dt.timeSpec() == Qt::TimeZone);
        }
        if (!zoned) {
            return;
        }
        for (const ContentLine &line : component.properties) {
            const QByteArray tzid = line.parameter("TZID");
            if (isModelTime(line.name) && !tzid.isEmpty()) {
                m_resolvedZones.insert(tzid);
            }
        }
    }

    // The reader's times tell whether it knew a start's or an end's zone (it leaves the time
    // floating otherwise). Elsewhere a TZID is known when the file defines it, the system
    // knows it, or the reader used it for a start or an end.
    void checkZones(const ScannedComponent &component)
    {
        for (const ContentLine &line : component.properties) {
            const QByteArray tzid = line.parameter("TZID");
            // Start, end and recurrence id lines are left to checkZone, which needs the model.
            // What remains is, for example, an EXDATE with a TZID that none of the three sources
            // knows.
            if (!tzid.isEmpty() && !isModelTime(line.name) && !m_knownZones.contains(tzid)
                && !m_resolvedZones.contains(tzid)) {
                add(line.line, QStringLiteral("unknown time zone '%1'").arg(text(tzid)));
            }
        }
    }

    void checkZone(const ContentLine *line, const QDateTime &value)
    {
        // A missing line is accepted, so callers can pass a property lookup straight in. A DATE
        // value has no time of day for a zone to act on, so its TZID is not judged.
        if (!line || !value.isValid() || line->parameter("TZID").isEmpty()
            || line->parameter("VALUE").toUpper() == "DATE") {
            return;
        }
        // Local time is how a floating time shows up. Since the line does name a zone, the reader
        // did not recognise it.
        if (value.timeSpec() == Qt::LocalTime) {
            add(line->line,
                QStringLiteral("unknown time zone '%1'").arg(text(line->parameter("TZID"))));
        }
    }

    // Values libical passes without complaint but that are wrong all the same.
    void checkValues(const ScannedComponent &component)
    {
        // Blanks around the digits are allowed but a sign is not, so "-1" and "+5" are both
        // reported.
        static const QRegularExpression number(QStringLiteral("^\\s*[0-9]+\\s*$"));
        // A negative max means no upper limit and selects the shorter message. With 9 as the
        // limit, PRIORITY:9 passes and PRIORITY:10 is reported.
        const auto checkNumber = [&](const QByteArray &name, int max) {
            for (const ContentLine *line : component.all(name)) {
                const QString value = text(line->value);
                if (!number.match(value).hasMatch()
                    || (max >= 0 && value.trimmed().toInt() > max)) {
                    add(line->line,
                        max >= 0 ? QStringLiteral("%1 must be a number from 0 to %2, "
                                                  "not %3")
                                           .arg(text(name))
                                           .arg(max)
                                           .arg(quoted(line->value))
                                 : QStringLiteral("%1 must be a number, not %2")
                                           .arg(text(name), quoted(line->value)));
                }
            }
        };
        checkNumber("PRIORITY", 9);
        checkNumber("SEQUENCE", -1);
        checkNumber("PERCENT-COMPLETE", 100);

        QList<QByteArray> statuses;
        if (component.type == "VEVENT") {
            statuses = {"TENTATIVE", "CONFIRMED", "CANCELLED"};
        } else if (component.type == "VTODO") {
            statuses = {"NEEDS-ACTION", "COMPLETED", "IN-PROCESS", "CANCELLED"};
        } else {
            // Only VJOURNAL gets here, because check passes on nothing but the three incidence
            // types.
            statuses = {"DRAFT", "FINAL", "CANCELLED"};
        }
        for (const ContentLine *line : component.all("STATUS")) {
            // Upper-casing makes "confirmed" as good as "CONFIRMED". The lists differ by type, so
            // COMPLETED is accepted for a VTODO but reported for a VEVENT.
            if (!statuses.contains(line->value.trimmed().toUpper())) {
                add(line->line,
                    QStringLiteral("unknown STATUS %1 for a %2")
                            .arg(quoted(line->value), text(component.type)));
            }
        }
        // iCalendar allows an end or a length, not both. The report sits on the DURATION line and
        // names the line of the other property, so both can be found.
        if (component.type == "VEVENT" && component.property("DTEND")
            && component.property("DURATION")) {
            add(component.property("DURATION")->line,
                QStringLiteral("both DTEND (line %1) and DURATION given")
                        .arg(component.property("DTEND")->line));
        }
        if (component.type == "VTODO" && component.property("DUE")
            && component.property("DURATION")) {
            add(component.property("DURATION")->line,
                QStringLiteral("both DUE (line %1) and DURATION given")
                        .arg(component.property("DUE")->line));
        }
    }

    void unreadable(const ContentLine *line)
    {
        // A null line is ignored. A line that already has a message is skipped, which works only
        // because the library's messages were added earlier.
        if (line && !m_linesWithProblems.contains(line->line)) {
            add(line->line,
                QStringLiteral("%1 value %2 cannot be read")
                        .arg(text(line->name), quoted(line->value)));
        }
    }

    void checkTimes(const ScannedComponent &component, const Incidence &incidence)
    {
        const ContentLine *startLine = component.property("DTSTART");
        checkZone(component.property("RECURRENCE-ID"), incidence.recurrenceId());
        if (incidence.type() == IncidenceBase::TypeTodo) {
            const auto &todo = static_cast<const Todo &>(incidence);
            const ContentLine *dueLine = component.property("DUE");
            // The property is in the text but the model has no start, so its value was not taken
            // over. The due date is tested the same way.
            if (startLine && !todo.hasStartDate()) {
                unreadable(startLine);
            }
            if (dueLine && !todo.hasDueDate()) {
                unreadable(dueLine);
            }
            checkZone(startLine, todo.dtStart(true));
            checkZone(dueLine, todo.dtDue(true));
            // Being due exactly at the start is accepted. The due date need not come from a DUE
            // line, hence the fallback to the component's first line.
            if (todo.hasStartDate() && todo.hasDueDate() && todo.dtDue(true) < todo.dtStart(true)) {
                add(dueLine ? dueLine->line : component.beginLine,
                    QStringLiteral("DUE is before DTSTART"));
            }
            return;
        }
        if (startLine && !incidence.dtStart().isValid()) {
            unreadable(startLine);
        }
        checkZone(startLine, incidence.dtStart());
        // A journal has no end or length, so its start was all there was to check.
        if (incidence.type() != IncidenceBase::TypeEvent) {
            return;
        }
        const auto &event = static_cast<const Event &>(incidence);
        const ContentLine *endLine = component.property("DTEND");
        // With a DURATION beside it, a missing end in the model is not blamed on DTEND;
        // checkValues has already reported that the two stand together.
        if (endLine && !event.hasEndDate() && !component.property("DURATION")) {
            unreadable(endLine);
        }
        if (event.hasEndDate()) {
            checkZone(endLine, event.dtEnd());
            // An all-day end names the last day, so an end on the start day is fine.
            const bool before = event.allDay() ? event.dtEnd().date() < event.dtStart().date()
                                               : event.dtEnd() < event.dtStart();
            // A start that is not valid gives nothing to compare with, so the order is left
            // unjudged.
            if (before && event.dtStart().isValid()) {
                add(endLine ? endLine->line : component.beginLine,
                    QStringLiteral("DTEND is before DTSTART"));
            }
        }
        if (event.hasDuration() && event.duration().asSeconds() < 0) {
            const ContentLine *durationLine = component.property("DURATION");
            add(durationLine ? durationLine->line : component.beginLine,
                QStringLiteral("DURATION is negative"));
        }
    }

    void checkRules(const ScannedComponent &component, const Incidence &incidence,
                    const QByteArray &name, qsizetype used)
    {
        const QList<const ContentLine *> lines = component.all(name);
        // Two lines and two rules in the model mean nothing was dropped. Two lines and one rule
        // send both lines through the parser below.
        if (lines.size() <= used) {
            return;
        }
        // The reader kept fewer rules than the text gives: name the ones that do not parse,
        // or the first one when all of them do.
        bool named = false;
        for (const ContentLine *line : lines) {
            // Rule and format are new for each line, so that a failed parse leaves nothing behind
            // for the next one.
            Ordalis::RecurrenceRule rule;
            Ordalis::ICalFormat format;
            if (!format.fromString(&rule, text(line->value))) {
                // Set even when the line already has a message: the dropped rule is then accounted
                // for, and the general "refused" report below must not appear as well.
                named = true;
                if (!m_linesWithProblems.contains(line->line)) {
                    add(line->line,
                        QStringLiteral("%1 %2 cannot be read")
                                .arg(text(name), quoted(line->value)));
                }
            }
        }
        if (!named) {
            add(lines.constFirst()->line,
                QStringLiteral("%1 refused for '%2'").arg(text(name), incidence.uid()));
        }
    }

    // Null when only the text is checked.
    QSharedPointer<Ordalis::MemoryCalendar> m_calendar;
    // Not owned: the caller's list, which has to outlive the checker.
    QList<Problem> *m_problems;
    QMultiHash<QString, QSharedPointer<Incidence>> m_byUid;
    // Zones the system knows or the file defines, by name.
    QSet<QByteArray> m_knownZones;
    // Zone names the reader turned into zoned times; filled by learnZones before checkZones reads
    // it.
    QSet<QByteArray> m_resolvedZones;
    // UID and RECURRENCE-ID to the line of the UID first seen with them.
    QHash<QString, int> m_seen;
    QSet<std::pair<int, QString>> m_reported;
    QSet<int> m_linesWithProblems;
};

// What the vCalendar and xCal readers skipped, from their warnings: the vCalendar parser names
// the line. The storage tries the vCalendar reader on an xCal file first, so its warnings count
// for vCalendar files only.
void addReaderWarnings(FileFormat format, const QStringList &warnings, QList<Problem> *problems)
{
    static const QRegularExpression vcal(
            QStringLiteral("^Error parsing vCalendar file: (.*?)(?: at line (\\d+))?$"));
    static const QRegularExpression rule(
            QStringLiteral("^xcal recurrence rule dropped, it does not parse: (.*)$"));
    for (const QString &warning : warnings) {
        const QRegularExpressionMatch v = vcal.match(warning);
        if (format == FileFormat::VCalendar && v.hasMatch()) {
            problems->append({v.hasCaptured(2) ? v.captured(2).toInt() : 0, v.captured(1)});
            continue;
        }
        // This warning carries no line, so the problem is filed under 0.
        const QRegularExpressionMatch r = rule.match(warning);
        if (format == FileFormat::XCal && r.hasMatch()) {
            problems->append({0, QStringLiteral("RRULE '%1' cannot be read").arg(r.captured(1))});
        }
    }
}

// Other formats keep no lines: their problems are named by uid.
void checkModel(const Ordalis::Calendar &calendar, QList<Problem> *problems)
{
    const QList<QSharedPointer<Incidence>> incidences = calendar.rawIncidences();
    for (const QSharedPointer<Incidence> &incidence : incidences) {
        const QString who =
                QStringLiteral("%1 '%2': ")
                        .arg(QString::fromLatin1(incidence->typeStr()), incidence->uid());
        if (incidence->type() == IncidenceBase::TypeEvent) {
            const auto event = incidence.staticCast<Event>();
            // The order of start and end is looked at only when the start is valid, so an
            // unreadable start gives one report and not two.
            if (!event->dtStart().isValid()) {
                problems->append({0, who + QStringLiteral("no start that can be read")});
            } else if (event->hasEndDate()
                       && (event->allDay() ? event->dtEnd().date() < event->dtStart().date()
                                           : event->dtEnd() < event->dtStart())) {
                problems->append({0, who + QStringLiteral("the end is before the start")});
            }
        } else if (incidence->type() == IncidenceBase::TypeTodo) {
            const auto todo = incidence.staticCast<Todo>();
            if (todo->hasStartDate() && todo->hasDueDate()
                && todo->dtDue(true) < todo->dtStart(true)) {
                problems->append({0, who + QStringLiteral("due before its start")});
            }
        }
        const QString messages =
                incidence->nonMORCustomProperty(Ordalis::ICalFormat::parseErrorsProperty());
        // An incidence without messages gives an empty text, which splits into no parts. This runs
        // for every type and is the only check a journal gets here.
        for (const QString &message : messages.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            problems->append({0, who + message});
        }
    }
}

} // namespace

int runValidate(const QStringList &arguments)
{
    CommandLine command(
            QStringLiteral("validate"), QStringLiteral("ordalis validate FILE..."),
            QStringLiteral("Reads each FILE and reports every problem found, one per line as "
                           "FILE:LINE: message (FILE: message where the line is not known): "
                           "properties that cannot be parsed, unknown time zones, recurrence "
                           "rules that are refused, duplicate UIDs, ends before starts. Exit "
                           "status 0: no problem; 1: problems found; 2: a file cannot be read."));
    command.addPositional(QStringLiteral("FILE"),
                          QStringLiteral("iCalendar, vCalendar 1.0 or xCal files; - reads "
                                         "standard input."),
                          QStringLiteral("FILE..."));
    // A value here means the command is already finished, and it is the exit status to return.
    if (const auto exit = command.parse(arguments, 1, -1)) {
        return *exit;
    }
    int status = ExitSuccess;
    for (const QString &name : command.positional()) {
        CalendarFile file;
        QStringList warnings;
        {
            // The capture lives only for this block, so it covers loading and nothing later. Its
            // warnings have to be copied out before the block ends.
            const LogCapture capture;
            if (!loadCalendarFile(name, QTimeZone::systemTimeZone(), true, &file)) {
                // An unreadable file raises the status at once, but the remaining files are still
                // checked.
                status = ExitUnreadable;
                continue;
            }
            warnings = capture.warnings();
        }
        QList<Problem> problems;
        if (file.format == FileFormat::ICalendar) {
            // The storage falls back to the other readers when the iCalendar one refuses a
            // text; the lines are compared with what the iCalendar reader makes of it.
            const auto calendar =
                    QSharedPointer<Ordalis::MemoryCalendar>::create(QTimeZone::systemTimeZone());
            Ordalis::ICalFormat format;
            const bool read = format.fromRawString(calendar, file.text);
            if (!read) {
                // The report has no line because it concerns the text as a whole.
                problems.append({0,
                                 QStringLiteral("the iCalendar reader cannot read the file: %1")
                                         .arg(readerError(format))});
            }
            // A refused text is still scanned, but with a null calendar: the half-filled one would
            // make components look unreadable one by one.
            ICalendarChecker checker(read ? calendar : QSharedPointer<Ordalis::MemoryCalendar>(),
                                     &problems);
            checker.check(scanICalendar(file.text));
        } else {
            addReaderWarnings(file.format, warnings, &problems);
            checkModel(*file.calendar, &problems);
        }
        std::stable_sort(problems.begin(), problems.end(),
                         [](const Problem &a, const Problem &b) { return a.line < b.line; });
        QString out;
        for (const Problem &problem : std::as_const(problems)) {
            out += problem.line > 0
                    ? QStringLiteral("%1:%2: %3\n")
                              .arg(displayName(name))
                              .arg(problem.line)
                              .arg(problem.message)
                    : QStringLiteral("%1: %2\n").arg(displayName(name), problem.message);
        }
        writeOut(out);
        // Status 1 replaces only 0, so a file that could not be read earlier keeps the run at 2.
        if (!problems.isEmpty() && status == ExitSuccess) {
            status = ExitProblems;
        }
    }
    if (!finishOutput()) {
        // Failed output lifts 0 to 1 but leaves 2 as it is, so the more serious result survives.
        return std::max<int>(status, ExitProblems);
    }
    return status;
}

} // namespace OrdalisTool
