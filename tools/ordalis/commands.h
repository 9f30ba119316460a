// SPDX-License-Identifier: LGPL-2.1-or-later
// The tool's commands. Each takes its arguments with its own name first and returns the exit
// code of the process.
#ifndef ORDALIS_TOOL_COMMANDS_H
#define ORDALIS_TOOL_COMMANDS_H

#include <QStringList>

namespace OrdalisTool {

int runAgenda(const QStringList &arguments);
int runConvert(const QStringList &arguments);
int runValidate(const QStringList &arguments);
int runExpand(const QStringList &arguments);
int runFreeBusy(const QStringList &arguments);
int runInfo(const QStringList &arguments);

} // namespace OrdalisTool

#endif
