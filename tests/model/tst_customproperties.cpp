// SPDX-License-Identifier: LGPL-2.1-or-later
#include "customproperties.h"
#include "customproperties_p.h"

#include <QTest>

#include <algorithm>

using namespace Ordalis;

using PropertyMap = QMap<QByteArray, QString>;

namespace {

// Records every hook call and what the object held at that moment, so tests can check that
// the hooks bracket the change.
class Recorder : public CustomProperties
{
public:
    // One entry per hook call. The map is held by value, so it keeps the state of that moment even
    // after the object changes again.
    struct Call
    {
        bool before; // customPropertyUpdate() rather than customPropertyUpdated()
        PropertyMap seen;
    };
    // Entries stand in call order. Tests clear the list after their setup steps, so that counts
    // and indices cover only the change under test.
    QList<Call> calls;

    int updates() const { return count(true); }
    int updateds() const { return count(false); }

protected:
    // The snapshot comes from the combined map, so volatile properties show up in it as well as
    // ordinary ones.
    void customPropertyUpdate() override { calls.append({true, customProperties()}); }
    void customPropertyUpdated() override { calls.append({false, customProperties()}); }

private:
    // Counts one kind of call. Equal numbers of both kinds do not prove their order, so tests that
    // care about order read the entries by index.
    int count(bool before) const
    {
        return int(std::count_if(calls.cbegin(), calls.cend(),
                                 [before](const Call &c) { return c.before == before; }));
    }
};

// The full name that app "ORDAXEL" and key "DTRECURRENCE" produce: the prefix "X-MOR-", the app, a
// dash, then the key.
const QByteArray AppName = QByteArrayLiteral("X-MOR-ORDAXEL-DTRECURRENCE");

} // namespace

// Qt Test runs each slot once per row of the slot with the same name plus "_data", or once if
// there is none. Every run builds its own objects, so no state passes between rows.
class tst_CustomProperties : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void applicationProperty_data();
    void applicationProperty();
    void nonMORProperty_data();
    void nonMORProperty();
    void hooksBracketEachChange();
    void removal();
    void removeOnlyParameterDoesNothing();
    void volatileProperties();
    void bulkSet_data();
    void bulkSet();
    void equality_data();
    void equality();
    void copyIsDeep();
};

// The expected name and the stored flag are separate columns because building a name and accepting
// a property are separate decisions. A null value or an empty key still yields a name, yet nothing
// is stored.
void tst_CustomProperties::applicationProperty_data()
{
    QTest::addColumn<QByteArray>("app");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("expectedName"); // empty: nothing may be stored
    QTest::addColumn<bool>("stored");

    const QString v = QStringLiteral("20240101T090000");
    QTest::newRow("plain") << QByteArray("ORDAXEL") << QByteArray("DTRECURRENCE") << v << AppName
                           << true;
    QTest::newRow("digits-dashes-lowercase") << QByteArray("app2") << QByteArray("key-9") << v
                                             << QByteArray("X-MOR-app2-key-9") << true;
    // Differs from the next row only in that the value is not null. Both build the same name, but
    // an empty value is stored while a null one is refused.
    QTest::newRow("empty-non-null-value") << QByteArray("ORDAXEL") << QByteArray("DTRECURRENCE")
                                          << QString::fromLatin1("") << AppName << true;
    QTest::newRow("null-value") << QByteArray("ORDAXEL") << QByteArray("DTRECURRENCE") << QString()
                                << AppName << false;
    // One character other than a letter, digit or dash, in the app or in the key, makes the whole
    // name come back empty instead of being dropped or replaced.
    QTest::newRow("underscore-in-key")
            << QByteArray("ORDAXEL") << QByteArray("DT_RECURRENCE") << v << QByteArray() << false;
    QTest::newRow("space-in-key") << QByteArray("ORDAXEL") << QByteArray("DT RECURRENCE") << v
                                  << QByteArray() << false;
    QTest::newRow("non-ascii-in-app")
            << QByteArray("ORD\xC3\xA9") << QByteArray("KEY") << v << QByteArray() << false;
    // The name builder lets an empty part through, giving "X-MOR-ORDAXEL-". That would pass as a
    // plain "X-" name, so the application setter has to refuse empty parts itself.
    QTest::newRow("empty-key") << QByteArray("ORDAXEL") << QByteArray() << v
                               << QByteArray("X-MOR-ORDAXEL-") << false;
    QTest::newRow("empty-app") << QByteArray() << QByteArray("KEY") << v << QByteArray("X-MOR--KEY")
                               << false;
}

