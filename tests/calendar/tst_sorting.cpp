// SPDX-License-Identifier: LGPL-2.1-or-later
#include "event.h"
#include "journal.h"
#include "sorting.h"
#include "sorting_p.h"
#include "testutils.h"
#include "todo.h"

#include <QRandomGenerator>
#include <QTest>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <optional>
#include <time.h>

using namespace Ordalis;
using namespace OrdalisTest;

namespace {

// A list of names written as one comma-separated string.
QStringList L(const char *names)
{
    // Empty parts are dropped, so a stray comma adds no nameless entry. Nothing is trimmed: a
    // space after a comma would become part of the name and the lookup in pick() would fail.
    return QString::fromLatin1(names).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// Reduces a list to names, so that a failed comparison prints something readable. Null entries
// keep their place as "<null>", which lets nullEntries() check their position.
template <typename T>
QStringList summaries(const QList<QSharedPointer<T>> &list)
{
    QStringList result;
    for (const auto &item : list) {
        result << (item ? item->summary() : QStringLiteral("<null>"));
    }
    return result;
}

// Builds the input list in exactly the order of the names. A name missing from the fixture yields
// a null pointer, because QHash::value() returns a default value, and then shows up as "<null>" in
// the result.
template <typename T>
QList<QSharedPointer<T>> pick(const QHash<QString, QSharedPointer<T>> &fixture,
                              const QStringList &names)
{
    QList<QSharedPointer<T>> result;
    for (const QString &name : names) {
        result << fixture.value(name);
    }
    return result;
}

// The start is set even when invalid, while an invalid end leaves the event with no end set at
// all.
QSharedPointer<Event> makeEvent(const QString &summary, const QDateTime &start,
                                const QDateTime &end, bool allDay = false)
{
    auto event = QSharedPointer<Event>::create();
    event->setSummary(summary);
    event->setDtStart(start);
    if (end.isValid()) {
        event->setDtEnd(end);
    }
    event->setAllDay(allDay);
    return event;
}

// Events around Sunday 10 March 2024 in Berlin (UTC+1), in several zones.
QHash<QString, QSharedPointer<Event>> eventFixture()
{
    QHash<QString, QSharedPointer<Event>> events;
    // The summary is the key, so each must be unique; a second event with the same summary would
    // replace the first.
    const auto add = [&events](const QSharedPointer<Event> &event) {
        events.insert(event->summary(), event);
    };
    // This event and the next start together but end an hour apart. The capital B also separates
    // case-sensitive from case-insensitive order.
    add(makeEvent(QStringLiteral("apple"), berlin(2024, 3, 10, 10), berlin(2024, 3, 10, 11)));
    add(makeEvent(QStringLiteral("Banana"), berlin(2024, 3, 10, 10), berlin(2024, 3, 10, 12)));
    // Two all-day events on the same date, which the summary has to tell apart.
    add(makeEvent(QStringLiteral("cherry"), berlin(2024, 3, 10, 0), berlin(2024, 3, 10, 0), true));
    add(makeEvent(QStringLiteral("elder"), berlin(2024, 3, 10, 0), berlin(2024, 3, 10, 0), true));
    // Ends on the next day, which makes it last by end as well as by start among the timed events.
    add(makeEvent(QStringLiteral("date"), berlin(2024, 3, 10, 15), berlin(2024, 3, 11, 9)));
    // 10:30 to 11:45 Berlin time.
    add(makeEvent(QStringLiteral("fig"), utc(2024, 3, 10, 9, 30), utc(2024, 3, 10, 10, 45)));
    // Has neither start nor end, for the rows on missing dates.
    add(makeEvent(QStringLiteral("grape"), QDateTime(), QDateTime()));
    // 02:00 to 03:00 Berlin time.
    add(makeEvent(QStringLiteral("kiwi"), at(newYork(), 2024, 3, 9, 20),
                  at(newYork(), 2024, 3, 9, 21)));
    return events;
}

// Start and due date are optional: an invalid value leaves the field unset. Priority, percentage,
// creation time and categories are written in every case.
QSharedPointer<Todo> makeTodo(const QString &summary, const QDateTime &start, const QDateTime &due,
                              int priority, int percent, const QDateTime &created,
                              const QString &categories)
{
    auto todo = QSharedPointer<Todo>::create();
    todo->setSummary(summary);
    if (start.isValid()) {
        todo->setDtStart(start);
    }
    if (due.isValid()) {
        todo->setDtDue(due);
    }
    todo->setPriority(priority);
    todo->setPercentComplete(percent);
    todo->setCreated(created);
    todo->setCategories(categories);
    return todo;
}

// The values are chosen to give ties that the summary must break: alpha and delta share a start,
// Bravo and delta a due date and a creation time, alpha and Bravo a priority, Bravo and charlie a
// category.
QHash<QString, QSharedPointer<Todo>> todoFixture()
{
    QHash<QString, QSharedPointer<Todo>> todos;
    const auto add = [&todos](const QSharedPointer<Todo> &todo) {
        todos.insert(todo->summary(), todo);
    };
    add(makeTodo(QStringLiteral("alpha"), berlin(2024, 3, 1, 9), berlin(2024, 3, 12, 12), 2, 50,
                 utc(2024, 1, 5, 0), QStringLiteral("home")));
    add(makeTodo(QStringLiteral("Bravo"), berlin(2024, 3, 2, 9), berlin(2024, 3, 11, 12), 2, 10,
                 utc(2024, 1, 3, 0), QStringLiteral("Work")));
    // Neither start nor due date. A missing start and a missing due date sort to opposite ends, as
    // the rows in sortTodos_data() show.
    add(makeTodo(QStringLiteral("charlie"), QDateTime(), QDateTime(), 0, 0, utc(2024, 1, 4, 0),
                 QStringLiteral("Work")));
    add(makeTodo(QStringLiteral("delta"), berlin(2024, 3, 1, 9), berlin(2024, 3, 11, 12), 9, 100,
                 utc(2024, 1, 3, 0), QStringLiteral("errands")));
    add(makeTodo(QStringLiteral("echo"), QDateTime(), QDateTime(), 1, 0, utc(2024, 1, 6, 0),
                 QString()));
    return todos;
}

QHash<QString, QSharedPointer<Journal>> journalFixture()
{
    QHash<QString, QSharedPointer<Journal>> journals;
    const auto add = [&journals](const QString &summary, const QDateTime &start, bool allDay) {
        auto journal = QSharedPointer<Journal>::create();
        journal->setSummary(summary);
        journal->setDtStart(start);
        journal->setAllDay(allDay);
        journals.insert(summary, journal);
    };
    // a and b tie on 10 March. c covers all of 9 March and D is a timed entry at 18:00 inside that
    // day, so c both starts before D and ends after it.
    add(QStringLiteral("a"), berlin(2024, 3, 10, 0), true);
    add(QStringLiteral("b"), berlin(2024, 3, 10, 0), true);
    add(QStringLiteral("c"), berlin(2024, 3, 9, 0), true);
    add(QStringLiteral("D"), berlin(2024, 3, 9, 18), false);
    return journals;
}

// McIlroy's adversary: decides the values of still undecided ("gas") elements as late as
// possible so that any quicksort with an O(1) pivot choice degrades to quadratic time.
class Adversary
{
public:
    // Every element starts with the value size, which marks it as undecided and is larger than any
    // value handed out later.
    explicit Adversary(int size)
        : m_values(size, size)
    {
    }

    // Compares two elements by index and settles values while doing so. With size 3, less(0, 1)
    // finds both undecided, gives element 1 the value 0, makes 0 the candidate and returns 3 < 0,
    // false. Then less(0, 2) again finds both undecided, gives the candidate 0 the value 1 and
    // returns 1 < 3, true.
    bool less(int x, int y)
    {
        ++m_comparisons;
        // The list never changes its length, so this marker is the same in every call.
        const int gas = int(m_values.size());
        if (m_values[x] == gas && m_values[y] == gas) {
            // Settles the candidate if it takes part, else y. The candidate is the undecided
            // element used last and so probably the pivot; as it gets the smallest value still
            // free, nearly everything else ends up on one side of it. Settling needs two undecided
            // elements, so the last one is never settled and m_solid stays below the marker.
            m_values[x == m_candidate ? x : y] = m_solid++;
        }
        // The element still undecided after this comparison becomes the next candidate. If both
        // are settled the candidate stays as it was.
        if (m_values[x] == gas) {
            m_candidate = x;
        } else if (m_values[y] == gas) {
            m_candidate = y;
        }
        // The answers never contradict each other. An element is larger than all settled ones
        // while undecided, and since values are handed out in rising order it remains larger than
        // them once settled.
        return m_values[x] < m_values[y];
    }

    qint64 comparisons() const { return m_comparisons; }

private:
    // Indexed by element. Holds the marker until the element is settled, then a value that is
    // final.
    QList<int> m_values;
    // The next value to hand out.
    int m_solid = 0;
    // Starts at -1, which matches no index, so the first comparison settles its second argument.
    int m_candidate = -1;
    qint64 m_comparisons = 0;
};

} // namespace

// Tests the sorting at three levels: compareDateTimes(), which relates two dates or days; the
// entry points and the comparators for each type of incidence; and introSort() by itself on
// integers, where order, number of comparisons and behaviour under bad comparators can be checked
// directly.
class tst_Sorting : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void compareDateTimes_data();
    void compareDateTimes();
    void sortEvents_data();
    void sortEvents();
    void sortTodos_data();
    void sortTodos();
    void sortJournals_data();
    void sortJournals();
    void shortListsUnchanged_data();
    void shortListsUnchanged();
    void sharedListIsNotChanged();
    void nullEntries_data();
    void nullEntries();
    void incidenceComparators_data();
    void incidenceComparators();
    void entryPointsMatchComparators_data();
    void entryPointsMatchComparators();
    void mixedAllDayAndTimedStaysInBounds_data();
    void mixedAllDayAndTimedStaysInBounds();
    void introSortOrders_data();
    void introSortOrders();
    void introSortSurvivesAdversary_data();
    void introSortSurvivesAdversary();
    void introSortSurvivesInconsistentComparator_data();
    void introSortSurvivesInconsistentComparator();
};

