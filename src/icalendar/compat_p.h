// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_COMPAT_P_H
#define ORDALIS_COMPAT_P_H

#include <QDate>
#include <QDateTime>
#include <QSharedPointer>
#include <QString>

#include <memory>

namespace Ordalis {

class Incidence;

/**
 * Adjustments for values that older producers wrote differently from what the reader expects.
 * The reader picks one object per calendar from its PRODID (compatForProducer()) and hands it
 * values and finished incidences while reading. The base class only fills an empty summary
 * from the description; each subclass overrides what its producers need.
 */
class Compat
{
public:
    Compat();
    virtual ~Compat();

    /** Called after a recurring event, to-do or journal has been read. */
    virtual void adjustRecurrence(const QSharedPointer<Incidence> &incidence);
    /** Gives an incidence without summary the first line of its description. */
    virtual void adjustEmptySummary(const QSharedPointer<Incidence> &incidence);
    virtual void adjustAlarms(const QSharedPointer<Incidence> &incidence);
    /** Called with the last day of an all-day event (the day before its DTEND). */
    virtual void adjustFloatingEndDate(QDate &date);
    virtual int adjustPriority(int priority);
    virtual bool usesTimeZoneShift() const;
    /** Called at the end of reading an incidence with its DTSTAMP (invalid if none). */
    virtual void adjustCreated(const QSharedPointer<Incidence> &incidence,
                               const QDateTime &dtstamp);

private:
    Q_DISABLE_COPY(Compat)
};

/** Producer versions before 3.5: a start that the rule does not produce is an exception. */
class CompatPre35 : public Compat
{
public:
    void adjustRecurrence(const QSharedPointer<Incidence> &incidence) override;
};

/** Before 3.4: priorities ran from 1 to 5. */
class CompatPre34 : public CompatPre35
{
public:
    int adjustPriority(int priority) override;
};

/** Before 3.2: the count did not include the exception dates. */
class CompatPre32 : public CompatPre34
{
public:
    void adjustRecurrence(const QSharedPointer<Incidence> &incidence) override;
};

/** Before 3.1: the count counted periods, year days stood for months, DTEND was inclusive. */
class CompatPre31 : public CompatPre32
{
public:
    void adjustRecurrence(const QSharedPointer<Incidence> &incidence) override;
    void adjustFloatingEndDate(QDate &date) override;
};

/** The 3.2 pre-releases. */
class Compat32PrereleaseVersions : public Compat
{
public:
    bool usesTimeZoneShift() const override;
};

/** Outlook 9.0 wrote alarm offsets before the start as positive durations. */
class CompatOutlook9 : public Compat
{
public:
    void adjustAlarms(const QSharedPointer<Incidence> &incidence) override;
};

/** Forwards every adjustment to an inner object, which it owns. */
class CompatDecorator : public Compat
{
public:
    /** Takes ownership of @p inner; a null @p inner is replaced by a plain Compat. */
    explicit CompatDecorator(Compat *inner);
    ~CompatDecorator() override;

    void adjustRecurrence(const QSharedPointer<Incidence> &incidence) override;
    void adjustEmptySummary(const QSharedPointer<Incidence> &incidence) override;
    void adjustAlarms(const QSharedPointer<Incidence> &incidence) override;
    void adjustFloatingEndDate(QDate &date) override;
    int adjustPriority(int priority) override;
    bool usesTimeZoneShift() const override;
    void adjustCreated(const QSharedPointer<Incidence> &incidence,
                       const QDateTime &dtstamp) override;

    const Compat *inner() const { return m_inner.get(); }

private:
    std::unique_ptr<Compat> m_inner;
};

/** Data written before the implementation-version property existed: CREATED came from DTSTAMP. */
class CompatPre410 : public CompatDecorator
{
public:
    using CompatDecorator::CompatDecorator;
    void adjustCreated(const QSharedPointer<Incidence> &incidence,
                       const QDateTime &dtstamp) override;
};

/**
 * A new compatibility object for a calendar whose PRODID is @p productId and whose
 * implementation-version property is @p implementationVersion; the caller owns it.
 */
Compat *compatForProducer(const QString &productId, const QString &implementationVersion);

} // namespace Ordalis

#endif
