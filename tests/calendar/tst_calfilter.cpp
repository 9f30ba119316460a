// SPDX-License-Identifier: LGPL-2.1-or-later
#include "attendee.h"
#include "calfilter.h"
#include "event.h"
#include "journal.h"
#include "recurrence.h"
#include "todo.h"

#include <QTest>

#include <limits>

using namespace Ordalis;

namespace {

// Checks which incidences a CalFilter lets through, how apply() prunes lists with it, and when two
// filters count as equal. The rule table pairs the name of an incidence with filter settings and
// an expected answer, and fixture() builds the incidence from that name when the row runs.
// AllFixtures repeats those names so that two of the tests can loop over them. The apply tests
// build their lists with named() and compare the survivors as text through summaries(). L() is the
// shorthand for string lists in all of this; it drops empty parts, so "a,,b" gives two entries.
QStringList L(const char *names)
{
    return QString::fromLatin1(names).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// Counts in UTC, where a day is always 24 hours, so a daylight saving change on the machine
// running the test cannot shift a fixture across a limit that is measured in days.
QDateTime nowPlusDays(int days)
{
    return QDateTime::currentDateTimeUtc().addDays(days);
}

QSharedPointer<Todo> todoWithAttendees(const QStringList &emails)
{
    auto todo = QSharedPointer<Todo>::create();
    for (const QString &email : emails) {
        todo->addAttendee(Attendee(QString(), email));
    }
    return todo;
}

// The incidences the filter rules are tried on, by name.
QSharedPointer<Incidence> fixture(const QString &name)
{
    // Captures name by reference, which is fine because the lambda is only used inside this call.
    const auto is = [&name](const char *n) { return name == QLatin1String(n); };
    if (is("event")) {
        auto event = QSharedPointer<Event>::create();
        event->setDtStart(nowPlusDays(1));
        return event;
    }
    // The start lies ten days back, but the daily rule is what makes this event recurring; the
    // plain "event" above has no rule and has to pass where this one is hidden.
    if (is("recurring-event")) {
        auto event = QSharedPointer<Event>::create();
        event->setDtStart(nowPlusDays(-10));
        event->recurrence()->setDaily(1);
        return event;
    }
    // Stands for one moved occurrence of a series: the one due tomorrow now takes place the day
    // after. It has a recurrence id but no rule of its own, so a check for rules alone would miss
    // it.
    if (is("exception-event")) {
        auto event = QSharedPointer<Event>::create();
        event->setDtStart(nowPlusDays(2));
        event->setRecurrenceId(nowPlusDays(1));
        return event;
    }
    if (is("event-work-home")) {
        auto event = QSharedPointer<Event>::create();
        event->setCategories(L("Work,Home"));
        return event;
    }
    if (is("event-attendee-alice")) {
        auto event = QSharedPointer<Event>::create();
        event->addAttendee(Attendee(QString(), QStringLiteral("alice@example.com")));
        return event;
    }
    if (is("journal-work")) {
        auto journal = QSharedPointer<Journal>::create();
        journal->setCategories(L("Work"));
        return journal;
    }
    if (is("todo-open")) {
        return QSharedPointer<Todo>::create();
    }
    if (is("todo-done-3-days-ago")) {
        auto todo = QSharedPointer<Todo>::create();
        todo->setCompleted(nowPlusDays(-3));
        return todo;
    }
    // Just far enough in the past to be completed before now, yet well inside the current 24
    // hours. It tells a span of 0 days apart from one that is rounded up to a whole day.
    if (is("todo-done-a-minute-ago")) {
        auto todo = QSharedPointer<Todo>::create();
        todo->setCompleted(QDateTime::currentDateTimeUtc().addSecs(-60));
        return todo;
    }
    // Uses the bool overload, which marks the to-do as completed without handing over a moment of
    // completion. There is then nothing to which a time span could be added.
    if (is("todo-done-without-time")) {
        auto todo = QSharedPointer<Todo>::create();
        todo->setCompleted(true);
        return todo;
    }
    if (is("todo-starts-tomorrow")) {
        auto todo = QSharedPointer<Todo>::create();
        todo->setDtStart(nowPlusDays(1));
        return todo;
    }
    if (is("todo-started-yesterday")) {
        auto todo = QSharedPointer<Todo>::create();
        todo->setDtStart(nowPlusDays(-1));
        return todo;
    }
    if (is("todo-attendee-alice")) {
        return todoWithAttendees(L("alice@example.com"));
    }
    if (is("todo-attendees-bob-carol")) {
        return todoWithAttendees(L("bob@example.com,carol@example.com"));
    }
    if (is("recurring-todo")) {
        auto todo = QSharedPointer<Todo>::create();
        todo->setDtStart(nowPlusDays(-10));
        todo->recurrence()->setDaily(1);
        return todo;
    }
    // qFatal() ends the program, so a mistyped name in a data row stops the run instead of passing
    // a null incidence to the filter. The return below is there for the compiler.
    qFatal("unknown fixture %s", qPrintable(name));
    return {};
}

// Has to name every incidence that fixture() knows. One left out here would still work in single
// rows but would silently be missing from the no-criteria rows and from
// disabledPassesEverything(). A name that fixture() does not know stops the run.
const QStringList AllFixtures =
        L("event,recurring-event,exception-event,event-work-home,event-attendee-alice,journal-work,"
          "todo-open,todo-done-3-days-ago,todo-done-a-minute-ago,todo-done-without-time,"
          "todo-starts-tomorrow,todo-started-yesterday,todo-attendee-alice,"
          "todo-attendees-bob-carol,recurring-todo");

// Null entries become a visible text, so a null that wrongly survives a filter shows up as a
// failed comparison rather than as a crash in the test.
template <typename T>
QStringList summaries(const QList<QSharedPointer<T>> &list)
{
    QStringList result;
    for (const auto &item : list) {
        result << (item ? item->summary() : QStringLiteral("<null>"));
    }
    return result;
}

// Works for any incidence type that has a summary, a start and a recurrence. The date is fixed
// because the tests using this only set ExcludeRecurring or no criteria at all, so nothing depends
// on the current time. Only the flag decides whether the incidence has a weekly rule.
template <typename T>
QSharedPointer<T> named(const QString &summary, bool recurring)
{
    auto incidence = QSharedPointer<T>::create();
    incidence->setSummary(summary);
    incidence->setDtStart(QDateTime(QDate(2024, 3, 10), QTime(9, 0), Qt::UTC));
    if (recurring) {
        incidence->recurrence()->setWeekly(1);
    }
    return incidence;
}

} // namespace

// Qt Test runs the private slots as test functions. A slot whose name ends in _data is not a test
// itself: it fills the table for the slot of the same name without the ending, which is then run
// once per row.
class tst_CalFilter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaults();
    void filterIncidence_data();
    void filterIncidence();
    void disabledPassesEverything_data();
    void disabledPassesEverything();
    void applyKeepsOrder();
    void applyToEveryType();
    void applyDetachesOnlyWhenRemoving();
    void applyDropsNullEntries();
    void equality_data();
    void equality();
};

