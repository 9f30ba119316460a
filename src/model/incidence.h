// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef ORDALIS_INCIDENCE_H
#define ORDALIS_INCIDENCE_H

#include "alarm.h"
#include "attachment.h"
#include "conference.h"
#include "incidencebase.h"
#include "ordalis_export.h"
#include "recurrence.h"

#include <QDateTime>
#include <QLatin1String>
#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QTimeZone>

namespace Ordalis {

class IncidencePrivate;

/**
 * The abstract base of events, to-dos and journals: the descriptive fields they share, their
 * alarms, attachments and conferences, and at most one Recurrence, created on first use by
 * recurrence() and kept in step with the start and the all-day flag. The incidence owns the
 * recurrence; alarms are shared, and the incidence clears their parent when it lets them go.
 */
class ORDALIS_EXPORT Incidence : public IncidenceBase, public Recurrence::RecurrenceObserver
{
    Q_GADGET
    Q_PROPERTY(QString description READ description WRITE setDescription)
    Q_PROPERTY(QString summary READ summary WRITE setSummary)
    Q_PROPERTY(QString location READ location WRITE setLocation)
    Q_PROPERTY(bool hasGeo READ hasGeo)
    Q_PROPERTY(float geoLatitude READ geoLatitude WRITE setGeoLatitude)
    Q_PROPERTY(float geoLongitude READ geoLongitude WRITE setGeoLongitude)
    Q_PROPERTY(QStringList categories READ categories WRITE setCategories)
    Q_PROPERTY(int priority READ priority WRITE setPriority)
    Q_PROPERTY(QDateTime created READ created WRITE setCreated)
    Q_PROPERTY(Ordalis::Incidence::Secrecy secrecy READ secrecy WRITE setSecrecy)
    Q_PROPERTY(Ordalis::Incidence::Status status READ status WRITE setStatus)
    Q_PROPERTY(QList<Ordalis::Attachment> attachments READ attachments)
    Q_PROPERTY(QList<Ordalis::Conference> conferences READ conferences)

public:
    /** STATUS; the numbers cross the binary stream. StatusX carries a text of its own. */
    enum Status {
        StatusNone = 0,
        StatusTentative,
        StatusConfirmed,
        StatusCompleted,
        StatusNeedsAction,
        StatusCanceled,
        StatusInProcess,
        StatusDraft,
        StatusFinal,
        StatusX,
    };
    Q_ENUM(Status)

    /** CLASS. */
    enum Secrecy {
        SecrecyPublic = 0,
        SecrecyPrivate,
        SecrecyConfidential,
    };
    Q_ENUM(Secrecy)

    /** Key of the related-to map; the formats read and write only the parent relation. */
    enum RelType {
        RelTypeParent = 0,
        RelTypeChild,
        RelTypeSibling,
    };
    Q_ENUM(RelType)

    using Ptr = QSharedPointer<Incidence>;
    using List = QList<Ptr>;

    /** Lets the alarms go (their parent becomes none) and deletes the recurrence. */
    ~Incidence() override;

    /** A new copy of the concrete incidence; the caller owns it. */
    virtual Incidence *clone() const = 0;

    /**
     * Turns this object into a new, independent incidence: new uid, null scheduling id,
     * revision 0, created and last-modified now.
     */
    void recreate();

    QDateTime created() const;
    /** Stored in UTC without milliseconds; nothing when read-only or localOnly(). */
    void setCreated(const QDateTime &created);

    int revision() const;
    /** SEQUENCE; nothing when read-only or localOnly(). */
    void setRevision(int revision);

    /** Nothing when localOnly(). */
    void setLastModified(const QDateTime &lm) override;

    /** Freezes created, revision and last-modified against their setters. */
    bool localOnly() const;
    void setLocalOnly(bool localOnly);

    void setReadOnly(bool readOnly) override;
    void setDtStart(const QDateTime &dt) override;
    void setAllDay(bool allDay) override;
    void shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone) override;

    QString description() const;
    bool descriptionIsRich() const;
    /** The text itself when rich, else escaped for HTML with line feeds as "<br/>". */
    QString richDescription() const;
    void setDescription(const QString &description, bool isRich);
    /** Richness is guessed with Qt::mightBeRichText(). */
    void setDescription(const QString &description);

    QString summary() const;
    bool summaryIsRich() const;
    QString richSummary() const;
    /** Nothing when both text and flag are unchanged. */
    void setSummary(const QString &summary, bool isRich);
    void setSummary(const QString &summary);

    QString location() const;
    bool locationIsRich() const;
    QString richLocation() const;
    /** Nothing when both text and flag are unchanged. */
    void setLocation(const QString &location, bool isRich);
    void setLocation(const QString &location);

    QStringList categories() const;
    /** The categories joined with ",". */
    QString categoriesStr() const;
    void setCategories(const QStringList &categories);
    /** Splits at every "," (empty parts kept) and trims each part. */
    void setCategories(const QString &catStr);

    /** The uid of the related incidence, or an empty string. */
    QString relatedTo(RelType relType = RelTypeParent) const;
    void setRelatedTo(const QString &uid, RelType relType = RelTypeParent);

    QStringList resources() const;
    void setResources(const QStringList &resources);

    Status status() const;
    /** Refused with a warning when read-only or when the concrete type does not allow it. */
    void setStatus(Status status);
    /** The text of a StatusX status, else a null string. */
    QString customStatus() const;
    /** StatusX for a non-empty text, StatusNone for an empty one. */
    void setCustomStatus(const QString &status);

