// SPDX-License-Identifier: LGPL-2.1-or-later
// Helpers shared by the autotests.
#ifndef ORDALIS_TESTUTILS_H
#define ORDALIS_TESTUTILS_H

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace OrdalisTest {

// Switches the process's local time zone (TZ) for one scope and restores it afterwards.
class TzGuard
{
public:
    explicit TzGuard(const QByteArray &tz)
        : m_had(qEnvironmentVariableIsSet("TZ")),
          m_old(qgetenv("TZ"))
    {
        qputenv("TZ", tz);
        tzset();
    }
    ~TzGuard()
    {
        if (m_had) {
            qputenv("TZ", m_old);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }
    TzGuard(const TzGuard &) = delete;
    TzGuard &operator=(const TzGuard &) = delete;

private:
    bool m_had;
    QByteArray m_old;
};

} // namespace OrdalisTest

#endif
