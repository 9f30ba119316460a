// SPDX-License-Identifier: LGPL-2.1-or-later
#include <Ordalis/calformat.h>

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    out << "uid: " << Ordalis::CalFormat::createUniqueId() << Qt::endl;
    return 0;
}
