// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_JOURNAL_P_H
#define ORDALIS_JOURNAL_P_H

#include "incidence_p.h"
#include "journal.h"

namespace Ordalis {

class JournalPrivate : public IncidencePrivate
{
public:
    JournalPrivate() = default;
    JournalPrivate(const JournalPrivate &other) = default;
    explicit JournalPrivate(const IncidencePrivate &other)
        : IncidencePrivate(other)
    {
    }
    JournalPrivate &operator=(const JournalPrivate &) = delete;

    bool validStatus(Incidence::Status status) const override;
};

} // namespace Ordalis

#endif
