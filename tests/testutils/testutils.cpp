// SPDX-License-Identifier: LGPL-2.1-or-later
#include "testutils.h"

#include "calformat.h"
#include "datetimeutils_p.h"
#include "ordalis.h"
#include "recurrencerule.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <ctime>
#include <memory>

namespace OrdalisTest {

namespace {

// Makes the failure text for one value. The date and time alone could look the same on both sides,
// so the way the value is expressed is added after it.
QByteArray describe(const QDateTime &dt)
{
    if (!dt.isValid()) {
        return QByteArrayLiteral("invalid");
    }
    QByteArray text = dt.toString(Qt::ISODateWithMs).toUtf8();
    switch (dt.timeSpec()) {
    case Qt::LocalTime:
        // ISO text has no offset for local time; the offset tells a fold's two readings apart.
        text += " (local time, offset " + QByteArray::number(dt.offsetFromUtc()) + "s)";
        break;
    case Qt::UTC:
        text += " (UTC)";
        break;
    case Qt::OffsetFromUTC:
        text += " (fixed offset)";
        break;
    case Qt::TimeZone:
        text += " (" + dt.timeZone().id() + ')';
        break;
    }
    return text;
}

QTimeZone zone(const char *id)
{
    return QTimeZone(QByteArray(id));
}

// Reads a comma-separated list such as "0,30" into {0, 30}. The first bad entry ends the reading
// with an empty list and *ok false, so a caller must look at *ok to tell failure from a result.
// The ok pointer must not be null.
QList<int> ints(const QString &value, bool *ok)
{
    QList<int> result;
    // Empty entries are kept by this split, so "9,,10" yields "9", "" and "10", and the middle one
    // fails as a number.
    for (const QString &part : value.split(QLatin1Char(','))) {
        result.append(part.toInt(ok));
        if (!*ok) {
            return {};
        }
    }
    return result;
}

// The number is returned even when it is refused: "-1" gives -1 with *ok false. Zero is accepted.
int nonNegative(const QString &value, bool *ok)
{
    const int n = value.toInt(ok);
    *ok = *ok && n >= 0;
    return n;
}

// Returns an invalid QDateTime for text of the wrong form and for an impossible date or time; the
// caller tests isValid() for both.
QDateTime untilFromText(const QString &value, const QDateTime &start)
{
    // The pattern covers the whole text. The time is one optional group, so it is there in full or
    // not at all, and Z can follow only a time. An empty fourth capture therefore means a plain
    // date.
    static const QRegularExpression form(
            QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})(?:T(\\d{2})(\\d{2})(\\d{2})(Z?))?$"));
    const QRegularExpressionMatch m = form.match(value);
    if (!m.hasMatch()) {
        return {};
    }
    // The pattern checks digits, not the calendar: 20240230 matches it, and the isValid() tests
    // below turn it down.
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (m.captured(4).isEmpty()) {
        return date.isValid() ? QDateTime(date, QTime(0, 0), Qt::UTC) : QDateTime();
    }
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid()) {
        return {};
    }
    return m.captured(7).isEmpty() ? Ordalis::DateTimeUtils::makeDateTimeLike(date, time, start)
                                   : QDateTime(date, time, Qt::UTC);
}

struct GoldenDirectory
{
    // Already includes the subsystem folder, so the cases lie directly in it.
    QString path;
    QString tagPrefix; // empty for tests/data; cases elsewhere carry their path
};

