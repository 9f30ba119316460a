// SPDX-License-Identifier: LGPL-2.1-or-later
#include <QTest>

class tst_Incidencebase : public QObject
{
    Q_OBJECT
};

QTEST_GUILESS_MAIN(tst_Incidencebase)
#include "tst_incidencebase.moc"
