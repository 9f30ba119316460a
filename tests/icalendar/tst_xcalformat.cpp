// SPDX-License-Identifier: LGPL-2.1-or-later
#include "attendee.h"
#include "event.h"
#include "exception.h"
#include "icalformat.h"
#include "memorycalendar.h"
#include "period.h"
#include "recurrence.h"
#include "recurrencerule.h"
#include "testutils.h"
#include "xcalformat.h"

#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <memory>

using namespace Ordalis;

namespace {

// An RFC 6321 document with one event made of @p properties.
QByteArray rfcEvent(const QByteArray &properties)
{
    // The argument is pasted in unescaped after a uid of u1, so callers write ready markup and may
    // pass broken or very deep markup on purpose. The default namespace on the root covers the
    // pasted elements too, unless they declare their own.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<icalendar xmlns=\"urn:ietf:params:xml:ns:icalendar-2.0\"><vcalendar><components>"
           "<vevent><properties><uid><text>u1</text></uid>"
            + properties + "</properties></vevent></components></vcalendar></icalendar>";
}

// A document of the draft form with one event made of @p properties.
QByteArray draftEvent(const QByteArray &properties)
{
    // The draft form has no components or properties wrappers, and values are plain text without
    // type elements. The xCal prefix is only declared, never used, so the elements here are in no
    // namespace at all.
    return "<iCalendar xmlns:xCal=\"urn:ietf:params:xml:ns:xcal\"><vcalendar>"
           "<vevent><uid>u1</uid>"
            + properties + "</vevent></vcalendar></iCalendar>";
}

// Each call makes a fresh calendar, so events from one document or test row cannot show up in the
// counts of another. The fixed zone keeps the calendar independent of the machine's own zone.
QSharedPointer<MemoryCalendar> newCalendar()
{
    return QSharedPointer<MemoryCalendar>::create(QTimeZone("Europe/Berlin"));
}

// The only event of a document, or null when reading fails or gives another number of events.
Event::Ptr readOne(const QByteArray &xml)
{
    // The calendar and the format live only inside this function. The returned shared pointer
    // keeps the event alive after both are gone.
    const auto calendar = newCalendar();
    XCalFormat format;
    // The order matters: the size is only looked at after a successful read has filled the
    // calendar. Callers check the result with QVERIFY before using it, so a failed read shows up
    // as a failed test and not as a null dereference.
    if (!format.fromRawString(calendar, xml) || calendar->rawEvents().size() != 1) {
        return {};
    }
    return calendar->rawEvents().first();
}

QList<QDateTime> occurrences(const Event::Ptr &event)
{
    // An event without recurrence still has one occurrence, its own start, so two events can be
    // compared through this function whether they recur or not.
    if (!event->recurs()) {
        return {event->dtStart()};
    }
    // The window opens one day before the start so that the first occurrence lies clearly inside
    // it, and it spans three years from there, which cuts off rules without an end. A start on 2
    // January 2006 gives a window from 1 January 2006 to 1 January 2009.
    const QDateTime from = event->dtStart().addDays(-1);
    return event->recurrence()->timesInInterval(from, from.addYears(3));
}

QByteArray nested(const QByteArray &name, int depth, const QByteArray &inner = QByteArray())
{
    // Opening tags, then the inner text, then as many closing tags, so the result is balanced:
    // nested("b", 2, "x") gives <b><b>x</b></b>. The name is reused in the closing tag, so it must
    // not carry attributes.
    return QByteArray("<" + name + ">").repeated(depth) + inner
            + QByteArray("</" + name + ">").repeated(depth);
}

} // namespace

// Qt Test runs the private slots in the order declared here and calls a slot named with the suffix
// _data first to fill the table for its partner, which then runs once per row. The tests share no
// members: each one builds its own calendar and format, so they can be run alone or reordered.
class tst_XCalFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matchesICalendar_data();
    void matchesICalendar();
    void rfcExample();
    void draftDocument();
    void refused_data();
    void refused();
    void partialDocumentKeepsEarlierEvents();
    void loadErrors();
    void writingRefused();
    void dates_data();
    void dates();
    void rules_data();
    void rules();
    void recurrenceDates();
    void people();
    void fields();
    void entities();
};

// Each xCal file and its iCalendar form give the same events.
void tst_XCalFormat::matchesICalendar_data()
{
    // The column names and types must match the QFETCH calls in matchesICalendar(), since Qt Test
    // looks them up by name at run time and not when compiling.
    QTest::addColumn<QString>("xcal");
    QTest::addColumn<QString>("ical");
    QTest::addColumn<int>("events");
    // The XML file name doubles as the row name, so a failure points to its file. QFINDTESTDATA
    // gives an empty path when it finds nothing, which then makes the load check of that row fail.
    const auto add = [](const char *xml, const char *ics, int events) {
        QTest::newRow(xml) << QFINDTESTDATA(QStringLiteral("../data/icalendar/xcal/")
                                            + QLatin1String(xml))
                           << QFINDTESTDATA(QStringLiteral("../data/icalendar/xcal/")
                                            + QLatin1String(ics))
                           << events;
    };
    // The last value is the number of events both readers must produce. Without it, two readers
    // that both found nothing would agree and pass.
    add("rfc6321-example1.xml", "rfc6321-example1.ics", 1);
    add("rfc6321-example2.xml", "rfc6321-example2.ics", 2);
    // A second XML rendering of the same data, held against the same .ics file as the row before
    // it.
    add("rfc6321-example2-sabre.xml", "rfc6321-example2.ics", 2);
    // From here on no events are expected, so these rows check that the document loads, that it
    // leaves no error and that the product id agrees.
    add("rfc6321-section3-4-1-2.xml", "rfc6321-section3-4-1-2.ics", 0);
    add("rfc6321-section3-6-5.xml", "rfc6321-section3-6-5.ics", 0);
    add("rfc6321-section3-6-6.xml", "rfc6321-section3-6-6.ics", 0);
    add("rfc6321-section3-6-9.xml", "rfc6321-section3-6-9.ics", 0);
    add("rfc6321-section3-6-10.xml", "rfc6321-section3-6-10.ics", 0);
}

