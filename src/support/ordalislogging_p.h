// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_ORDALISLOGGING_P_H
#define ORDALIS_ORDALISLOGGING_P_H

#include <QLoggingCategory>

// The library's one logging category, "vt.ordalis"; debug output is off unless enabled.
Q_DECLARE_LOGGING_CATEGORY(ORDALIS_LOG)

#endif
