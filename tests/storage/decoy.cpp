// SPDX-License-Identifier: LGPL-2.1-or-later
// A plain shared library, without plug-in metadata.
#include "decoymarker.h"

namespace {
const DecoyMarker marker("plain library");
} // namespace
