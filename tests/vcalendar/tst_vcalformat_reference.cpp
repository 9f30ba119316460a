// SPDX-License-Identifier: LGPL-2.1-or-later
// Every vCalendar file of the test data, read by VCalFormat and by two independent readers:
// libical's vCalendar conversion and python3-vobject. Each gives the same events and to-dos
// (kind, summary, start instant) unless the row names a difference and says why; the rule
// forms also expand to what libical's iterator makes of libical's conversion.

#include "event.h"
#include "memorycalendar.h"
#include "recurrence.h"
#include "todo.h"
#include "vcalformat.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <libical/ical.h>

#include <libical/vcc.h>
// This header alone declares its function without C linkage.
extern "C" {
#include <libical/icalvcal.h>
}

using namespace Ordalis;

namespace {

const QTimeZone &calendarZone()
{
    static const QTimeZone zone("Europe/Berlin");
    return zone;
}

QString instant(const QDateTime &dt)
{
    return dt.isValid() ? dt.toUTC().toString(Qt::ISODate) : QStringLiteral("-");
}

QString entry(const char *kind, const QString &summary, const QDateTime &start)
{
    return QLatin1String(kind) + QLatin1Char('|') + summary + QLatin1Char('|') + instant(start);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList ourReading(const QString &path)
{
    const QSharedPointer<MemoryCalendar> calendar =
            QSharedPointer<MemoryCalendar>::create(calendarZone());
    VCalFormat format;
    QStringList result;
    if (!format.load(calendar, path)) {
        return result;
    }
    const QList<QSharedPointer<Incidence>> incidences = calendar->incidences();
    for (const QSharedPointer<Incidence> &incidence : incidences) {
        if (const QSharedPointer<Todo> todo = incidence.dynamicCast<Todo>()) {
            result.append(entry("VTODO", todo->summary(),
                                todo->hasStartDate() ? todo->dtStart() : todo->dtDue()));
        } else {
            result.append(entry("VEVENT", incidence->summary(), incidence->dtStart()));
        }
    }
    result.sort();
    return result;
}

QDateTime fromIcalTime(const icaltimetype &time)
{
    if (icaltime_is_null_time(time)) {
        return QDateTime();
    }
    const QDate date(time.year, time.month, time.day);
    const QTime clock = time.is_date ? QTime(0, 0) : QTime(time.hour, time.minute, time.second);
    // A floating time is read in the calendar's zone, as VCalFormat reads one.
    return QDateTime(date, clock, icaltime_is_utc(time) ? QTimeZone::utc() : calendarZone());
}

// Calls @p visit with each VEVENT and VTODO libical's conversion of @p text gives.
template <typename Visit>
void forEachLibicalComponent(const QByteArray &text, Visit visit)
{
    VObject *tree = Parse_MIME(text.constData(), static_cast<unsigned long>(text.size()));
    // Each VCALENDAR of the file converts on its own.
    for (VObject *object = tree; object; object = nextVObjectInList(object)) {
        icalcomponent *calendar = icalvcal_convert(object);
        if (!calendar) {
            continue;
        }
        for (icalcomponent *c = icalcomponent_get_first_component(calendar, ICAL_ANY_COMPONENT); c;
             c = icalcomponent_get_next_component(calendar, ICAL_ANY_COMPONENT)) {
            const icalcomponent_kind kind = icalcomponent_isa(c);
            if (kind == ICAL_VEVENT_COMPONENT || kind == ICAL_VTODO_COMPONENT) {
                visit(c, kind);
            }
        }
        icalcomponent_free(calendar);
    }
    cleanVObjects(tree);
    cleanStrTbl();
}

QStringList libicalReading(const QByteArray &text)
{
    QStringList result;
    forEachLibicalComponent(text, [&result](icalcomponent *c, icalcomponent_kind kind) {
        const char *summary = icalcomponent_get_summary(c);
        QDateTime start = fromIcalTime(icalcomponent_get_dtstart(c));
        if (kind == ICAL_VTODO_COMPONENT && !start.isValid()) {
            start = fromIcalTime(icalcomponent_get_due(c));
        }
        result.append(entry(kind == ICAL_VEVENT_COMPONENT ? "VEVENT" : "VTODO",
                            QString::fromUtf8(summary ? summary : ""), start));
    });
    result.sort();
    return result;
}

// Null when python3-vobject is missing.
QStringList pythonReading(const QString &path, bool *available)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QFINDTESTDATA("tools/vobject_reading.py"), path});
    *available = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    QStringList result;
    if (!*available) {
        return result;
    }
    const QJsonArray items = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
    for (const QJsonValue &item : items) {
        const QJsonObject object = item.toObject();
        const QString startText = object.value(QLatin1String("start")).toString();
        QDateTime start = QDateTime::fromString(startText, Qt::ISODateWithMs);
        if (start.isValid() && start.timeSpec() == Qt::LocalTime) {
            start = QDateTime(start.date(), start.time(), calendarZone()); // floating
        }
        result.append(entry(object.value(QLatin1String("type")).toString().toLatin1().constData(),
                            object.value(QLatin1String("summary")).toString(), start));
    }
    result.sort();
    return result;
}

