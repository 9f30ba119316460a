// SPDX-License-Identifier: LGPL-2.1-or-later
#include <QTest>

class tst_Customproperties : public QObject
{
    Q_OBJECT
};

QTEST_GUILESS_MAIN(tst_Customproperties)
#include "tst_customproperties.moc"
