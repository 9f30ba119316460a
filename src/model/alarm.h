// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef ORDALIS_ALARM_H
#define ORDALIS_ALARM_H

#include "customproperties.h"
#include "duration.h"
#include "ordalis_export.h"
#include "person.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <memory>

namespace Ordalis {

class AlarmPrivate;
class Incidence;

/**
 * A reminder attached to an incidence (a VALARM): what to do, when (a fixed time or an offset
 * from the parent's start or end), how often to repeat, and whether it is enabled.
 *
 * Alarms are owned by their incidence and shared as QSharedPointer<Alarm>. The alarm knows its
 * parent through a plain, non-owning pointer (parentIncidence()). Every mutator reports to the
 * parent with one update()/updated() pair, so the parent's observers see alarm edits as edits
 * of the incidence. The incidence clears the pointer with setParent(nullptr) whenever it lets
 * the alarm go (removal, clearing, assignment, destruction), and an alarm whose parent died
 * without holding it sees no parent either; an alarm without parent keeps working on its own
 * fields and reports to nobody.
 */
class ORDALIS_EXPORT Alarm : public CustomProperties
{
    Q_GADGET

public:
    /** The action; the values are stored in streams. */
    enum Type : int {
        Invalid = 0,
        Display = 1,
        Procedure = 2,
        Email = 3,
        Audio = 4,
    };
    Q_ENUM(Type)

    /** A disabled alarm of type Invalid with a 5-second snooze time, owned by @p parent. */
    explicit Alarm(Incidence *parent = nullptr);
    /**
     * Copies the custom properties and every field except the parent: a copy starts without
     * parent, so it can never outlive an incidence that does not know about it. An incidence
     * copying its alarms re-parents each copy with setParent().
     */
    Alarm(const Alarm &other);
    /**
     * Copies the content of @p other but keeps this alarm's own parent, location radius and
     * custom properties. Notifies nobody.
     */
    Alarm &operator=(const Alarm &other);
    ~Alarm() override;

    /** Equal content for the type; the parent and the custom properties do not count. */
    bool operator==(const Alarm &other) const;
    bool operator!=(const Alarm &other) const;

    /**
     * Sets the parent pointer (not owned) without notification. An incidence calls it with
     * itself when it takes the alarm and with nullptr when it lets the alarm go, but only while
     * parentIncidence() is still itself.
     */
    void setParent(Incidence *parent);
    /** The incidence this alarm reports to, or nullptr (also once it died). Not owned. */
    Incidence *parentIncidence() const;
    /** The parent's uid, or a null string without parent. */
    QString parentUid() const;

    /**
     * Clears the fields the new type uses, then sets it. Nothing for the current type; a value
     * outside the enumeration leaves the type as it is.
     */
    void setType(Type type);
    Type type() const;

    /** Makes this a Display alarm; a null @p text keeps the old description. */
    void setDisplayAlarm(const QString &text = QString());
    /** Display alarms only; does nothing for other types. */
    void setText(const QString &text);
    /** The display text; empty unless this is a Display alarm. */
    QString text() const;

    /** Makes this an Audio alarm playing @p audioFile. */
    void setAudioAlarm(const QString &audioFile = QString());
    /** Audio alarms only. */
    void setAudioFile(const QString &audioFile);
    /** The sound file; empty unless this is an Audio alarm. */
    QString audioFile() const;

    /** Makes this a Procedure alarm running @p programFile with @p arguments. */
    void setProcedureAlarm(const QString &programFile, const QString &arguments = QString());
    /** Procedure alarms only. */
    void setProgramFile(const QString &programFile);
    QString programFile() const;
    /** Procedure alarms only. */
    void setProgramArguments(const QString &arguments);
    QString programArguments() const;

