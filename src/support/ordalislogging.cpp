// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ordalislogging_p.h"

// Defines the logging category with info as its lowest level enabled by default.
Q_LOGGING_CATEGORY(ORDALIS_LOG, "vt.ordalis", QtInfoMsg)
