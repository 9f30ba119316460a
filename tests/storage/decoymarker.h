// SPDX-License-Identifier: LGPL-2.1-or-later
// Libraries the loader must never run: loading one appends a line to the file that
// ORDALIS_DECOY_MARKER names, from a static initialiser, before any plug-in code could be asked.
#ifndef ORDALIS_DECOYMARKER_H
#define ORDALIS_DECOYMARKER_H

#include <cstdio>
#include <cstdlib>

namespace {

struct DecoyMarker
{
    explicit DecoyMarker(const char *what)
    {
        if (const char *path = std::getenv("ORDALIS_DECOY_MARKER")) {
            if (std::FILE *file = std::fopen(path, "a")) {
                std::fputs(what, file);
                std::fputc('\n', file);
                std::fclose(file);
            }
        }
    }
};

} // namespace

#endif