// The other tests build on these values: they set only what they need and rely on a new filter
// being enabled, without criteria and with empty lists. Giving a name must not change any of that.
void tst_CalFilter::defaults()
{
    const CalFilter plain;
    QVERIFY(plain.name().isEmpty());
    QVERIFY(plain.isEnabled());
    QCOMPARE(plain.criteria(), 0);
    QVERIFY(plain.categoryList().isEmpty());
    QVERIFY(plain.emailList().isEmpty());
    QCOMPARE(plain.completedTimeSpan(), 0);

    const CalFilter named(QStringLiteral("Work only"));
    QCOMPARE(named.name(), QStringLiteral("Work only"));
    QVERIFY(named.isEnabled());
    QCOMPARE(named.criteria(), 0);
}

void tst_CalFilter::filterIncidence_data()
{
    QTest::addColumn<QString>("incidence");
    QTest::addColumn<int>("criteria");
    QTest::addColumn<QStringList>("categoryList");
    QTest::addColumn<QStringList>("emailList");
    QTest::addColumn<int>("completedTimeSpan");
    QTest::addColumn<bool>("expected");

    // The values are streamed in the order in which the columns were added above. QTest::newRow()
    // matches them by position, so a new column needs the same place in both.
    const auto row = [](const char *name, const char *incidence, int criteria,
                        const QStringList &categories, const QStringList &emails, int span,
                        bool expected) {
        QTest::newRow(name) << QString::fromLatin1(incidence) << criteria << categories << emails
                            << span << expected;
    };
    const QStringList none;
    const int recurring = CalFilter::ExcludeRecurring;
    const int completed = CalFilter::ExcludeCompletedTodos;
    const int inclusive = CalFilter::CategoriesAreInclusive;
    const int inactive = CalFilter::ExcludeInactiveTodos;
    const int attendee = CalFilter::ExcludeTodosWithoutAttendeeMatch;

    // An enabled filter without criteria or categories passes everything.
    for (const QString &name : AllFixtures) {
        // A span of 0 and empty lists are the defaults, so this also shows that completed,
        // inactive and recurring incidences are hidden by criteria only and never by default.
        QTest::addRow("no-criteria-passes-%s", qPrintable(name))
                << name << 0 << none << none << 0 << true;
    }

    // Category rule, evaluated for every type.
    row("inclusive-empty-list-hides-event", "event", inclusive, none, none, 0, false);
    // The to-do rules are not switched on here, so it is the category rule alone that hides this
    // open to-do.
    row("inclusive-empty-list-hides-todo", "todo-open", inclusive, none, none, 0, false);
    row("inclusive-empty-list-hides-categorised", "event-work-home", inclusive, none, none, 0,
        false);
    row("exclusive-empty-list-passes-categorised", "event-work-home", 0, none, none, 0, true);
    row("inclusive-listed-category-passes", "event-work-home", inclusive, L("Work"), none, 0, true);
    // One shared category is enough: the event has Work and Home, the list has Sport and Home, and
    // Home is in both. Sport need not be on the event, nor Work on the list.
    row("inclusive-one-of-several-passes", "event-work-home", inclusive, L("Sport,Home"), none, 0,
        true);
    row("inclusive-unlisted-category-hides", "event-work-home", inclusive, L("Sport"), none, 0,
        false);
    row("inclusive-uncategorised-hides", "event", inclusive, L("Work"), none, 0, false);
    // Without the inclusive flag the same list works the other way round: one match hides the
    // event, even though its other category, Work, is not listed.
    row("exclusive-listed-category-hides", "event-work-home", 0, L("Home"), none, 0, false);
    row("exclusive-uncategorised-passes", "event", 0, L("Home"), none, 0, true);
    row("category-match-is-case-sensitive", "event-work-home", inclusive, L("work"), none, 0,
        false);
    row("category-match-is-whole-name", "event-work-home", inclusive, L("Wor"), none, 0, false);
    row("inclusive-journal-category-passes", "journal-work", inclusive, L("Work"), none, 0, true);
    row("exclusive-journal-category-hides", "journal-work", 0, L("Work"), none, 0, false);

    // Recurrence rule, for every type.
    row("recurring-hides-recurring-event", "recurring-event", recurring, none, none, 0, false);
    row("recurring-hides-exception", "exception-event", recurring, none, none, 0, false);
    row("recurring-hides-recurring-todo", "recurring-todo", recurring, none, none, 0, false);
    row("recurring-passes-single-event", "event", recurring, none, none, 0, true);
    row("recurring-passes-single-todo", "todo-open", recurring, none, none, 0, true);
    // ExcludeRecurring is left out on purpose. The three criteria set here concern to-dos only, so
    // an event has to pass them all, even one that started ten days ago.
    row("recurring-event-passes-todo-rules", "recurring-event", completed | inactive | attendee,
        none, none, 0, true);

    // Completed to-dos stay visible for the time span.
    row("completed-within-span-passes", "todo-done-3-days-ago", completed, none, none, 5, true);
    row("completed-beyond-span-hides", "todo-done-3-days-ago", completed, none, none, 2, false);
    row("completed-span-0-hides-past", "todo-done-a-minute-ago", completed, none, none, 0, false);
    // A negative span moves the limit to before the completion itself: three days ago minus one
    // day is four days ago, which is past for any completed to-do.
    row("completed-negative-span-hides", "todo-done-3-days-ago", completed, none, none, -1, false);
    // The span is huge so that it cannot be the reason for hiding. Without a completion time the
    // to-do counts as expired whatever the span is.
    row("completed-without-time-hides", "todo-done-without-time", completed, none, none, 100000,
        false);
    // The limits of int guard the date arithmetic. 2147483647 days are nearly six million years,
    // and the sum still has to land in the future; if it were worked out in seconds in an int it
    // would overflow and could change sign. The next row does the same in the other direction.
    row("completed-huge-span-passes", "todo-done-3-days-ago", completed, none, none,
        std::numeric_limits<int>::max(), true);
    row("completed-hugely-negative-span-hides", "todo-done-3-days-ago", completed, none, none,
        std::numeric_limits<int>::min(), false);
    row("completed-rule-passes-open-todo", "todo-open", completed, none, none, 0, true);

    // Inactive to-dos: not started yet, or completed.
    row("inactive-hides-future-start", "todo-starts-tomorrow", inactive, none, none, 0, false);
    row("inactive-passes-past-start", "todo-started-yesterday", inactive, none, none, 0, true);
    row("inactive-passes-no-start", "todo-open", inactive, none, none, 0, true);
    row("inactive-hides-completed", "todo-done-3-days-ago", inactive, none, none, 0, false);
    // The completed rule alone would keep this to-do, since three days are within the span of 5.
    // The inactive rule knows no span and hides it, so one rule that objects is enough.
    row("inactive-hides-completed-whatever-span", "todo-done-3-days-ago", completed | inactive,
        none, none, 5, false);

    // Attendee match.
    row("attendee-listed-passes", "todo-attendee-alice", attendee, none, L("alice@example.com"), 0,
        true);
    // Addresses are compared as plain text, so a capital A is already a different attendee.
    row("attendee-match-is-case-sensitive", "todo-attendee-alice", attendee, none,
        L("Alice@example.com"), 0, false);
    // As with categories, one common entry is enough: carol is on both sides, while bob and dave
    // each appear on one side only.
    row("attendee-any-of-several-passes", "todo-attendees-bob-carol", attendee, none,
        L("dave@example.com,carol@example.com"), 0, true);
    row("attendee-unlisted-hides", "todo-attendees-bob-carol", attendee, none,
        L("alice@example.com"), 0, false);
    // A to-do that has attendees needs a match, and an empty list can give none. The next row is
    // the exception: a to-do without attendees has nothing to match and stays visible.
    row("attendee-empty-list-hides", "todo-attendee-alice", attendee, none, none, 0, false);
    row("attendee-rule-passes-todo-without-attendees", "todo-open", attendee, none, none, 0, true);
    row("attendee-rule-ignores-events", "event-attendee-alice", attendee, none, none, 0, true);

    // The rules combine: to-do rules first, then recurrence, then categories.
    row("todo-rules-pass-then-category-hides", "todo-attendee-alice", attendee, L("Work"),
        L("alice@example.com"), 0, true);
    // Alice is on the email list, so the to-do rule lets the to-do through. It has no categories,
    // though, and an inclusive list shows only what carries one of its entries, so the last rule
    // still hides it.
    row("todo-rules-pass-then-inclusive-category-hides", "todo-attendee-alice",
        attendee | inclusive, L("Work"), L("alice@example.com"), 0, false);
}

