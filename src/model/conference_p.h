// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_CONFERENCE_P_H
#define ORDALIS_CONFERENCE_P_H

#include "conference.h"
#include "customproperties.h"

#include <QSharedData>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace Ordalis {

class ConferencePrivate : public QSharedData
{
public:
    // For the stream operators.
    static ConferencePrivate *get(Conference &c) { return c.d.data(); }
    static const ConferencePrivate *get(const Conference &c) { return c.d.constData(); }

    QString label;
    QString language;
    QStringList features;
    QUrl uri;
    CustomProperties customProperties;
};

} // namespace Ordalis

#endif
