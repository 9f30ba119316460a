// SPDX-License-Identifier: LGPL-2.1-or-later
// A calendar provider for the tests, built as a dynamic and as a static plug-in. It starts with a
// read-write and a read-only calendar; tests change its list through the invokable methods.
#ifndef ORDALIS_TESTPROVIDER_H
#define ORDALIS_TESTPROVIDER_H

#include <QTimeZone>

#include <Ordalis/calendarplugin.h>
#include <Ordalis/memorycalendar.h>

class TestProvider : public Ordalis::CalendarPlugin
{
    Q_OBJECT

public:
    TestProvider()
    {
        append(QStringLiteral("personal"), QStringLiteral("Personal"), Ordalis::ReadWrite);
        append(QStringLiteral("holidays"), QStringLiteral("Holidays"), Ordalis::ReadOnly);
    }

    QList<QSharedPointer<Ordalis::Calendar>> calendars() const override { return m_calendars; }

    Q_INVOKABLE void addCalendar(const QString &id, const QString &name, int accessMode)
    {
        append(id, name, Ordalis::AccessMode(accessMode));
        Q_EMIT calendarsChanged();
    }

    Q_INVOKABLE bool removeCalendar(const QString &id)
    {
        for (qsizetype i = 0; i < m_calendars.size(); ++i) {
            if (m_calendars.at(i)->id() == id) {
                m_calendars.removeAt(i);
                Q_EMIT calendarsChanged();
                return true;
            }
        }
        return false;
    }

private:
    void append(const QString &id, const QString &name, Ordalis::AccessMode accessMode)
    {
        auto calendar = QSharedPointer<Ordalis::MemoryCalendar>::create(QTimeZone::utc());
        calendar->setId(id);
        calendar->setName(name);
        calendar->setAccessMode(accessMode);
        m_calendars.append(calendar);
    }

    QList<QSharedPointer<Ordalis::Calendar>> m_calendars;
};

#endif
