// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_CALFILTER_P_H
#define ORDALIS_CALFILTER_P_H

#include <QString>
#include <QStringList>

namespace Ordalis {

class CalFilterPrivate
{
public:
    QString name;
    QStringList categoryList;
    QStringList emailList;
    int criteria = 0;
    int completedTimeSpan = 0;
    bool enabled = true;
};

} // namespace Ordalis

#endif
