// SPDX-License-Identifier: LGPL-2.1-or-later
#include "attachment.h"
#include "attendee.h"
#include "conference.h"
#include "duration.h"
#include "incidencebase.h"
#include "ordalis.h"
#include "period.h"
#include "person.h"

#include <QMetaEnum>
#include <QMetaProperty>
#include <QSequentialIterable>
#include <QSet>
#include <QTest>

using namespace Ordalis;

// Looks at the library's value types through Qt's meta-object system, the way QML or a QVariant
// would: registered names, equality inside variants, property lists, list iteration, hashing and
// the namespace enumerations. The slots ending in _data build tables, and Qt Test runs the slot of
// the same name once for each row. No state is shared between the slots apart from Qt's
// process-wide type registry.
class tst_MetaTypes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namesAreRegistered_data();
    void namesAreRegistered();
    void variantEquality();
    void gadgetProperties_data();
    void gadgetProperties();
    void attendeeListIsIterable();
    void hashing();
    void namespaceMetaObject();
};

void tst_MetaTypes::namesAreRegistered_data()
{
    // The types go in as QMetaType values, which register nothing until their id is asked for:
    // QMetaType::fromType<T>().id() registers the name itself and would hide a missing
    // registration by the library.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QMetaType>("type");
    QTest::newRow("Duration") << QByteArray("Ordalis::Duration") << QMetaType::fromType<Duration>();
    QTest::newRow("Period") << QByteArray("Ordalis::Period") << QMetaType::fromType<Period>();
    QTest::newRow("Person") << QByteArray("Ordalis::Person") << QMetaType::fromType<Person>();
    QTest::newRow("Attendee") << QByteArray("Ordalis::Attendee") << QMetaType::fromType<Attendee>();
    QTest::newRow("Attachment") << QByteArray("Ordalis::Attachment")
                                << QMetaType::fromType<Attachment>();
    QTest::newRow("Conference") << QByteArray("Ordalis::Conference")
                                << QMetaType::fromType<Conference>();
    // Lookup goes by the spelled name, so the element type needs its namespace here as well.
    QTest::newRow("AttendeeList") << QByteArray("QList<Ordalis::Attendee>")
                                  << QMetaType::fromType<QList<Attendee>>();
}

void tst_MetaTypes::namesAreRegistered()
{
    QFETCH(QByteArray, name);
    QFETCH(QMetaType, type);
    // Found by name before anything asks for the type's id: the library registered it.
    const QMetaType byName = QMetaType::fromName(name);
    QVERIFY2(byName.isValid(), name.constData());
    QCOMPARE(QByteArray(byName.name()), name);
    // Comparing ids catches a name that is registered but bound to a different type.
    QCOMPARE(byName.id(), type.id());
}

void tst_MetaTypes::variantEquality()
{
    const Person a(QStringLiteral("Ada"), QStringLiteral("ada@example.org"));
    // The second Person is built afresh from the name and email of the first, so the variants hold
    // separate objects and can match through the type's own equality alone.
    QCOMPARE(QVariant::fromValue(a), QVariant::fromValue(Person(a.name(), a.email())));
    QVERIFY(QVariant::fromValue(a) != QVariant::fromValue(Person()));
    QCOMPARE(QVariant::fromValue(Duration(3, Duration::Days)),
             QVariant::fromValue(Duration(3, Duration::Days)));
    // 86400 seconds are 24 * 60 * 60, the nominal length of one day, yet the values must differ:
    // the unit counts in the comparison.
    QVERIFY(QVariant::fromValue(Duration(1, Duration::Days))
            != QVariant::fromValue(Duration(86400, Duration::Seconds)));
}