// Where golden cases are looked for: tests/data/<subsystem>, then the extra directories.
QList<GoldenDirectory> goldenDirectories(const QString &subsystem)
{
    QList<GoldenDirectory> dirs;
    // QFINDTESTDATA gives an empty string when it finds nothing; the isDir() test then fails and
    // the problem is reported below.
    const QString builtIn = QFINDTESTDATA(QStringLiteral("../data/") + subsystem);
    if (QFileInfo(builtIn).isDir()) {
        dirs.append({builtIn, QString()});
    } else {
        // qFail() records the failure but does not leave this function, so the extra directories
        // are still read.
        QTest::qFail(qPrintable(QStringLiteral("no directory tests/data/") + subsystem), __FILE__,
                     __LINE__);
    }
    const QString extra = qEnvironmentVariable("ORDALIS_EXTRA_TEST_DATA");
    // Skipping empty parts means that an unset variable adds no directory and that "a::b" names
    // two, not three.
    for (const QString &root : extra.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (!QFileInfo(root).isDir()) {
            // A misspelt directory must not pass for one without cases.
            QTest::qFail(qPrintable(QStringLiteral("ORDALIS_EXTRA_TEST_DATA names ") + root
                                    + QStringLiteral(", which is not a directory")),
                         __FILE__, __LINE__);
            continue;
        }
        const QString path = QDir(root).filePath(subsystem);
        // An extra root may hold cases for other subsystems alone, so a missing subsystem folder
        // is passed over without a failure.
        if (QFileInfo(path).isDir()) {
            // The path in the tag keeps an extra case apart from a built-in one with the same file
            // name.
            dirs.append({path, path + QLatin1Char('/')});
        }
    }
    return dirs;
}

} // namespace

// Equal values return at once, without a call into QTest. Otherwise the result is that of
// qVerify(), which is true for a failure expected with Continue; COMPARE_IDENTICAL then lets the
// test function go on.
bool compareIdentical(const QDateTime &actual, const QDateTime &expected, const char *actualExpr,
                      const char *expectedExpr, const char *file, int line)
{
    if (Ordalis::identical(actual, expected)) {
        return true;
    }
    const QByteArray statement =
            QByteArrayLiteral("identical(") + actualExpr + ", " + expectedExpr + ')';
    // QDateTime's == compares instants, so 11:00 in Berlin and 10:00 UTC on a winter day are equal
    // here. The hint tells the reader that the zone or spec differs and not the moment.
    const QByteArray message = QByteArrayLiteral("Compared date-times are not identical")
            + (actual == expected ? " (same instant, expressed differently)" : "")
            + "\n   Actual   (" + actualExpr + "): " + describe(actual) + "\n   Expected ("
            + expectedExpr + "): " + describe(expected);
    // qVerify, unlike qFail, lets QEXPECT_FAIL(..., Continue) go on past the check.
    return QTest::qVerify(false, statement.constData(), message.constData(), file, line);
}

QTimeZone berlin()
{
    // The static is set up on the first call and copied out after that. Inside this function its
    // name hides the berlin() overloads. Without zone data it is invalid, which callers can test.
    static const QTimeZone berlin = zone("Europe/Berlin");
    return berlin;
}

QTimeZone newYork()
{
    static const QTimeZone newYork = zone("America/New_York");
    return newYork;
}

QDateTime at(const QTimeZone &zone, const QDate &date, int h, int min, int s, int ms)
{
    return Ordalis::DateTimeUtils::makeDateTime(date, QTime(h, min, s, ms), zone);
}

QDateTime at(const QTimeZone &zone, int y, int m, int d, int h, int min, int s, int ms)
{
    return at(zone, QDate(y, m, d), h, min, s, ms);
}

QDateTime berlin(const QDate &date, int h, int min, int s, int ms)
{
    return at(berlin(), date, h, min, s, ms);
}

QDateTime berlin(int y, int m, int d, int h, int min, int s, int ms)
{
    return at(berlin(), QDate(y, m, d), h, min, s, ms);
}

QDateTime utc(int y, int m, int d, int h, int min, int s, int ms)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s, ms), Qt::UTC);
}

QDateTime local(int y, int m, int d, int h, int min, int s, int ms)
{
    return Ordalis::DateTimeUtils::makeLocalDateTime(QDate(y, m, d), QTime(h, min, s, ms));
}