void tst_CalFilter::filterIncidence()
{
    QFETCH(QString, incidence);
    QFETCH(int, criteria);
    QFETCH(QStringList, categoryList);
    QFETCH(QStringList, emailList);
    QFETCH(int, completedTimeSpan);
    QFETCH(bool, expected);

    CalFilter filter;
    filter.setCriteria(criteria);
    filter.setCategoryList(categoryList);
    filter.setEmailList(emailList);
    filter.setCompletedTimeSpan(completedTimeSpan);
    // The incidence is built here, when the row runs, and not while the table is filled. Its times
    // relative to now are thus fresh, however long the rows before it took.
    QCOMPARE(filter.filterIncidence(fixture(incidence)), expected);
}

void tst_CalFilter::disabledPassesEverything_data()
{
    QTest::addColumn<QString>("incidence");
    for (const QString &name : AllFixtures) {
        QTest::newRow(qPrintable(name)) << name;
    }
}

// Asks the same filter twice, and only the enabled flag differs. The second half shows that the
// criteria really would hide each fixture, so the pass in the first half can only come from the
// filter being off.
void tst_CalFilter::disabledPassesEverything()
{
    QFETCH(QString, incidence);

    // Every rule set, and an inclusive empty category list that would hide anything.
    CalFilter filter;
    filter.setCriteria(CalFilter::ExcludeRecurring | CalFilter::ExcludeCompletedTodos
                       | CalFilter::CategoriesAreInclusive | CalFilter::ExcludeInactiveTodos
                       | CalFilter::ExcludeTodosWithoutAttendeeMatch);
    filter.setEnabled(false);
    QVERIFY(filter.filterIncidence(fixture(incidence)));

    filter.setEnabled(true);
    QVERIFY(!filter.filterIncidence(fixture(incidence)));
}