// Checks the static name builder first, then the setter with the same input. A refused property
// must leave no trace: no hook call and no entry.
void tst_CustomProperties::applicationProperty()
{
    QFETCH(QByteArray, app);
    QFETCH(QByteArray, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, expectedName);
    QFETCH(bool, stored);

    QCOMPARE(CustomProperties::customPropertyName(app, key), expectedName);

    Recorder p;
    p.setCustomProperty(app, key, value);
    QCOMPARE(p.updates(), stored ? 1 : 0);
    QCOMPARE(p.updateds(), stored ? 1 : 0);
    QCOMPARE(p.customProperties().size(), stored ? 1 : 0);
    if (stored) {
        QCOMPARE(p.customProperty(app, key), value);
        // An application property is an ordinary entry under its full name, so the lookup by app
        // and key and the lookup by name must give the same value.
        QCOMPARE(p.nonMORCustomProperty(expectedName), value);
        QCOMPARE(p.customProperties().firstKey(), expectedName);
    } else {
        QVERIFY(p.customProperty(app, key).isEmpty());
    }
}

// A valid name starts with an uppercase "X-" and continues with ASCII letters, digits or dashes in
// either case. Nothing needs to follow the prefix, so "X-" alone passes.
void tst_CustomProperties::nonMORProperty_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("valid");

    QTest::newRow("vendor") << QByteArray("X-MICROSOFT-CDO-ALLDAYEVENT") << true;
    QTest::newRow("prefix-only") << QByteArray("X-") << true;
    QTest::newRow("mixed-case-digits") << QByteArray("X-aB9-") << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("single-x") << QByteArray("X") << false;
    QTest::newRow("lowercase-prefix") << QByteArray("x-foo") << false;
    QTest::newRow("other-prefix") << QByteArray("Y-FOO") << false;
    QTest::newRow("underscore") << QByteArray("X-FOO_BAR") << false;
    QTest::newRow("space") << QByteArray("X-FOO BAR") << false;
    QTest::newRow("colon") << QByteArray("X-FOO:BAR") << false;
    // The two bytes C3 B6 are one letter in UTF-8. Both lie above 7F, so a non-ASCII letter fails
    // the name check.
    QTest::newRow("byte-above-7f") << QByteArray("X-FO\xC3\xB6") << false;
}

// Runs each name through the single setter, the bulk setter and the single setter with a null
// value. The first two must agree on which names are valid.
void tst_CustomProperties::nonMORProperty()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, valid);

    Recorder p;
    p.setNonMORCustomProperty(name, QStringLiteral("v"), QStringLiteral("LANGUAGE=de"));
    QCOMPARE(p.updates(), valid ? 1 : 0);
    QCOMPARE(p.updateds(), valid ? 1 : 0);
    // For a refused name the value and the parameters must both be missing, so the name has to be
    // checked before either is stored.
    QCOMPARE(p.nonMORCustomProperty(name), valid ? QStringLiteral("v") : QString());
    QCOMPARE(p.nonMORCustomPropertyParameters(name),
             valid ? QStringLiteral("LANGUAGE=de") : QString());

    // The bulk setter applies the same rule.
    CustomProperties bulk;
    bulk.setCustomProperties({{name, QStringLiteral("v")}});
    QCOMPARE(bulk.customProperties().contains(name), valid);

    // A null value is refused whatever the name.
    Recorder nullValue;
    nullValue.setNonMORCustomProperty(name, QString(), QStringLiteral("LANGUAGE=de"));
    QVERIFY(nullValue.calls.isEmpty());
    QVERIFY(nullValue.customProperties().isEmpty());
}