void tst_XCalFormat::matchesICalendar()
{
    QFETCH(QString, xcal);
    QFETCH(QString, ical);
    QFETCH(int, events);

    // The two readings go into separate calendars because they carry the same uids; in one
    // calendar they would get in each other's way and could not be compared.
    const auto fromXml = newCalendar();
    XCalFormat xcalFormat;
    QVERIFY(xcalFormat.load(fromXml, xcal));
    QCOMPARE(xcalFormat.exception(), nullptr);
    const auto fromIcs = newCalendar();
    ICalFormat icalFormat;
    QVERIFY(icalFormat.load(fromIcs, ical));
    QCOMPARE(xcalFormat.loadedProductId(), icalFormat.loadedProductId());

    // Both counts are needed because the loop below walks only the XML events. An event found only
    // in the iCalendar file would otherwise go unnoticed.
    QCOMPARE(fromXml->rawEvents().size(), events);
    QCOMPARE(fromIcs->rawEvents().size(), events);
    const Event::List xmlEvents = fromXml->rawEvents();
    for (const Event::Ptr &x : xmlEvents) {
        // The recurrence id is part of the lookup because a changed occurrence has the same uid as
        // its series. Searching by uid alone could pair it with the wrong event.
        const Event::Ptr i = fromIcs->event(x->uid(), x->recurrenceId());
        QVERIFY2(i, qPrintable(x->uid()));
        QCOMPARE(x->summary(), i->summary());
        QCOMPARE(x->allDay(), i->allDay());
        QCOMPARE(x->dtStart(), i->dtStart());
        QCOMPARE(x->dtEnd(), i->dtEnd());
        QCOMPARE(x->hasDuration(), i->hasDuration());
        QCOMPARE(x->recurs(), i->recurs());
        if (x->recurs()) {
            const RecurrenceRule::List xr = x->recurrence()->rRules();
            const RecurrenceRule::List ir = i->recurrence()->rRules();
            // The sizes must agree before the loop uses one index for both lists.
            QCOMPARE(xr.size(), ir.size());
            for (int n = 0; n < xr.size(); ++n) {
                // The rules are separate objects in two calendars, so the pointers are
                // dereferenced to compare contents and not addresses.
                QVERIFY(*xr.at(n) == *ir.at(n));
            }
            QCOMPARE(x->recurrence()->rDateTimes(), i->recurrence()->rDateTimes());
            // Expanding both events also covers what the checks above do not look at, such as
            // excluded dates, since those change the resulting list of times.
            QCOMPARE(occurrences(x), occurrences(i));
        }
    }
}

void tst_XCalFormat::rfcExample()
{
    const auto calendar = newCalendar();
    XCalFormat format;
    QVERIFY(format.load(calendar, QFINDTESTDATA("../data/icalendar/xcal/rfc6321-example2.xml")));
    QCOMPARE(format.loadedProductId(), QStringLiteral("-//Example Inc.//Example Client//EN"));
    // Looked up by uid only, without a recurrence id, which selects the series itself and not its
    // changed occurrence.
    const Event::Ptr master =
            calendar->event(QStringLiteral("00959BC664CA650E933C892C@example.com"));
    QVERIFY(master);
    // The start is converted to UTC first, so this check is about the moment and not about the
    // zone the event keeps.
    QCOMPARE(master->dtStart().toUTC(), OrdalisTest::utc(2006, 1, 2, 17, 0));
    QCOMPARE(master->duration().asSeconds(), 3600);
    // A character reference is a line break inside the text.
    QVERIFY(master->description().contains(QLatin1String("2 hours long.\nPlease")));
    // Five daily occurrences plus the extra date, two hours long.
    const QList<QDateTime> times = occurrences(master);
    // Five from the rule and one from the extra date make six. If the extra date were lost, or
    // counted twice, the number would differ.
    QCOMPARE(times.size(), 6);
    // The period is looked up by its start. Its 7200 seconds differ from the 3600 of the series,
    // which shows that the extra date keeps its own length.
    const Period extra = master->recurrence()->rDateTimePeriod(OrdalisTest::utc(2006, 1, 2, 20, 0));
    QCOMPARE(extra.duration().asSeconds(), 7200);
}

