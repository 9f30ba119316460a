// SPDX-License-Identifier: LGPL-2.1-or-later
// Uses the installed headers and library the way an application does.
#include <QCoreApplication>
#include <QTextStream>

#include <Ordalis/calformat.h>
#include <Ordalis/duration.h>
#include <Ordalis/person.h>

// Builds a duration, a person and an id, prints them, and reports through the exit code whether
// they hold the expected values.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);

    const Ordalis::Duration twoDays(2, Ordalis::Duration::Days);
    const Ordalis::Person person =
            Ordalis::Person::fromFullName(QStringLiteral("Ada Lovelace <ada@example.org>"));
    const QString uid = Ordalis::CalFormat::createUniqueId();

    // Printed before the check, so a failing run still shows the values.
    out << "duration " << twoDays.asSeconds() << "s, person " << person.fullName()
        << ", uid length " << uid.size() << Qt::endl;

    // Two days must give 172800 seconds; the id is unique, so only its length is compared.
    const bool ok = twoDays.asSeconds() == 2 * 86400
            && person.email() == QLatin1String("ada@example.org")
            && person.name() == QLatin1String("Ada Lovelace") && uid.size() == 36;
    return ok ? 0 : 1;
}
