#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""Fails when a source file includes a project header from a layer above its own.

Layers, bottom to top: support < model values < recurrence < model incidences < calendar <
icalendar < vcalendar < stream < storage < qml, tools. The model folder holds two layers: the
value types below recurrence and the incidences above it. qml/ and tools/ may include only the
installed headers (<Ordalis/x.h>) and their own files.

Usage: check_layers.py SOURCE_DIR
"""

import pathlib
import re
import sys

# Value types of the model folder: everything else there is an incidence-layer file.
MODEL_VALUES = {
    "attachment", "attendee", "conference", "customproperties", "duration", "ordalis", "period",
    "person",
}

FOLDER_LAYERS = {
    "support": 0,
    "recurrence": 2,
    "calendar": 4,
    "icalendar": 5,
    "vcalendar": 6,
    "stream": 7,
    "storage": 8,
    "qml": 9,
    "tools": 9,
}

LAYER_NAMES = {
    0: "support", 1: "model values", 2: "recurrence", 3: "model incidences", 4: "calendar",
    5: "icalendar", 6: "vcalendar", 7: "stream", 8: "storage", 9: "qml/tools",
}

SOURCE_SUFFIXES = {".h", ".cpp", ".c", ".y", ".l"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def class_name(path):
    stem = path.stem
    return stem[:-2] if stem.endswith("_p") else stem


def layer_of(path, src):
    rel = path.relative_to(src)
    top = rel.parts[0]
    if top == "model":
        return 1 if class_name(path) in MODEL_VALUES else 3
    return FOLDER_LAYERS.get(top)


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    src = root / "src"
    trees = [src, root / "qml", root / "tools"]
    files = [p for t in trees if t.is_dir() for p in t.rglob("*") if p.suffix in SOURCE_SUFFIXES]

    # Project headers are included by bare name; map each name to its file.
    by_name = {}
    for p in files:
        if p.is_relative_to(src):
            by_name.setdefault(p.name, p)

    problems = []
    for p in sorted(files):
        public_only = not p.is_relative_to(src)
        own = layer_of(p, src) if not public_only else 9
        for lineno, line in enumerate(p.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            kind, name = m.groups()
            where = f"{p.relative_to(root)}:{lineno}"
            if public_only:
                target = by_name.get(pathlib.Path(name).name) if kind == '"' else None
                if target is not None and not (p.parent / name).exists():
                    problems.append(f"{where}: includes internal \"{name}\"; use <Ordalis/...>")
                elif name.endswith("_p.h"):
                    problems.append(f"{where}: includes private header {name}")
                continue
            if kind != '"':
                continue
            target = by_name.get(pathlib.Path(name).name)
            if target is None:
                continue
            theirs = layer_of(target, src)
            if own is not None and theirs is not None and theirs > own:
                problems.append(f"{where}: {LAYER_NAMES[own]} includes {name} "
                                f"({LAYER_NAMES[theirs]}, a layer above)")

    for line in problems:
        print(line)
    if problems:
        print(f"{len(problems)} upward include(s)")
        return 1
    print(f"layers: {len(files)} files, no upward include")
    return 0


if __name__ == "__main__":
    sys.exit(main())