// Goes through adding, replacing and removing. In each recorded pair, entry 0 must show the old
// state and entry 1 the new one, which fails if a hook is called on the wrong side of the change.
void tst_CustomProperties::hooksBracketEachChange()
{
    const QByteArray vendor("X-VENDOR-FLAG");
    Recorder p;

    p.setCustomProperty("ORDAXEL", "DTRECURRENCE", QStringLiteral("a"));
    // The size is checked before indexing, since a missing hook call would otherwise make the
    // accesses below run past the end of the list.
    QCOMPARE(p.calls.size(), 2);
    QVERIFY(p.calls[0].before);
    QVERIFY(p.calls[0].seen.isEmpty());
    QVERIFY(!p.calls[1].before);
    QCOMPARE(p.calls[1].seen.value(AppName), QStringLiteral("a"));

    p.calls.clear();
    p.setNonMORCustomProperty(vendor, QStringLiteral("1"), QString());
    QCOMPARE(p.calls.size(), 2);
    QVERIFY(p.calls[0].before);
    QVERIFY(!p.calls[0].seen.contains(vendor));
    QVERIFY(p.calls[1].seen.contains(vendor));

    // Replacing a value is a change too.
    p.calls.clear();
    p.setCustomProperty("ORDAXEL", "DTRECURRENCE", QStringLiteral("b"));
    QCOMPARE(p.calls.size(), 2);
    // Here the name is present in both snapshots, so only the values, "a" then "b", can show that
    // the hooks lie on either side of the change.
    QCOMPARE(p.calls[0].seen.value(AppName), QStringLiteral("a"));
    QCOMPARE(p.calls[1].seen.value(AppName), QStringLiteral("b"));

    p.calls.clear();
    p.removeCustomProperty("ORDAXEL", "DTRECURRENCE");
    QCOMPARE(p.calls.size(), 2);
    QVERIFY(p.calls[0].before);
    QVERIFY(p.calls[0].seen.contains(AppName));
    QVERIFY(!p.calls[1].before);
    QVERIFY(!p.calls[1].seen.contains(AppName));
}

// Covers removal of absent, ordinary and volatile properties. Only a removal that finds its
// property may call the hooks.
void tst_CustomProperties::removal()
{
    const QByteArray vendor("X-VENDOR-FLAG");
    // This is the name that app "VOLATILE" and key "MARK" build, so the entry set here by full
    // name can be removed further down by app and key.
    const QByteArray volatileName("X-MOR-VOLATILE-MARK");
    Recorder p;
    p.setNonMORCustomProperty(vendor, QStringLiteral("1"), QStringLiteral("X-P=1"));
    p.setNonMORCustomProperty(volatileName, QStringLiteral("2"));
    // Drops the four calls made by the two setters above, so that the emptiness check below sees
    // only the removals.
    p.calls.clear();

    // Absent names, including an invalid one, call no hook.
    p.removeNonMORCustomProperty("X-ABSENT");
    p.removeNonMORCustomProperty("not valid");
    p.removeCustomProperty("ORDAXEL", "DTRECURRENCE");
    QVERIFY(p.calls.isEmpty());

    p.removeNonMORCustomProperty(vendor);
    QCOMPARE(p.updates(), 1);
    QCOMPARE(p.updateds(), 1);
    QVERIFY(p.nonMORCustomProperty(vendor).isEmpty());
    // The parameters must go together with their property. If they stayed behind, they would
    // attach themselves to a later property of the same name.
    QVERIFY(p.nonMORCustomPropertyParameters(vendor).isEmpty());

    p.calls.clear();
    p.removeCustomProperty("VOLATILE", "MARK");
    QCOMPARE(p.updates(), 1);
    QCOMPARE(p.updateds(), 1);
    QVERIFY(p.customProperties().isEmpty());
}

