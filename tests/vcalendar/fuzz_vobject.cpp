// SPDX-License-Identifier: LGPL-2.1-or-later
// The vObject parser on arbitrary bytes: it must never crash, hang or leak, every tree it
// gives must be walkable, and freeing it must give back every string-table entry.

#include "fuzz/fuzztarget.h"
#include "vobject/vobject_p.h"

#include <cstdlib>
#include <vector>

using namespace Ordalis::VObjects;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Lock lock(&mutex());
    const int entries = stringTableSize();
    VObject *first = parseVObjectsFromMemory(reinterpret_cast<const char *>(data), qsizetype(size));
    // Walk every node without recursion: grouped names nest as deep as they are long.
    std::vector<VObject *> pending;
    for (VObject *object = first; object; object = object->next) {
        pending.push_back(object);
    }
    size_t nodes = 0;
    while (!pending.empty()) {
        VObject *node = pending.back();
        pending.pop_back();
        ++nodes;
        if (!objectName(node)) {
            std::abort();
        }
        const char32_t *wide = wideStringValue(node);
        if ((wide != nullptr) != (valueKind(node) == VWideStringValue)) {
            std::abort();
        }
        valueBytes(node);
        findProperty(node, "Grouping");
        VPropertyIterator it(node);
        while (it.hasNext()) {
            pending.push_back(it.next());
        }
    }
    // No input gives more nodes than it has bytes, give or take the blocks and sizes added.
    if (nodes > 4 * size + 8) {
        std::abort();
    }
    freeVObjectList(first);
    if (stringTableSize() != entries) {
        std::abort();
    }
    return 0;
}
