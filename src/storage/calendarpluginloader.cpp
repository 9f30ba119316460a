// SPDX-License-Identifier: LGPL-2.1-or-later
#include "calendarpluginloader.h"

#include "calendarpluginloader_p.h"
#include "ordalislogging_p.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QPointer>
#include <QStaticPlugin>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace Ordalis {

namespace {

QString canonicalDirectory(const QString &path)
{
    return path.isEmpty() ? QString() : QDir(path).canonicalPath();
}

bool hasProviderIid(const QJsonObject &metaData)
{
    return metaData.value(QLatin1String("IID")).toString()
            == QLatin1String(ORDALIS_CALENDARPLUGIN_IID);
}

// Static plug-in instances belong to Qt, and so does the root object of a loaded library, which
// Qt deletes when it unloads the library: the slot only watches the instance, never deletes it.
QPointer<CalendarPlugin> &providerSlot()
{
    // A function-local static is initialised once, even when first calls race.
    static QPointer<CalendarPlugin> slot(CalendarPluginLoaderPrivate::discover());
    return slot;
}

} // namespace

QStringList CalendarPluginLoaderPrivate::searchDirectories()
{
    // QT_PLUGIN_PATH is set by whoever starts the process and the application's directory may be
    // shared: a provider's code runs in the process, so only directories that Qt was installed
    // with or that the application chose itself are searched.
    QStringList excluded;
    const QStringList environment =
            qEnvironmentVariable("QT_PLUGIN_PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts);
    for (const QString &path : environment)
        excluded.append(canonicalDirectory(path));
    if (QCoreApplication::instance())
        excluded.append(canonicalDirectory(QCoreApplication::applicationDirPath()));

    QStringList bases;
    const QString installed = canonicalDirectory(QLibraryInfo::path(QLibraryInfo::PluginsPath));
    if (!installed.isEmpty())
        bases.append(installed);
    const QStringList libraryPaths = QCoreApplication::libraryPaths();
    for (const QString &path : libraryPaths) {
        const QString base = canonicalDirectory(path);
        if (!base.isEmpty() && !excluded.contains(base) && !bases.contains(base))
            bases.append(base);
    }

    QStringList directories;
    directories.reserve(bases.size());
    for (const QString &base : std::as_const(bases))
        directories.append(base + QLatin1Char('/') + QLatin1String(ORDALIS_CALENDARPLUGIN_DIR));
    return directories;
}

bool CalendarPluginLoaderPrivate::isTrustedLocation(const QString &path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty())
        return false;
#ifdef Q_OS_UNIX
    const QFileInfo info(target);
    const uint owner = info.ownerId();
    if (owner != 0 && owner != uint(::geteuid()))
        return false;
    if (info.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther))
        return false;
#endif
    return true;
}

CalendarPlugin *CalendarPluginLoaderPrivate::discover()
{
    const QList<QStaticPlugin> staticPlugins = QPluginLoader::staticPlugins();
    for (const QStaticPlugin &staticPlugin : staticPlugins) {
        if (!hasProviderIid(staticPlugin.metaData()))
            continue;
        if (auto *provider = qobject_cast<CalendarPlugin *>(staticPlugin.instance()))
            return provider;
    }

    const QStringList directories = searchDirectories();
    for (const QString &directory : directories) {
        const QDir dir(directory);
        if (!dir.exists())
            continue;
        if (!isTrustedLocation(directory)) {
            qCWarning(ORDALIS_LOG) << "Not loading calendar providers from" << directory
                                   << "(owned by another user or writable by others)";
            continue;
        }
        // Sorted, so that the same files give the same provider on every file system.
        const QFileInfoList files = dir.entryInfoList(QDir::Files, QDir::Name);
        for (const QFileInfo &file : files) {
            const QString path = file.absoluteFilePath();
            const QString target = file.canonicalFilePath();
            if (!isTrustedLocation(target) || !isTrustedLocation(QFileInfo(target).path())) {
                qCWarning(ORDALIS_LOG) << "Not loading calendar provider" << path
                                       << "(owned by another user or writable by others)";
                continue;
            }
            // Loading a library runs its code, so read the metadata from the file first and load
            // only what declares itself a calendar provider.
            QPluginLoader loader(path);
            if (!hasProviderIid(loader.metaData()))
                continue;
            QObject *instance = loader.instance();
            if (!instance) {
                qDebug().noquote() << loader.errorString();
                continue;
            }
            if (auto *provider = qobject_cast<CalendarPlugin *>(instance))
                return provider;
            loader.unload();
        }
    }
    return nullptr;
}

bool CalendarPluginLoader::hasPlugin()
{
    return !providerSlot().isNull();
}

CalendarPlugin *CalendarPluginLoader::plugin()
{
    return providerSlot().data();
}

} // namespace Ordalis
