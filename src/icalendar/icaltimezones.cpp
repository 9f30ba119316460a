// SPDX-License-Identifier: LGPL-2.1-or-later
#include "datetimeutils_p.h"
#include "icaltimezones_p.h"
#include "incidencebase.h"
#include "ordalislogging_p.h"
#include "recurrencerule.h"
#include "timezoneresolver_p.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <iterator>

namespace Ordalis {

namespace {

// A VTIMEZONE observance expands to at most this many onsets; real zones need a few hundred
// (an Outlook zone starting in 1601 has one per year), while a hostile sub-daily rule could
// otherwise fill memory.
constexpr int MaxPhaseTransitions = 5000;
// Offsets beyond a day are not offsets of any zone; such an observance is treated as broken.
constexpr int MaxOffsetSeconds = 86400;
// Mapping a VTIMEZONE to a system zone looks at no more onsets than this, the latest first.
constexpr int MaxScoredTransitions = 100;
// A cache remembers how this many TZIDs resolved; a file has a handful.
constexpr int MaxRememberedNames = 1024;

// Before 1970: Qt 6.4 starts a transition list with an invalid start in 1970, dropping every
// earlier change of the zone.
QDateTime earliestTransitionQuery()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

QDateTime utcFromSecs(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
}

// A zone at a fixed offset, under the id Qt lists for it where there is one ("UTC+05:00"
// rather than the "UTC+05" QTimeZone(int) names it).
QTimeZone fixedOffsetZone(int offset)
{
    if (offset == 0) {
        return QTimeZone::utc();
    }
    const QList<QByteArray> ids = QTimeZone::availableTimeZoneIds(offset);
    for (const QByteArray &id : ids) {
        if (id.startsWith("UTC")) {
            return QTimeZone(id);
        }
    }
    return QTimeZone(offset);
}

QDate dateOf(const icaltimetype &t)
{
    return QDate(t.year, t.month, t.day);
}

// The clock time of a libical value, or an invalid time. A leap second reads as :59 so that
// 23:59:60 does not become midnight.
QTime timeOf(const icaltimetype &t)
{
    if (t.is_date) {
        return QTime(0, 0);
    }
    return QTime(t.hour, t.minute, std::min(t.second, 59));
}

// The fields of a libical value as a UTC date-time (the value read as a wall clock).
QDateTime wallClockAsUtc(const icaltimetype &t)
{
    const QDate date = dateOf(t);
    const QTime time = timeOf(t);
    if (!date.isValid() || !time.isValid()) {
        return {};
    }
    return QDateTime(date, time, Qt::UTC);
}

icaltimetype icalFloating(const QDateTime &wallClock)
{
    icaltimetype t = icaltime_null_time();
    const QDate date = wallClock.date();
    const QTime time = wallClock.time();
    t.year = date.year();
    t.month = date.month();
    t.day = date.day();
    t.hour = time.hour();
    t.minute = time.minute();
    t.second = time.second();
    t.is_date = 0;
    t.zone = nullptr;
    return t;
}

icaltimetype icalUtc(const QDateTime &utc)
{
    icaltimetype t = icalFloating(utc.toUTC());
    t.zone = icaltimezone_get_utc_timezone();
    return t;
}

// libical weekday codes count from Sunday = 1; the model's from Monday = 1.
int weekdayFromIcal(int code)
{
    if (code < ICAL_SUNDAY_WEEKDAY || code > ICAL_SATURDAY_WEEKDAY) {
        return 1;
    }
    return (code + 5) % 7 + 1;
}

// Reads a libical BY array up to its end marker, never past its size.
template <size_t N>
QList<int> byList(const short (&values)[N])
{
    QList<int> result;
    for (size_t i = 0; i < N && values[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
        result.append(values[i]);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Zone names that no system knows as they stand.

enum class NameMatch {
    None,
    Exact, // a system id, a Windows id, a system id behind a publisher prefix
    Guess, // read out of a display name: to be checked against the file's rules
    OffsetOnly, // only the offset a display name states
};

// Last id component ("Berlin", "buenos aires") to the system id, for display names that list
// cities.
const QHash<QString, QByteArray> &zonesByCity()
{
    static const QHash<QString, QByteArray> cities = [] {
        QHash<QString, QByteArray> result;
        const QList<QByteArray> ids = QTimeZone::availableTimeZoneIds();
        for (const QByteArray &id : ids) {
            const int slash = id.lastIndexOf('/');
            if (slash < 0) {
                continue;
            }
            QString city = QString::fromLatin1(id.mid(slash + 1)).toLower();
            city.replace(QLatin1Char('_'), QLatin1Char(' '));
            if (!result.contains(city)) {
                result.insert(city, id);
            }
        }
        return result;
    }();
    return cities;
}

QTimeZone fromWindowsId(const QByteArray &id)
{
    if (id.isEmpty() || id.size() > 128) {
        return {};
    }
    const QByteArray iana = QTimeZone::windowsIdToDefaultIanaId(id);
    return iana.isEmpty() ? QTimeZone() : TimeZoneResolver::resolve(iana);
}

// "/freeassociation.sourceforge.net/Tzfile/Europe/Berlin", "/citadel.org/20260108_1/Europe/
// Berlin", "posix/Europe/Vaduz": publishers put their own path before a system id. The
// shortest suffix is tried last, so "Europe/Berlin" wins over a bare "Berlin".
QTimeZone fromPrefixedId(const QByteArray &id)
{
    if (!id.contains('/')) {
        return {};
    }
    int from = id.startsWith('/') ? 1 : 0;
    while (true) {
        const int slash = id.indexOf('/', from);
        if (slash < 0) {
            return {};
        }
        const QTimeZone zone = TimeZoneResolver::resolve(id.mid(slash + 1));
        if (zone.isValid()) {
            return zone;
        }
        from = slash + 1;
    }
}

bool hasStandardOffset(const QTimeZone &zone, int offset)
{
    return zone.standardTimeOffset(QDateTime::currentDateTimeUtc()) == offset;
}

// Windows display names: "(UTC-05:00) Eastern Time (US & Canada)", "(GMT+01:00) Amsterdam,
// Berlin, Bern, Rome, Stockholm, Vienna", "(UTC) Coordinated Universal Time".
QTimeZone fromDisplayName(const QByteArray &id, NameMatch *match)
{
    static const QRegularExpression prefix(QStringLiteral(
            "^\\s*\\((?:UTC|GMT)\\s*(?:([+-])(\\d{1,2})(?::?(\\d{2}))?)?\\)\\s*(.*)$"));
    const QString text = QString::fromUtf8(id);
    const QRegularExpressionMatch m = prefix.match(text);
    bool haveOffset = false;
    int offset = 0;
    QString rest = text;
    if (m.hasMatch()) {
        haveOffset = true;
        if (m.capturedLength(1) > 0) {
            offset = m.captured(2).toInt() * 3600 + m.captured(3).toInt() * 60;
            if (m.captured(1) == QLatin1String("-")) {
                offset = -offset;
            }
        }
        rest = m.captured(4);
    }
    const auto fits = [&](const QTimeZone &zone) {
        return zone.isValid() && (!haveOffset || hasStandardOffset(zone, offset));
    };
    static const QRegularExpression bracketed(QStringLiteral("\\([^)]*\\)"));
    const QStringList parts = rest.split(QRegularExpression(QStringLiteral("[,;/]")));
    for (const QString &part : parts) {
        QString name = part;
        name.remove(bracketed);
        name = name.simplified();
        if (name.isEmpty()) {
            continue;
        }
        QTimeZone zone = fromWindowsId(name.toUtf8());
        if (!fits(zone) && name.endsWith(QLatin1String(" Time"))) {
            // "Eastern Time" is shown for the Windows id "Eastern Standard Time".
            zone = fromWindowsId(name.left(name.size() - 5).toUtf8() + " Standard Time");
        }
        if (!fits(zone)) {
            zone = {};
            const auto city = zonesByCity().constFind(name.toLower());
            if (city != zonesByCity().constEnd()) {
                zone = TimeZoneResolver::resolve(city.value());
            }
        }
        if (fits(zone)) {
            *match = NameMatch::Guess;
            return zone;
        }
    }
    if (haveOffset && std::abs(offset) <= 14 * 3600) {
        *match = NameMatch::OffsetOnly;
        return fixedOffsetZone(offset);
    }
    return {};
}

QTimeZone zoneFromName(const QByteArray &tzid, NameMatch *match)
{
    *match = NameMatch::None;
    QByteArray id = tzid.trimmed();
    // A quoted TZID whose closing quote went missing keeps its opening one.
    while (id.startsWith('"')) {
        id.remove(0, 1);
    }
    while (id.endsWith('"')) {
        id.chop(1);
    }
    id = id.trimmed();
    if (id.isEmpty() || id.size() > 256) {
        return {};
    }
    QTimeZone zone = TimeZoneResolver::resolve(id);
    if (!zone.isValid()) {
        zone = fromWindowsId(id);
    }
    if (!zone.isValid()) {
        zone = fromPrefixedId(id);
    }
    if (!zone.isValid() && !id.contains('/') && id.count('-') == 1) {
        // "US-Eastern", "America-Chicago": a system id with its slash replaced.
        QByteArray slashed = id;
        slashed.replace('-', '/');
        zone = TimeZoneResolver::resolve(slashed);
    }
    if (zone.isValid()) {
        *match = NameMatch::Exact;
        return zone;
    }
    return fromDisplayName(id, match);
}

// Whether a zone guessed from a display name has the standard offset the file's VTIMEZONE
// gives. Only the offset is compared: Outlook keeps writing a zone's old rules (Australia's
// before 2008) under the right name, and the name says more than stale rules.
bool agreesWithPhases(const QTimeZone &zone, const ICalTimeZone &tz)
{
    const QList<QDateTime> &onsets = tz.standardPhase.transitions;
    if (onsets.isEmpty()) {
        return true;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto it = std::upper_bound(onsets.cbegin(), onsets.cend(), now);
    const QDateTime at = it == onsets.cbegin() ? now : *std::prev(it);
    return zone.standardTimeOffset(at) == tz.standardPhase.utcOffset;
}

// The phases as a key: VTIMEZONEs with the same onsets, offsets and names fit the same system
// zone, and a file may repeat one many times.
QByteArray fitKey(const ICalTimeZone &tz)
{
    QByteArray key;
    for (const ICalTimeZonePhase *phase : {&tz.standardPhase, &tz.daylightPhase}) {
        key += QByteArray::number(phase->utcOffset);
        QList<QByteArray> names = phase->abbreviations.values();
        std::sort(names.begin(), names.end());
        for (const QByteArray &name : std::as_const(names)) {
            key += '\0' + name;
        }
        key += '\1';
        for (const QDateTime &t : phase->transitions) {
            key += QByteArray::number(t.toSecsSinceEpoch()) + ',';
        }
        key += '\2';
    }
    return key;
}

// ---------------------------------------------------------------------------------------------
// Building a VTIMEZONE.

struct Transition
{
    qint64 utc = 0; // seconds since the epoch
    int offset = 0;
    int dstOffset = 0;
    QByteArray abbreviation;
};

// The local reading of an onset, as the fields of a UTC date-time.
struct Signature
{
    int secsOfDay = 0;
    int month = 0;
    int year = 0;
    int day = 0;
    int weekday = 0;
    int daysInMonth = 0;
    int weekFromStart = 0;
    int weekFromEnd = 0;
};

Signature signatureOf(qint64 localSecs)
{
    const QDateTime local = utcFromSecs(localSecs);
    const QDate date = local.date();
    Signature s;
    s.secsOfDay = local.time().msecsSinceStartOfDay() / 1000;
    s.month = date.month();
    s.year = date.year();
    s.day = date.day();
    s.weekday = date.dayOfWeek();
    s.daysInMonth = date.daysInMonth();
    s.weekFromStart = (s.day - 1) / 7 + 1;
    s.weekFromEnd = (s.daysInMonth - s.day) / 7 + 1;
    return s;
}

struct Patterns
{
    bool monthDay = true;
    bool weekFromStart = true;
    bool weekFromEnd = true;
    bool any() const { return monthDay || weekFromStart || weekFromEnd; }
};

// Which of @p patterns (all set up from @p sig) an onset with local reading @p s still fits.
// Each onset is judged against its own month's length, so a last-weekday rule in February
// holds in leap years too.
Patterns prune(Patterns patterns, const Signature &sig, const Signature &s)
{
    patterns.monthDay = patterns.monthDay && s.day == sig.day;
    const bool sameWeekday = s.weekday == sig.weekday;
    patterns.weekFromStart =
            patterns.weekFromStart && sameWeekday && s.weekFromStart == sig.weekFromStart;
    patterns.weekFromEnd = patterns.weekFromEnd && sameWeekday && s.weekFromEnd == sig.weekFromEnd;
    return patterns;
}

// The date the yearly pattern gives in @p year.
QDate patternDate(const Signature &sig, const Patterns &patterns, int year)
{
    if (patterns.monthDay) {
        return QDate(year, sig.month, sig.day);
    }
    const QDate first(year, sig.month, 1);
    if (patterns.weekFromStart) {
        const int shift = (sig.weekday - first.dayOfWeek() + 7) % 7;
        const QDate d = first.addDays(shift + 7 * (sig.weekFromStart - 1));
        return d.month() == sig.month ? d : QDate();
    }
    const QDate last(year, sig.month, first.daysInMonth());
    const int shift = (last.dayOfWeek() - sig.weekday + 7) % 7;
    const QDate d = last.addDays(-shift - 7 * (sig.weekFromEnd - 1));
    return d.month() == sig.month ? d : QDate();
}

class VTimeZoneBuilder
{
public:
    VTimeZoneBuilder(const QTimeZone &tz, const QDateTime &earliest)
        : m_tz(tz),
          m_earliest(earliest)
    {
    }

    icalcomponent *build();

private:
    int fromOffset(int index) const
    {
        return index > 0 ? m_list.at(index - 1).offset : m_offsetBeforeFirst;
    }
    qint64 local(int index, int from) const { return m_list.at(index).utc + from; }
    bool isSibling(int j, int p, int from) const
    {
        const Transition &a = m_list.at(j);
        const Transition &b = m_list.at(p);
        return a.offset == b.offset && a.dstOffset == b.dstOffset && fromOffset(j) == from;
    }
    icalcomponent *observance(int p, int from) const;
    void writeFixedOffset(icalcomponent *vtz) const;
    void writeObservance(icalcomponent *vtz, int p);
    bool reachesEndOfData(int last, const Signature &sig, const Patterns &patterns, int from,
                          int to) const;

    QTimeZone m_tz;
    QDateTime m_earliest;
    QList<Transition> m_list;
    QList<bool> m_handled;
    int m_offsetBeforeFirst = 0;
};

icalcomponent *VTimeZoneBuilder::observance(int p, int from) const
{
    const Transition &t = m_list.at(p);
    icalcomponent *c = icalcomponent_new(t.dstOffset > 0 ? ICAL_XDAYLIGHT_COMPONENT
                                                         : ICAL_XSTANDARD_COMPONENT);
    if (!t.abbreviation.isEmpty()) {
        icalcomponent_add_property(c, icalproperty_new_tzname(t.abbreviation.constData()));
    }
    icalcomponent_add_property(c, icalproperty_new_tzoffsetfrom(from));
    icalcomponent_add_property(c, icalproperty_new_tzoffsetto(t.offset));
    return c;
}

// A zone without transitions (a fixed offset, "UTC+01:00", "Etc/GMT-3") still needs one
// observance, or readers cannot tell its offset.
void VTimeZoneBuilder::writeFixedOffset(icalcomponent *vtz) const
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const int offset = m_tz.offsetFromUtc(now);
    icalcomponent *c = icalcomponent_new(ICAL_XSTANDARD_COMPONENT);
    const QByteArray name = m_tz.abbreviation(now).toUtf8();
    if (!name.isEmpty()) {
        icalcomponent_add_property(c, icalproperty_new_tzname(name.constData()));
    }
    icalcomponent_add_property(c, icalproperty_new_tzoffsetfrom(offset));
    icalcomponent_add_property(c, icalproperty_new_tzoffsetto(offset));
    icalcomponent_add_property(c,
                               icalproperty_new_dtstart(icalFloating(
                                       QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC))));
    icalcomponent_add_component(vtz, c);
}

// Whether a yearly run that ended with the list goes on as far as the zone has data: the
// next onset it would give lies past the last listed transition, and the zone does change
// from FROM to TO there (Qt knows the zone's rule beyond the listed years). A run that only
// ran out because the observance was abandoned (Jamaica in 1983) must end with UNTIL.
bool VTimeZoneBuilder::reachesEndOfData(int last, const Signature &sig, const Patterns &patterns,
                                        int from, int to) const
{
    const Signature lastSig = signatureOf(local(last, from));
    const QDate next = patternDate(sig, patterns, lastSig.year + 1);
    if (!next.isValid()) {
        return false;
    }
    const qint64 nextUtc =
            QDateTime(next, QTime(0, 0), Qt::UTC).toSecsSinceEpoch() + sig.secsOfDay - from;
    if (nextUtc <= m_list.constLast().utc) {
        return false;
    }
    return m_tz.offsetFromUtc(utcFromSecs(nextUtc - 60)) == from
            && m_tz.offsetFromUtc(utcFromSecs(nextUtc + 60)) == to;
}

void VTimeZoneBuilder::writeObservance(icalcomponent *vtz, int p)
{
    const int from = fromOffset(p);
    const int to = m_list.at(p).offset;
    m_handled[p] = true;
    if (from == to) {
        // Only the name changes: nothing for a reader to apply.
        for (int j = p + 1; j < m_list.size(); ++j) {
            if (!m_handled.at(j) && isSibling(j, p, from)) {
                m_handled[j] = true;
            }
        }
        return;
    }

    icalcomponent *first = observance(p, from);
    icalcomponent_add_property(first,
                               icalproperty_new_dtstart(icalFloating(utcFromSecs(local(p, from)))));

    QList<int> rdates;
    QList<int> run{p};
    Signature sig = signatureOf(local(p, from));
    Patterns patterns;
    bool firstClosed = true;

    // Closes a run of yearly onsets; @p notFitting is the onset that broke it, or -1 when the
    // list ended. Short runs become RDATEs, long ones a yearly RRULE.
    const auto closeRun = [&](int notFitting) {
        // Onsets left as RDATEs that this pattern would have given the year before join it.
        while (!rdates.isEmpty()) {
            const int candidate = rdates.constLast();
            const Signature s = signatureOf(local(candidate, from));
            const Signature head = signatureOf(local(run.constFirst(), from));
            if (s.secsOfDay != sig.secsOfDay || s.month != sig.month || s.year != head.year - 1) {
                break;
            }
            // It must fit the rule that will be written, the first surviving pattern.
            const Patterns kept = prune(patterns, sig, s);
            const bool fits = patterns.monthDay ? kept.monthDay
                    : patterns.weekFromStart    ? kept.weekFromStart
                                                : kept.weekFromEnd;
            if (!fits) {
                break;
            }
            run.prepend(candidate);
            rdates.removeLast();
        }
        const qsizetype elements = run.size() + 1; // with the one that did not fit
        if (elements > (firstClosed ? 5 : 8)) {
            icalrecurrencetype rule;
            icalrecurrencetype_clear(&rule);
            rule.freq = ICAL_YEARLY_RECURRENCE;
            rule.by_month[0] = short(sig.month);
            const short dayCode = short(sig.weekday % 7 + 1);
            if (patterns.monthDay) {
                rule.by_month_day[0] = short(sig.day);
            } else if (patterns.weekFromStart) {
                rule.by_day[0] = short(dayCode + 8 * sig.weekFromStart);
            } else {
                rule.by_day[0] = short(-(dayCode + 8 * sig.weekFromEnd));
            }
            const int last = run.constLast();
            if (notFitting >= 0 || !reachesEndOfData(last, sig, patterns, from, to)) {
                // UTC, as readers of STANDARD and DAYLIGHT rules require.
                rule.until = icalUtc(utcFromSecs(m_list.at(last).utc));
            }
            if (firstClosed) {
                icalcomponent_add_property(first, icalproperty_new_rrule(rule));
            } else {
                icalcomponent *copy = observance(p, from);
                icalcomponent_add_property(copy,
                                           icalproperty_new_dtstart(icalFloating(
                                                   utcFromSecs(local(run.constFirst(), from)))));
                icalcomponent_add_property(copy, icalproperty_new_rrule(rule));
                icalcomponent_add_component(vtz, copy);
            }
        } else {
            rdates.append(run);
        }
        firstClosed = false;
        run.clear();
        if (notFitting >= 0) {
            run.append(notFitting);
            sig = signatureOf(local(notFitting, from));
            patterns = Patterns();
        }
    };

    for (int j = p + 1; j < m_list.size(); ++j) {
        if (m_handled.at(j) || !isSibling(j, p, from)) {
            continue;
        }
        m_handled[j] = true;
        const Signature s = signatureOf(local(j, from));
        const Signature previous = signatureOf(local(run.constLast(), from));
        if (s.secsOfDay == sig.secsOfDay && s.month == sig.month && s.year == previous.year + 1) {
            const Patterns kept = prune(patterns, sig, s);
            if (kept.any()) {
                patterns = kept;
                run.append(j);
                continue;
            }
        }
        closeRun(j);
    }
    closeRun(-1);

    rdates.removeAll(p); // already the DTSTART
    // Beside an RRULE the RDATEs get an observance of their own: valid either way, but some
    // readers take only the rule of an observance that has one.
    icalcomponent *holder = first;
    if (icalcomponent_get_first_property(first, ICAL_RRULE_PROPERTY) && !rdates.isEmpty()) {
        holder = observance(p, from);
        icalcomponent_add_property(holder,
                                   icalproperty_new_dtstart(icalFloating(
                                           utcFromSecs(local(rdates.takeFirst(), from)))));
    }
    for (const int r : std::as_const(rdates)) {
        icaldatetimeperiodtype rdate;
        rdate.time = icalFloating(utcFromSecs(local(r, from)));
        rdate.period = icalperiodtype_null_period();
        icalcomponent_add_property(holder, icalproperty_new_rdate(rdate));
    }
    if (holder != first) {
        icalcomponent_add_component(vtz, holder);
    }
    icalcomponent_add_component(vtz, first);
}

icalcomponent *VTimeZoneBuilder::build()
{
    if (!m_tz.isValid()) {
        return nullptr;
    }
    const QByteArray id = m_tz.id();
    icalcomponent *vtz = icalcomponent_new(ICAL_VTIMEZONE_COMPONENT);
    icalcomponent_add_property(vtz, icalproperty_new_tzid(id.constData()));

    const QTimeZone::OffsetDataList transitions =
            m_tz.transitions(earliestTransitionQuery(), icalTimeZoneCutOff());
    if (transitions.isEmpty()) {
        qCDebug(ORDALIS_LOG) << "No transition information available for" << id
                             << "- writing its fixed offset";
        writeFixedOffset(vtz);
        return vtz;
    }

    qsizetype start = 0;
    if (m_earliest.isValid()) {
        const auto it = std::find_if(
                transitions.cbegin(), transitions.cend(),
                [this](const QTimeZone::OffsetData &t) { return t.atUtc >= m_earliest; });
        if (it != transitions.cend()) {
            start = std::distance(transitions.cbegin(), it);
        }
    }
    // The real offset before the first transition written, not zero: the one of the
    // transition dropped just before it, or the zone's first offset.
    m_offsetBeforeFirst = start > 0
            ? transitions.at(start - 1).offsetFromUtc
            : m_tz.offsetFromUtc(transitions.constFirst().atUtc.addSecs(-1));
    for (qsizetype i = start; i < transitions.size(); ++i) {
        const QTimeZone::OffsetData &t = transitions.at(i);
        if (!t.atUtc.isValid()) {
            continue;
        }
        m_list.append({t.atUtc.toSecsSinceEpoch(), t.offsetFromUtc, t.daylightTimeOffset,
                       t.abbreviation.toUtf8()});
    }
    m_handled = QList<bool>(m_list.size(), false);
    for (int p = 0; p < m_list.size(); ++p) {
        if (!m_handled.at(p)) {
            writeObservance(vtz, p);
        }
    }
    return vtz;
}

// ---------------------------------------------------------------------------------------------
// Reading a VTIMEZONE.

void appendCapped(ICalTimeZonePhase &out, const QDateTime &onset)
{
    if (onset.isValid() && out.transitions.size() < MaxPhaseTransitions) {
        out.transitions.append(onset);
    }
}

} // namespace

// =============================================================================================

QDateTime icalTimeZoneCutOff()
{
    static const QDateTime cutOff =
            DateTimeUtils::makeLocalDateTime(QDate::currentDate().addYears(20), QTime(0, 0));
    return cutOff;
}

ICalTimeZoneCache::ICalTimeZoneCache() = default;

void ICalTimeZoneCache::insert(const QByteArray &id, const ICalTimeZone &tz)
{
    m_zones.insert(id, tz);
}

bool ICalTimeZoneCache::contains(const QByteArray &id) const
{
    return m_zones.contains(id);
}

ICalTimeZone ICalTimeZoneCache::value(const QByteArray &id) const
{
    return m_zones.value(id);
}

QList<QByteArray> ICalTimeZoneCache::ids() const
{
    return m_zones.keys();
}

int ICalTimeZoneCache::size() const
{
    return int(m_zones.size());
}

bool ICalTimeZoneCache::isEmpty() const
{
    return m_zones.isEmpty();
}

bool ICalTimeZoneCache::markUnresolved(const QByteArray &tzid) const
{
    if (m_unresolved.contains(tzid)) {
        return false;
    }
    m_unresolved.insert(tzid);
    return true;
}

QTimeZone ICalTimeZoneCache::systemZone(const QByteArray &tzid) const
{
    const auto known = m_system.constFind(tzid);
    if (known != m_system.constEnd()) {
        return known.value();
    }
    const QTimeZone zone = TimeZoneResolver::resolve(tzid);
    if (m_system.size() < MaxRememberedNames) {
        m_system.insert(tzid, zone);
    }
    return zone;
}

QTimeZone ICalTimeZoneCache::namedZone(const QByteArray &tzid) const
{
    const auto known = m_named.constFind(tzid);
    if (known != m_named.constEnd()) {
        return known.value();
    }
    const QTimeZone zone = ICalTimeZoneParser::zoneForName(tzid);
    if (m_named.size() < MaxRememberedNames) {
        m_named.insert(tzid, zone);
    }
    return zone;
}

QTimeZone ICalTimeZoneCache::tzForTime(const QDateTime &dt, const QByteArray &tzid) const
{
    const QTimeZone system = systemZone(tzid);
    if (system.isValid()) {
        return system;
    }
    const auto it = m_zones.constFind(tzid);
    if (it == m_zones.constEnd() || !it->zone.isValid()) {
        // No usable VTIMEZONE of that name: what the name itself says.
        return namedZone(tzid);
    }
    const ICalTimeZone &tz = it.value();
    if (!tz.zone.id().startsWith("UTC")) {
        return tz.zone;
    }
    // Mapped to a fixed offset: the file's own onsets tell standard from daylight time. A
    // reading without a zone is taken as a wall clock of this zone in standard time.
    QDateTime instant = dt;
    if (dt.isValid() && dt.timeSpec() == Qt::LocalTime) {
        instant = QDateTime(dt.date(), dt.time(), Qt::UTC).addSecs(-tz.standardPhase.utcOffset);
    }
    if (!instant.isValid()) {
        return tz.zone;
    }
    const auto lastBefore = [&instant](const QList<QDateTime> &list) {
        auto pos = std::lower_bound(list.cbegin(), list.cend(), instant);
        return pos == list.cbegin() ? QDateTime() : *std::prev(pos);
    };
    const QDateTime standard = lastBefore(tz.standardPhase.transitions);
    const QDateTime daylight = lastBefore(tz.daylightPhase.transitions);
    if (!standard.isValid() || !daylight.isValid() || daylight <= standard) {
        return tz.zone;
    }
    const int offset = tz.daylightPhase.utcOffset;
    return std::abs(offset) <= 14 * 3600 ? fixedOffsetZone(offset) : tz.zone;
}

ICalTimeZoneParser::ICalTimeZoneParser(ICalTimeZoneCache *cache)
    : m_cache(cache)
{
}

QTimeZone ICalTimeZoneParser::zoneForName(const QByteArray &tzid)
{
    NameMatch match = NameMatch::None;
    return zoneFromName(tzid, &match);
}

void ICalTimeZoneParser::parse(icalcomponent *calendar)
{
    if (!calendar || !m_cache) {
        return;
    }
    QHash<QByteArray, QTimeZone> fitted;
    for (icalcomponent *c = icalcomponent_get_first_component(calendar, ICAL_VTIMEZONE_COMPONENT);
         c; c = icalcomponent_get_next_component(calendar, ICAL_VTIMEZONE_COMPONENT)) {
        ICalTimeZone tz = parseTimeZone(c);
        if (tz.id.isEmpty()) {
            continue;
        }
        if (!tz.zone.isValid()) {
            const QByteArray key = fitKey(tz);
            const auto known = fitted.constFind(key);
            tz.zone = known != fitted.constEnd() ? known.value() : resolveICalTimeZone(tz);
            fitted.insert(key, tz.zone);
        }
        if (!tz.zone.isValid() && std::abs(tz.standardPhase.utcOffset) <= 14 * 3600
            && !tz.standardPhase.transitions.isEmpty()) {
            // No system zone has this standard offset: keep the times right with the offset
            // itself (tzForTime switches to the daylight offset where the file says so).
            tz.zone = fixedOffsetZone(tz.standardPhase.utcOffset);
        }
        if (tz.zone.isValid()) {
            m_cache->insert(tz.id, tz);
        } else {
            qCWarning(ORDALIS_LOG) << "Failed to map" << tz.id << "to a known IANA timezone";
        }
    }
}

ICalTimeZone ICalTimeZoneParser::parseTimeZone(icalcomponent *component)
{
    ICalTimeZone tz;
    if (!component) {
        return tz;
    }
    NameMatch match = NameMatch::None;
    QTimeZone named;
    if (icalproperty *p = icalcomponent_get_first_property(component, ICAL_TZID_PROPERTY)) {
        tz.id = QByteArray(icalproperty_get_tzid(p));
        named = zoneFromName(tz.id, &match);
        if (match == NameMatch::Exact) {
            // A system zone of that name wins over the file's rules for it.
            tz.zone = named;
            return tz;
        }
    }
    for (icalcomponent *c = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT)) {
        const icalcomponent_kind kind = icalcomponent_isa(c);
        if (kind == ICAL_XDAYLIGHT_COMPONENT) {
            parsePhase(c, true, tz.daylightPhase);
        } else if (kind == ICAL_XSTANDARD_COMPONENT) {
            parsePhase(c, false, tz.standardPhase);
        } else {
            qCDebug(ORDALIS_LOG) << "Unknown component:" << int(kind);
        }
    }
    if (match == NameMatch::Guess && agreesWithPhases(named, tz)) {
        tz.zone = named;
    } else if (match == NameMatch::OffsetOnly && tz.standardPhase.transitions.isEmpty()
               && tz.daylightPhase.transitions.isEmpty()) {
        tz.zone = named;
    }
    return tz;
}

bool ICalTimeZoneParser::parsePhase(icalcomponent *phase, bool daylight, ICalTimeZonePhase &out)
{
    if (!phase) {
        return false;
    }
    bool haveFrom = false;
    bool haveTo = false;
    bool haveStart = false;
    bool recurs = false;
    int from = 0;
    int to = 0;
    icaltimetype dtstart = icaltime_null_time();
    QSet<QByteArray> names;
    for (icalproperty *p = icalcomponent_get_first_property(phase, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(phase, ICAL_ANY_PROPERTY)) {
        switch (icalproperty_isa(p)) {
        case ICAL_TZOFFSETFROM_PROPERTY:
            from = icalproperty_get_tzoffsetfrom(p);
            haveFrom = std::abs(from) <= MaxOffsetSeconds;
            break;
        case ICAL_TZOFFSETTO_PROPERTY:
            to = icalproperty_get_tzoffsetto(p);
            haveTo = std::abs(to) <= MaxOffsetSeconds;
            break;
        case ICAL_DTSTART_PROPERTY:
            dtstart = icalproperty_get_dtstart(p);
            haveStart = !icaltime_is_null_time(dtstart);
            break;
        case ICAL_TZNAME_PROPERTY: {
            const char *text = icalproperty_get_tzname(p);
            const QByteArray name(text ? text : "");
            const bool generic = daylight ? name == "Daylight Time" : name == "Standard Time";
            if (!name.isEmpty() && !generic) {
                names.insert(name);
            }
            break;
        }
        case ICAL_RRULE_PROPERTY:
        case ICAL_RDATE_PROPERTY:
            recurs = true;
            break;
        default:
            break;
        }
    }
    const QDateTime wallStart = haveStart ? wallClockAsUtc(dtstart) : QDateTime();
    if (!haveFrom || !haveTo || !wallStart.isValid()) {
        qCDebug(ORDALIS_LOG) << "DTSTART/TZOFFSETFROM/TZOFFSETTO missing";
        return false;
    }

    const QDateTime onset = wallStart.addSecs(-from);
    out.abbreviations.unite(names);
    out.utcOffset = to;
    appendCapped(out, onset);

    if (recurs) {
        for (icalproperty *p = icalcomponent_get_first_property(phase, ICAL_RRULE_PROPERTY); p;
             p = icalcomponent_get_next_property(phase, ICAL_RRULE_PROPERTY)) {
            if (out.transitions.size() >= MaxPhaseTransitions) {
                qCWarning(ORDALIS_LOG) << "Too many onsets in a VTIMEZONE observance; ignoring"
                                       << "the rest";
                break;
            }
            const icalrecurrencetype r = icalproperty_get_rrule(p);
            if (!icaltime_is_null_time(r.until) && !icaltime_is_utc(r.until)) {
                qCWarning(ORDALIS_LOG) << "UNTIL in RRULE must be specified in UTC";
                continue;
            }
            RecurrenceRule rule;
            readICalRecurrence(r, &rule);
            // The rule runs on the observance's local clock, the one TZOFFSETFROM gives, so
            // that a Sunday onset stays a Sunday on either side of midnight UTC.
            rule.setStartDt(onset.toOffsetFromUtc(from));
            const QList<QDateTime> times = rule.timesInInterval(onset, icalTimeZoneCutOff());
            for (const QDateTime &t : times) {
                appendCapped(out, t.toUTC());
            }
        }
        for (icalproperty *p = icalcomponent_get_first_property(phase, ICAL_RDATE_PROPERTY); p;
             p = icalcomponent_get_next_property(phase, ICAL_RDATE_PROPERTY)) {
            const icaldatetimeperiodtype rdate = icalproperty_get_rdate(p);
            icaltimetype t = icaltime_is_null_time(rdate.time) ? rdate.period.start : rdate.time;
            if (icaltime_is_null_time(t)) {
                continue;
            }
            QDateTime instant;
            if (icaltime_is_utc(t)) {
                instant = wallClockAsUtc(t);
            } else {
                if (t.is_date) {
                    t.is_date = 0;
                    t.hour = dtstart.hour;
                    t.minute = dtstart.minute;
                    t.second = dtstart.second;
                }
                const QDateTime wall = wallClockAsUtc(t);
                instant = wall.isValid() ? wall.addSecs(-from) : QDateTime();
            }
            appendCapped(out, instant);
        }
        std::sort(out.transitions.begin(), out.transitions.end());
        out.transitions.erase(std::unique(out.transitions.begin(), out.transitions.end()),
                              out.transitions.end());
    }
    return true;
}

QTimeZone ICalTimeZoneParser::resolveICalTimeZone(const ICalTimeZone &tz)
{
    // A VTIMEZONE with DAYLIGHT observances only still states its offset there.
    const ICalTimeZonePhase &phase =
            tz.standardPhase.transitions.isEmpty() && !tz.daylightPhase.transitions.isEmpty()
            ? tz.daylightPhase
            : tz.standardPhase;
    const QList<QByteArray> candidates = QTimeZone::availableTimeZoneIds(phase.utcOffset);
    if (candidates.isEmpty()) {
        return {};
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime windowStart = now.addYears(-20);
    // The onsets of the last twenty years, or from the first one when none is that recent.
    auto begin =
            std::lower_bound(phase.transitions.cbegin(), phase.transitions.cend(), windowStart);
    if (begin == phase.transitions.cend()) {
        begin = phase.transitions.cbegin();
    }
    auto end = std::upper_bound(begin, phase.transitions.cend(), now);
    if (std::distance(begin, end) > MaxScoredTransitions) {
        begin = end - MaxScoredTransitions;
    }

    QHash<int, QByteArray> byScore;
    int best = -1;
    for (const QByteArray &id : candidates) {
        const QTimeZone candidate(id);
        const bool candidateHas = candidate.hasTransitions();
        const bool phaseHas = !phase.transitions.isEmpty();
        int score = 0;
        if (!candidateHas && !phaseHas) {
            return candidate;
        }
        if (candidateHas && phaseHas) {
            for (auto it = begin; it != end; ++it) {
                const QTimeZone::OffsetDataList found = candidate.transitions(*it, *it);
                if (found.isEmpty()) {
                    continue;
                }
                ++score;
                if (phase.abbreviations.contains(found.constFirst().abbreviation.toUtf8())) {
                    score += 1024;
                }
            }
        }
        byScore.insert(score, id);
        best = std::max(best, score);
    }
    return QTimeZone(byScore.value(best));
}

icalcomponent *ICalTimeZoneParser::icalcomponentFromQTimeZone(const QTimeZone &tz,
                                                              const QDateTime &earliest)
{
    VTimeZoneBuilder builder(tz, earliest);
    return builder.build();
}

icaltimezone *ICalTimeZoneParser::icaltimezoneFromQTimeZone(const QTimeZone &tz,
                                                            const QDateTime &earliest)
{
    icalcomponent *component = icalcomponentFromQTimeZone(tz, earliest);
    if (!component) {
        return nullptr;
    }
    icaltimezone *zone = icaltimezone_new();
    if (!zone || !icaltimezone_set_component(zone, component)) {
        icalcomponent_free(component);
        if (zone) {
            icaltimezone_free(zone, 1);
        }
        return nullptr;
    }
    return zone;
}

QByteArray ICalTimeZoneParser::vcaltimezoneFromQTimeZone(const QTimeZone &tz,
                                                         const QDateTime &earliest)
{
    icalcomponent *component = icalcomponentFromQTimeZone(tz, earliest);
    if (!component) {
        return {};
    }
    char *text = icalcomponent_as_ical_string_r(component);
    const QByteArray result(text ? text : "");
    icalmemory_free_buffer(text);
    icalcomponent_free(component);
    return result;
}

void ICalTimeZoneParser::updateTzEarliestDate(const QSharedPointer<IncidenceBase> &incidence,
                                              ICalTimeZoneEarliestDates *earliest)
{
    if (!incidence || !earliest) {
        return;
    }
    for (const auto role : {IncidenceBase::RoleStartZone, IncidenceBase::RoleEndZone}) {
        const QDateTime dt = incidence->dateTime(role);
        // Floating (local-time) values are written without a zone.
        if (!dt.isValid() || dt.timeSpec() == Qt::LocalTime || DateTimeUtils::isUtcLike(dt)) {
            continue;
        }
        const QByteArray id = dt.timeZone().id();
        if (!id.isEmpty() && !earliest->contains(id)) {
            earliest->insert(id, QDateTime());
        }
    }
}

QDateTime dateTimeFromICal(icalproperty *p, const icaltimetype &t, const ICalTimeZoneCache *cache,
                           bool toUtc)
{
    const QDate date = dateOf(t);
    if (!date.isValid()) {
        return {};
    }
    if (t.is_date) {
        return toUtc ? QDateTime(date, QTime(0, 0), Qt::UTC)
                     : DateTimeUtils::makeLocalDateTime(date, QTime(0, 0));
    }
    const QTime time = timeOf(t);
    if (!time.isValid()) {
        return {};
    }
    if (icaltime_is_utc(t)) {
        return QDateTime(date, time, Qt::UTC);
    }

    QByteArray tzid;
    if (p) {
        if (icalparameter *param = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER)) {
            const char *text = icalparameter_get_tzid(param);
            tzid = QByteArray(text ? text : "");
        }
    }
    if (tzid.isEmpty() && t.zone) {
        const char *text = icaltimezone_get_tzid(const_cast<icaltimezone *>(t.zone));
        tzid = QByteArray(text ? text : "");
    }
    if (tzid.contains(';')) {
        // "Europe/Berlin;RANGE=THISANDFUTURE" from producers that glue parameters together.
        tzid = tzid.left(tzid.indexOf(';'));
    }

    QTimeZone zone;
    if (!tzid.isEmpty()) {
        // The cache falls back on what the name says, as zoneForName does without one.
        zone = cache ? cache->tzForTime(QDateTime(date, time, Qt::LocalTime), tzid)
                     : ICalTimeZoneParser::zoneForName(tzid);
        if (!zone.isValid() && (!cache || cache->markUnresolved(tzid))) {
            qCWarning(ORDALIS_LOG)
                    << "Unknown time zone" << tzid.left(64) << "- its times are read as floating";
        }
    }
    QDateTime result = zone.isValid() ? DateTimeUtils::makeDateTime(date, time, zone)
                                      : DateTimeUtils::makeLocalDateTime(date, time);
    return toUtc ? result.toUTC() : result;
}

void readICalRecurrence(const icalrecurrencetype &r, RecurrenceRule *rule)
{
    if (!rule) {
        return;
    }
    icalrecurrencetype copy = r;
    char *text = icalrecurrencetype_as_string_r(&copy);
    rule->setRRule(QString::fromUtf8(text ? text : ""));
    icalmemory_free_buffer(text);

    RecurrenceRule::PeriodType type = RecurrenceRule::PeriodNone;
    switch (r.freq) {
    case ICAL_SECONDLY_RECURRENCE:
        type = RecurrenceRule::PeriodSecondly;
        break;
    case ICAL_MINUTELY_RECURRENCE:
        type = RecurrenceRule::PeriodMinutely;
        break;
    case ICAL_HOURLY_RECURRENCE:
        type = RecurrenceRule::PeriodHourly;
        break;
    case ICAL_DAILY_RECURRENCE:
        type = RecurrenceRule::PeriodDaily;
        break;
    case ICAL_WEEKLY_RECURRENCE:
        type = RecurrenceRule::PeriodWeekly;
        break;
    case ICAL_MONTHLY_RECURRENCE:
        type = RecurrenceRule::PeriodMonthly;
        break;
    case ICAL_YEARLY_RECURRENCE:
        type = RecurrenceRule::PeriodYearly;
        break;
    default:
        break;
    }
    rule->setRecurrenceType(type);
    rule->setFrequency(r.interval);

    if (icaltime_is_null_time(r.until)) {
        rule->setDuration(r.count > 0 ? r.count : -1);
    } else {
        rule->setEndDt(dateTimeFromICal(nullptr, r.until, nullptr, true));
    }

    rule->setWeekStart(short(weekdayFromIcal(r.week_start)));

    const auto setIfAny = [rule](const QList<int> &values,
                                 void (RecurrenceRule::*setter)(const QList<int> &)) {
        if (!values.isEmpty()) {
            (rule->*setter)(values);
        }
    };
    setIfAny(byList(r.by_second), &RecurrenceRule::setBySeconds);
    setIfAny(byList(r.by_minute), &RecurrenceRule::setByMinutes);
    setIfAny(byList(r.by_hour), &RecurrenceRule::setByHours);
    setIfAny(byList(r.by_month_day), &RecurrenceRule::setByMonthDays);
    setIfAny(byList(r.by_year_day), &RecurrenceRule::setByYearDays);
    setIfAny(byList(r.by_week_no), &RecurrenceRule::setByWeekNumbers);
    setIfAny(byList(r.by_month), &RecurrenceRule::setByMonths);
    setIfAny(byList(r.by_set_pos), &RecurrenceRule::setBySetPos);

    QList<RecurrenceRule::WDayPos> days;
    for (const int encoded : byList(r.by_day)) {
        const int code = icalrecurrencetype_day_day_of_week(short(encoded));
        if (code == ICAL_NO_WEEKDAY) {
            continue;
        }
        days.append(RecurrenceRule::WDayPos(icalrecurrencetype_day_position(short(encoded)),
                                            short(weekdayFromIcal(code))));
    }
    if (!days.isEmpty()) {
        rule->setByDays(days);
    }
}

} // namespace Ordalis
