// SPDX-License-Identifier: LGPL-2.1-or-later
#include "observerlist_p.h"

#include <QTest>

#include <memory>

using namespace Ordalis;

namespace {

// Records its calls in a shared log; can act on the list from inside its callback.
struct Probe
{
    // Probe is brace-initialised by position, as in {'a', &log, &list}, so the order of these
    // fields matters; what follows the list is filled in by the test.
    char name;
    QString *log;
    ObserverList<Probe> *list = nullptr;
    Probe *removes = nullptr;
    bool deletesRemoved = false;
    Probe *adds = nullptr;

    // Logs before it acts, so the log shows the call even if the probe then removes itself. Each
    // action clears its pointer and so happens once, which leaves the second walk free of changes.
    void called()
    {
        log->append(QLatin1Char(name));
        if (removes) {
            list->remove(removes);
            if (deletesRemoved) {
                // The removed probe must not be this one when it is also deleted, because the next
                // statement still writes to a member of this object.
                delete removes;
            }
            removes = nullptr;
        }
        if (adds) {
            list->add(adds);
            adds = nullptr;
        }
    }
};

} // namespace

class tst_ObserverList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void registration();
    void changesDuringWalk_data();
    void changesDuringWalk();
};

void tst_ObserverList::registration()
{
    QString log;
    Probe a{'a', &log}, b{'b', &log};
    ObserverList<Probe> list;
    // A walk over an empty list must make no call; a stray one would show up in the "ab" compared
    // below.
    list.notify([](Probe *p) { p->called(); });
    QVERIFY(list.isEmpty());
    list.add(&a);
    list.add(nullptr);
    list.add(&b);
    list.add(&a);
    // The null pointer and the second &a must have been ignored, so four calls to add() leave two
    // observers.
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.toList(), (QList<Probe *>{&a, &b}));
    list.notify([](Probe *p) { p->called(); });
    QCOMPARE(log, QStringLiteral("ab"));
    list.remove(&a);
    QVERIFY(!list.contains(&a));
    // Removing an observer that is no longer listed must change nothing: the next walk adds just
    // "b", turning "ab" into "abb".
    list.remove(&a);
    list.notify([](Probe *p) { p->called(); });
    QCOMPARE(log, QStringLiteral("abb"));
    list.clear();
    QVERIFY(list.isEmpty());
}

void tst_ObserverList::changesDuringWalk_data()
{
    // Three observers a, b, c in that order; "action" is what a does when called: remove
    // (and maybe delete) another one, remove itself, or add a fourth observer d.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("removes-later")
            << QStringLiteral("remove-b") << QStringLiteral("ac") << QStringLiteral("ac");
    QTest::newRow("removes-and-deletes-later")
            << QStringLiteral("delete-b") << QStringLiteral("ac") << QStringLiteral("ac");
    QTest::newRow("removes-itself")
            << QStringLiteral("remove-a") << QStringLiteral("abc") << QStringLiteral("bc");
    QTest::newRow("adds-one") << QStringLiteral("add-d") << QStringLiteral("abc")
                              << QStringLiteral("abcd");
    // During the first walk a moves to the end, giving b, c, a. The walk must not reach the new
    // entry, hence "abc" and not "abca"; the second walk shows the new order.
    QTest::newRow("re-adds-removed-earlier")
            << QStringLiteral("remove-a-add-a") << QStringLiteral("abc") << QStringLiteral("bca");
}

void tst_ObserverList::changesDuringWalk()
{
    QFETCH(QString, action);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QString log;
    ObserverList<Probe> list;
    Probe a{'a', &log, &list}, c{'c', &log, &list}, d{'d', &log, &list};
    // b lives on the heap so that deleting it in the walk is real (ASan sees a later call).
    auto *b = new Probe{'b', &log, &list};
    std::unique_ptr<Probe> keepB(b);
    list.add(&a);
    list.add(b);
    list.add(&c);
    if (action == QLatin1String("remove-b") || action == QLatin1String("delete-b")) {
        a.removes = b;
        a.deletesRemoved = action == QLatin1String("delete-b");
        if (a.deletesRemoved) {
            // The callback deletes b in this case, so the smart pointer has to give it up first or
            // b would be freed twice.
            keepB.release();
        }
    } else if (action.startsWith(QLatin1String("remove-a"))) {
        a.removes = &a;
        if (action.endsWith(QLatin1String("add-a"))) {
            // Both actions are set on a. called() removes before it adds; the other way round the
            // add would be ignored as a duplicate and a would end up unlisted.
            a.adds = &a;
        }
    } else if (action == QLatin1String("add-d")) {
        a.adds = &d;
    }
    const auto call = [](Probe *p) { p->called(); };
    list.notify(call);
    QCOMPARE(log, first);
    log.clear();
    list.notify(call);
    QCOMPARE(log, second);
}

QTEST_GUILESS_MAIN(tst_ObserverList)
#include "tst_observerlist.moc"