void tst_CustomProperties::removeOnlyParameterDoesNothing()
{
    // A stream read can leave a parameter whose property is missing.
    Recorder p;
    // Writes straight into the private map, which calls no hook. The public setter can't produce
    // this state, because it stores parameters together with a value.
    CustomPropertiesPrivate::get(p)->propertyParameters.insert("X-ORPHAN", QStringLiteral("A=1"));
    // Removal is decided by the property, not by its parameters. With no property found it must
    // return before the first hook and leave the orphan parameter in place.
    p.removeNonMORCustomProperty("X-ORPHAN");
    QVERIFY(p.calls.isEmpty());
    QCOMPARE(p.nonMORCustomPropertyParameters("X-ORPHAN"), QStringLiteral("A=1"));
}

// Names starting with "X-MOR-VOLATILE-" read back like other properties but are kept apart from
// them, which is what lets comparison ignore them and parameters be dropped.
void tst_CustomProperties::volatileProperties()
{
    CustomProperties a;
    a.setCustomProperty("VOLATILE", "MARK", QStringLiteral("run-time"));
    QCOMPARE(a.customProperty("VOLATILE", "MARK"), QStringLiteral("run-time"));
    QCOMPARE(a.nonMORCustomProperty("X-MOR-VOLATILE-MARK"), QStringLiteral("run-time"));
    QCOMPARE(a.customProperties(),
             PropertyMap({{"X-MOR-VOLATILE-MARK", QStringLiteral("run-time")}}));
    // The private map of ordinary properties stays empty although the public map above has one
    // entry. The combined map is therefore put together from two stores.
    QVERIFY(CustomPropertiesPrivate::get(a)->properties.isEmpty());

    // Volatile properties never make two objects unequal, in either direction.
    const CustomProperties empty;
    // Both directions are tested because the comparison is not symmetric in general, as the rows
    // with parameters in equality_data() show.
    QVERIFY(a == empty);
    QVERIFY(empty == a);

    // Parameters are dropped for volatile names.
    a.setNonMORCustomProperty("X-MOR-VOLATILE-OTHER", QStringLiteral("v"), QStringLiteral("A=1"));
    QCOMPARE(a.nonMORCustomProperty("X-MOR-VOLATILE-OTHER"), QStringLiteral("v"));
    QVERIFY(a.nonMORCustomPropertyParameters("X-MOR-VOLATILE-OTHER").isEmpty());

    // The prefix test is case-sensitive: this one is an ordinary property.
    a.setNonMORCustomProperty("X-MOR-Volatile-X", QStringLiteral("w"), QStringLiteral("B=2"));
    QCOMPARE(a.nonMORCustomPropertyParameters("X-MOR-Volatile-X"), QStringLiteral("B=2"));
    // The ordinary entry just added is what makes the objects differ. The two volatile entries in
    // "a" still don't count.
    QVERIFY(a != empty);

    // Volatile and ordinary entries both show up in the combined map.
    QCOMPARE(a.customProperties().size(), 3);
}

// Each row gives the map passed to the bulk setter, the entries it must leave behind, and what the
// first hook call sees. However many entries are accepted, there is one pair of hook calls, and
// none if no entry is accepted.
void tst_CustomProperties::bulkSet_data()
{
    QTest::addColumn<PropertyMap>("input");
    QTest::addColumn<PropertyMap>("expected"); // on top of the pre-existing "X-KEEP"
    QTest::addColumn<int>("hookPairs");
    // QMap iterates in key order, so in the "mixed" row "X-A" comes first although "X-B" is listed
    // first. The hook therefore sees "X-A" and the older "X-KEEP", but not yet "X-B" or the
    // volatile entry.
    QTest::addColumn<PropertyMap>("seenAtUpdate");

    const PropertyMap keep{{"X-KEEP", QStringLiteral("k")}};
    QTest::newRow("empty-map") << PropertyMap() << PropertyMap() << 0 << PropertyMap();
    QTest::newRow("only-invalid-names")
            << PropertyMap{{"X-BAD NAME", QStringLiteral("1")}, {"Y-OTHER", QStringLiteral("2")}}
            << PropertyMap() << 0 << PropertyMap();
    // The first accepted entry (in name order) is already stored when the hook runs.
    QTest::newRow("mixed") << PropertyMap{{"X-B", QStringLiteral("2")},
                                          {"X-A", QStringLiteral("1")},
                                          {"X-_", QStringLiteral("bad")},
                                          {"X-MOR-VOLATILE-V", QStringLiteral("3")}}
                           << PropertyMap{{"X-A", QStringLiteral("1")},
                                          {"X-B", QStringLiteral("2")},
                                          {"X-MOR-VOLATILE-V", QStringLiteral("3")}}
                           << 1
                           << PropertyMap{{"X-A", QStringLiteral("1")},
                                          {"X-KEEP", QStringLiteral("k")}};
    // The bulk setter differs from the single setters here: it accepts a null value and stores it
    // as an empty string, while they refuse it and call no hook.
    QTest::newRow("null-value-kept-as-empty")
            << PropertyMap{{"X-N", QString()}} << PropertyMap{{"X-N", QString()}} << 1
            << PropertyMap{{"X-N", QString()}, {"X-KEEP", QStringLiteral("k")}};
    // The expected map is left empty although "X-KEEP" changes, because bulkSet() works out the
    // final value of that name from the input.
    QTest::newRow("replaces-existing")
            << PropertyMap{{"X-KEEP", QStringLiteral("new")}} << PropertyMap() << 1
            << PropertyMap{{"X-KEEP", QStringLiteral("new")}};
}