bool pythonVobjectAvailable()
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral("-c"), QStringLiteral("import vobject")});
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
}

// Replaces, in a reference reading, each expected difference by what we read instead.
QStringList corrected(QStringList reading, const QList<QPair<QString, QString>> &differences)
{
    for (const auto &difference : differences) {
        const qsizetype at = reading.indexOf(difference.second);
        if (at < 0) {
            return {QStringLiteral("difference not found: ") + difference.second};
        }
        reading[at] = difference.first;
    }
    reading.sort();
    return reading;
}

QString dataDir()
{
    return QFINDTESTDATA("../data/vcalendar");
}

QList<QDateTime> ourOccurrences(const QSharedPointer<Incidence> &incidence, int count)
{
    QList<QDateTime> result;
    const QDateTime start = incidence->dtStart();
    for (const QDateTime &time :
         incidence->recurrence()->timesInInterval(start, start.addYears(3))) {
        if (result.size() == count || !time.isValid()) {
            break;
        }
        result.append(time.toUTC());
    }
    return result;
}

} // namespace

using Differences = QList<QPair<QString, QString>>;

class tst_VCalFormatReference : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void libical_data();
    void libical();
    void python_data();
    void python();
    void ruleExpansion_data();
    void ruleExpansion();

private:
    void addFiles();
    bool m_python = false;
};

void tst_VCalFormatReference::initTestCase()
{
    m_python = pythonVobjectAvailable();
}

void tst_VCalFormatReference::addFiles()
{
    QTest::addColumn<QString>("file");
    const QString dir = dataDir();
    QVERIFY(!dir.isEmpty());
    const QStringList files =
            QDir(dir).entryList({QStringLiteral("*.vcs")}, QDir::Files, QDir::Name);
    QVERIFY(files.size() >= 10);
    for (const QString &name : files) {
        QTest::newRow(qPrintable(name)) << dir + QLatin1Char('/') + name;
    }
}

void tst_VCalFormatReference::libical_data()
{
    addFiles();
}

