// SPDX-License-Identifier: LGPL-2.1-or-later
// Where the provider loader looks and which files it agrees to load. Loading itself, which runs
// once per process, is covered by tst_calendarlistmodel and the other provider tests.
#include "calendarpluginloader_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Ordalis;

// Checks two decisions of the loader's private class without loading a library: whether a file or
// directory may be used, judged by its owner, its write permissions and the target of a symbolic
// link, and which directories are searched. The first runs over a table of cases made on disk; the
// second compares the computed list with library paths added at run time.
class tst_CalendarPluginLoader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void isTrustedLocation_data();
    void isTrustedLocation();
    void searchDirectories();
};

// The modes are octal. A row is accepted when neither group nor others may write and the owner is
// not foreign: 0755 passes, while 0775 fails on the group's write bit.
void tst_CalendarPluginLoader::isTrustedLocation_data()
{
    QTest::addColumn<bool>("directory");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("throughSymlink");
    QTest::addColumn<bool>("otherOwner");
    QTest::addColumn<bool>("trusted");

    QTest::newRow("file-0644") << false << 0644 << false << false << true;
    QTest::newRow("file-0755") << false << 0755 << false << false << true;
    QTest::newRow("file-group-writable") << false << 0664 << false << false << false;
    // In 0646 the group may only read, so the write bit for others alone must cause the refusal.
    QTest::newRow("file-world-writable") << false << 0646 << false << false << false;
    QTest::newRow("file-other-owner") << false << 0644 << false << true << false;
    QTest::newRow("symlink-to-file-0644") << false << 0644 << true << false << true;
    // Together with the row above, this shows that the link's target decides: the same kind of
    // link is accepted for 0644 and refused for 0666.
    QTest::newRow("symlink-to-world-writable-file") << false << 0666 << true << false << false;
    QTest::newRow("directory-0755") << true << 0755 << false << false << true;
    QTest::newRow("directory-group-writable") << true << 0775 << false << false << false;
    QTest::newRow("directory-world-writable") << true << 0777 << false << false << false;
    // Like /tmp: others cannot remove what is there, but they can add files.
    QTest::newRow("directory-sticky-world-writable") << true << 01777 << false << false << false;
    QTest::newRow("directory-other-owner") << true << 0755 << false << true << false;
}

void tst_CalendarPluginLoader::isTrustedLocation()
{
    QFETCH(bool, directory);
    QFETCH(int, mode);
    QFETCH(bool, throughSymlink);
    QFETCH(bool, otherOwner);
    QFETCH(bool, trusted);

    // Checked before anything is created. These rows are skipped, not failed, for ordinary users,
    // because chown() to another user would be refused.
    if (otherOwner && ::geteuid() != 0)
        QSKIP("Giving a file to another user needs root");

    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString path = base.filePath(QStringLiteral("candidate"));
    if (directory) {
        QVERIFY(QDir().mkdir(path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // chmod rather than QFile::setPermissions, which cannot set the sticky bit.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
    if (otherOwner)
        QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);

    // Mode and owner were set on the real path; only the path handed to the loader changes when
    // the row asks for a link.
    QString judged = path;
    if (throughSymlink) {
        judged = base.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(path, judged));
    }
    QCOMPARE(CalendarPluginLoaderPrivate::isTrustedLocation(judged), trusted);
}

void tst_CalendarPluginLoader::searchDirectories()
{
    QTemporaryDir configured;
    QTemporaryDir fromEnvironment;
    QVERIFY(configured.isValid() && fromEnvironment.isValid());
    qputenv("QT_PLUGIN_PATH", QFile::encodeName(fromEnvironment.path()));
    // As Qt would list them: the environment's directory, the application's, one configured.
    QCoreApplication::addLibraryPath(fromEnvironment.path());
    QCoreApplication::addLibraryPath(QCoreApplication::applicationDirPath());
    QCoreApplication::addLibraryPath(configured.path());
    // Without this, the later check that the application's directory is left out could pass just
    // because Qt never listed it.
    QVERIFY(QCoreApplication::libraryPaths().contains(QCoreApplication::applicationDirPath()));

    const QString below = QStringLiteral("/vt6/com.morvantis.ordalis.calendars");
    const QStringList directories = CalendarPluginLoaderPrivate::searchDirectories();
    // Unset as soon as the list is computed, because a failing check below returns from the
    // function at once.
    qunsetenv("QT_PLUGIN_PATH");

    // Expected paths are built from canonical ones, so a symbolic link in the plug-in or temporary
    // path does not cause a mismatch.
    const QString installed =
            QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath)).canonicalPath() + below;
    // Guards first(), which must not be called on an empty list.
    QVERIFY(!directories.isEmpty());
    QCOMPARE(directories.first(), installed);
    QVERIFY(directories.contains(QDir(configured.path()).canonicalPath() + below));
    QVERIFY(!directories.contains(QDir(fromEnvironment.path()).canonicalPath() + below));
    QVERIFY(!directories.contains(QDir(QCoreApplication::applicationDirPath()).canonicalPath()
                                  + below));
    // Qt's plug-in directory is normally among the library paths as well, so it could enter the
    // list twice.
    QCOMPARE(directories.count(installed), 1);
}

QTEST_GUILESS_MAIN(tst_CalendarPluginLoader)
#include "tst_calendarpluginloader.moc"