    Secrecy secrecy() const;
    void setSecrecy(Secrecy secrecy);

    int priority() const;
    /** 0 (undefined) to 9; other values are refused with a warning. */
    void setPriority(int priority);

    QString color() const;
    void setColor(const QString &colorName);

    bool hasGeo() const;
    /** 255 (not set) unless both coordinates are set. */
    float geoLatitude() const;
    /** NaN means not set; values outside [-90, 90] are refused with a warning. */
    void setGeoLatitude(float geoLatitude);
    float geoLongitude() const;
    /** NaN means not set; values outside [-180, 180] are refused with a warning. */
    void setGeoLongitude(float geoLongitude);

    /** The scheduling id, or the uid when none (or an empty one) is set. */
    QString schedulingID() const;
    /** Sets the uid first when @p uid is not empty, then the scheduling id when it differs. */
    void setSchedulingID(const QString &sid, const QString &uid = QString());

    QDateTime recurrenceId() const override;
    void setRecurrenceId(const QDateTime &recurrenceId);
    /** For an all-day incidence a valid date part is enough. */
    bool hasRecurrenceId() const;
    bool thisAndFuture() const;
    /** Stores the flag only: no notification, no dirty field. */
    void setThisAndFuture(bool thisAndFuture);
    /** The uid, followed by the recurrence id in ISO form when there is one. */
    QString instanceIdentifier() const;

    /** The alternative HTML description, kept as the custom property "X-ALT-DESC". */
    void setAltDescription(const QString &altDescription);
    QString altDescription() const;
    bool hasAltDescription() const;

    QList<Attachment> attachments() const;
    /** The attachments whose MIME type is exactly @p mime. */
    QList<Attachment> attachments(const QString &mime) const;
    /** Appends @p attachment; an empty one is ignored. */
    void addAttachment(const Attachment &attachment);
    /** Removes every attachment of that MIME type; nothing when there is none. */
    void deleteAttachments(const QString &mime);
    void clearAttachments();

    QList<Conference> conferences() const;
    void addConference(const Conference &conference);
    void setConferences(const QList<Conference> &conferences);
    void clearConferences();

    QList<QSharedPointer<Alarm>> alarms() const;
    /** A new alarm whose parent is this incidence, already added. */
    QSharedPointer<Alarm> newAlarm();
    /**
     * Appends @p alarm (a null pointer is ignored). An alarm without parent gets this incidence
     * as its parent; one that already has a parent keeps it.
     */
    void addAlarm(const QSharedPointer<Alarm> &alarm);
    /** Removes the first occurrence of this alarm object; its parent becomes none. */
    void removeAlarm(const QSharedPointer<Alarm> &alarm);
    /** Removes every alarm; their parents become none. */
    void clearAlarms();
    bool hasEnabledAlarms() const;

    /**
     * The owned recurrence, created on first use with this incidence's recurrence start,
     * all-day and read-only state; creating it marks nothing and notifies nobody.
     */
    Recurrence *recurrence() const;
    /** Deletes the recurrence; no notification, no dirty field. */
    void clearRecurrence();
    /** The recurrence's kind, 0 when there is none. */
    ushort recurrenceType() const;
    /** False without a recurrence; does not create one. */
    bool recurs() const;
    virtual bool recursOn(const QDate &date, const QTimeZone &timeZone) const;
    bool recursAt(const QDateTime &dateTime) const;

    /**
     * The starts of the occurrences that run on @p date in @p timeZone, earlier days
     * included when an occurrence lasts into @p date; in order of day, then time.
     */
    virtual QList<QDateTime> startDateTimesForDate(const QDate &date,
                                                   const QTimeZone &timeZone) const;
    /** The starts of the occurrences that run at @p dateTime. */
    virtual QList<QDateTime> startDateTimesForDateTime(const QDateTime &dateTime) const;
    /** The end of the occurrence starting at @p startDt; the start when there is no end. */
    virtual QDateTime endDateForStart(const QDateTime &startDt) const;

    /** The icon for the occurrence with @p recurrenceId (invalid: the whole incidence). */
    virtual QLatin1String iconName(const QDateTime &recurrenceId = QDateTime()) const = 0;
    virtual bool supportsGroupwareCommunication() const = 0;

    /** "text/calendar" and the MIME types of events, to-dos and journals. */
    static QStringList mimeTypes();

protected:
    explicit Incidence(IncidencePrivate *dd);
    Incidence(const Incidence &other, IncidencePrivate *dd);

    bool equals(const IncidenceBase &other) const override;
    IncidenceBase &assign(const IncidenceBase &other) override;

    /** Reports a change of the owned recurrence; calls for other recurrences are ignored. */
    void recurrenceUpdated(Recurrence *recurrence) override;

    // The incidence part of the stream record; defined with the other records in the stream
    // layer, which sits above the model.
    void serialize(QDataStream &out) const override;
    /** Meant for a fresh incidence: replaces the lists, alarms and recurrence it may have. */
    void deserialize(QDataStream &in) override;

private:
    Q_DECLARE_PRIVATE(Incidence)
    void copyOwnedParts(const Incidence &other);
    void releaseAlarm(const QSharedPointer<Alarm> &alarm);
    void dropRecurrence();
};

} // namespace Ordalis

Q_DECLARE_METATYPE(QSharedPointer<Ordalis::Incidence>)

#endif
