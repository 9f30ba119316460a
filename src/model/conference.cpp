// SPDX-License-Identifier: LGPL-2.1-or-later
#include "conference.h"

#include "conference_p.h"

namespace Ordalis {

// Keeps the fields of an online meeting link in an implicitly shared block. Getters read through
// the const d pointer and leave the block shared, while setters detach it first, so a change never
// shows in other copies. Values are stored as given, without validation or normalization.
Conference::Conference()
    : d(new ConferencePrivate)
{
}

Conference::Conference(const QUrl &uri, const QString &label, const QStringList &features,
                       const QString &language)
    : d(new ConferencePrivate)
{
    d->uri = uri;
    d->label = label;
    d->features = features;
    d->language = language;
}

// Defaulted here and not in the header because QSharedDataPointer needs the complete
// ConferencePrivate to copy or delete the block.
Conference::Conference(const Conference &other) = default;
Conference::Conference(Conference &&other) noexcept = default;
Conference &Conference::operator=(const Conference &other) = default;
Conference &Conference::operator=(Conference &&other) noexcept = default;
Conference::~Conference() = default;

bool Conference::isNull() const
{
    return !d->uri.isValid() && d->label.isNull();
}

QUrl Conference::uri() const
{
    return d->uri;
}

void Conference::setUri(const QUrl &uri)
{
    d->uri = uri;
}

QString Conference::label() const
{
    return d->label;
}

void Conference::setLabel(const QString &label)
{
    d->label = label;
}

QStringList Conference::features() const
{
    return d->features;
}

void Conference::setFeatures(const QStringList &features)
{
    d->features = features;
}

void Conference::addFeature(const QString &feature)
{
    // Duplicates are not filtered: adding AUDIO twice stores it twice, and one removeFeature()
    // call then drops both. The match there is case-sensitive.
    d->features.append(feature);
}

void Conference::removeFeature(const QString &feature)
{
    d->features.removeAll(feature);
}

QString Conference::language() const
{
    return d->language;
}

void Conference::setLanguage(const QString &language)
{
    d->language = language;
}

void Conference::setCustomProperty(const QByteArray &name, const QString &value)
{
    d->customProperties.setNonMORCustomProperty(name, value);
}

CustomProperties &Conference::customProperties()
{
    return d->customProperties;
}

const CustomProperties &Conference::customProperties() const
{
    return d->customProperties;
}

bool Conference::operator==(const Conference &other) const
{
    if (d == other.d) {
        return true;
    }
    // The order of features counts: AUDIO, VIDEO differs from VIDEO, AUDIO. A null label equals an
    // empty one here, although isNull() tells them apart.
    return d->label == other.d->label && d->language == other.d->language
            && d->features == other.d->features && d->uri == other.d->uri;
}

} // namespace Ordalis
