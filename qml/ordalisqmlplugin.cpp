// SPDX-License-Identifier: LGPL-2.1-or-later
#include <QJSEngine>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>

#include <Ordalis/calendarpluginloader.h>

// The engine calls the generated type registration function when the module is first imported;
// the plug-in adds the loader singleton, whose factory needs an engine.
class OrdalisQmlPlugin : public QQmlExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlExtensionInterface_iid URI "com.morvantis.ordalis")

public:
    void registerTypes(const char *uri) override
    {
        qmlRegisterSingletonType(uri, 1, 0, "CalendarPluginLoader",
                                 [](QQmlEngine *, QJSEngine *scriptEngine) -> QJSValue {
                                     return scriptEngine->toScriptValue(
                                             Ordalis::CalendarPluginLoader());
                                 });
    }
};

#include "ordalisqmlplugin.moc"