void tst_VCalFormatReference::libical()
{
    QFETCH(QString, file);
    const QString name = QFileInfo(file).fileName();
    const QByteArray text = readFile(file);
    Differences differences;
    if (name == QLatin1String("outlook-lowercase-qp.vcs")) {
        // The reference parser gives up on lower-case escapes (and runs away under the
        // sanitizers), so it has no reading of this file.
        QSKIP("libical's vCalendar parser cannot read lower-case quoted-printable escapes");
    }
    if (name == QLatin1String("ical4j-core.vcs")) {
        // libical drops the TZID parameter of DTSTART and reads 81 floating times; they are in
        // America/Los_Angeles, 9 hours after our calendar zone in summer.
        const QStringList ours = ourReading(file);
        const QStringList theirs = libicalReading(text);
        QCOMPARE(theirs.size(), 81);
        QCOMPARE(ours.size(), 81);
        for (qsizetype i = 0; i < ours.size(); ++i) {
            const QStringList a = ours.at(i).split(QLatin1Char('|'));
            const QStringList b = theirs.at(i).split(QLatin1Char('|'));
            QCOMPARE(a.value(1), b.value(1));
            QCOMPARE(QDateTime::fromString(a.value(2), Qt::ISODate),
                     QDateTime::fromString(b.value(2), Qt::ISODate).addSecs(9 * 3600));
        }
        return;
    }
    if (name == QLatin1String("charsets.vcs")) {
        // libical keeps the bytes of a value as they are: Latin-1 text is not UTF-8 for it.
        differences = {
                {QStringLiteral("VEVENT|Réunion d'équipe|2024-04-10T08:00:00Z"),
                 QStringLiteral("VEVENT|R\uFFFDunion d'\uFFFDquipe|2024-04-10T08:00:00Z")},
                {QStringLiteral("VEVENT|Café crème|2024-04-11T08:00:00Z"),
                 QStringLiteral("VEVENT|Caf\uFFFD cr\uFFFDme|2024-04-11T08:00:00Z")},
        };
    } else if (name == QLatin1String("empty-values.vcs")) {
        // The reference takes the line after an empty value as that value, and so loses the
        // event's DTSTART.
        differences = {{QStringLiteral("VEVENT|Call back|2024-02-05T09:00:00Z"),
                        QStringLiteral("VEVENT|Call back|-")}};
    } else if (name == QLatin1String("timezone.vcs")) {
        // libical ignores TZ and DAYLIGHT and reads local times as floating, in our calendar
        // zone; they are at -05:00 in winter and -04:00 in summer.
        differences = {
                {QStringLiteral("VEVENT|Winter local time|2024-01-15T14:00:00Z"),
                 QStringLiteral("VEVENT|Winter local time|2024-01-15T08:00:00Z")},
                {QStringLiteral("VEVENT|Summer local time|2024-07-15T13:00:00Z"),
                 QStringLiteral("VEVENT|Summer local time|2024-07-15T07:00:00Z")},
                {QStringLiteral("VTODO|Due in the evening|2024-12-24T23:00:00Z"),
                 QStringLiteral("VTODO|Due in the evening|2024-12-24T17:00:00Z")},
        };
    }
    const QStringList ours = ourReading(file);
    QVERIFY(!ours.isEmpty());
    QCOMPARE(ours, corrected(libicalReading(text), differences));
}

void tst_VCalFormatReference::python_data()
{
    addFiles();
}

void tst_VCalFormatReference::python()
{
    if (!m_python) {
        QSKIP("python3-vobject is not installed (scripts/setup.sh installs it)");
    }
    QFETCH(QString, file);
    const QString name = QFileInfo(file).fileName();
    Differences differences;
    if (name == QLatin1String("charsets.vcs")) {
        // The script hands vobject the file as UTF-8, so the unmarked Latin-1 bytes arrive
        // replaced; we read them as Latin-1.
        differences = {{QStringLiteral("VEVENT|Café crème|2024-04-11T08:00:00Z"),
                        QStringLiteral("VEVENT|Caf\uFFFD cr\uFFFDme|2024-04-11T08:00:00Z")}};
    } else if (name == QLatin1String("parser-forms.vcs")) {
        // vobject rejects the grouped name A.B.DTSTART (and so has no start), and unfolds
        // lines without the blank of the fold, which vCalendar 1.0 keeps.
        differences = {{QStringLiteral("VEVENT|A folded summary line|2024-02-01T10:00:00Z"),
                        QStringLiteral("VEVENT|A foldedsummary line|-")}};
    } else if (name == QLatin1String("timezone.vcs")) {
        // vobject ignores TZ and DAYLIGHT, as libical does.
        differences = {
                {QStringLiteral("VEVENT|Winter local time|2024-01-15T14:00:00Z"),
                 QStringLiteral("VEVENT|Winter local time|2024-01-15T08:00:00Z")},
                {QStringLiteral("VEVENT|Summer local time|2024-07-15T13:00:00Z"),
                 QStringLiteral("VEVENT|Summer local time|2024-07-15T07:00:00Z")},
                {QStringLiteral("VTODO|Due in the evening|2024-12-24T23:00:00Z"),
                 QStringLiteral("VTODO|Due in the evening|2024-12-24T17:00:00Z")},
        };
    }
    bool available = false;
    const QStringList theirs = pythonReading(file, &available);
    QVERIFY(available);
    // vobject splits a SUMMARY at its commas, as iCalendar lists are split, and keeps the
    // first part; vCalendar has no such rule. Our summaries are cut the same way to compare.
    QStringList ours = ourReading(file);
    for (QString &line : ours) {
        QStringList fields = line.split(QLatin1Char('|'));
        fields[1] = fields.at(1).section(QLatin1Char(','), 0, 0);
        line = fields.join(QLatin1Char('|'));
    }
    ours.sort();
    QCOMPARE(ours, corrected(theirs, differences));
}

