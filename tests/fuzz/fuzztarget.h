// SPDX-License-Identifier: LGPL-2.1-or-later
// The entry point every fuzz target defines; libFuzzer or the replay driver calls it.
#ifndef ORDALIS_FUZZTARGET_H
#define ORDALIS_FUZZTARGET_H

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

#endif
