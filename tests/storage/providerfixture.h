// SPDX-License-Identifier: LGPL-2.1-or-later
// Lays out provider directories for the tests that let the loader search: copies of the test
// provider and of the decoys, with chosen permissions. The loader searches once per process, so
// each such test lays out everything before its first call and checks the outcome once.
#ifndef ORDALIS_PROVIDERFIXTURE_H
#define ORDALIS_PROVIDERFIXTURE_H

#include <QDir>
#include <QFile>
#include <QString>
#include <QTest>

#include <Ordalis/calendarplugin.h>
#include <sys/stat.h>

namespace ProviderFixture {

inline bool setMode(const QString &path, int mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

/** Creates the provider directory below @p base (and the directories above it) with @p mode. */
inline QString providerDirectory(const QString &base, int mode = 0755)
{
    const QString dir = base + QStringLiteral("/" ORDALIS_CALENDARPLUGIN_DIR);
    if (!QDir().mkpath(dir) || !setMode(base + QStringLiteral("/vt6"), 0755) || !setMode(dir, mode))
        return QString();
    return dir;
}

/** Copies @p source into @p dir as @p name with @p mode. */
inline bool place(const QString &source, const QString &dir, const QString &name, int mode = 0644)
{
    const QString target = dir + QLatin1Char('/') + name;
    QFile::remove(target);
    return QFile::copy(source, target) && setMode(target, mode);
}

/** Copies the test provider into @p dir; its name sorts after every decoy's. */
inline bool placeProvider(const QString &dir, int mode = 0644)
{
    return place(QStringLiteral(ORDALIS_TEST_DYNAMIC_PROVIDER), dir,
                 QStringLiteral("zz-provider.so"), mode);
}

/**
 * Copies the libraries the loader must not load into @p dir: a plain library and a plug-in of
 * another interface (both write to the marker file when loaded), and a plug-in that declares the
 * provider interface without being a CalendarPlugin (loaded, then skipped).
 */
inline bool placeDecoys(const QString &dir)
{
    return place(QStringLiteral(ORDALIS_TEST_DECOY), dir, QStringLiteral("aa-decoy.so"))
            && place(QStringLiteral(ORDALIS_TEST_DECOY_OTHER_IID), dir,
                     QStringLiteral("ab-other-interface.so"))
            && place(QStringLiteral(ORDALIS_TEST_DECOY_NOT_A_PROVIDER), dir,
                     QStringLiteral("ac-not-a-provider.so"));
}

/** What the decoys that ran wrote into @p markerPath; empty when none ran. */
inline QByteArray decoysRun(const QString &markerPath)
{
    QFile marker(markerPath);
    return marker.open(QIODevice::ReadOnly) ? marker.readAll() : QByteArray();
}

} // namespace ProviderFixture

#endif
