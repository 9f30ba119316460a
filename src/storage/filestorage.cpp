// SPDX-License-Identifier: LGPL-2.1-or-later
#include "filestorage.h"

#include "calendar.h"
#include "calformat.h"
#include "event.h"
#include "exception.h"
#include "icalformat.h"
#include "incidence.h"
#include "journal.h"
#include "memorycalendar.h"
#include "ordalislogging_p.h"
#include "todo.h"
#include "vcalformat.h"
#include "xcalformat.h"

#include <algorithm>

namespace Ordalis {

class FileStoragePrivate
{
public:
    FileStoragePrivate(const QString &name, CalFormat *format)
        : fileName(name),
          saveFormat(format)
    {
    }

    QString fileName;
    std::unique_ptr<CalFormat> saveFormat;
};

namespace {

// A calendar to read into aside from the caller's, set up as the caller's is where readers
// look: its zone (vCalendar times are read in it) and its owner (the default organizer).
QSharedPointer<MemoryCalendar> scratchFor(const Calendar &calendar)
{
    auto scratch = QSharedPointer<MemoryCalendar>::create(calendar.timeZone());
    scratch->setOwner(calendar.owner());
    return scratch;
}

QSharedPointer<Incidence> heldLike(const Calendar &calendar, const Incidence &incidence)
{
    switch (incidence.type()) {
    case IncidenceBase::TypeEvent:
        return calendar.event(incidence.uid(), incidence.recurrenceId());
    case IncidenceBase::TypeTodo:
        return calendar.todo(incidence.uid(), incidence.recurrenceId());
    case IncidenceBase::TypeJournal:
        return calendar.journal(incidence.uid(), incidence.recurrenceId());
    default:
        return {};
    }
}

// Moves what a successful reading left in @p scratch into @p target, replacing held incidences
// by revision as the readers do within one file.
void adopt(Calendar &target, QSharedPointer<MemoryCalendar> scratch)
{
    const QMap<QByteArray, QString> properties = scratch->customProperties();
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        const QString value = it.value().isNull() ? QStringLiteral("") : it.value();
        target.setNonMORCustomProperty(it.key(), value,
                                       scratch->nonMORCustomPropertyParameters(it.key()));
    }

    QList<QSharedPointer<Incidence>> incidences = scratch->rawIncidences();
    // The scratch calendar lets go of its incidences before the target takes them, so that no
    // incidence ever reports its changes to two calendars.
    scratch.reset();
    // Masters first: replacing a master also deletes the exceptions held for it, which must
    // not take the file's exceptions with them.
    std::stable_partition(incidences.begin(), incidences.end(),
                          [](const QSharedPointer<Incidence> &i) { return !i->hasRecurrenceId(); });
    for (const QSharedPointer<Incidence> &incidence : std::as_const(incidences)) {
        const QSharedPointer<Incidence> held = heldLike(target, *incidence);
        if (!held) {
            target.addIncidence(incidence);
        } else if (held->uid().isEmpty()) {
            qCWarning(ORDALIS_LOG) << "Skipping invalid" << incidence->typeStr();
        } else if (held->revision() < incidence->revision()) {
            target.deleteIncidence(held);
            target.addIncidence(incidence);
        } else {
            qCDebug(ORDALIS_LOG) << "keeping the held" << incidence->typeStr() << incidence->uid()
                                 << "over the one read, of no higher revision";
        }
    }
}

} // namespace

FileStorage::FileStorage(const QSharedPointer<Calendar> &calendar, const QString &fileName,
                         CalFormat *format)
    : CalStorage(calendar),
      d(new FileStoragePrivate(fileName, format))
{
}

FileStorage::~FileStorage() = default;

void FileStorage::setFileName(const QString &fileName)
{
    d->fileName = fileName;
}

QString FileStorage::fileName() const
{
    return d->fileName;
}

void FileStorage::setSaveFormat(CalFormat *format)
{
    // Destroying the held format and keeping it would leave a dangling pointer.
    if (format != d->saveFormat.get()) {
        d->saveFormat.reset(format);
    }
}

CalFormat *FileStorage::saveFormat() const
{
    return d->saveFormat.get();
}

bool FileStorage::open()
{
    return true;
}

bool FileStorage::load()
{
    if (d->fileName.isEmpty()) {
        qCWarning(ORDALIS_LOG) << "Empty filename while trying to load";
        return false;
    }
    const QSharedPointer<Calendar> target = calendar();
    if (!target) {
        qCWarning(ORDALIS_LOG) << "No calendar to load" << d->fileName << "into";
        return false;
    }

    // Every attempt reads into a calendar of its own, so that a failed one (iCalendar read
    // halfway, say) leaves nothing behind and two readings never mix.
    QSharedPointer<MemoryCalendar> scratch;
    QString productId;
    const auto attempt = [&](CalFormat &format) {
        scratch = scratchFor(*target);
        return format.load(scratch, d->fileName);
    };

    bool loaded = false;
    if (d->saveFormat && attempt(*d->saveFormat)) {
        productId = d->saveFormat->loadedProductId();
        loaded = true;
    }
    if (!loaded) {
        ICalFormat iCal;
        if (attempt(iCal)) {
            productId = iCal.loadedProductId();
            loaded = true;
        } else if (!iCal.exception()) {
            qCWarning(ORDALIS_LOG) << "There should be an exception set.";
            return false;
        } else if (iCal.exception()->code() != Exception::NotICalendarText
                   && iCal.exception()->code() != Exception::VCalendarGiven) {
            return false;
        }
    }
    if (!loaded) {
        qCDebug(ORDALIS_LOG) << d->fileName << " is an invalid iCalendar or possibly a vCalendar.";
        qCDebug(ORDALIS_LOG) << "Try to load it as a vCalendar";
        VCalFormat vCal;
        loaded = attempt(vCal);
        productId = vCal.loadedProductId();
        if (!loaded && vCal.exception()) {
            qCWarning(ORDALIS_LOG) << d->fileName << " is not a valid vCalendar file."
                                   << " exception code " << vCal.exception()->code();
        }
    }
    if (!loaded) {
        XCalFormat xCal;
        loaded = attempt(xCal);
        productId = xCal.loadedProductId();
        if (!loaded) {
            if (xCal.exception()) {
                qCWarning(ORDALIS_LOG) << d->fileName << " is not a valid xCalendar file."
                                       << " exception code " << xCal.exception()->code()
                                       << xCal.exception()->arguments();
            }
            return false;
        }
    }

    adopt(*target, std::move(scratch));
    target->setProductId(productId);
    target->setModified(false);
    return true;
}

bool FileStorage::save()
{
    if (d->fileName.isEmpty()) {
        return false;
    }
    const QSharedPointer<Calendar> cal = calendar();
    if (!cal) {
        qCWarning(ORDALIS_LOG) << "No calendar to save to" << d->fileName;
        return false;
    }
    std::unique_ptr<CalFormat> temporary;
    CalFormat *format = d->saveFormat.get();
    if (!format) {
        temporary = std::make_unique<ICalFormat>();
        format = temporary.get();
    }
    const bool saved = format->save(cal, d->fileName);
    if (saved) {
        cal->setModified(false);
    } else if (format->exception()) {
        qCDebug(ORDALIS_LOG) << format->exception()->code();
    } else {
        qCDebug(ORDALIS_LOG) << "Error. There should be an exception set.";
    }
    return saved;
}

bool FileStorage::close()
{
    return true;
}

} // namespace Ordalis