    /** Makes this an Email alarm with all four fields set. */
    void setEmailAlarm(const QString &subject, const QString &text, const QList<Person> &addressees,
                       const QStringList &attachments = QStringList());
    /** Email alarms only: replaces the recipients with @p mailAddress. */
    void setMailAddress(const Person &mailAddress);
    /** Email alarms only. */
    void setMailAddresses(const QList<Person> &mailAddresses);
    /** Email alarms only. */
    void addMailAddress(const Person &mailAddress);
    QList<Person> mailAddresses() const;
    /** Email alarms only. */
    void setMailSubject(const QString &mailSubject);
    QString mailSubject() const;
    /** Email alarms only: replaces the attachments with @p mailAttachFile. */
    void setMailAttachment(const QString &mailAttachFile);
    /** Email alarms only. */
    void setMailAttachments(const QStringList &mailAttachFiles);
    /** Email alarms only. */
    void addMailAttachment(const QString &mailAttachFile);
    QStringList mailAttachments() const;
    /** Email alarms only: the mail body. */
    void setMailText(const QString &text);
    QString mailText() const;

    /** Triggers at the fixed time @p alarmTime instead of an offset. */
    void setTime(const QDateTime &alarmTime);
    /**
     * The first trigger: the fixed time, else the offset applied to the parent's start or end.
     * Invalid for an offset alarm without parent.
     */
    QDateTime time() const;
    /**
     * The first trigger after @p preTime, following the parent's recurrence. Unless
     * @p ignoreRepetitions, a trigger at or before @p preTime whose repetitions still run is
     * returned. Invalid when there is none.
     */
    QDateTime nextTime(const QDateTime &preTime, bool ignoreRepetitions = false) const;
    /** The last repetition of the first trigger; time() without repetitions. */
    QDateTime endTime() const;
    bool hasTime() const;

    /** Triggers @p offset after the parent's start (negative: before). */
    void setStartOffset(const Duration &offset);
    /** The offset when it counts from the start, else 0 seconds. */
    Duration startOffset() const;
    bool hasStartOffset() const;
    /** Triggers @p offset after the parent's end or due date (negative: before). */
    void setEndOffset(const Duration &offset);
    /** The offset when it counts from the end, else 0 seconds. */
    Duration endOffset() const;
    bool hasEndOffset() const;

    /** Converts the fixed time to @p oldZone and relabels the clock time with @p newZone. */
    void shiftTimes(const QTimeZone &oldZone, const QTimeZone &newZone);

    /** The interval between repetitions; zero or negative values are ignored. */
    void setSnoozeTime(const Duration &snoozeTime);
    Duration snoozeTime() const;
    /**
     * Stores the number of repetitions after the first trigger as given; a negative count, or
     * a snooze time that is not positive, means no repetitions in every computation.
     */
    void setRepeatCount(int repeatCount);
    int repeatCount() const;
    /** The first trigger or repetition after @p preTime; invalid when there is none. */
    QDateTime nextRepetition(const QDateTime &preTime) const;
    /** The last trigger or repetition before @p afterTime; invalid when there is none. */
    QDateTime previousRepetition(const QDateTime &afterTime) const;
    /** The span of all repetitions (count times snooze time), saturated to 32 bits. */
    Duration duration() const;

    /** Inverts the enabled flag. */
    void toggleAlarm();
    void setEnabled(bool enabled);
    bool enabled() const;

    /** Stores the radius; set it before setHasLocationRadius(true), which publishes it. */
    void setLocationRadius(int locationRadius);
    int locationRadius() const;
    /** Sets the flag and sets or removes the "X-LOCATION-RADIUS" property; one notification. */
    void setHasLocationRadius(bool hasLocationRadius);
    bool hasLocationRadius() const;

protected:
    /** Tells the parent, if any, that a custom property changed. */
    void customPropertyUpdated() override;
    /** Reserved; does nothing. */
    virtual void virtual_hook(int id, void *data);

private:
    friend class AlarmPrivate;
    std::unique_ptr<AlarmPrivate> d;
};

} // namespace Ordalis

#endif
