// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_PERSON_P_H
#define ORDALIS_PERSON_P_H

#include <QSharedData>
#include <QString>

namespace Ordalis {

class PersonPrivate : public QSharedData
{
public:
    QString name;
    QString email;
};

} // namespace Ordalis

#endif