void tst_VCalFormatReference::ruleExpansion_data()
{
    QTest::addColumn<QString>("uid");
    const QByteArray text = readFile(dataDir() + QLatin1String("/rules.vcs"));
    forEachLibicalComponent(text, [](icalcomponent *c, icalcomponent_kind) {
        const QString uid = QString::fromUtf8(icalcomponent_get_uid(c));
        // Where libical's conversion loses the rule's meaning, our expansion is checked
        // against hand-computed dates in tst_vcalformat instead: it cannot read
        // "MP1 2+ TU 1- FR", and reads "MP1 #3" as a plain monthly rule on the start's day.
        if (uid == QLatin1String("rule-monthly-position")
            || uid == QLatin1String("rule-monthly-position-default")) {
            return;
        }
        QTest::newRow(qPrintable(uid)) << uid;
    });
}

void tst_VCalFormatReference::ruleExpansion()
{
    QFETCH(QString, uid);
    const QString file = dataDir() + QLatin1String("/rules.vcs");
    QList<QDateTime> theirs;
    forEachLibicalComponent(readFile(file), [&](icalcomponent *c, icalcomponent_kind) {
        if (QString::fromUtf8(icalcomponent_get_uid(c)) != uid) {
            return;
        }
        icalproperty *rule = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY);
        if (!rule) {
            return;
        }
        // libical cannot convert a vCalendar EXDATE list ("a;b"): the dates are taken from
        // the file's own line.
        QList<QDateTime> excluded;
        if (uid == QLatin1String("rule-exdate")) {
            excluded = {QDateTime(QDate(2024, 1, 3), QTime(9, 0), QTimeZone::utc()),
                        QDateTime(QDate(2024, 1, 5), QTime(9, 0), QTimeZone::utc())};
        }
        icalrecur_iterator *it =
                icalrecur_iterator_new(icalproperty_get_rrule(rule), icalcomponent_get_dtstart(c));
        for (int i = 0; it && i < 12; ++i) {
            const icaltimetype next = icalrecur_iterator_next(it);
            if (icaltime_is_null_time(next)) {
                break;
            }
            const QDateTime time = fromIcalTime(next).toUTC();
            if (!excluded.contains(time)) {
                theirs.append(time);
            }
        }
        icalrecur_iterator_free(it);
    });
    QVERIFY(!theirs.isEmpty());

    const QSharedPointer<MemoryCalendar> calendar =
            QSharedPointer<MemoryCalendar>::create(calendarZone());
    VCalFormat format;
    QVERIFY(format.load(calendar, file));
    const QSharedPointer<Event> event = calendar->event(uid);
    QVERIFY(event);
    QCOMPARE(ourOccurrences(event, int(theirs.size())), theirs);
}

QTEST_GUILESS_MAIN(tst_VCalFormatReference)
#include "tst_vcalformat_reference.moc"