void tst_XCalFormat::draftDocument()
{
    // This document puts the product id in an attribute of vcalendar, writes dates in the compact
    // iCalendar form, lists categories as item elements and gives the rule as one line of RRULE
    // text. It also holds a vtodo, to see how an unsupported component is treated.
    const QByteArray xml = "<?xml version=\"1.0\"?>\n"
                           "<iCalendar xmlns:xCal=\"urn:ietf:params:xml:ns:xcal\">"
                           "<vcalendar method=\"PUBLISH\" version=\"2.0\""
                           " prodid=\"-//hacksw/handcal//NONSGML 1.0//EN\">"
                           "<vevent><uid>19970901T130000Z-123401@host.com</uid>"
                           "<dtstamp>19970901T130000Z</dtstamp>"
                           "<dtstart>19971105T163000Z</dtstart>"
                           "<dtend>19971106T120000Z</dtend>"
                           "<summary>Annual Employee Review</summary>"
                           "<class>PRIVATE</class>"
                           "<categories><item>Business</item><item>Human Resources</item>"
                           "</categories>"
                           "<x-first>one</x-first><x-second>two</x-second>"
                           "</vevent>"
                           "<vevent><uid>19970901T130000Z-123403@host.com</uid>"
                           "<dtstart>19971102</dtstart><summary>Our Blissful Anniversary</summary>"
                           "<rrule>FREQ=YEARLY</rrule></vevent>"
                           "<vtodo><uid>todo</uid></vtodo>"
                           "</vcalendar></iCalendar>";
    const auto calendar = newCalendar();
    XCalFormat format;
    QVERIFY(format.fromRawString(calendar, xml));
    QCOMPARE(format.loadedProductId(), QStringLiteral("-//hacksw/handcal//NONSGML 1.0//EN"));
    // The vtodo is passed over without failing the read: two events arrive and no to-do.
    QCOMPARE(calendar->rawEvents().size(), 2);
    QCOMPARE(calendar->rawTodos().size(), 0);

    const Event::Ptr review = calendar->event(QStringLiteral("19970901T130000Z-123401@host.com"));
    QVERIFY(review);
    COMPARE_IDENTICAL(review->dtStart(), OrdalisTest::utc(1997, 11, 5, 16, 30));
    COMPARE_IDENTICAL(review->dtEnd(), OrdalisTest::utc(1997, 11, 6, 12, 0));
    QCOMPARE(review->summary(), QStringLiteral("Annual Employee Review"));
    QCOMPARE(review->secrecy(), Incidence::SecrecyPrivate);
    // The extra parentheses are needed because the preprocessor does not treat braces as grouping.
    // Without them the comma between the two strings would split the list into separate macro
    // arguments.
    QCOMPARE(review->categories(),
             (QStringList{QStringLiteral("Business"), QStringLiteral("Human Resources")}));
    // The elements are written in lower case, but the properties are found under upper-case names,
    // as iCalendar would spell them.
    QCOMPARE(review->nonMORCustomProperty("X-FIRST"), QStringLiteral("one"));
    QCOMPARE(review->nonMORCustomProperty("X-SECOND"), QStringLiteral("two"));

    const Event::Ptr anniversary =
            calendar->event(QStringLiteral("19970901T130000Z-123403@host.com"));
    QVERIFY(anniversary);
    // The value 19971102 has no time part, and that alone makes the event all-day, with its start
    // at local midnight.
    QVERIFY(anniversary->allDay());
    COMPARE_IDENTICAL(anniversary->dtStart(), OrdalisTest::local(1997, 11, 2, 0, 0));
    QVERIFY(anniversary->recurs());
    QCOMPARE(anniversary->recurrence()->rRules().first()->recurrenceType(),
             RecurrenceRule::PeriodYearly);
}