void tst_CalFilter::applyKeepsOrder()
{
    QList<QSharedPointer<Event>> events;
    // The first letter decides: r means recurring, e means single. r4 and r5 stand side by side
    // because a loop that removes in place and then steps on would skip the second one. e6 at the
    // end checks that the tail is kept.
    for (const char *name : {"e1", "r2", "e3", "r4", "r5", "e6"}) {
        events << named<Event>(QString::fromLatin1(name), name[0] == 'r');
    }
    CalFilter filter;
    filter.setCriteria(CalFilter::ExcludeRecurring);
    filter.apply(&events);
    QCOMPARE(summaries(events), L("e1,e3,e6"));
}

void tst_CalFilter::applyToEveryType()
{
    // One filter serves all three list types, so apply() must not keep anything from one call to
    // the next. The recurring entry is first among the to-dos and last among the journals, which
    // covers removal at both ends.
    CalFilter filter;
    filter.setCriteria(CalFilter::ExcludeRecurring);

    QList<QSharedPointer<Todo>> todos{named<Todo>(QStringLiteral("r1"), true),
                                      named<Todo>(QStringLiteral("t2"), false)};
    filter.apply(&todos);
    QCOMPARE(summaries(todos), L("t2"));

    QList<QSharedPointer<Journal>> journals{named<Journal>(QStringLiteral("j1"), false),
                                            named<Journal>(QStringLiteral("r2"), true)};
    filter.apply(&journals);
    QCOMPARE(summaries(journals), L("j1"));

    // A null list has to be accepted and ignored; the test passes if the call returns. The cast is
    // needed because a bare nullptr does not say which kind of list is meant.
    filter.apply(static_cast<QList<QSharedPointer<Event>> *>(nullptr));
}

