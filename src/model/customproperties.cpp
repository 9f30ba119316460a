// SPDX-License-Identifier: LGPL-2.1-or-later
#include "customproperties.h"

#include "customproperties_p.h"

namespace Ordalis {

namespace {

// This only joins the parts and checks nothing, so code that stores or hands out the name runs it
// through isValidName() afterwards. App "notes" with key "color" gives "X-MOR-notes-color".
QByteArray applicationPropertyName(const QByteArray &app, const QByteArray &key)
{
    return QByteArrayLiteral("X-MOR-") + app + '-' + key;
}

} // namespace

bool CustomPropertiesPrivate::isValidName(const QByteArray &name)
{
    // The prefix is case sensitive, so "x-color" is refused. A bare "X-" passes, because the loop
    // below then has nothing to look at.
    if (name.size() < 2 || !name.startsWith("X-")) {
        return false;
    }
    for (qsizetype i = 2; i < name.size(); ++i) {
        const char c = name.at(i);
        // Explicit ASCII ranges keep the result independent of the locale and refuse the bytes of
        // multi-byte UTF-8 letters. "X-A_B" fails at index 3, the underscore.
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                || c == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool CustomPropertiesPrivate::isVolatileName(const QByteArray &name)
{
    // Only the start of the name counts, so "X-MOR-VOLATILE" and "X-MOR-VOLATILE-tmp" are both
    // volatile. The setters and nonMORCustomProperty() share this test; if they disagreed, a value
    // would be stored in one map and looked up in the other.
    return name.startsWith("X-MOR-VOLATILE");
}

CustomProperties::CustomProperties()
    : d(std::make_unique<CustomPropertiesPrivate>())
{
}

CustomProperties::CustomProperties(const CustomProperties &other)
    : d(std::make_unique<CustomPropertiesPrivate>(*other.d))
{
}

CustomProperties &CustomProperties::operator=(const CustomProperties &other)
{
    // The maps are copied into the private object that already exists, volatile ones included, and
    // neither change hook is called.
    if (this != &other) {
        *d = *other.d;
    }
    return *this;
}

// Defaulted here because the unique_ptr needs the complete CustomPropertiesPrivate to delete it,
// and the public header only declares that class.
CustomProperties::~CustomProperties() = default;

bool CustomProperties::operator==(const CustomProperties &other) const
{
    // Equal sizes plus every key of this map found in the other prove that both hold the same
    // names. Without the size test, extra properties in the other object would go unnoticed.
    if (d->properties.size() != other.d->properties.size()) {
        return false;
    }
    for (auto it = d->properties.cbegin(); it != d->properties.cend(); ++it) {
        const auto found = other.d->properties.constFind(it.key());
        if (found == other.d->properties.cend() || found.value() != it.value()) {
            return false;
        }
    }
    for (auto it = d->propertyParameters.cbegin(); it != d->propertyParameters.cend(); ++it) {
        const auto found = other.d->propertyParameters.constFind(it.key());
        if (found == other.d->propertyParameters.cend() || found.value() != it.value()) {
            return false;
        }
    }
    return true;
}

void CustomProperties::setCustomProperty(const QByteArray &app, const QByteArray &key,
                                         const QString &value)
{
    // Empty parts need their own test: app "" with key "k" gives "X-MOR--k", which isValidName()
    // accepts. An empty value that is not null is stored.
    if (value.isNull() || key.isEmpty() || app.isEmpty()) {
        return;
    }
    const QByteArray name = applicationPropertyName(app, key);
    if (!CustomPropertiesPrivate::isValidName(name)) {
        return;
    }
    // The hooks enclose the write and are reached only once the input is accepted, so an ignored
    // call notifies nobody. Storing the same value again does notify.
    customPropertyUpdate();
    if (CustomPropertiesPrivate::isVolatileName(name)) {
        d->volatileProperties[name] = value;
    } else {
        d->properties[name] = value;
    }
    customPropertyUpdated();
}

void CustomProperties::removeCustomProperty(const QByteArray &app, const QByteArray &key)
{
    removeNonMORCustomProperty(applicationPropertyName(app, key));
}

QString CustomProperties::customProperty(const QByteArray &app, const QByteArray &key) const
{
    return nonMORCustomProperty(applicationPropertyName(app, key));
}

QByteArray CustomProperties::customPropertyName(const QByteArray &app, const QByteArray &key)
{
    const QByteArray name = applicationPropertyName(app, key);
    return CustomPropertiesPrivate::isValidName(name) ? name : QByteArray();
}

void CustomProperties::setNonMORCustomProperty(const QByteArray &name, const QString &value,
                                               const QString &parameters)
{
    if (value.isNull() || !CustomPropertiesPrivate::isValidName(name)) {
        return;
    }
    customPropertyUpdate();
    if (CustomPropertiesPrivate::isVolatileName(name)) {
        d->volatileProperties[name] = value;
    } else {
        d->properties[name] = value;
        // Written on each call, so leaving out the parameters replaces any text stored earlier for
        // this name.
        d->propertyParameters[name] = parameters;
    }
    customPropertyUpdated();
}

void CustomProperties::removeNonMORCustomProperty(const QByteArray &name)
{
    // Testing for presence first keeps the hooks silent when there is nothing to remove. The
    // parameters go with their property, so that a later one of the same name does not inherit
    // them.
    if (d->properties.contains(name)) {
        customPropertyUpdate();
        d->properties.remove(name);
        d->propertyParameters.remove(name);
        customPropertyUpdated();
    } else if (d->volatileProperties.contains(name)) {
        customPropertyUpdate();
        d->volatileProperties.remove(name);
        customPropertyUpdated();
    }
}

QString CustomProperties::nonMORCustomProperty(const QByteArray &name) const
{
    const auto &map =
            CustomPropertiesPrivate::isVolatileName(name) ? d->volatileProperties : d->properties;
    // An absent name gives a null string. The setters never store null, so isNull() on the result
    // tells absent from empty.
    return map.value(name);
}

QString CustomProperties::nonMORCustomPropertyParameters(const QByteArray &name) const
{
    return d->propertyParameters.value(name);
}

void CustomProperties::setCustomProperties(const QMap<QByteArray, QString> &properties)
{
    // Makes the two hooks run once for the whole batch, and not at all when every name was
    // refused.
    bool changed = false;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        if (!CustomPropertiesPrivate::isValidName(it.key())) {
            continue;
        }
        // A null value would read back as absent; keep the entry as an empty value.
        const QString value = it.value().isNull() ? QString::fromLatin1("") : it.value();
        if (CustomPropertiesPrivate::isVolatileName(it.key())) {
            d->volatileProperties[it.key()] = value;
        } else {
            d->properties[it.key()] = value;
        }
        // The first accepted entry is already in place when the hook runs; derived classes
        // only use it to open their change cycle.
        if (!changed) {
            changed = true;
            customPropertyUpdate();
        }
    }
    if (changed) {
        customPropertyUpdated();
    }
}

QMap<QByteArray, QString> CustomProperties::customProperties() const
{
    QMap<QByteArray, QString> result = d->properties;
    for (auto it = d->volatileProperties.cbegin(); it != d->volatileProperties.cend(); ++it) {
        result.insert(it.key(), it.value());
    }
    return result;
}

void CustomProperties::customPropertyUpdate()
{
}

void CustomProperties::customPropertyUpdated()
{
}

} // namespace Ordalis
