// SPDX-License-Identifier: LGPL-2.1-or-later
#include <QTest>

class tst_Rruleconformance : public QObject
{
    Q_OBJECT
};

QTEST_GUILESS_MAIN(tst_Rruleconformance)
#include "tst_rruleconformance.moc"
