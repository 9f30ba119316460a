// SPDX-License-Identifier: LGPL-2.1-or-later
// What the QML engine reads from the plug-in file before and after loading it: the metadata,
// which moc records for the Qt in use, and the embedded module description.
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QTest>

// Checks the built plug-in in two stages: first the metadata that Qt reads from the file, then the
// qmldir compiled into the library, compared byte for byte with the one on disk. The paths arrive
// as preprocessor string macros, so the build has to define them.
class tst_OrdalisQml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void metaData();
    void embeddedQmldir();
};

void tst_OrdalisQml::metaData()
{
    // metaData() reads the file without loading the library; an unreadable file gives an empty
    // object, which fails the first comparison.
    const QJsonObject metaData = QPluginLoader(QStringLiteral(ORDALIS_QML_PLUGIN)).metaData();
    QCOMPARE(metaData.value(QLatin1String("IID")).toString(),
             QStringLiteral("org.qt-project.Qt.QQmlExtensionInterface/1.0"));
    QCOMPARE(metaData.value(QLatin1String("className")).toString(),
             QStringLiteral("OrdalisQmlPlugin"));
    QCOMPARE(metaData.value(QLatin1String("uri")).toArray(),
             QJsonArray{QStringLiteral("com.morvantis.ordalis")});
}

void tst_OrdalisQml::embeddedQmldir()
{
    QFile onDisk(QStringLiteral(ORDALIS_QML_PLUGIN_DIR "/qmldir"));
    QVERIFY(onDisk.open(QIODevice::ReadOnly));
    const QByteArray expected = onDisk.readAll();
    QVERIFY(expected.startsWith("module com.morvantis.ordalis\n"));
    QVERIFY(expected.contains("\noptional plugin qml_com_morvantis_ordalis_ordalisqml\n"));
    QVERIFY(expected.endsWith("\nprefer :/qt/qml/com/morvantis/ordalis/\n\n"));

    // The library has to be loaded before the resource path is opened, because loading it
    // registers its embedded resources.
    QPluginLoader loader(QStringLiteral(ORDALIS_QML_PLUGIN));
    QVERIFY2(loader.load(), qPrintable(loader.errorString()));
    QFile embedded(QStringLiteral(":/qt/qml/com/morvantis/ordalis/qmldir"));
    QVERIFY(embedded.open(QIODevice::ReadOnly));
    QCOMPARE(embedded.readAll(), expected);
}

QTEST_GUILESS_MAIN(tst_OrdalisQml)
#include "tst_ordalisqml.moc"
