// SPDX-License-Identifier: LGPL-2.1-or-later
#include <QTest>

class tst_Attendees : public QObject
{
    Q_OBJECT
};

QTEST_GUILESS_MAIN(tst_Attendees)
#include "tst_attendees.moc"