// XML that is not an iCalendar document, or that breaks, loads nothing.
void tst_XCalFormat::refused_data()
{
    QTest::addColumn<QByteArray>("xml");

    // Each row must end in the same error code, whether the XML is broken or is merely some other
    // kind of document. This one has html as its root.
    QTest::newRow("xhtml") << QByteArray(
            "<?xml version=\"1.0\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
            "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n"
            "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>&nbsp;</p></body></html>");
    QTest::newRow("rss") << QByteArray("<?xml version=\"1.0\"?><rss version=\"2.0\"><channel>"
                                       "<title>t</title><item><title>i</title></item></channel>"
                                       "</rss>");
    // The local name is right here and in the next row, but the namespace is absent or foreign.
    // The name alone is not enough for the RFC form. The draft root differs in case: iCalendar.
    QTest::newRow("icalendar-root-without-namespace")
            << QByteArray("<icalendar><vcalendar><vevent/></vcalendar></icalendar>");
    QTest::newRow("icalendar-root-foreign-namespace")
            << QByteArray("<icalendar xmlns=\"http://example.org/cal\"><vcalendar/></icalendar>");
    // A complete, valid document inside another element is refused as well, because only the root
    // decides. The reader must not search deeper for something it knows.
    QTest::newRow("icalendar-not-root") << QByteArray(
            "<wrapper><icalendar xmlns=\"urn:ietf:params:xml:ns:icalendar-2.0\"><vcalendar>"
            "<components><vevent><properties><uid><text>u</text></uid></properties></vevent>"
            "</components></vcalendar></icalendar></wrapper>");
    // No input at all is an error too, not an empty calendar.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not-xml") << QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n");
    QTest::newRow("png") << QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000001");
    // The closing tags after the summary take 59 characters, so cutting 62 also removes the last
    // three of the summary's end tag and the text stops at "</summa". The event is never closed
    // and must not be added.
    QTest::newRow("unclosed") << rfcEvent("<summary><text>x</text></summary>").chopped(62);
    // The markup in the deep rows is balanced, so no mismatched tag can explain the refusal; only
    // the depth is unusual. Code that recurses once per level could run out of stack here. Each
    // row puts the nesting at a different place in the reading.
    QTest::newRow("deep-properties") << rfcEvent(nested("properties", 100000));
    // Built by hand because rfcEvent() can only insert below properties, while this nesting has to
    // start directly under vcalendar.
    QTest::newRow("deep-components")
            << QByteArray("<icalendar xmlns=\"urn:ietf:params:xml:ns:icalendar-2.0\"><vcalendar>"
                          + nested("components", 100000) + "</vcalendar></icalendar>");
    // Elements that the reader does not know are normally skipped, and this row shows that
    // skipping has to cope with depth as well.
    QTest::newRow("deep-in-skipped-element") << rfcEvent(nested("unknown-thing", 100000));
    QTest::newRow("deep-in-value")
            << rfcEvent("<summary><text>" + nested("b", 100000) + "</text></summary>");
    // A usable time zone sits at the innermost level and a valid date follows, yet the whole
    // document is still refused and not just this property.
    QTest::newRow("deep-in-parameters")
            << rfcEvent("<dtstart>" + nested("parameters", 50000, "<tzid><text>UTC</text></tzid>")
                        + "<date-time>2020-01-01T00:00:00</date-time></dtstart>");
    // The same for a value in the draft form, where text stands directly in the property.
    QTest::newRow("deep-draft-value")
            << draftEvent("<summary>" + nested("item", 100000) + "</summary>");
}

void tst_XCalFormat::refused()
{
    QFETCH(QByteArray, xml);
    const auto calendar = newCalendar();
    XCalFormat format;
    QVERIFY(!format.fromRawString(calendar, xml));
    // The pointer is checked before it is used below, since exception() is null when there was no
    // error.
    QVERIFY(format.exception());
    QCOMPARE(format.exception()->code(), Exception::UnparsableText);
    QCOMPARE(format.exception()->arguments().size(), 1);
    // The one argument carries the explanation. Only its presence is checked, as the wording
    // differs from row to row.
    QVERIFY(!format.exception()->arguments().first().isEmpty());
    QCOMPARE(calendar->rawEvents().size(), 0);
}

void tst_XCalFormat::partialDocumentKeepsEarlierEvents()
{
    // The replacement swaps the closing components tag for a second event whose text element is
    // closed by a summary tag. The parser therefore breaks inside the second event, after the
    // first has been read completely.
    QByteArray xml = rfcEvent("<summary><text>first</text></summary>");
    xml.replace("</components>",
                "<vevent><properties><uid><text>u2</text></uid><summary><text>broken</summary>");
    const auto calendar = newCalendar();
    XCalFormat format;
    QVERIFY(!format.fromRawString(calendar, xml));
    QCOMPARE(format.exception()->code(), Exception::UnparsableText);
    QXmlStreamReader reference(xml);
    // atEnd() also turns true on an error, so this loop stops at the mismatched tag. The plain Qt
    // reader then supplies the expected message, and the test need not spell out wording that may
    // change between Qt versions.
    while (!reference.atEnd()) {
        reference.readNext();
    }
    QCOMPARE(format.exception()->arguments(), QStringList{reference.errorString()});
    // The complete event stays; the broken one is not added.
    QCOMPARE(calendar->rawEvents().size(), 1);
    QCOMPARE(calendar->rawEvents().first()->summary(), QStringLiteral("first"));
}

void tst_XCalFormat::loadErrors()
{
    const auto calendar = newCalendar();
    // One format object serves the whole test on purpose, so that an error left over from an
    // earlier call would be noticed.
    XCalFormat format;
    QVERIFY(!format.load(calendar, QStringLiteral("/nonexistent/calendar.xml")));
    // A file that cannot be opened has its own code, distinct from the one for content that cannot
    // be parsed.
    QCOMPARE(format.exception()->code(), Exception::ReadOpenFailed);
    QCOMPARE(format.exception()->arguments().size(), 1);
    QVERIFY(!format.exception()->arguments().first().isEmpty());

    // A later success clears the error of the earlier call.
    QVERIFY(format.fromRawString(calendar, rfcEvent(QByteArray())));
    QCOMPARE(format.exception(), nullptr);

    // No calendar to read into: refused without a crash.
    QTest::ignoreMessage(QtWarningMsg, "xcal: no calendar to read into");
    // A null calendar makes the call return false. The warning has to be announced before the
    // call, and the test fails if it does not appear.
    QVERIFY(!format.fromRawString(QSharedPointer<Calendar>(), rfcEvent(QByteArray())));
}

