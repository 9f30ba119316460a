// SPDX-License-Identifier: LGPL-2.1-or-later
#include <QTest>

class tst_Calformat : public QObject
{
    Q_OBJECT
};

QTEST_GUILESS_MAIN(tst_Calformat)
#include "tst_calformat.moc"
