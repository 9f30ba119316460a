// SPDX-License-Identifier: LGPL-2.1-or-later
#include "icalwriter_p.h"

namespace Ordalis {

icalcomponent *ICalWriter::writeCalendar(const QSharedPointer<Calendar> &) const
{
    return nullptr;
}

icalcomponent *ICalWriter::writeIncidence(const QSharedPointer<IncidenceBase> &, iTIPMethod,
                                          TimeZoneList *)
{
    return nullptr;
}

icalcomponent *ICalWriter::writeEvent(const QSharedPointer<Event> &, TimeZoneList *)
{
    return nullptr;
}

icalcomponent *ICalWriter::writeTodo(const QSharedPointer<Todo> &, TimeZoneList *)
{
    return nullptr;
}

icalcomponent *ICalWriter::writeJournal(const QSharedPointer<Journal> &, TimeZoneList *)
{
    return nullptr;
}

icalcomponent *ICalWriter::writeFreeBusy(const QSharedPointer<FreeBusy> &, iTIPMethod)
{
    return nullptr;
}

icalproperty *ICalWriter::writeDateTimeProperty(icalproperty_kind, const QDateTime &,
                                                TimeZoneList *)
{
    return nullptr;
}

icaltimetype ICalWriter::writeICalDateTime(const QDateTime &, bool)
{
    return icaltime_null_time();
}

icaltimetype ICalWriter::writeICalDate(const QDate &)
{
    return icaltime_null_date();
}

icaldurationtype ICalWriter::writeICalDuration(const Duration &)
{
    return icaldurationtype_null_duration();
}

icalrecurrencetype ICalWriter::writeRecurrenceRule(const RecurrenceRule *)
{
    icalrecurrencetype r;
    icalrecurrencetype_clear(&r);
    return r;
}

icalproperty *ICalWriter::writeOrganizer(const Person &)
{
    return nullptr;
}

icalproperty *ICalWriter::writeAttendee(const Attendee &)
{
    return nullptr;
}

icalproperty *ICalWriter::writeAttachment(const Attachment &)
{
    return nullptr;
}

icalproperty *ICalWriter::writeConference(const Conference &)
{
    return nullptr;
}

icalcomponent *ICalWriter::writeAlarm(const QSharedPointer<Alarm> &)
{
    return nullptr;
}

void ICalWriter::writeCustomProperties(icalcomponent *, const CustomProperties *)
{
}

} // namespace Ordalis