void tst_Sorting::compareDateTimes_data()
{
    QTest::addColumn<QDateTime>("dt1");
    QTest::addColumn<bool>("allDay1");
    QTest::addColumn<QDateTime>("dt2");
    QTest::addColumn<bool>("allDay2");
    QTest::addColumn<QByteArray>("localZone"); // empty: the suite's Europe/Berlin
    QTest::addColumn<int>("expected");

    // Rows that pass this keep the process's own time zone.
    const QByteArray suite;
    QTest::newRow("timed-equal") << utc(2024, 3, 10, 10) << false << utc(2024, 3, 10, 10) << false
                                 << suite << int(SameSpan);
    QTest::newRow("timed-earlier") << utc(2024, 3, 10, 9) << false << utc(2024, 3, 10, 10) << false
                                   << suite << int(StartsEarlier);
    QTest::newRow("timed-later") << utc(2024, 3, 10, 11) << false << utc(2024, 3, 10, 10) << false
                                 << suite << int(EndsLater);
    // On this date Berlin is one hour ahead of UTC, so 11:00 there is 10:00 UTC.
    QTest::newRow("timed-same-instant-zone-and-utc")
            << berlin(2024, 3, 10, 11) << false << utc(2024, 3, 10, 10) << false << suite
            << int(SameSpan);
    // 11:00 at one hour and 12:00 at two hours ahead of UTC are both 10:00 UTC.
    QTest::newRow("timed-same-instant-two-offsets")
            << QDateTime(QDate(2024, 3, 10), QTime(11, 0), Qt::OffsetFromUTC, 3600) << false
            << QDateTime(QDate(2024, 3, 10), QTime(12, 0), Qt::OffsetFromUTC, 7200) << false
            << suite << int(SameSpan);
    // The clocks read the same, but 10:00 in Berlin is 09:00 UTC and 10:00 in London is 10:00 UTC.
    // Comparing clock readings would wrongly give SameSpan.
    QTest::newRow("timed-same-clock-two-zones")
            << berlin(2024, 3, 10, 10) << false << at(QTimeZone("Europe/London"), 2024, 3, 10, 10)
            << false << suite << int(StartsEarlier);
    // A missing date counts as earlier than every real one, and two missing dates as equal. The
    // ascending sorts rely on this to put undated starts first.
    QTest::newRow("invalid-before-valid")
            << QDateTime() << false << utc(2024, 3, 10, 0) << false << suite << int(StartsEarlier);
    QTest::newRow("valid-after-invalid")
            << utc(2024, 3, 10, 0) << false << QDateTime() << false << suite << int(EndsLater);
    QTest::newRow("both-invalid") << QDateTime() << false << QDateTime() << false << suite
                                  << int(SameSpan);

    QTest::newRow("all-day-same-date") << berlin(2024, 3, 10, 0) << true << berlin(2024, 3, 10, 0)
                                       << true << suite << int(SameSpan);
    QTest::newRow("all-day-before-next-date")
            << berlin(2024, 3, 10, 0) << true << berlin(2024, 3, 11, 0) << true << suite
            << int(StartsEarlier);
    QTest::newRow("all-day-after-previous-date")
            << berlin(2024, 3, 10, 0) << true << berlin(2024, 3, 9, 0) << true << suite
            << int(EndsLater);
    // The day covers the moment completely and goes on after it, but does not begin before it, so
    // StartsEarlier is missing.
    QTest::newRow("all-day-vs-timed-at-its-start")
            << berlin(2024, 3, 10, 0) << true << berlin(2024, 3, 10, 0) << false << suite
            << int(SameSpan | EndsLater);
    // Swapping the arguments does not mirror the flags: seen from the moment, it merely touches
    // the first instant of the day.
    QTest::newRow("timed-vs-all-day-at-same-start")
            << berlin(2024, 3, 10, 0) << false << berlin(2024, 3, 10, 0) << true << suite
            << int(CoversStart);
    QTest::newRow("all-day-vs-timed-inside")
            << berlin(2024, 3, 10, 0) << true << berlin(2024, 3, 10, 15) << false << suite
            << int(StartsEarlier | SameSpan | EndsLater);
    QTest::newRow("timed-inside-all-day")
            << berlin(2024, 3, 10, 15) << false << berlin(2024, 3, 10, 0) << true << suite
            << int(WithinSpan);
    // The day's last instant has its own flag. One millisecond later, as in
    // "timed-next-day-vs-all-day", the moment is past the end.
    QTest::newRow("timed-at-all-day-last-moment")
            << berlin(2024, 3, 10, 23, 59, 59, 999) << false << berlin(2024, 3, 10, 0) << true
            << suite << int(CoversEnd);
    QTest::newRow("all-day-vs-timed-at-its-last-moment")
            << berlin(2024, 3, 10, 0) << true << berlin(2024, 3, 10, 23, 59, 59, 999) << false
            << suite << int(StartsEarlier | SameSpan);
    QTest::newRow("timed-next-day-vs-all-day")
            << berlin(2024, 3, 11, 0) << false << berlin(2024, 3, 10, 0) << true << suite
            << int(EndsLater);
    QTest::newRow("all-day-vs-timed-next-day")
            << berlin(2024, 3, 10, 0) << true << berlin(2024, 3, 11, 0) << false << suite
            << int(StartsEarlier);
    // The start of an all-day value is not moved to midnight. This one runs from 10:00 to the end
    // of the day, so it covers the inside and the end of the other but not its start.
    QTest::newRow("all-day-later-clock-same-date")
            << berlin(2024, 3, 10, 10) << true << berlin(2024, 3, 10, 0) << true << suite
            << int(WithinSpan | CoversEnd);

    // All-day values in different zones are converted to UTC, each ending in its own zone.
    QTest::newRow("all-day-utc-vs-all-day-new-york-same-instant")
            << utc(2024, 1, 1, 0) << true << at(newYork(), 2023, 12, 31, 19) << true << suite
            << int(SameSpan | EndsLater);
    // 19:00 in New York is 00:00 UTC, and that New York day ends five hours later, at 04:59:59.999
    // UTC. It therefore takes up the first five hours of the UTC day and does not reach its end.
    QTest::newRow("all-day-new-york-vs-all-day-utc-same-instant")
            << at(newYork(), 2023, 12, 31, 19) << true << utc(2024, 1, 1, 0) << true << suite
            << int(CoversStart | WithinSpan);
    // Runs from 05:00 UTC on 1 January to 04:59:59.999 UTC on the 2nd: it begins inside the UTC
    // day, covers its end and continues beyond.
    QTest::newRow("all-day-new-york-inside-all-day-utc")
            << at(newYork(), 2024, 1, 1, 0) << true << utc(2024, 1, 1, 0) << true << suite
            << int(WithinSpan | CoversEnd | EndsLater);
    // The same pair swapped. The UTC day starts five hours before the New York one, covers its
    // start and much of its inside, and ends before it does.
    QTest::newRow("all-day-utc-vs-all-day-new-york-later")
            << utc(2024, 1, 1, 0) << true << at(newYork(), 2024, 1, 1, 0) << true << suite
            << int(StartsEarlier | CoversStart | WithinSpan);
    // 18:59:59.999 in New York is 23:59:59.999 UTC, so the two values share one single
    // millisecond.
    QTest::newRow("all-day-starting-at-other-last-moment")
            << at(newYork(), 2024, 1, 1, 18, 59, 59, 999) << true << utc(2024, 1, 1, 0) << true
            << suite << int(CoversEnd | EndsLater);

    // Same spec, no conversion: an all-day UTC value still ends at 23:59:59.999 UTC, whatever
    // the process's local zone is.
    for (const QByteArray &tz : {QByteArray(), QByteArray("Asia/Tokyo")}) {
        // 23:30 UTC lies inside the UTC day. Were the end of 1 January taken in the local zone, it
        // would come at 22:59:59.999 UTC for Berlin and 14:59:59.999 UTC for Tokyo, and the moment
        // would wrongly fall after it.
        QTest::addRow("all-day-utc-ends-in-own-zone@%s", tz.isEmpty() ? "Berlin" : tz.constData())
                << utc(2024, 1, 1, 0) << true << utc(2024, 1, 1, 23, 30) << false << tz
                << int(StartsEarlier | SameSpan | EndsLater);
    }
    // The opposite error: the end of 1 January in New York is 04:59:59.999 UTC on the 2nd, which
    // would wrongly take in 02:00 UTC.
    QTest::newRow("all-day-utc-ends-before-next-day@America/New_York")
            << utc(2024, 1, 1, 0) << true << utc(2024, 1, 2, 2) << false
            << QByteArray("America/New_York") << int(StartsEarlier);
    // The same rule for two values in local time, where the day ends by the local clock.
    QTest::newRow("all-day-local-vs-timed-local-late")
            << local(2024, 3, 10, 0) << true << local(2024, 3, 10, 23, 30) << false << suite
            << int(StartsEarlier | SameSpan | EndsLater);
}

