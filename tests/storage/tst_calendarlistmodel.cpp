// SPDX-License-Identifier: LGPL-2.1-or-later
// The calendar list model over the dynamic test provider, found through a configured library
// path among decoys that must never run.
#include "providerfixture.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QIcon>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>

#include <Ordalis/calendar.h>
#include <Ordalis/calendarlistmodel.h>
#include <Ordalis/calendarpluginloader.h>

using namespace Ordalis;

namespace {

// A list model with the base class's role names, to compare with.
class PlainListModel : public QAbstractListModel
{
public:
    // Both overrides are here because the base class leaves them pure virtual; roleNames() is what
    // gets called.
    int rowCount(const QModelIndex &) const override { return 0; }
    QVariant data(const QModelIndex &, int) const override { return QVariant(); }
};

} // namespace

// Qt Test runs the slots in declaration order, and they share one provider for the whole process.
// initTestCase() lays out the directories, discovery() makes the first loader call, and the data
// tests rely on the provider's two starting calendars, so they come before followsProvider(),
// which changes that list.
class tst_CalendarListModel : public QObject
{
    Q_OBJECT

public:
    explicit tst_CalendarListModel(const QString &environmentDir)
        : m_environmentDir(environmentDir)
    {
    }

private Q_SLOTS:
    void initTestCase();
    void discovery();
    void roleNames();
    void data_data();
    void data();
    void dataOutsideTheModel();
    void followsProvider();
    void cleanupTestCase();

private:
    static bool invoke(const char *method, const QString &id, const QString &name = QString(),
                       int accessMode = ReadWrite);

    // Belongs to the temporary directory in main(), which outlives this object.
    QString m_environmentDir;
    QTemporaryDir m_configured;
    QTemporaryDir m_scratch;
    // Stays empty until initTestCase() creates the directory; cleanupTestCase() reads that as
    // nothing to remove.
    QString m_applicationProviderDir;
};

void tst_CalendarListModel::initTestCase()
{
    using namespace ProviderFixture;
    QVERIFY(m_configured.isValid() && m_scratch.isValid());
    // The decoys read this variable in a static initialiser, so it must be set before the first
    // library is loaded. The file itself is created only when a decoy appends to it.
    qputenv("ORDALIS_DECOY_MARKER", QFile::encodeName(m_scratch.filePath(QStringLiteral("ran"))));

    // Decoys in every directory a careless search would look in: the application's, the one
    // QT_PLUGIN_PATH names and the configured one, where they sort before the provider.
    m_applicationProviderDir = providerDirectory(QCoreApplication::applicationDirPath());
    const QString environment = providerDirectory(m_environmentDir);
    const QString configured = providerDirectory(m_configured.path());
    QVERIFY(!m_applicationProviderDir.isEmpty() && !environment.isEmpty() && !configured.isEmpty());
    QVERIFY(placeDecoys(m_applicationProviderDir));
    QVERIFY(placeDecoys(environment));
    QVERIFY(placeDecoys(configured));
    QVERIFY(placeProvider(configured));
    QCoreApplication::addLibraryPath(m_configured.path());
}

void tst_CalendarListModel::discovery()
{
    QVERIFY(CalendarPluginLoader::hasPlugin());
    CalendarPlugin *provider = CalendarPluginLoader::plugin();
    QVERIFY(provider);
    // The name proves that the search got past the decoys to zz-provider.so, which sorts last in
    // the configured directory.
    QCOMPARE(provider->metaObject()->className(), "DynamicTestProvider");
    QCOMPARE(CalendarPluginLoader::plugin(), provider);
    // A missing file also reads as empty. The decoy that declares the provider interface defines
    // no marker, so loading it leaves no trace here; the other two would each add a line.
    QCOMPARE(ProviderFixture::decoysRun(m_scratch.filePath(QStringLiteral("ran"))), QByteArray());

    // QML reads the same through the gadget's properties.
    const QMetaObject &meta = CalendarPluginLoader::staticMetaObject;
    // The properties belong to a gadget, not a QObject, so reading them takes an instance and
    // readOnGadget().
    const CalendarPluginLoader loader;
    QCOMPARE(meta.property(meta.indexOfProperty("hasPlugin")).readOnGadget(&loader).toBool(), true);
    QCOMPARE(meta.property(meta.indexOfProperty("plugin"))
                     .readOnGadget(&loader)
                     .value<CalendarPlugin *>(),
             provider);
}

