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

QTEST_GUILESS_MAIN(tst_CalendarPluginLoaderStatic)
#include "tst_calendarpluginloader_static.moc"