void tst_XCalFormat::writingRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.xml"));
    const auto calendar = newCalendar();
    // With an event in the calendar, the empty results below cannot be put down to there being
    // nothing to write.
    calendar->addEvent(Event::Ptr::create());
    XCalFormat format;
    // ignoreMessage() covers a single message, which is why it is repeated before toString()
    // below. It also acts as a check, since a warning that never comes fails the test.
    QTest::ignoreMessage(QtWarningMsg, "Exporting into xCalendar is not supported");
    QVERIFY(!format.save(calendar, path));
    // A refused save must not leave an empty file behind. As the next check shows, it sets no
    // exception either, so callers have to look at the return value.
    QVERIFY(!QFile::exists(path));
    QCOMPARE(format.exception(), nullptr);
    QTest::ignoreMessage(QtWarningMsg, "Exporting into xCalendar is not supported");
    QVERIFY(format.toString(calendar).isEmpty());
}

// Start and end as the iCalendar reader gives them for the same values.
void tst_XCalFormat::dates_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<bool>("allDay");
    using namespace OrdalisTest;
    // Zurich is two hours ahead of UTC in July and one hour in March, so a zone that is ignored or
    // replaced by UTC changes the moment.
    const QTimeZone zurich("Europe/Zurich");

    QTest::newRow("utc") << rfcEvent("<dtstart><date-time>2020-03-01T10:00:00Z</date-time>"
                                     "</dtstart><dtend><date-time>2020-03-01T11:00:00Z"
                                     "</date-time></dtend>")
                         << utc(2020, 3, 1, 10) << utc(2020, 3, 1, 11) << false;
    // There is no end here, so the end is expected to equal the start. The same holds for the
    // other rows with only a timed start.
    QTest::newRow("tzid") << rfcEvent("<dtstart><parameters><tzid><text>Europe/Zurich</text>"
                                      "</tzid></parameters><date-time>2020-07-01T10:00:00"
                                      "</date-time></dtstart>")
                          << at(zurich, 2020, 7, 1, 10) << at(zurich, 2020, 7, 1, 10) << false;
    // The zone comes after the value it applies to, so the value cannot be settled until the whole
    // property has been read.
    QTest::newRow("tzid-after-value")
            << rfcEvent("<dtstart><date-time>2020-07-01T10:00:00</date-time><parameters><tzid>"
                        "<text>Europe/Zurich</text></tzid></parameters></dtstart>")
            << at(zurich, 2020, 7, 1, 10) << at(zurich, 2020, 7, 1, 10) << false;
    // The known zone name at the end of the id is what counts, not the prefix before it.
    QTest::newRow("vendor-prefixed-tzid")
            << rfcEvent("<dtstart><parameters><tzid><text>/example.org/Europe/Zurich</text>"
                        "</tzid></parameters><date-time>2020-07-01T10:00:00</date-time>"
                        "</dtstart>")
            << at(zurich, 2020, 7, 1, 10) << at(zurich, 2020, 7, 1, 10) << false;
    // An id that cannot be matched does not lose the time: 10:00 stays 10:00, as a floating local
    // time.
    QTest::newRow("unknown-tzid-floats")
            << rfcEvent("<dtstart><parameters><tzid><text>Nowhere/Special</text></tzid>"
                        "</parameters><date-time>2020-07-01T10:00:00</date-time></dtstart>")
            << local(2020, 7, 1, 10) << local(2020, 7, 1, 10) << false;
    // An id shaped like a file path gets the same treatment as any unknown name and falls back to
    // local time.
    QTest::newRow("path-tzid-floats")
            << rfcEvent("<dtstart><parameters><tzid><text>../../../../etc/passwd</text></tzid>"
                        "</parameters><date-time>2020-07-01T10:00:00</date-time></dtstart>")
            << local(2020, 7, 1, 10) << local(2020, 7, 1, 10) << false;
    // The offset is kept as a fixed zone of 7200 seconds, which is two hours, and not converted to
    // UTC.
    QTest::newRow("offset") << rfcEvent("<dtstart><date-time>2020-07-01T10:00:00+02:00"
                                        "</date-time></dtstart>")
                            << at(QTimeZone(7200), 2020, 7, 1, 10)
                            << at(QTimeZone(7200), 2020, 7, 1, 10) << false;
    // The outer duration element is the property and the inner one is its value type. Ninety
    // minutes after 10:00 gives 11:30.
    QTest::newRow("duration") << rfcEvent("<dtstart><date-time>2020-03-01T10:00:00Z</date-time>"
                                          "</dtstart><duration><duration>PT90M</duration>"
                                          "</duration>")
                              << utc(2020, 3, 1, 10) << utc(2020, 3, 1, 11, 30) << false;
    // DTEND and DURATION both given: the later one counts, as in iCalendar.
    QTest::newRow("end-then-duration")
            << rfcEvent("<dtstart><date-time>2020-03-01T10:00:00Z</date-time></dtstart>"
                        "<dtend><date-time>2020-03-01T11:00:00Z</date-time></dtend>"
                        "<duration><duration>PT30M</duration></duration>")
            << utc(2020, 3, 1, 10) << utc(2020, 3, 1, 10, 30) << false;
    // A DATE end is exclusive: 6 to 8 October is two days, the 6th and the 7th.
    QTest::newRow("all-day") << rfcEvent("<dtstart><date>2008-10-06</date></dtstart>"
                                         "<dtend><date>2008-10-08</date></dtend>")
                             << local(2008, 10, 6, 0) << local(2008, 10, 7, 0) << true;
    // The end comes first, before the start has been read. Taking a day off the exclusive end
    // would give 5 October, before the start, so the expected end is the start day itself.
    QTest::newRow("all-day-end-before-start")
            << rfcEvent("<dtend><date>2008-10-06</date></dtend>"
                        "<dtstart><date>2008-10-06</date></dtstart>")
            << local(2008, 10, 6, 0) << local(2008, 10, 6, 0) << true;
    QTest::newRow("all-day-no-end") << rfcEvent("<dtstart><date>2008-10-06</date></dtstart>")
                                    << local(2008, 10, 6, 0) << local(2008, 10, 6, 0) << true;
    QTest::newRow("draft-date") << draftEvent("<dtstart>20081006</dtstart>")
                                << local(2008, 10, 6, 0) << local(2008, 10, 6, 0) << true;
    QTest::newRow("draft-utc") << draftEvent("<dtstart>20081006T101500Z</dtstart>")
                               << utc(2008, 10, 6, 10, 15) << utc(2008, 10, 6, 10, 15) << false;
    QTest::newRow("draft-floating")
            << draftEvent("<dtstart>20081006T101500</dtstart>") << local(2008, 10, 6, 10, 15)
            << local(2008, 10, 6, 10, 15) << false;
    // The draft form carries the zone as an attribute of the element instead of a parameters
    // child.
    QTest::newRow("draft-tzid-attribute")
            << draftEvent("<dtstart tzid=\"Europe/Zurich\">20200701T100000</dtstart>")
            << at(zurich, 2020, 7, 1, 10) << at(zurich, 2020, 7, 1, 10) << false;
    // There is no month 13. The bad value costs the event its dates but not its place in the
    // calendar, so readOne() still returns it, with both times invalid.
    QTest::newRow("malformed") << rfcEvent("<dtstart><date-time>2020-13-01T10:00:00Z"
                                           "</date-time></dtstart>")
                               << QDateTime() << QDateTime() << false;
}