void tst_Sorting::compareDateTimes()
{
    QFETCH(QDateTime, dt1);
    QFETCH(bool, allDay1);
    QFETCH(QDateTime, dt2);
    QFETCH(bool, allDay2);
    QFETCH(QByteArray, localZone);
    QFETCH(int, expected);

    // Without a zone the suite's TZ stays: an empty TZ would be UTC to the C library.
    std::optional<TzGuard> guard;
    // The optional delays the guard until a row names a zone, yet keeps it alive to the end of the
    // function. Declared inside this block, it would be gone before the comparison below.
    if (!localZone.isEmpty()) {
        guard.emplace(localZone);
    }
    // The qualification is needed: without it the name would find this test method instead of the
    // library function.
    QCOMPARE(Ordalis::compareDateTimes(dt1, allDay1, dt2, allDay2), expected);
}

void tst_Sorting::sortEvents_data()
{
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("direction");
    QTest::addColumn<QStringList>("expected");

    // Field and direction are plain ints, because the streamed types must match the columns
    // exactly and because some rows pass values that no enumerator has.
    const auto row = [](const char *name, const QStringList &input, int field, int direction,
                        const QStringList &expected) {
        QTest::newRow(name) << input << field << direction << expected;
    };
    // In Berlin time the starts are kiwi 02:00, apple 10:00, fig 10:30 and date 15:00. Going by
    // each zone's own clock, fig at 09:30 would wrongly come before apple.
    row("start-asc-mixed-zones", L("date,fig,kiwi,apple"), EventSortByStart, SortAscending,
        L("kiwi,apple,fig,date"));
    row("start-desc-mixed-zones", L("kiwi,fig,date,apple"), EventSortByStart, SortDescending,
        L("date,fig,apple,kiwi"));
    // With equal starts the summary decides, and the next row shows that a descending sort turns
    // this tie-break round as well.
    row("start-asc-equal-start-by-summary", L("Banana,apple"), EventSortByStart, SortAscending,
        L("apple,Banana"));
    row("start-desc-equal-start-by-summary", L("apple,Banana"), EventSortByStart, SortDescending,
        L("Banana,apple"));
    // The all-day event starts at 00:00 and covers the timed one at 15:00; ascending, the earlier
    // start wins.
    row("start-asc-all-day-before-timed-later-that-day", L("date,cherry"), EventSortByStart,
        SortAscending, L("cherry,date"));
    row("start-asc-all-day-tie-by-summary", L("elder,cherry"), EventSortByStart, SortAscending,
        L("cherry,elder"));
    row("start-desc-all-day-tie-by-summary", L("cherry,elder"), EventSortByStart, SortDescending,
        L("elder,cherry"));
    // A missing start sorts as the smallest value: first ascending, last descending.
    row("start-asc-no-start-first", L("apple,grape"), EventSortByStart, SortAscending,
        L("grape,apple"));
    row("start-desc-no-start-last", L("grape,apple"), EventSortByStart, SortDescending,
        L("apple,grape"));
    // Zero is ascending and any other number descending, so 7 must give the same order as
    // SortDescending.
    row("start-any-nonzero-direction-descends", L("kiwi,date,apple"), EventSortByStart, 7,
        L("date,apple,kiwi"));
    // The ends in Berlin time are apple 11:00, fig 11:45, Banana 12:00 and date 09:00 the next
    // day.
    row("end-asc", L("date,Banana,fig,apple"), EventSortByEnd, SortAscending,
        L("apple,fig,Banana,date"));
    row("end-desc", L("apple,fig,date,Banana"), EventSortByEnd, SortDescending,
        L("date,Banana,fig,apple"));
    // By character code the capital B would put Banana first.
    row("summary-asc-case-insensitive", L("Banana,cherry,apple"), EventSortBySummary, SortAscending,
        L("apple,Banana,cherry"));
    row("summary-desc-case-insensitive", L("apple,cherry,Banana"), EventSortBySummary,
        SortDescending, L("cherry,Banana,apple"));
    // Without a usable field the input order is kept, and the direction has no effect. The same
    // goes for a number that names no field.
    row("none-unchanged", L("date,apple,Banana"), EventSortNone, SortAscending,
        L("date,apple,Banana"));
    row("unknown-field-unchanged", L("date,apple,Banana"), 42, SortDescending,
        L("date,apple,Banana"));
}