void tst_MetaTypes::gadgetProperties_data()
{
    // Each property name, with "=" appended when QML may write it.
    QTest::addColumn<const QMetaObject *>("metaObject");
    QTest::addColumn<QString>("names");
    QTest::newRow("Person") << &Person::staticMetaObject
                            << QStringLiteral("isEmpty fullName name= email=");
    QTest::newRow("Attendee")
            << &Attendee::staticMetaObject
            << QStringLiteral("isNull name= fullName email= role= uid= status= cuType= rsvp= "
                              "delegate= delegator=");
    QTest::newRow("Attachment")
            << &Attachment::staticMetaObject
            << QStringLiteral("isEmpty uri= isUri isBinary size mimeType= showInline= label= "
                              "isLocal=");
    QTest::newRow("Conference") << &Conference::staticMetaObject
                                << QStringLiteral("isNull features= label= uri= language=");
    QTest::newRow("IncidenceBase")
            << &IncidenceBase::staticMetaObject
            << QStringLiteral("uid= lastModified= dtStart= allDay= organizer= attendees url=");
}

// Rebuilds the property list as one string and compares it whole, so a property that is added,
// dropped, reordered or changes its writability fails the row. For Person the pieces are
// "isEmpty", "fullName", "name=" and "email=". Starting at propertyOffset() leaves out properties
// inherited from a base class.
void tst_MetaTypes::gadgetProperties()
{
    QFETCH(const QMetaObject *, metaObject);
    QFETCH(QString, names);
    QStringList actual;
    for (int i = metaObject->propertyOffset(); i < metaObject->propertyCount(); ++i) {
        const QMetaProperty property = metaObject->property(i);
        actual.append(QString::fromLatin1(property.name())
                      + (property.isWritable() ? QStringLiteral("=") : QString()));
    }
    QCOMPARE(actual.join(QLatin1Char(' ')), names);
}

void tst_MetaTypes::attendeeListIsIterable()
{
    const QList<Attendee> list{Attendee(QStringLiteral("A"), QStringLiteral("a@example.org")),
                               Attendee(QStringLiteral("B"), QStringLiteral("b@example.org"))};
    const QVariant v = QVariant::fromValue(list);
    // QML-style access needs the typed list to be seen as a generic sequence, without the caller
    // knowing Attendee.
    QVERIFY(v.canConvert<QVariantList>());
    const QSequentialIterable iterable = v.value<QSequentialIterable>();
    QCOMPARE(iterable.size(), 2);
    QCOMPARE(iterable.at(1).value<Attendee>().name(), QStringLiteral("B"));
}

void tst_MetaTypes::hashing()
{
    // Three go in and two remain, because the first two are equal. QSet drops a duplicate when
    // both the hash and operator== agree, so a mismatch between them would leave three.
    QSet<Person> people{Person(QStringLiteral("A"), QStringLiteral("a@example.org")),
                        Person(QStringLiteral("A"), QStringLiteral("a@example.org")),
                        Person(QStringLiteral("B"), QString())};
    QCOMPARE(people.size(), 2);
    const QDateTime start(QDate(2024, 1, 1), QTime(9, 0), Qt::UTC);
    QSet<Period> periods{Period(start, Duration(1, Duration::Days)),
                         Period(start, Duration(1, Duration::Days))};
    QCOMPARE(periods.size(), 1);
}

void tst_MetaTypes::namespaceMetaObject()
{
    const QMetaObject &mo = Ordalis::staticMetaObject;
    QCOMPARE(QByteArray(mo.className()), QByteArray("Ordalis"));
    // QML and QMetaEnum find the namespace enumerations with their numeric values.
    const QMetaEnum access = mo.enumerator(mo.indexOfEnumerator("AccessMode"));
    QVERIFY(access.isValid());
    QCOMPARE(access.keyToValue("ReadOnly"), 0);
    QCOMPARE(access.keyToValue("ReadWrite"), 1);
    const QMetaEnum todoSort = mo.enumerator(mo.indexOfEnumerator("TodoSortField"));
    // An unknown key yields -1, so this fails both when the key is renamed and when entries placed
    // before it shift its number.
    QCOMPARE(todoSort.keyToValue("TodoSortByCategories"), 7);
    QVERIFY(mo.indexOfEnumerator("SortDirection") >= 0);
    QVERIFY(mo.indexOfEnumerator("EventSortField") >= 0);
    QVERIFY(mo.indexOfEnumerator("JournalSortField") >= 0);
}

QTEST_GUILESS_MAIN(tst_MetaTypes)
#include "tst_metatypes.moc"
