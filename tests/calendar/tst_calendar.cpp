// SPDX-License-Identifier: LGPL-2.1-or-later
#include <QTest>
class tst_Calendar : public QObject
{
    Q_OBJECT
};
QTEST_GUILESS_MAIN(tst_Calendar)
#include "tst_calendar.moc"