// The BY lists, FREQ and WKST go to the rule as they are read. INTERVAL, COUNT and UNTIL wait in
// local variables until the loop ends, because they have defaults or depend on each other, and so
// their order in the text does not matter.
Ordalis::RecurrenceRule *ruleFromText(const QString &text, const QDateTime &start)
{
    using RR = Ordalis::RecurrenceRule;
    // The order is part of the code: the position plus one is cast to RR::PeriodType, so HOURLY at
    // index 2 becomes 3. Reordering the list would silently change the period.
    static const QStringList Freqs = {QStringLiteral("SECONDLY"), QStringLiteral("MINUTELY"),
                                      QStringLiteral("HOURLY"),   QStringLiteral("DAILY"),
                                      QStringLiteral("WEEKLY"),   QStringLiteral("MONTHLY"),
                                      QStringLiteral("YEARLY")};
    // Monday comes first because the position plus one is the weekday number: FR at index 4 gives
    // 5, SU gives 7.
    static const QStringList Days = {
            QStringLiteral("MO"), QStringLiteral("TU"), QStringLiteral("WE"), QStringLiteral("TH"),
            QStringLiteral("FR"), QStringLiteral("SA"), QStringLiteral("SU")};
    // The position before the weekday is optional, with at most two digits and no range check, so
    // "+60MO" passes. Without one the capture is empty and toInt() makes it 0.
    static const QRegularExpression DayEntry(
            QStringLiteral("^([+-]?\\d{1,2})?(MO|TU|WE|TH|FR|SA|SU)$"));

    // Owned here until the end, so that every early return of null also frees the half-filled
    // rule.
    auto rule = std::make_unique<RR>();
    rule->setStartDt(start);
    // The rule gets the text as it was passed in; the loop below works on an upper-case copy.
    rule->setRRule(text);
    QSet<QString> seen;
    int interval = 1;
    int count = 0;
    QDateTime until;
    // Upper-casing lets "freq=hourly" through, and a trailing semicolon does no harm. Spaces are
    // not trimmed: in "FREQ=DAILY; COUNT=3" the second key starts with a space and is refused as
    // unknown.
    for (const QString &part : text.toUpper().split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString key = part.section(QLatin1Char('='), 0, 0);
        // Takes everything after the first equals sign, so "COUNT=2=3" has the value "2=3" and
        // fails as a number instead of passing as 2.
        const QString value = part.section(QLatin1Char('='), 1);
        if (!part.contains(QLatin1Char('=')) || value.isEmpty() || seen.contains(key)) {
            return nullptr;
        }
        seen.insert(key);
        bool ok = true;
        if (key == QLatin1String("FREQ")) {
            const int index = int(Freqs.indexOf(value));
            ok = index >= 0;
            // An unknown name has index -1 and sets 0 here, which does no harm because ok is false
            // and the rule is dropped below.
            rule->setRecurrenceType(RR::PeriodType(index + 1));
        } else if (key == QLatin1String("INTERVAL")) {
            interval = nonNegative(value, &ok);
        } else if (key == QLatin1String("COUNT")) {
            count = nonNegative(value, &ok);
        } else if (key == QLatin1String("UNTIL")) {
            until = untilFromText(value, start);
            ok = until.isValid();
        } else if (key == QLatin1String("BYSECOND")) {
            rule->setBySeconds(ints(value, &ok));
        } else if (key == QLatin1String("BYMINUTE")) {
            rule->setByMinutes(ints(value, &ok));
        } else if (key == QLatin1String("BYHOUR")) {
            rule->setByHours(ints(value, &ok));
        } else if (key == QLatin1String("BYMONTHDAY")) {
            rule->setByMonthDays(ints(value, &ok));
        } else if (key == QLatin1String("BYYEARDAY")) {
            rule->setByYearDays(ints(value, &ok));
        } else if (key == QLatin1String("BYWEEKNO")) {
            rule->setByWeekNumbers(ints(value, &ok));
        } else if (key == QLatin1String("BYMONTH")) {
            rule->setByMonths(ints(value, &ok));
        } else if (key == QLatin1String("BYSETPOS")) {
            rule->setBySetPos(ints(value, &ok));
        } else if (key == QLatin1String("WKST")) {
            const int index = int(Days.indexOf(value));
            ok = index >= 0;
            rule->setWeekStart(short(index + 1));
        } else if (key == QLatin1String("BYDAY")) {
            QList<RR::WDayPos> days;
            for (const QString &entry : value.split(QLatin1Char(','))) {
                const QRegularExpressionMatch m = DayEntry.match(entry);
                if (!m.hasMatch()) {
                    return nullptr;
                }
                days.append(
                        RR::WDayPos(m.captured(1).toInt(), short(Days.indexOf(m.captured(2)) + 1)));
            }
            rule->setByDays(days);
        } else {
            ok = false;
        }
        if (!ok) {
            return nullptr;
        }
    }
    // Without an INTERVAL part this passes on the initial value, 1.
    rule->setFrequency(interval);
    // Read as the iCalendar reader does: UNTIL wins over COUNT, and COUNT=0 means no bound.
    if (until.isValid()) {
        rule->setEndDt(until);
    } else {
        // COUNT=3 gives a duration of 3; a missing COUNT and COUNT=0 both give -1.
        rule->setDuration(count > 0 ? count : -1);
    }
    return rule.release();
}

