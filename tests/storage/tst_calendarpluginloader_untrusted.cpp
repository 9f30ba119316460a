// SPDX-License-Identifier: LGPL-2.1-or-later
// Providers that the loader must pass over: in the application's directory, in a directory
// QT_PLUGIN_PATH names, and in configured directories where others could have put or changed
// them. With no other provider there is none: the models stay empty.
#include "providerfixture.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <Ordalis/calendarlistmodel.h>
#include <Ordalis/calendarpluginloader.h>
#include <unistd.h>

using namespace Ordalis;

class tst_CalendarPluginLoaderUntrusted : public QObject
{
    Q_OBJECT

public:
    explicit tst_CalendarPluginLoaderUntrusted(const QString &environmentDir)
        : m_environmentDir(environmentDir)
    {
    }

private Q_SLOTS:
    void initTestCase();
    void noProvider();
    void cleanupTestCase();

private:
    QString m_environmentDir;
    QTemporaryDir m_scratch;
};

void tst_CalendarPluginLoaderUntrusted::initTestCase()
{
    using namespace ProviderFixture;
    QVERIFY(m_scratch.isValid());
    qputenv("ORDALIS_DECOY_MARKER", QFile::encodeName(m_scratch.filePath(QStringLiteral("ran"))));

    // Trusted places that are not searched.
    for (const QString &base : {QCoreApplication::applicationDirPath(), m_environmentDir}) {
        const QString dir = providerDirectory(base);
        QVERIFY(placeDecoys(dir));
        QVERIFY(placeProvider(dir));
    }

    // Searched places that others could have changed.
    const auto configure = [this](const QString &name, int mode) {
        const QString base = m_scratch.filePath(name);
        QDir().mkpath(base);
        QCoreApplication::addLibraryPath(base);
        return providerDirectory(base, mode);
    };
    const QString worldWritable = configure(QStringLiteral("world-writable"), 0777);
    QVERIFY(placeDecoys(worldWritable));
    QVERIFY(placeProvider(worldWritable));
    const QString sticky = configure(QStringLiteral("sticky"), 01777);
    QVERIFY(placeProvider(sticky));
    QVERIFY(placeProvider(configure(QStringLiteral("group-writable-file"), 0755), 0664));
    QVERIFY(placeProvider(configure(QStringLiteral("world-writable-file"), 0755), 0646));
    // A link in a sound directory to a provider in a directory anyone can write to.
    const QString linked = configure(QStringLiteral("link"), 0755);
    QVERIFY(QFile::link(sticky + QStringLiteral("/zz-provider.so"),
                        linked + QStringLiteral("/zz-provider.so")));
    if (::geteuid() == 0) {
        const QString foreign = configure(QStringLiteral("other-owner"), 0755);
        QVERIFY(placeProvider(foreign));
        const QByteArray file = QFile::encodeName(foreign + QStringLiteral("/zz-provider.so"));
        QCOMPARE(::chown(file.constData(), 65534, 65534), 0);
    }
}

void tst_CalendarPluginLoaderUntrusted::noProvider()
{
    QVERIFY(!CalendarPluginLoader::hasPlugin());
    QCOMPARE(CalendarPluginLoader::plugin(), nullptr);

    const CalendarListModel model;
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.data(model.index(0), CalendarListModel::RoleName), QVariant());
    QCOMPARE(model.data(QModelIndex(), CalendarListModel::RoleName), QVariant());
    QCOMPARE(model.roleNames().value(CalendarListModel::RoleId), "id");
}

void tst_CalendarPluginLoaderUntrusted::cleanupTestCase()
{
    QCOMPARE(ProviderFixture::decoysRun(m_scratch.filePath(QStringLiteral("ran"))), QByteArray());
    QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/vt6")).removeRecursively();
}

int main(int argc, char **argv)
{
    // Set before the application exists, so that Qt counts it among the library paths.
    QTemporaryDir environmentDir;
    if (!environmentDir.isValid())
        return 1;
    qputenv("QT_PLUGIN_PATH", QFile::encodeName(environmentDir.path()));
    QCoreApplication app(argc, argv);
    tst_CalendarPluginLoaderUntrusted test(environmentDir.path());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_calendarpluginloader_untrusted.moc"