void tst_XCalFormat::dates()
{
    QFETCH(QByteArray, xml);
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    QFETCH(bool, allDay);
    const Event::Ptr event = readOne(xml);
    QVERIFY(event);
    COMPARE_IDENTICAL(event->dtStart(), start);
    COMPARE_IDENTICAL(event->dtEnd(), end);
    QCOMPARE(event->allDay(), allDay);
}

// A <recur> value reads as the RRULE with the same parts.
void tst_XCalFormat::rules_data()
{
    QTest::addColumn<QByteArray>("recur");
    QTest::addColumn<QString>("rrule");

    QTest::newRow("no-interval-means-one") << QByteArray("<freq>WEEKLY</freq><count>3</count>")
                                           << QStringLiteral("FREQ=WEEKLY;COUNT=3");
    QTest::newRow("interval") << QByteArray("<freq>DAILY</freq><interval>2</interval>")
                              << QStringLiteral("FREQ=DAILY;INTERVAL=2");
    // In XML a list is written by repeating the element, so two byday elements must become the
    // single part BYDAY=-1SU,1SU, in the same order.
    QTest::newRow("by-lists") << QByteArray("<freq>YEARLY</freq><byday>-1SU</byday>"
                                            "<byday>1SU</byday><bymonth>4</bymonth>"
                                            "<bymonth>10</bymonth>")
                              << QStringLiteral("FREQ=YEARLY;BYDAY=-1SU,1SU;BYMONTH=4,10");
    QTest::newRow("until-utc") << QByteArray("<freq>DAILY</freq>"
                                             "<until>2020-03-10T10:00:00Z</until>")
                               << QStringLiteral("FREQ=DAILY;UNTIL=20200310T100000Z");
    // An UNTIL without a time has to remain a plain date and must not turn into midnight of that
    // day.
    QTest::newRow("until-date") << QByteArray("<freq>DAILY</freq><until>2020-03-10</until>")
                                << QStringLiteral("FREQ=DAILY;UNTIL=20200310");
    QTest::newRow("wkst-setpos") << QByteArray("<freq>MONTHLY</freq><byday>MO</byday>"
                                               "<byday>TU</byday><bysetpos>-1</bysetpos>"
                                               "<wkst>SU</wkst>")
                                 << QStringLiteral("FREQ=MONTHLY;BYDAY=MO,TU;BYSETPOS=-1;WKST=SU");
    // A part that tries to smuggle in another is dropped, the rest stays.
    QTest::newRow("injected-part") << QByteArray("<freq>DAILY</freq>"
                                                 "<count>2;UNTIL=19990101</count>")
                                   << QStringLiteral("FREQ=DAILY");
    QTest::newRow("unknown-part") << QByteArray("<freq>DAILY</freq><x-name>1</x-name>")
                                  << QStringLiteral("FREQ=DAILY");
    // The empty string tells rules() to expect no recurrence, because a rule without a frequency
    // has no meaning.
    QTest::newRow("no-freq") << QByteArray("<count>2</count>") << QString();
}