void tst_Sorting::sortEvents()
{
    QFETCH(QStringList, input);
    QFETCH(int, field);
    QFETCH(int, direction);
    QFETCH(QStringList, expected);

    const auto fixture = eventFixture();
    const auto sorted = Sorting::sortEvents(pick(fixture, input), EventSortField(field),
                                            SortDirection(direction));
    QCOMPARE(summaries(sorted), expected);
}

void tst_Sorting::sortTodos_data()
{
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("direction");
    QTest::addColumn<QStringList>("expected");

    const auto row = [](const char *name, const QStringList &input, int field, int direction,
                        const QStringList &expected) {
        QTest::newRow(name) << input << field << direction << expected;
    };
    // charlie has no start and comes first, then alpha on 1 March and Bravo on 2 March.
    row("start-asc-no-start-first", L("Bravo,alpha,charlie"), TodoSortByStart, SortAscending,
        L("charlie,alpha,Bravo"));
    // Bravo has the latest start. alpha and delta share theirs, so the reversed tie-break puts
    // delta before alpha.
    row("start-desc-equal-start-by-summary", L("alpha,Bravo,delta"), TodoSortByStart,
        SortDescending, L("Bravo,delta,alpha"));
    // Unlike a missing start, a missing due date counts as later than every real one: undated
    // to-dos go last here and first when descending.
    row("due-asc-undated-last", L("charlie,alpha,Bravo"), TodoSortByDue, SortAscending,
        L("Bravo,alpha,charlie"));
    row("due-desc-undated-first", L("alpha,Bravo,charlie"), TodoSortByDue, SortDescending,
        L("charlie,alpha,Bravo"));
    row("due-asc-equal-due-by-summary", L("delta,Bravo"), TodoSortByDue, SortAscending,
        L("Bravo,delta"));
    row("due-desc-equal-due-by-summary", L("Bravo,delta"), TodoSortByDue, SortDescending,
        L("delta,Bravo"));
    // Priority is compared as a plain number and zero gets no special place: charlie 0, echo 1,
    // alpha 2, delta 9.
    row("priority-asc-zero-first", L("alpha,delta,charlie,echo"), TodoSortByPriority, SortAscending,
        L("charlie,echo,alpha,delta"));
    row("priority-desc", L("charlie,alpha,delta"), TodoSortByPriority, SortDescending,
        L("delta,alpha,charlie"));
    row("priority-asc-equal-by-summary", L("Bravo,alpha"), TodoSortByPriority, SortAscending,
        L("alpha,Bravo"));
    row("priority-desc-equal-by-summary", L("alpha,Bravo"), TodoSortByPriority, SortDescending,
        L("Bravo,alpha"));
    // The percentages are charlie 0, Bravo 10, alpha 50 and delta 100.
    row("percent-asc", L("delta,alpha,Bravo,charlie"), TodoSortByPercent, SortAscending,
        L("charlie,Bravo,alpha,delta"));
    row("percent-desc", L("charlie,alpha,delta,Bravo"), TodoSortByPercent, SortDescending,
        L("delta,alpha,Bravo,charlie"));
    row("summary-asc-case-insensitive", L("delta,Bravo,alpha"), TodoSortBySummary, SortAscending,
        L("alpha,Bravo,delta"));
    row("summary-desc-case-insensitive", L("alpha,delta,Bravo"), TodoSortBySummary, SortDescending,
        L("delta,Bravo,alpha"));
    // Creation dates are 3 January for Bravo, 4 January for charlie and 5 January for alpha.
    row("created-asc", L("alpha,charlie,Bravo"), TodoSortByCreated, SortAscending,
        L("Bravo,charlie,alpha"));
    row("created-asc-equal-by-summary", L("delta,Bravo"), TodoSortByCreated, SortAscending,
        L("Bravo,delta"));
    row("created-desc", L("Bravo,alpha,charlie"), TodoSortByCreated, SortDescending,
        L("alpha,charlie,Bravo"));
    // Categories, unlike summaries, are compared with regard to case: "Work" comes before "home"
    // because capitals have the lower character codes.
    row("categories-asc-case-sensitive", L("alpha,Bravo"), TodoSortByCategories, SortAscending,
        L("Bravo,alpha"));
    // Both are in "Work", so the summary decides.
    row("categories-asc-equal-by-summary", L("charlie,Bravo"), TodoSortByCategories, SortAscending,
        L("Bravo,charlie"));
    row("categories-desc", L("Bravo,echo,alpha"), TodoSortByCategories, SortDescending,
        L("alpha,Bravo,echo"));
    row("none-unchanged", L("delta,alpha,echo"), TodoSortNone, SortAscending,
        L("delta,alpha,echo"));
    row("unknown-field-unchanged", L("delta,alpha,echo"), -3, SortAscending, L("delta,alpha,echo"));
}

