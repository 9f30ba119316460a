// SPDX-License-Identifier: LGPL-2.1-or-later
// Runs the QML test cases in a real engine that finds the module in the build tree. With
// ORDALIS_TEST_PLUGIN_PATH set, that directory is configured as a library path, where the loader
// finds the test provider.
#include <QCoreApplication>
#include <QFile>
#include <QQmlEngine>
#include <QtQuickTest>

class Setup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        const QString pluginPath = qEnvironmentVariable("ORDALIS_TEST_PLUGIN_PATH");
        if (!pluginPath.isEmpty())
            QCoreApplication::addLibraryPath(pluginPath);
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral(ORDALIS_QML_IMPORT_DIR));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(ordalis, Setup)

#include "tst_qml.moc"
