// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_RULEGRID_P_H
#define ORDALIS_RULEGRID_P_H

#include "civil_p.h"
#include "recurrencerule.h"
#include "ruleconstraint_p.h"

#include <QDateTime>

namespace Ordalis {

class ZoneCache;

/**
 * The intervals of a rule: every step-th period from the one holding the start, in the start's
 * zone. Each interval is described by a RuleConstraint that pins the fields the period fixes.
 */
class RuleGrid
{
public:
    using PeriodType = RecurrenceRule::PeriodType;

    RuleGrid() = default;
    /**
     * @p lookBehindDays: how far before an interval's start its days may lie (a yearly interval
     * of week numbers holds its week-numbering year). @p zones must outlive the grid.
     */
    RuleGrid(PeriodType period, int frequency, const QDateTime &start, int weekStart,
             int lookBehindDays, const ZoneCache *zones);

    PeriodType period() const { return m_period; }
    int step() const { return m_step; }
    int lookBehindDays() const { return m_lookBehind; }

    /** @p dt as the same instant expressed like the start (unchanged without a start). */
    QDateTime toStartZone(const QDateTime &dt) const;

    /** The first interval starting at or after the period holding @p dt. */
    RuleConstraint intervalAtOrAfter(const QDateTime &dt) const;
    /** The same for the instant @p msecs that reads as day @p day in the start's zone. */
    RuleConstraint intervalAtOrAfterReading(EpochDay day, qint64 msecs) const;
    /** intervalAtOrAfter() worked out on date-times alone; what the reading form must give. */
    RuleConstraint intervalAtOrAfterSlow(const QDateTime &dt) const;
    /** The last interval starting at or before the period holding @p dt. */
    RuleConstraint intervalAtOrBefore(const QDateTime &dt) const;

private:
    enum class Rounding { Up, Down };
    RuleConstraint intervalFromDateTime(const QDateTime &dt, Rounding rounding) const;
    QDateTime gridStart(const QDateTime &s, const QDateTime &weekAligned, qint64 p) const;

    PeriodType m_period = RecurrenceRule::PeriodNone;
    int m_step = 1;
    int m_weekStart = 1;
    int m_lookBehind = 0;
    QDateTime m_start;
    const ZoneCache *m_zones = nullptr;
};

} // namespace Ordalis

#endif