void tst_Sorting::sortTodos()
{
    QFETCH(QStringList, input);
    QFETCH(int, field);
    QFETCH(int, direction);
    QFETCH(QStringList, expected);

    const auto fixture = todoFixture();
    const auto sorted = Sorting::sortTodos(pick(fixture, input), TodoSortField(field),
                                           SortDirection(direction));
    QCOMPARE(summaries(sorted), expected);
}

void tst_Sorting::sortJournals_data()
{
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("direction");
    QTest::addColumn<QStringList>("expected");

    const auto row = [](const char *name, const QStringList &input, int field, int direction,
                        const QStringList &expected) {
        QTest::newRow(name) << input << field << direction << expected;
    };
    row("date-asc-same-date-by-summary", L("b,a"), JournalSortByDate, SortAscending, L("a,b"));
    row("date-desc-same-date-by-summary", L("a,b"), JournalSortByDate, SortDescending, L("b,a"));
    // c comes before D in either direction: ascending because its day starts before 18:00,
    // descending because it ends after. The descending order a,c,D is therefore not the ascending
    // c,D,a read backwards.
    row("date-asc", L("a,D,c"), JournalSortByDate, SortAscending, L("c,D,a"));
    // Descending, the all-day journal ends after the timed one inside its day.
    row("date-desc", L("D,a,c"), JournalSortByDate, SortDescending, L("a,c,D"));
    // Case-sensitive order would put D first.
    row("summary-asc-case-insensitive", L("D,c,a"), JournalSortBySummary, SortAscending,
        L("a,c,D"));
    row("summary-desc-case-insensitive", L("a,D,c"), JournalSortBySummary, SortDescending,
        L("D,c,a"));
    row("none-unchanged", L("b,a,c"), JournalSortNone, SortDescending, L("b,a,c"));
    row("unknown-field-unchanged", L("b,a,c"), 3, SortAscending, L("b,a,c"));
}

void tst_Sorting::sortJournals()
{
    QFETCH(QStringList, input);
    QFETCH(int, field);
    QFETCH(int, direction);
    QFETCH(QStringList, expected);

    const auto fixture = journalFixture();
    const auto sorted = Sorting::sortJournals(pick(fixture, input), JournalSortField(field),
                                              SortDirection(direction));
    QCOMPARE(summaries(sorted), expected);
}

void tst_Sorting::shortListsUnchanged_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("direction");
    // The numbers go beyond what each type of list knows, 3 being unknown for journals already.
    // For lists this short that must make no difference.
    for (int field = 0; field <= 7; ++field) {
        for (int direction : {0, 1}) {
            QTest::addRow("field-%d-direction-%d", field, direction) << field << direction;
        }
    }
}

void tst_Sorting::shortListsUnchanged()
{
    QFETCH(int, field);
    QFETCH(int, direction);
    const auto dir = SortDirection(direction);

    // With nothing to compare, neither field nor direction may matter, and taking a first or last
    // element of an empty list would be out of bounds.
    QVERIFY(Sorting::sortEvents({}, EventSortField(field), dir).isEmpty());
    QVERIFY(Sorting::sortTodos({}, TodoSortField(field), dir).isEmpty());
    QVERIFY(Sorting::sortJournals({}, JournalSortField(field), dir).isEmpty());

    // The fixture hash is a temporary that goes away after this line; the copied shared pointer
    // keeps the event alive.
    const auto event = eventFixture().value(QStringLiteral("apple"));
    const auto todo = todoFixture().value(QStringLiteral("alpha"));
    const auto journal = journalFixture().value(QStringLiteral("a"));
    // Comparing lists of shared pointers compares addresses, so the same object must come back,
    // not an equal copy.
    QCOMPARE(Sorting::sortEvents({event}, EventSortField(field), dir),
             QList<QSharedPointer<Event>>{event});
    QCOMPARE(Sorting::sortTodos({todo}, TodoSortField(field), dir),
             QList<QSharedPointer<Todo>>{todo});
    QCOMPARE(Sorting::sortJournals({journal}, JournalSortField(field), dir),
             QList<QSharedPointer<Journal>>{journal});
}

void tst_Sorting::sharedListIsNotChanged()
{
    // Sorting a copy must detach it and leave the caller's list as it was.
    const auto fixture = eventFixture();
    const auto original = pick(fixture, {QStringLiteral("date"), QStringLiteral("apple")});
    // Copying a QList shares the data instead of duplicating it, so both lists refer to the same
    // block at this point.
    auto copy = original;
    // Moving hands over the reference of copy, but original still holds its own. The data
    // therefore stays shared, and a sort that wrote to it without detaching would reorder original
    // too.
    const auto sorted = Sorting::sortEvents(std::move(copy), EventSortByStart, SortAscending);
    QCOMPARE(summaries(sorted), (QStringList{QStringLiteral("apple"), QStringLiteral("date")}));
    QCOMPARE(summaries(original), (QStringList{QStringLiteral("date"), QStringLiteral("apple")}));
}