// Starts from an object that already holds "X-KEEP" with a parameter, which shows that the bulk
// setter adds and replaces entries but does not clear the others.
void tst_CustomProperties::bulkSet()
{
    QFETCH(PropertyMap, input);
    QFETCH(PropertyMap, expected);
    QFETCH(int, hookPairs);
    QFETCH(PropertyMap, seenAtUpdate);

    Recorder p;
    p.setNonMORCustomProperty("X-KEEP", QStringLiteral("k"), QStringLiteral("P=1"));
    p.calls.clear();
    p.setCustomProperties(input);

    QCOMPARE(p.updates(), hookPairs);
    QCOMPARE(p.updateds(), hookPairs);
    if (hookPairs) {
        QCOMPARE(p.calls.size(), 2);
        QVERIFY(p.calls.first().before);
        // Compares the whole map, not just one name, to pin down that exactly one new entry is in
        // place when the first hook runs.
        QCOMPARE(p.calls.first().seen, seenAtUpdate);
    }
    PropertyMap all = expected;
    if (!all.contains("X-KEEP")) {
        // The default covers rows that don't touch this name: they expect the old "k", while
        // "replaces-existing" takes "new" from its input.
        all.insert("X-KEEP", input.value("X-KEEP", QStringLiteral("k")));
    }
    QCOMPARE(p.customProperties(), all);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // Accepted entries read back as present, a null input value too, as an empty but
        // non-null string (a null one would stream and compare as an absent value).
        QVERIFY(p.customProperties().contains(it.key()));
        // The map comparison above can't catch this, since QString treats a null and an empty
        // string as equal. It needs its own check.
        QVERIFY(!p.customProperties().value(it.key()).isNull());
    }
    // Parameters are not the bulk setter's business.
    QCOMPARE(p.nonMORCustomPropertyParameters("X-KEEP"), QStringLiteral("P=1"));
}

