// SPDX-License-Identifier: LGPL-2.1-or-later
#include "testprovider.h"

// Adds plug-in metadata; the calendars and invokable methods are inherited.
class StaticTestProvider : public TestProvider
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ORDALIS_CALENDARPLUGIN_IID)
};

#include "staticprovider.moc"