// QList shares its data between copies until one of them is changed. apply() has to look before it
// writes: even a write that changes nothing would make a copy of the whole list.
void tst_CalFilter::applyDetachesOnlyWhenRemoving()
{
    const QList<QSharedPointer<Event>> original{named<Event>(QStringLiteral("e1"), false),
                                                named<Event>(QStringLiteral("r2"), true)};
    CalFilter filter;

    // Nothing to remove: the list is left alone, still sharing its data.
    auto kept = original;
    filter.apply(&kept);
    QVERIFY(kept.isSharedWith(original));

    // The criterion would now remove r2, but the filter is off. It must leave the list untouched,
    // not merely end up with equal contents.
    filter.setEnabled(false);
    filter.setCriteria(CalFilter::ExcludeRecurring);
    filter.apply(&kept);
    QVERIFY(kept.isSharedWith(original));

    // Something removed from a shared list: only the filtered copy changes.
    filter.setEnabled(true);
    auto filtered = original;
    filter.apply(&filtered);
    QCOMPARE(summaries(filtered), L("e1"));
    QCOMPARE(summaries(original), L("e1,r2"));
}

// Null entries follow the enabled flag like everything else: a disabled filter keeps them and an
// enabled one drops them, even without criteria. filterIncidence() and apply() have to agree on
// this, so both are asked.
void tst_CalFilter::applyDropsNullEntries()
{
    QList<QSharedPointer<Event>> events{{}, named<Event>(QStringLiteral("e1"), false), {}};
    CalFilter filter;
    filter.setEnabled(false);
    filter.apply(&events);
    QCOMPARE(events.size(), 3);
    QVERIFY(filter.filterIncidence({}));

    filter.setEnabled(true);
    QVERIFY(!filter.filterIncidence({}));
    filter.apply(&events);
    QCOMPARE(summaries(events), L("e1"));
}

