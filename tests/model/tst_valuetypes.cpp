// SPDX-License-Identifier: LGPL-2.1-or-later
#include <QTest>

class tst_Valuetypes : public QObject
{
    Q_OBJECT
};

QTEST_GUILESS_MAIN(tst_Valuetypes)
#include "tst_valuetypes.moc"