void tst_CalendarListModel::roleNames()
{
    const CalendarListModel model;
    const QHash<int, QByteArray> names = model.roleNames();
    QCOMPARE(names.value(Qt::DisplayRole), "name");
    QCOMPARE(names.value(Qt::DecorationRole), "icon");
    QCOMPARE(names.value(Qt::UserRole), "calendar");
    QCOMPARE(names.value(Qt::UserRole + 1), "accessMode");
    QCOMPARE(names.value(Qt::UserRole + 2), "id");
    // The names expected to be inherited: those of the base class without the two roles that the
    // model renames.
    QHash<int, QByteArray> others = PlainListModel().roleNames();
    others.remove(Qt::DisplayRole);
    others.remove(Qt::DecorationRole);
    // Keeps the loop below from passing without having compared anything.
    QVERIFY(others.contains(Qt::EditRole));
    for (auto it = others.cbegin(); it != others.cend(); ++it)
        QCOMPARE(names.value(it.key()), it.value());
    // Five more than the inherited names: the two renamed roles and the three from Qt::UserRole to
    // Qt::UserRole + 2. With four inherited names left, the model must have nine, so an extra role
    // fails here.
    QCOMPARE(names.size(), others.size() + 5);
}

void tst_CalendarListModel::data_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("accessMode");

    // The last column holds literal numbers instead of ReadWrite and ReadOnly, which fixes the
    // values that QML code compares with.
    QTest::newRow("read-write") << 0 << QStringLiteral("Personal") << QStringLiteral("personal")
                                << 1;
    QTest::newRow("read-only") << 1 << QStringLiteral("Holidays") << QStringLiteral("holidays")
                               << 0;
}

void tst_CalendarListModel::data()
{
    QFETCH(int, row);
    QFETCH(QString, name);
    QFETCH(QString, id);
    QFETCH(int, accessMode);

    const CalendarListModel model;
    QCOMPARE(model.rowCount(), 2);
    const QModelIndex index = model.index(row);
    QCOMPARE(model.data(index, CalendarListModel::RoleName), QVariant(name));
    QCOMPARE(model.data(index, CalendarListModel::RoleId), QVariant(id));
    // A plain int, not the enumeration, so that QML compares it with numbers.
    const QVariant mode = model.data(index, CalendarListModel::RoleAccessMode);
    QCOMPARE(mode.metaType(), QMetaType::fromType<int>());
    QCOMPARE(mode.toInt(), accessMode);
    QCOMPARE(model.data(index, CalendarListModel::RoleIcon).metaType(),
             QMetaType::fromType<QIcon>());

    auto *calendar = model.data(index, CalendarListModel::RoleCalendar).value<Calendar *>();
    QVERIFY(calendar);
    // The model must hand out the provider's own object, not a copy. The list returned by
    // calendars() is a temporary, but the provider's list keeps the calendar alive.
    QCOMPARE(calendar, CalendarPluginLoader::plugin()->calendars().at(row).data());
    // The tool tip role has an inherited name, yet the model supplies no value for it.
    QCOMPARE(model.data(index, Qt::ToolTipRole), QVariant());
}

void tst_CalendarListModel::dataOutsideTheModel()
{
    const CalendarListModel model;
    const QStringListModel other(QStringList{QStringLiteral("a"), QStringLiteral("b")});
    QCOMPARE(model.data(QModelIndex(), CalendarListModel::RoleName), QVariant());
    // The list is flat: a valid row used as a parent has no children.
    QCOMPARE(model.rowCount(model.index(0)), 0);
    // checkIndex() reports these misuses; the model answers them all the same.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("different from this model")));
    // Row 0 exists in both models, so a check of the row number alone would return the first
    // calendar's name. The expected warning is part of the test, which fails if it does not
    // appear.
    QCOMPARE(model.data(other.index(0), CalendarListModel::RoleName), QVariant());
}

