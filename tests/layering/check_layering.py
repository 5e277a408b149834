#!/usr/bin/env python3
"""Usage: check_layering.py SOURCE_DIR MODULES_FILE

Checks that includes run one way: core/ includes nothing above it, the generic interfaces only
the core, tag formats (ID3v1, ID3v2, APE, the Xiph comment) never a file format, and file
formats never the public boundary (FileRef, the built-in types, the C interface). MODULES_FILE
lists each library module with the modules it links ("name: zembra_a;zembra_b"); native FLAC
must not reach the Ogg page code.
"""
import os
import re
import sys

CORE, IFACE, TAG, FILE, API = range(5)
NAMES = ["core", "generic interface", "tag format", "file format", "public boundary"]


def layer(rel):
    parts = rel.split("/")
    base = parts[-1]
    if parts[0] == "core" or base == "zembraversion.h":
        return CORE
    if parts[0] == "api":
        if len(parts) == 2 and base.split(".")[0] in ("tag", "audioproperties"):
            return IFACE
        return API
    if parts[0] == "formats":
        fmt = parts[1]
        if fmt in ("id3v1", "id3v2", "ape"):
            return TAG
        if fmt == "ogg" and len(parts) == 3 and base.startswith("xiph"):
            return TAG
        return FILE
    return None


def main():
    src, modules_file = sys.argv[1], sys.argv[2]
    where = {}  # header name -> path relative to the source folder
    files = []
    for top in ("core", "api", "formats"):
        for dirpath, _, names in os.walk(os.path.join(src, top)):
            for n in names:
                if n.endswith((".h", ".cpp", ".tcc")):
                    rel = os.path.relpath(os.path.join(dirpath, n), src)
                    files.append(rel)
                    if n.endswith(".h"):
                        where[n] = rel
    where.setdefault("zembraversion.h", "generated/zembraversion.h")
    include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
    bad = []
    for rel in sorted(files):
        own = layer(rel)
        with open(os.path.join(src, rel), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = include.match(line)
                if not m:
                    continue
                target = where.get(os.path.basename(m.group(1)))
                if target is None:
                    continue
                other = layer(target)
                if own is not None and other is not None and other > own and not (
                        own == FILE and other == FILE):
                    bad.append("%s:%d: a %s includes %s, a %s" %
                               (rel, number, NAMES[own], target, NAMES[other]))
    deps = {}
    with open(modules_file, encoding="utf-8") as f:
        for line in f:
            if ":" in line:
                name, links = line.split(":", 1)
                deps[name.strip()] = [l.strip()[len("zembra_"):] for l in links.split(";")
                                      if l.strip().startswith("zembra_")]
    if "flac" in deps:
        seen, todo = set(), ["flac"]
        while todo:
            m = todo.pop()
            if m not in seen:
                seen.add(m)
                todo.extend(deps.get(m, []))
        if "ogg" in seen:
            bad.append("the flac module links the ogg module (the Ogg page code)")
    for b in bad:
        print(b, file=sys.stderr)
    if bad:
        return 1
    print("layering: %d files, %d modules: every include runs one way" % (len(files), len(deps)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