void tst_Sorting::nullEntries_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("direction");
    QTest::addColumn<QStringList>("expected");
    // The text that summaries() puts in for a null entry.
    const QString null = QStringLiteral("<null>");
    const QString apple = QStringLiteral("apple");
    const QString date = QStringLiteral("date");
    // A null entry sorts below every event, whether the key is a date or a text. Two of them are
    // used so that null is also compared with null.
    QTest::newRow("start-asc-null-first")
            << int(EventSortByStart) << int(SortAscending) << QStringList{null, null, apple, date};
    QTest::newRow("start-desc-null-last")
            << int(EventSortByStart) << int(SortDescending) << QStringList{date, apple, null, null};
    QTest::newRow("end-asc-null-first")
            << int(EventSortByEnd) << int(SortAscending) << QStringList{null, null, apple, date};
    QTest::newRow("summary-desc-null-last") << int(EventSortBySummary) << int(SortDescending)
                                            << QStringList{date, apple, null, null};
}

void tst_Sorting::nullEntries()
{
    QFETCH(int, field);
    QFETCH(int, direction);
    QFETCH(QStringList, expected);

    const auto fixture = eventFixture();
    // The empty braces make null pointers, placed between the events so that they have to move in
    // both directions.
    QList<QSharedPointer<Event>> list{
            fixture.value(QStringLiteral("date")), {}, fixture.value(QStringLiteral("apple")), {}};
    // The list is moved into the sort and then assigned the result, which is a valid use of a
    // moved-from list.
    list = Sorting::sortEvents(std::move(list), EventSortField(field), SortDirection(direction));
    QCOMPARE(summaries(list), expected);
}

void tst_Sorting::incidenceComparators_data()
{
    // Rows give the comparator as a name, which incidenceComparators() looks up in its table. A
    // name missing there would yield a null function pointer and crash the sort, so both places
    // have to be kept in step.
    QTest::addColumn<QString>("comparator");
    QTest::addColumn<QStringList>("expected");

    // A to-do's sort key is its due date when it has one, else its start.
    QTest::newRow("date-asc") << QStringLiteral("dateLessThan")
                              << QStringList{QStringLiteral("journal"), QStringLiteral("event"),
                                             QStringLiteral("todo-no-due"), QStringLiteral("todo")};
    QTest::newRow("date-desc") << QStringLiteral("dateMoreThan")
                               << QStringList{QStringLiteral("todo"), QStringLiteral("todo-no-due"),
                                              QStringLiteral("event"), QStringLiteral("journal")};
    // The creation dates run from 1 to 4 February in exactly this order.
    QTest::newRow("created-asc") << QStringLiteral("createdLessThan")
                                 << QStringList{QStringLiteral("todo-no-due"),
                                                QStringLiteral("todo"), QStringLiteral("journal"),
                                                QStringLiteral("event")};
    QTest::newRow("summary-desc") << QStringLiteral("summaryMoreThan")
                                  << QStringList{QStringLiteral("todo-no-due"),
                                                 QStringLiteral("todo"), QStringLiteral("journal"),
                                                 QStringLiteral("event")};
    // The categories are "B", "b", "b" and "c". The capital sorts first, and the tie between event
    // and journal is broken by summary.
    QTest::newRow("categories-asc")
            << QStringLiteral("categoriesLessThan")
            << QStringList{QStringLiteral("todo"), QStringLiteral("event"),
                           QStringLiteral("journal"), QStringLiteral("todo-no-due")};
}

void tst_Sorting::incidenceComparators()
{
    QFETCH(QString, comparator);
    QFETCH(QStringList, expected);

    auto event = QSharedPointer<Event>::create();
    event->setSummary(QStringLiteral("event"));
    event->setDtStart(berlin(2024, 3, 11, 8));
    event->setCreated(utc(2024, 2, 4, 0));
    event->setCategories(QStringLiteral("b"));
    auto todo = QSharedPointer<Todo>::create();
    todo->setSummary(QStringLiteral("todo"));
    todo->setDtStart(berlin(2024, 3, 1, 8));
    // Decides this to-do's place: by its start of 1 March it would come first in date order, by
    // its due date of 12 March it comes last.
    todo->setDtDue(berlin(2024, 3, 12, 8));
    todo->setCreated(utc(2024, 2, 2, 0));
    todo->setCategories(QStringLiteral("B"));
    auto todoNoDue = QSharedPointer<Todo>::create();
    todoNoDue->setSummary(QStringLiteral("todo-no-due"));
    // Without a due date the start counts, and 09:00 puts this to-do one hour after the event on
    // the same day.
    todoNoDue->setDtStart(berlin(2024, 3, 11, 9));
    todoNoDue->setCreated(utc(2024, 2, 1, 0));
    todoNoDue->setCategories(QStringLiteral("c"));
    auto journal = QSharedPointer<Journal>::create();
    journal->setSummary(QStringLiteral("journal"));
    journal->setDtStart(berlin(2024, 3, 10, 0));
    journal->setAllDay(true);
    journal->setCreated(utc(2024, 2, 3, 0));
    journal->setCategories(QStringLiteral("b"));

    using Less = bool (*)(const QSharedPointer<Incidence> &, const QSharedPointer<Incidence> &);
    // All comparators take the common base type, which is what allows events, to-dos and journals
    // to be sorted in one list.
    const QHash<QString, Less> comparators{
            {QStringLiteral("dateLessThan"), Incidences::dateLessThan},
            {QStringLiteral("dateMoreThan"), Incidences::dateMoreThan},
            {QStringLiteral("createdLessThan"), Incidences::createdLessThan},
            {QStringLiteral("summaryMoreThan"), Incidences::summaryMoreThan},
            {QStringLiteral("categoriesLessThan"), Incidences::categoriesLessThan},
    };
    // This starting order equals none of the expected ones, so a sort that did nothing would fail
    // in every row.
    QList<QSharedPointer<Incidence>> list{todoNoDue, journal, todo, event};
    // introSort() takes a half-open range of raw pointers, from the first element to one past the
    // last.
    Sorting::introSort(list.data(), list.data() + list.size(), comparators.value(comparator));
    QCOMPARE(summaries(list), expected);
}

void tst_Sorting::entryPointsMatchComparators_data()
{
    QTest::addColumn<int>("size");
    // The size also seeds the generator, so each row sorts different data but the same data on
    // every run.
    for (int size : {5, 40, 2000}) {
        QTest::addRow("%d", size) << size;
    }
}

