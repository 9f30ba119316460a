// SPDX-License-Identifier: LGPL-2.1-or-later
// A static provider linked into the application wins over a provider in a searched directory.
#include "providerfixture.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QtPlugin>

#include <Ordalis/calendarlistmodel.h>
#include <Ordalis/calendarpluginloader.h>

Q_IMPORT_PLUGIN(StaticTestProvider)

using namespace Ordalis;

class tst_CalendarPluginLoaderStatic : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void staticProviderFirst();
    void providerDeletedByItsOwner();
};

void tst_CalendarPluginLoaderStatic::staticProviderFirst()
{
    QTemporaryDir configured;
    QVERIFY(configured.isValid());
    const QString dir = ProviderFixture::providerDirectory(configured.path());
    QVERIFY(ProviderFixture::placeProvider(dir));
    QCoreApplication::addLibraryPath(configured.path());

    QVERIFY(CalendarPluginLoader::hasPlugin());
    QCOMPARE(CalendarPluginLoader::plugin()->metaObject()->className(), "StaticTestProvider");
    const CalendarListModel model;
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.data(model.index(0), CalendarListModel::RoleId),
             QVariant(QStringLiteral("personal")));
}

// Qt owns a plug-in's instance and deletes it (here, as when a library is unloaded): the loader
// then reports no provider instead of a dangling one, models keep what they hold, and nothing
// deletes the provider a second time at exit.
void tst_CalendarPluginLoaderStatic::providerDeletedByItsOwner()
{
    const CalendarListModel before;
    QCOMPARE(before.rowCount(), 2);
    delete CalendarPluginLoader::plugin();

    QVERIFY(!CalendarPluginLoader::hasPlugin());
    QCOMPARE(CalendarPluginLoader::plugin(), nullptr);
    QCOMPARE(before.rowCount(), 2);
    QCOMPARE(before.data(before.index(1), CalendarListModel::RoleName),
             QVariant(QStringLiteral("Holidays")));
    QCOMPARE(CalendarListModel().rowCount(), 0);
}

QTEST_GUILESS_MAIN(tst_CalendarPluginLoaderStatic)
#include "tst_calendarpluginloader_static.moc"
