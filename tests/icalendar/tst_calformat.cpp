// SPDX-License-Identifier: LGPL-2.1-or-later
#include "calformat.h"
#include "calformat_p.h"
#include "exception.h"
#include "testutils.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace Ordalis;

namespace {

// A format that records what it was handed, to test the frame on its own.
class RecordingFormat : public CalFormat
{
public:
    RecordingFormat()
        : CalFormat(new CalFormatPrivate)
    {
    }
    bool load(const QSharedPointer<Calendar> &, const QString &) override { return false; }
    bool save(const QSharedPointer<Calendar> &, const QString &) override { return false; }
    // Ignores the calendar, so fromStringPassesUtf8() can pass a null pointer, and reports success
    // after storing the bytes unchanged.
    bool fromRawString(const QSharedPointer<Calendar> &, const QByteArray &string) override
    {
        received = string;
        return true;
    }
    QString toString(const QSharedPointer<Calendar> &) override { return {}; }

    QByteArray received;
};

// Counts live instances, to see that the format deletes what it owns.
class CountedException : public Exception
{
public:
    explicit CountedException(int *alive)
        : Exception(Exception::EmptyOutput),
          mAlive(alive)
    {
        ++*mAlive;
    }
    ~CountedException() override { --*mAlive; }

private:
    // Borrowed, not owned: the counter must outlive every instance, since the destructor writes
    // through it.
    int *mAlive;
};

} // namespace

// Tests the parts of CalFormat that need no real parser. Each test builds its own RecordingFormat,
// but the application name and product id are static and survive a test unless they are restored.
class tst_CalFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void freshFormat();
    void exceptionOwnership();
    void exceptionRecord();
    void applicationDefaults();
    void fromStringPassesUtf8();
    void uniqueIds();
};

void tst_CalFormat::freshFormat()
{
    RecordingFormat format;
    QCOMPARE(format.exception(), nullptr);
    QCOMPARE(format.loadedProductId(), QString());
    format.setLoadedProductId(QStringLiteral("-//Test//EN"));
    QCOMPARE(format.loadedProductId(), QStringLiteral("-//Test//EN"));
}

void tst_CalFormat::exceptionOwnership()
{
    // Declared outside the block below, because the format's destructor still decrements it when
    // the block ends.
    int alive = 0;
    {
        RecordingFormat format;
        format.clearException(); // nothing held: harmless
        format.setException(new CountedException(&alive));
        QCOMPARE(alive, 1);
        format.setException(new CountedException(&alive));
        QCOMPARE(alive, 1); // the first one was deleted
        Exception *held = format.exception();
        format.setException(held); // setting the held one again must not delete it
        QCOMPARE(alive, 1);
        QCOMPARE(format.exception()->code(), Exception::EmptyOutput);
        format.setException(nullptr);
        QCOMPARE(alive, 0);
        // Left in place on purpose, so that leaving the block is what has to delete it.
        format.setException(new CountedException(&alive));
    }
    QCOMPARE(alive, 0); // the format's destructor deleted the last one
}

void tst_CalFormat::exceptionRecord()
{
    const Exception e(Exception::WriteOpenFailed, {QStringLiteral("/tmp/x.ics")});
    QCOMPARE(e.code(), Exception::WriteOpenFailed);
    // Compares the number itself, so inserting an enumerator ahead of this one, which would shift
    // it, is noticed.
    QCOMPARE(int(e.code()), 11);
    QCOMPARE(e.arguments(), QStringList{QStringLiteral("/tmp/x.ics")});
    QCOMPARE(int(Exception::NoMethodProperty), 20);
    QCOMPARE(int(Exception::NotICalendarText), 2);
}

void tst_CalFormat::applicationDefaults()
{
    // Process-wide: restored even when a comparison below fails, so later tests see defaults.
    const OrdalisTest::ApplicationGuard guard;
    QCOMPARE(CalFormat::application(), QStringLiteral("ordaxel"));
    QCOMPARE(CalFormat::productId(), QStringLiteral("-//Morvantis//NONSGML ordaxel 4.3//EN"));
    CalFormat::setApplication(QStringLiteral("app"), QStringLiteral("-//App//EN"));
    QCOMPARE(CalFormat::application(), QStringLiteral("app"));
    QCOMPARE(CalFormat::productId(), QStringLiteral("-//App//EN"));
}

void tst_CalFormat::fromStringPassesUtf8()
{
    RecordingFormat format;
    QVERIFY(format.fromString({}, QStringLiteral("SUMMARY:Caf\u00e9 \u20ac")));
    // U+00E9 must become the two bytes C3 A9 and U+20AC the three bytes E2 82 AC; a Latin-1
    // conversion would give one byte for the first and has none for the second.
    QCOMPARE(format.received, QByteArray("SUMMARY:Caf\xc3\xa9 \xe2\x82\xac"));
}

void tst_CalFormat::uniqueIds()
{
    // Anchored at both ends and limited to lower case, so braces around the id or upper-case
    // digits fail.
    static const QRegularExpression shape(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 1000; ++i) {
        const QString id = CalFormat::createUniqueId();
        QVERIFY2(shape.match(id).hasMatch(), qPrintable(id));
        seen.insert(id);
    }
    // The set swallows duplicates, so a single repeated id would leave 999 entries or fewer.
    QCOMPARE(seen.size(), 1000);
}

QTEST_GUILESS_MAIN(tst_CalFormat)
#include "tst_calformat.moc"
