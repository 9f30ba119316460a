// SPDX-License-Identifier: LGPL-2.1-or-later
// A QML application using the installed module; the engine finds it through its import path.
#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTextStream>

#include <memory>

// Creates the root object of main.qml, reads three results from its properties and turns them into
// the exit code, 0 only when readWrite is 1, hasPlugin is false and rows is 0.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QQmlEngine engine;
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/consumer/main.qml")));
    const std::unique_ptr<QObject> root(component.create());
    if (!root) {
        out << component.errorString() << Qt::endl;
        return 1;
    }
    // A property the root lacks reads as 0, which fails the check on readWrite.
    const int readWrite = root->property("readWrite").toInt();
    const bool hasPlugin = root->property("hasPlugin").toBool();
    const int rows = root->property("rows").toInt();
    out << "Ordalis.ReadWrite " << readWrite << ", hasPlugin " << hasPlugin << ", rows " << rows
        << Qt::endl;
    return readWrite == 1 && !hasPlugin && rows == 0 ? 0 : 1;
}