void tst_Sorting::entryPointsMatchComparators()
{
    QFETCH(int, size);

    // The entry points sort by keys computed once per element; the public comparators compute
    // them per call. The sort is deterministic, so equal answers give the same order, also for
    // mixed zones, all-day values, invalid dates, missing due dates and null entries.
    QRandomGenerator random(size);
    // Chosen far apart, so that equal instants often have different dates and the zone has to be
    // taken into account.
    const QList<QTimeZone> zones{QTimeZone("Europe/Berlin"), QTimeZone("America/New_York"),
                                 QTimeZone("Asia/Tokyo"), QTimeZone::utc()};
    const auto randomDateTime = [&]() -> QDateTime {
        // About one date in twelve is invalid.
        if (random.bounded(12) == 0) {
            return QDateTime();
        }
        // Four days, 9 to 12 March 2024, keep equal dates frequent. Summer time begins in New York
        // on the second of them.
        const QDate date = QDate(2024, 3, 9).addDays(random.bounded(4));
        // A third of the times are midnight, so timed values often meet the very start of an
        // all-day one.
        const QTime time = random.bounded(3) == 0 ? QTime(0, 0) : QTime(random.bounded(24), 0);
        if (random.bounded(5) == 0) {
            // A local time is a different kind of value from one in a named zone, even where both
            // read the same clock.
            return QDateTime(date, time, Qt::LocalTime);
        }
        return QDateTime(date, time, zones.at(random.bounded(zones.size())));
    };
    const auto randomSummary = [&]() {
        // Few names, two pairs of which differ in case alone, give many ties. Tied elements end up
        // wherever the steps of the sort leave them, so a single differing comparison is likely to
        // show.
        static const char *const names[] = {"a", "B", "c", "b", "A"};
        return QString::fromLatin1(names[random.bounded(5)]);
    };

    QList<QSharedPointer<Event>> events;
    QList<QSharedPointer<Todo>> todos;
    QList<QSharedPointer<Journal>> journals;
    for (int i = 0; i < size; ++i) {
        // About one position in twenty is null in all three lists.
        if (random.bounded(20) == 0) {
            events << QSharedPointer<Event>();
            todos << QSharedPointer<Todo>();
            journals << QSharedPointer<Journal>();
            continue;
        }
        const bool allDay = random.bounded(3) == 0;
        const QDateTime start = randomDateTime();
        // The end lies 0 to 29 hours after the start, so some events run past midnight. An invalid
        // start is passed as the end too, and makeEvent() then sets no end.
        events << makeEvent(randomSummary(), start,
                            start.isValid() ? start.addSecs(3600 * random.bounded(30)) : start,
                            allDay);
        // A third of the to-dos get no due date on purpose, besides those whose random date is
        // invalid. Priority and percentage stay at zero because this test does not sort by them.
        todos << makeTodo(randomSummary(), randomDateTime(),
                          random.bounded(3) == 0 ? QDateTime() : randomDateTime(), 0, 0,
                          randomDateTime(), QString());
        // makeTodo() has no parameter for this, so it is set on the element just added.
        todos.last()->setAllDay(allDay);
        auto journal = QSharedPointer<Journal>::create();
        journal->setSummary(randomSummary());
        journal->setDtStart(randomDateTime());
        journal->setAllDay(allDay);
        journals << journal;
    }

    // The list is taken by value and sorted as a private copy, so the caller's list keeps its
    // original order for the next comparison.
    const auto byComparator = [](auto list, auto less) {
        Sorting::introSort(list.data(), list.data() + list.size(), less);
        return list;
    };
    for (const SortDirection direction : {SortAscending, SortDescending}) {
        const bool up = direction == SortAscending;
        // Each call gets its own copy, so both sides begin with the same unsorted order; identical
        // results can be expected only then. The comparison is by address, so elements with equal
        // keys must also be in the same places.
        QCOMPARE(Sorting::sortEvents(QList(events), EventSortByStart, direction),
                 byComparator(events, up ? Events::startDateLessThan : Events::startDateMoreThan));
        QCOMPARE(Sorting::sortEvents(QList(events), EventSortByEnd, direction),
                 byComparator(events, up ? Events::endDateLessThan : Events::endDateMoreThan));
        QCOMPARE(Sorting::sortTodos(QList(todos), TodoSortByStart, direction),
                 byComparator(todos, up ? Todos::startDateLessThan : Todos::startDateMoreThan));
        QCOMPARE(Sorting::sortTodos(QList(todos), TodoSortByDue, direction),
                 byComparator(todos, up ? Todos::dueDateLessThan : Todos::dueDateMoreThan));
        QCOMPARE(Sorting::sortTodos(QList(todos), TodoSortByCreated, direction),
                 byComparator(todos, up ? Todos::createdLessThan : Todos::createdMoreThan));
        QCOMPARE(Sorting::sortJournals(QList(journals), JournalSortByDate, direction),
                 byComparator(journals, up ? Journals::dateLessThan : Journals::dateMoreThan));
    }
}

void tst_Sorting::mixedAllDayAndTimedStaysInBounds_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("direction");
    for (int size : {2, 17, 100, 3000}) {
        for (int field : {EventSortByStart, EventSortByEnd}) {
            for (int direction : {SortAscending, SortDescending}) {
                QTest::addRow("%s-%s@%d", field == EventSortByStart ? "start" : "end",
                              direction == SortAscending ? "asc" : "desc", size)
                        << size << field << direction;
            }
        }
    }
}

void tst_Sorting::mixedAllDayAndTimedStaysInBounds()
{
    QFETCH(int, size);
    QFETCH(int, field);
    QFETCH(int, direction);

    // All-day and timed events at the same midnight each sort before the other, so the
    // comparator is not a strict weak order; the sort must stay in the list and keep every
    // element (the sanitizers catch a step outside it).
    QList<QSharedPointer<Event>> events;
    QRandomGenerator random(4711);
    for (int i = 0; i < size; ++i) {
        // Every event starts and ends at midnight of 10, 11 or 12 March; those at even positions
        // are all-day. Each day thus holds a mix of both kinds.
        const QDateTime start = berlin(2024, 3, 10 + int(random.bounded(3)), 0);
        // Only five summaries are used, which adds many events that agree in every sort key.
        events << makeEvent(QStringLiteral("e%1").arg(random.bounded(5)), start, start, i % 2 == 0);
    }
    const auto sorted = Sorting::sortEvents(QList<QSharedPointer<Event>>(events),
                                            EventSortField(field), SortDirection(direction));
    // Checked first, because a wrong length gives a clearer message than two lists that differ.
    QCOMPARE(sorted.size(), events.size());
    auto expectedSet = events;
    auto actualSet = sorted;
    // The addresses serve as an arbitrary order without contradictions. Sorted by them, both lists
    // are equal exactly when they hold the same events the same number of times, so a lost or
    // doubled element shows.
    const auto byAddress = [](const QSharedPointer<Event> &a, const QSharedPointer<Event> &b) {
        return a.data() < b.data();
    };
    std::sort(expectedSet.begin(), expectedSet.end(), byAddress);
    std::sort(actualSet.begin(), actualSet.end(), byAddress);
    QCOMPARE(actualSet, expectedSet);

    // Days still come in order, whatever happens within a day.
    for (qsizetype i = 1; i < sorted.size(); ++i) {
        // Between different days the answer is clear in both directions, as an all-day event ends
        // before the next midnight. The day order therefore has to hold even though the order
        // within a day is not defined.
        const QDate previous = sorted.at(i - 1)->dtStart().date();
        const QDate current = sorted.at(i)->dtStart().date();
        QVERIFY2(direction == SortAscending ? previous <= current : previous >= current,
                 qPrintable(QStringLiteral("position %1").arg(i)));
    }
}