// Two result columns are needed because a == b and b == a can differ. The other rows vary one
// aspect each, such as value, count, name or parameters.
void tst_CustomProperties::equality_data()
{
    // Each side: properties set through setNonMORCustomProperty, with parameters when the
    // parameter map has the name, else through setCustomProperties (no parameters).
    QTest::addColumn<PropertyMap>("propsA");
    QTest::addColumn<PropertyMap>("paramsA");
    QTest::addColumn<PropertyMap>("propsB");
    QTest::addColumn<PropertyMap>("paramsB");
    QTest::addColumn<bool>("aEqualsB");
    QTest::addColumn<bool>("bEqualsA");

    const PropertyMap one{{"X-ONE", QStringLiteral("1")}};
    const PropertyMap params{{"X-ONE", QStringLiteral("LANGUAGE=de")}};
    QTest::newRow("both-empty") << PropertyMap() << PropertyMap() << PropertyMap() << PropertyMap()
                                << true << true;
    QTest::newRow("same") << one << params << one << params << true << true;
    // The {} is a null string. With no parameters given it goes through the bulk setter, which
    // keeps it as an empty value, so both sides have one entry and differ only in its value.
    QTest::newRow("different-value") << one << PropertyMap() << PropertyMap{{"X-ONE", {}}}
                                     << PropertyMap() << false << false;
    QTest::newRow("different-count")
            << one << PropertyMap()
            << PropertyMap{{"X-ONE", QStringLiteral("1")}, {"X-TWO", QStringLiteral("2")}}
            << PropertyMap() << false << false;
    // Both sides hold one entry with the value "1", so comparing the counts or the values alone
    // would wrongly find them equal.
    QTest::newRow("different-name")
            << one << PropertyMap() << PropertyMap{{"X-TWO", QStringLiteral("1")}} << PropertyMap()
            << false << false;
    QTest::newRow("different-parameters")
            << one << params << one << PropertyMap{{"X-ONE", QStringLiteral("LANGUAGE=fr")}}
            << false << false;
    // Only the left side's parameters are looked up in the right side.
    QTest::newRow("parameters-only-on-right")
            << one << PropertyMap() << one << params << true << false;
}

void tst_CustomProperties::equality()
{
    QFETCH(PropertyMap, propsA);
    QFETCH(PropertyMap, paramsA);
    QFETCH(PropertyMap, propsB);
    QFETCH(PropertyMap, paramsB);
    QFETCH(bool, aEqualsB);
    QFETCH(bool, bEqualsA);

    // Picks the setter for each entry by whether parameters exist for its name. Returning by value
    // also sends each object through copying or moving unless the compiler elides it.
    const auto build = [](const PropertyMap &props, const PropertyMap &params) {
        CustomProperties p;
        for (auto it = props.cbegin(); it != props.cend(); ++it) {
            if (params.contains(it.key())) {
                p.setNonMORCustomProperty(it.key(), it.value(), params.value(it.key()));
            } else {
                p.setCustomProperties({{it.key(), it.value()}});
            }
        }
        return p;
    };
    const CustomProperties a = build(propsA, paramsA);
    const CustomProperties b = build(propsB, paramsB);
    QCOMPARE(a == b, aEqualsB);
    QCOMPARE(b == a, bEqualsA);
    QCOMPARE(a != b, !aEqualsB);
}

// Changes the copy and then checks the original, for values and for parameters. Assignment and
// self-assignment follow on the same source object.
void tst_CustomProperties::copyIsDeep()
{
    Recorder original;
    original.setNonMORCustomProperty("X-A", QStringLiteral("1"), QStringLiteral("P=1"));
    original.setCustomProperty("VOLATILE", "V", QStringLiteral("v"));

    // Only the CustomProperties part of the recorder is copied, so changes to the copy are not
    // recorded in the original's list.
    CustomProperties copy(original);
    QCOMPARE(copy.customProperties(), original.customProperties());
    QCOMPARE(copy.nonMORCustomPropertyParameters("X-A"), QStringLiteral("P=1"));
    copy.setNonMORCustomProperty("X-A", QStringLiteral("2"), QStringLiteral("P=2"));
    QCOMPARE(original.nonMORCustomProperty("X-A"), QStringLiteral("1"));
    QCOMPARE(original.nonMORCustomPropertyParameters("X-A"), QStringLiteral("P=1"));

    CustomProperties assigned;
    // This entry exists only in the target. It must be gone afterwards, because assignment
    // replaces the contents and does not merge them.
    assigned.setNonMORCustomProperty("X-GONE", QStringLiteral("x"));
    assigned = original;
    QCOMPARE(assigned.customProperties(), original.customProperties());
    QVERIFY(assigned.nonMORCustomProperty("X-GONE").isEmpty());

    // Assigns the object to itself through a reference. An operator that cleared its own data
    // before reading the source would lose everything here.
    CustomProperties &alias = assigned;
    assigned = alias;
    QCOMPARE(assigned.customProperties(), original.customProperties());
}

// Runs without a GUI application, so no display is needed. The moc include below it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_CustomProperties)
#include "tst_customproperties.moc"