void tst_XCalFormat::rules()
{
    QFETCH(QByteArray, recur);
    QFETCH(QString, rrule);
    const Event::Ptr event = readOne(rfcEvent("<dtstart><date-time>2020-03-02T10:00:00Z"
                                              "</date-time></dtstart><rrule><recur>"
                                              + recur + "</recur></rrule>"));
    QVERIFY(event);
    // The event itself still loads; only the unusable rule is left out.
    if (rrule.isEmpty()) {
        QVERIFY(!event->recurs());
        return;
    }
    QVERIFY(event->recurs());
    QCOMPARE(event->recurrence()->rRules().size(), 1);
    // The expected rule is built from RRULE text with the event's own start, so both sides begin
    // at the same moment. This function owns it, while the actual rule belongs to the event's
    // recurrence and must not be deleted here.
    const std::unique_ptr<RecurrenceRule> expected(
            OrdalisTest::ruleFromText(rrule, event->dtStart()));
    QVERIFY(expected);
    const RecurrenceRule *actual = event->recurrence()->rRules().first();
    QVERIFY(*actual == *expected);
    QCOMPARE(actual->startDt(), event->dtStart());
}

void tst_XCalFormat::recurrenceDates()
{
    using namespace OrdalisTest;
    // The exdate and rdate properties mix both value types: timed values, plain dates, several
    // values in one property, and a period with a zone. Each kind has to end up in its own list.
    const Event::Ptr event = readOne(rfcEvent(
            "<dtstart><date-time>2020-03-02T10:00:00Z</date-time></dtstart>"
            "<rrule><recur><freq>DAILY</freq><count>5</count></recur></rrule>"
            "<exdate><date-time>2020-03-03T10:00:00Z</date-time>"
            "<date-time>2020-03-04T10:00:00Z</date-time></exdate>"
            "<exdate><date>2020-03-05</date></exdate>"
            "<rdate><date-time>2020-03-20T10:00:00Z</date-time></rdate>"
            "<rdate><date>2020-03-21</date></rdate>"
            "<rdate><parameters><tzid><text>Europe/Zurich</text></tzid></parameters>"
            "<period><start>2020-03-22T12:00:00</start><end>2020-03-22T14:00:00</end></period>"
            "</rdate>"));
    QVERIFY(event);
    const Recurrence *r = event->recurrence();
    QCOMPARE(r->exDateTimes(), (QList<QDateTime>{utc(2020, 3, 3, 10), utc(2020, 3, 4, 10)}));
    QCOMPARE(r->exDates(), QList<QDate>{QDate(2020, 3, 5)});
    QCOMPARE(r->rDates(), QList<QDate>{QDate(2020, 3, 21)});
    const QDateTime periodStart = at(QTimeZone("Europe/Zurich"), 2020, 3, 22, 12);
    // A period adds its start to the list of extra times. Noon in Zurich on 22 March is 11:00 UTC,
    // as summer time has not begun yet.
    QCOMPARE(r->rDateTimes(), (QList<QDateTime>{utc(2020, 3, 20, 10), periodStart}));
    const Period period = r->rDateTimePeriod(periodStart);
    // The zone given once in the parameters applies to the end of the period as well as to its
    // start.
    COMPARE_IDENTICAL(period.end(), at(QTimeZone("Europe/Zurich"), 2020, 3, 22, 14));
}

void tst_XCalFormat::people()
{
    // RFC 6321 gives addresses as cal-address values and the rest as parameters; the draft
    // form as text and attributes.
    Event::Ptr event = readOne(
            rfcEvent("<organizer><parameters><cn><text>Boss</text></cn></parameters>"
                     "<cal-address>mailto:boss@example.com</cal-address></organizer>"
                     "<attendee><parameters><cn><text>Ann Example</text></cn>"
                     "<partstat><text>ACCEPTED</text></partstat><role><text>CHAIR</text></role>"
                     "<rsvp><boolean>true</boolean></rsvp></parameters>"
                     "<cal-address>mailto:ann@example.com</cal-address></attendee>"
                     "<attendee><cal-address>MAILTO:bob@example.com</cal-address></attendee>"));
    QVERIFY(event);
    QCOMPARE(event->organizer().name(), QStringLiteral("Boss"));
    QCOMPARE(event->organizer().email(), QStringLiteral("boss@example.com"));
    // The count is checked first because at() below needs both entries to exist.
    QCOMPARE(event->attendees().size(), 2);
    const Attendee ann = event->attendees().at(0);
    QCOMPARE(ann.name(), QStringLiteral("Ann Example"));
    QCOMPARE(ann.email(), QStringLiteral("ann@example.com"));
    QCOMPARE(ann.status(), Attendee::Accepted);
    QCOMPARE(ann.role(), Attendee::Chair);
    QVERIFY(ann.RSVP());
    const Attendee bob = event->attendees().at(1);
    // The scheme is removed in upper case too, leaving just the address.
    QCOMPARE(bob.email(), QStringLiteral("bob@example.com"));
    // Bob has no parameters, so this checks the defaults: a required participant who is not asked
    // to reply.
    QCOMPARE(bob.role(), Attendee::ReqParticipant);
    QVERIFY(!bob.RSVP());

    // The draft form packs name and address into one text, with the angle brackets escaped, and
    // the reader has to split it. The flag is written TRUE here, unlike the lower-case true in the
    // RFC form.
    event = readOne(draftEvent("<attendee rsvp=\"TRUE\" role=\"OPT-PARTICIPANT\">"
                               "Carl Example &lt;carl@example.com&gt;</attendee>"));
    QVERIFY(event);
    QCOMPARE(event->attendees().size(), 1);
    const Attendee carl = event->attendees().first();
    QCOMPARE(carl.name(), QStringLiteral("Carl Example"));
    QCOMPARE(carl.email(), QStringLiteral("carl@example.com"));
    QCOMPARE(carl.role(), Attendee::OptParticipant);
    QVERIFY(carl.RSVP());
}