void tst_CalendarListModel::followsProvider()
{
    CalendarListModel model;
    // A second model on the same provider shows that one change reaches each of them, and that a
    // dropped calendar lives until both have let go.
    CalendarListModel second;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSortFilterProxyModel view;
    view.setSourceModel(&model);
    QAbstractItemModelTester viewTester(&view,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Tells a reset from a row insertion: an insertion at the end would leave this index valid,
    // while a reset invalidates it.
    const QPersistentModelIndex held = model.index(1);
    QSignalSpy aboutToReset(&model, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QCOMPARE(view.rowCount(), 2);

    QVERIFY(invoke("addCalendar", QStringLiteral("work"), QStringLiteral("Work"), ReadOnly));
    QCOMPARE(aboutToReset.size(), 1);
    QCOMPARE(reset.size(), 1);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(second.rowCount(), 3);
    QCOMPARE(view.rowCount(), 3);
    QVERIFY(!held.isValid());
    QCOMPARE(model.data(model.index(2), CalendarListModel::RoleName),
             QVariant(QStringLiteral("Work")));
    QCOMPARE(model.data(model.index(2), CalendarListModel::RoleAccessMode), QVariant(0));

    // A calendar the provider dropped stays alive while a model still shows it, then goes.
    QPointer<Calendar> work =
            model.data(model.index(2), CalendarListModel::RoleCalendar).value<Calendar *>();
    // The provider takes the calendar out of its list before it emits calendarsChanged(), and both
    // models update during that emission. The last shared reference is therefore gone when
    // invoke() returns, and the QPointer is null without a turn of the event loop.
    QVERIFY(invoke("removeCalendar", QStringLiteral("work")));
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(second.rowCount(), 2);
    QCOMPARE(view.rowCount(), 2);
    QVERIFY(work.isNull());

    QVERIFY(invoke("removeCalendar", QStringLiteral("personal")));
    QVERIFY(invoke("removeCalendar", QStringLiteral("holidays")));
    QCOMPARE(model.rowCount(), 0);
    // With no rows left, index(0) is itself invalid, and data() has to cope with that.
    QCOMPARE(model.data(model.index(0), CalendarListModel::RoleName), QVariant());
    // Puts the two starting calendars back in their original order; the access mode defaults to
    // ReadWrite.
    QVERIFY(invoke("addCalendar", QStringLiteral("personal"), QStringLiteral("Personal")));
    QVERIFY(invoke("addCalendar", QStringLiteral("holidays"), QStringLiteral("Holidays"),
                   ReadOnly));
    QCOMPARE(view.rowCount(), 2);
    // One reset for each change: work added and removed, personal and holidays removed, then both
    // added again, which makes six.
    QCOMPARE(reset.size(), 6);
}

void tst_CalendarListModel::cleanupTestCase()
{
    // Checked again at the end, in case something after discovery() loaded a decoy.
    QCOMPARE(ProviderFixture::decoysRun(m_scratch.filePath(QStringLiteral("ran"))), QByteArray());
    // This tree lies beside the test program, not in a temporary directory, so nothing else
    // removes it.
    if (!m_applicationProviderDir.isEmpty())
        QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/vt6")).removeRecursively();
}

// Calls the provider by method name, because its class lives in a library loaded at run time and
// this program knows only the CalendarPlugin interface. Returns false when there is no provider or
// the call cannot be made.
bool tst_CalendarListModel::invoke(const char *method, const QString &id, const QString &name,
                                   int accessMode)
{
    CalendarPlugin *provider = CalendarPluginLoader::plugin();
    if (!provider)
        return false;
    // The two methods differ in signature, and invokeMethod() needs matching arguments. Removal
    // takes just the id and reports whether it was found; the provider lives in this thread, so
    // the call is direct and the result is set on return.
    if (qstrcmp(method, "removeCalendar") == 0) {
        bool removed = false;
        return QMetaObject::invokeMethod(provider, method, Q_RETURN_ARG(bool, removed),
                                         Q_ARG(QString, id))
                && removed;
    }
    return QMetaObject::invokeMethod(provider, method, Q_ARG(QString, id), Q_ARG(QString, name),
                                     Q_ARG(int, accessMode));
}

// Written out because the environment must be prepared before the application object is created.
// The temporary directory is declared first, so it is destroyed last, after the test and the
// application.
int main(int argc, char **argv)
{
    // Set before the application exists, so that Qt counts it among the library paths.
    QTemporaryDir environmentDir;
    if (!environmentDir.isValid())
        return 1;
    qputenv("QT_PLUGIN_PATH", QFile::encodeName(environmentDir.path()));
    QCoreApplication app(argc, argv);
    tst_CalendarListModel test(environmentDir.path());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_calendarlistmodel.moc"
