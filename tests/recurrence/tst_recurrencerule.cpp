// SPDX-License-Identifier: LGPL-2.1-or-later
#include <QTest>

class tst_Recurrencerule : public QObject
{
    Q_OBJECT
};

QTEST_GUILESS_MAIN(tst_Recurrencerule)
#include "tst_recurrencerule.moc"