void tst_XCalFormat::fields()
{
    const Event::Ptr event = readOne(
            rfcEvent("<summary><text>S &amp; T</text></summary>"
                     "<location><text>&lt;b&gt;here&lt;/b&gt;</text></location>"
                     "<categories><text>a</text><text>b,c</text></categories>"
                     "<class><text>CONFIDENTIAL</text></class>"
                     "<status><text>TENTATIVE</text></status>"
                     "<transp><text>TRANSPARENT</text></transp>"
                     "<sequence><integer>3</integer></sequence>"
                     "<url><uri>https://example.com/a b</uri></url>"
                     "<dtstamp><date-time>2020-01-01T00:00:00Z</date-time></dtstamp>"
                     "<x-vendor-thing><unknown>kept</unknown></x-vendor-thing>"
                     "<vendor:thing xmlns:vendor=\"http://example.com\">skipped</vendor:thing>"));
    QVERIFY(event);
    QCOMPARE(event->uid(), QStringLiteral("u1"));
    QCOMPARE(event->summary(), QStringLiteral("S & T"));
    QVERIFY(!event->summaryIsRich());
    // The escaped brackets become real ones in the text, but the location is still plain.
    // Something that looks like markup must not switch it to rich text.
    QCOMPARE(event->location(), QStringLiteral("<b>here</b>"));
    QVERIFY(!event->locationIsRich());
    // A comma inside a text element belongs to the value, so this gives two categories and not
    // three.
    QCOMPARE(event->categories(), (QStringList{QStringLiteral("a"), QStringLiteral("b,c")}));
    QCOMPARE(event->secrecy(), Incidence::SecrecyConfidential);
    QCOMPARE(event->status(), Incidence::StatusTentative);
    QCOMPARE(event->transparency(), Event::Transparent);
    QCOMPARE(event->revision(), 3);
    // The space in the source is not allowed in a URL and comes back encoded as %20.
    QCOMPARE(event->url(), QUrl(QStringLiteral("https://example.com/a%20b")));
    // The document has no last-modified property, so this time comes from dtstamp.
    COMPARE_IDENTICAL(event->lastModified(), OrdalisTest::utc(2020, 1, 1, 0));
    QCOMPARE(event->nonMORCustomProperty("X-VENDOR-THING"), QStringLiteral("kept"));
    // Loading must not leave the event looking as if someone had edited it.
    QVERIFY(event->dirtyFields().isEmpty());
}

// Entities never reach outside the document, and none expands without bound.
void tst_XCalFormat::entities()
{
    // The summary refers to an entity named e, which each document type put in front of this body
    // defines in its own way. The body has no XML declaration, because one would not be allowed
    // after the document type.
    const QByteArray body = "<icalendar xmlns=\"urn:ietf:params:xml:ns:icalendar-2.0\"><vcalendar>"
                            "<components><vevent><properties><uid><text>u</text></uid>"
                            "<summary><text>a&e;b</text></summary></properties></vevent>"
                            "</components></vcalendar></icalendar>";
    Event::Ptr event = readOne("<!DOCTYPE icalendar [<!ENTITY e \"-\">]>" + body);
    QVERIFY(event);
    QCOMPARE(event->summary(), QStringLiteral("a-b"));

    event = readOne("<!DOCTYPE icalendar [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>" + body);
    QVERIFY(event);
    // The external entity turns into nothing, so only "a" and "b" remain. The read still succeeds
    // and no file content reaches the summary.
    QCOMPARE(event->summary(), QStringLiteral("ab"));

    QByteArray bomb = "<!DOCTYPE icalendar [<!ENTITY e0 \"0123456789\">";
    // Every level repeats the one before ten times: e0 has 10 characters, e1 has 100, and e9 would
    // have ten billion. The document itself stays small, so a limit on input size would not catch
    // it.
    for (int i = 1; i < 10; ++i) {
        const QByteArray previous = "&e" + QByteArray::number(i - 1) + ";";
        bomb += "<!ENTITY e" + QByteArray::number(i) + " \"" + previous.repeated(10) + "\">";
    }
    bomb += "<!ENTITY e \"&e9;\">]>";
    const auto calendar = newCalendar();
    XCalFormat format;
    // The read has to stop with an error instead of expanding the text, and the event that
    // contains it must not be added.
    QVERIFY(!format.fromRawString(calendar, bomb + body));
    QCOMPARE(format.exception()->code(), Exception::UnparsableText);
    QCOMPARE(calendar->rawEvents().size(), 0);
}

// The guiless variant starts a QCoreApplication, so the tests run without a display. The moc
// include after it is needed because the class with Q_OBJECT is declared in a source file and not
// in a header.
QTEST_GUILESS_MAIN(tst_XCalFormat)
#include "tst_xcalformat.moc"