void addGoldenRows(const QString &subsystem, const QString &extension,
                   const QString &expectedExtension)
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    const QString expectedSuffix = QStringLiteral(".expected")
            + (expectedExtension.isEmpty() ? extension : expectedExtension);
    for (const GoldenDirectory &golden : goldenDirectories(subsystem)) {
        const QDir dir(golden.path);
        // Sorting by name keeps the rows in the same order on every run.
        const QStringList files =
                dir.entryList({QLatin1Char('*') + extension}, QDir::Files, QDir::Name);
        for (const QString &file : files) {
            // With the same extension, the expected files match the filter too:
            // "alpha.expected.txt" ends in ".txt" and would otherwise become a case of its own.
            if (file.contains(QLatin1String(".expected."))) {
                continue;
            }
            // "alpha.txt" without its four-character extension is "alpha", and the suffix then
            // makes "alpha.expected.txt".
            const QString name = file.chopped(extension.size());
            QTest::newRow(qPrintable(golden.tagPrefix + name))
                    << dir.filePath(file) << dir.filePath(name + expectedSuffix);
        }
    }
}

// The old state is read in the initialisers, before the body overwrites it. The name is kept as a
// pointer and not copied, so the string must outlive the guard, as a literal does.
EnvGuard::EnvGuard(const char *name, const QByteArray &value)
    : m_name(name),
      m_wasSet(qEnvironmentVariableIsSet(name)),
      m_old(qgetenv(name))
{
    qputenv(m_name, value);
}

EnvGuard::~EnvGuard()
{
    // qgetenv() returns an empty array both for an unset variable and for an empty one; the flag
    // tells them apart, so an unset variable does not come back as an empty one.
    if (m_wasSet) {
        qputenv(m_name, m_old);
    } else {
        qunsetenv(m_name);
    }
}

TzGuard::TzGuard(const QByteArray &tz)
{
    m_env.emplace("TZ", tz);
    // The C library takes over a changed TZ when tzset() is called, so this must come after the
    // variable is set.
    tzset();
}

TzGuard::~TzGuard()
{
    // The variable has to be restored before tzset() runs. Left to the member's own destructor,
    // that would happen after this body, and the C library would keep the guard's zone.
    m_env.reset();
    tzset();
}

// Takes a copy of the current values and changes nothing; the test sets its own values afterwards.
ApplicationGuard::ApplicationGuard()
    : m_application(Ordalis::CalFormat::application()),
      m_productId(Ordalis::CalFormat::productId())
{
}

ApplicationGuard::~ApplicationGuard()
{
    Ordalis::CalFormat::setApplication(m_application, m_productId);
}

} // namespace OrdalisTest
