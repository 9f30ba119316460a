// SPDX-License-Identifier: LGPL-2.1-or-later
#include <QTest>

// Declares no slots, so only Qt Test's own start and end run.
class tst_Datetimeutils : public QObject
{
    Q_OBJECT
};

QTEST_GUILESS_MAIN(tst_Datetimeutils)
#include "tst_datetimeutils.moc"