void tst_Sorting::introSortOrders_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("size");
    // Sorted, reversed and organ-pipe input and many equal values are the well-known cases in
    // which a quicksort with a poor choice of pivot or a poor partition goes quadratic. The limit
    // on comparisons in introSortOrders() would reveal that.
    const QStringList patterns{QStringLiteral("random"),     QStringLiteral("sorted"),
                               QStringLiteral("reversed"),   QStringLiteral("all-equal"),
                               QStringLiteral("few-values"), QStringLiteral("organ-pipe"),
                               QStringLiteral("sawtooth")};
    for (const QString &pattern : patterns) {
        for (int size : {0, 1, 2, 3, 16, 17, 18, 100, 1000, 20000}) {
            QTest::addRow("%s@%d", qPrintable(pattern), size) << pattern << size;
        }
    }
}

void tst_Sorting::introSortOrders()
{
    QFETCH(QString, pattern);
    QFETCH(int, size);

    // Seeded by size, so a failing row can be repeated with the same values.
    QRandomGenerator random(size);
    QList<int> values;
    for (int i = 0; i < size; ++i) {
        if (pattern == QLatin1String("random")) {
            values << int(random.bounded(1000000));
        } else if (pattern == QLatin1String("sorted")) {
            values << i;
        } else if (pattern == QLatin1String("reversed")) {
            values << size - i;
        } else if (pattern == QLatin1String("all-equal")) {
            values << 7;
        } else if (pattern == QLatin1String("few-values")) {
            values << int(random.bounded(4));
        } else if (pattern == QLatin1String("organ-pipe")) {
            // Rises and falls again: size 6 gives 0, 1, 2, 3, 2, 1.
            values << std::min(i, size - i);
        } else {
            // The sawtooth, 0 to 36 over and over. Any pattern name not handled above also ends up
            // here, so a new one needs its own branch.
            values << i % 37;
        }
    }
    auto expected = values;
    // Equal integers cannot be told apart, so there is one right result and it does not matter
    // that neither sort keeps the order of equal elements.
    std::sort(expected.begin(), expected.end());
    qint64 comparisons = 0;
    // The counter is captured by reference, so it stays correct even if the sort copies the
    // comparator.
    Sorting::introSort(values.data(), values.data() + values.size(), [&](int a, int b) {
        ++comparisons;
        return a < b;
    });
    QCOMPARE(values, expected);
    // For size 1000 this allows about 39,900 comparisons, where a quadratic sort would need around
    // 500,000. The maximum with 2 matters for size 0: log2(0) is minus infinity, zero times that
    // is not a number, and the check below would fail. The 64 leaves room for very short lists.
    const double bound = 4.0 * size * std::log2(std::max(size, 2)) + 64;
    QVERIFY2(comparisons <= bound, qPrintable(QString::number(comparisons)));
}

void tst_Sorting::introSortSurvivesAdversary_data()
{
    QTest::addColumn<int>("size");
    for (int size : {100, 1000, 10000}) {
        QTest::addRow("%d", size) << size;
    }
}

void tst_Sorting::introSortSurvivesAdversary()
{
    QFETCH(int, size);

    // Against a quicksort alone the adversary forces about size²/2 comparisons; the depth limit
    // has to switch to heap sort and keep the count near size·log(size).
    Adversary adversary(size);
    QList<int> items(size);
    for (int i = 0; i < size; ++i) {
        // The items are indexes into the adversary's values, so the sort moves indexes while the
        // adversary decides what they are worth.
        items[i] = i;
    }
    // Captured by reference, because all comparisons have to reach the same adversary: a copy
    // would forget which values are settled.
    Sorting::introSort(items.data(), items.data() + items.size(),
                       [&adversary](int x, int y) { return adversary.less(x, y); });
    // The factor is larger than in introSortOrders(), since the passes before the switch count as
    // well as the heap sort. For size 1000 the limit is about 59,900 against some 500,000 forced
    // comparisons. Even for size 100 it is about 4,050 and so below the 5,000 of size²/2.
    const double bound = 6.0 * size * std::log2(size) + 64;
    QVERIFY2(adversary.comparisons() <= bound,
             qPrintable(QString::number(adversary.comparisons())));
}

void tst_Sorting::introSortSurvivesInconsistentComparator_data()
{
    QTest::addColumn<int>("size");
    for (int size : {17, 1000, 20000}) {
        QTest::addRow("%d", size) << size;
    }
}

void tst_Sorting::introSortSurvivesInconsistentComparator()
{
    QFETCH(int, size);

    // A comparator that answers at random: the sort must neither leave the range nor lose or
    // duplicate an element.
    QList<int> values(size);
    for (int i = 0; i < size; ++i) {
        // Each number from 0 to size - 1 appears exactly once, which makes a lost or doubled one
        // easy to find afterwards.
        values[i] = i;
    }
    // The fixed seed makes the same random answers come back on every run.
    QRandomGenerator random(99);
    // The answer ignores the arguments, so the comparator may call two elements smaller than each
    // other, or one smaller than itself. An inner loop that relies on the pivot to stop it could
    // then run past the end of the range.
    Sorting::introSort(values.data(), values.data() + values.size(),
                       [&random](int, int) { return random.bounded(2) == 0; });
    // Restores a proper order with a sound comparator. The order introSort() left is of no
    // interest here, just the set of values.
    std::sort(values.begin(), values.end());
    for (int i = 0; i < size; ++i) {
        // Position i must hold i: a doubled value shifts or displaces another and fails at the
        // first wrong position.
        QCOMPARE(values.at(i), i);
    }
}

// No window system is needed here either. As the class with Q_OBJECT is defined in this file, its
// moc output has to be included after it.
QTEST_GUILESS_MAIN(tst_Sorting)
#include "tst_sorting.moc"