// Each row names one change that equality() makes to the second of two equal filters. The enabled
// flag is the only setting that does not count, and the order of the categories does.
void tst_CalFilter::equality_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("equal");
    QTest::newRow("identical") << QStringLiteral("none") << true;
    QTest::newRow("enabled-ignored") << QStringLiteral("enabled") << true;
    QTest::newRow("name") << QStringLiteral("name") << false;
    QTest::newRow("criteria") << QStringLiteral("criteria") << false;
    QTest::newRow("categories") << QStringLiteral("categories") << false;
    QTest::newRow("category-order") << QStringLiteral("category-order") << false;
    QTest::newRow("emails") << QStringLiteral("emails") << false;
    QTest::newRow("time-span") << QStringLiteral("span") << false;
}

void tst_CalFilter::equality()
{
    QFETCH(QString, change);
    QFETCH(bool, equal);

    // Gives every compared setting a value other than the default, so that the later change of a
    // single one is the only difference between the two filters.
    const auto configure = [](CalFilter &filter) {
        filter.setName(QStringLiteral("f"));
        filter.setCriteria(CalFilter::ExcludeRecurring);
        filter.setCategoryList(L("Work,Home"));
        filter.setEmailList(L("alice@example.com"));
        filter.setCompletedTimeSpan(3);
    };
    CalFilter a;
    CalFilter b;
    configure(a);
    configure(b);
    // The value "none" matches no branch and leaves both filters the same. A misspelt change would
    // do so too, and its row would then fail, as it expects a difference.
    if (change == QLatin1String("enabled")) {
        b.setEnabled(false);
    } else if (change == QLatin1String("name")) {
        b.setName(QStringLiteral("g"));
    } else if (change == QLatin1String("criteria")) {
        b.setCriteria(CalFilter::ExcludeRecurring | CalFilter::ExcludeCompletedTodos);
    } else if (change == QLatin1String("categories")) {
        b.setCategoryList(L("Work"));
    } else if (change == QLatin1String("category-order")) {
        b.setCategoryList(L("Home,Work"));
    } else if (change == QLatin1String("emails")) {
        b.setEmailList(L("bob@example.com"));
    } else if (change == QLatin1String("span")) {
        b.setCompletedTimeSpan(4);
    }
    QCOMPARE(a == b, equal);
    // The operators are checked separately and in both directions, so that != cannot drift away
    // from == and the order of the operands makes no difference.
    QCOMPARE(a != b, !equal);
    QCOMPARE(b == a, equal);
}

QTEST_GUILESS_MAIN(tst_CalFilter)
#include "tst_calfilter.moc"
