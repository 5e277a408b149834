#!/usr/bin/python3
"""The comparison reader for scripts/bench: mutagen doing the work of zembra_bench.

Usage: mutagen_bench.py read LIST RUNS [DUMP]
       mutagen_bench.py write LIST

Prints "key value" lines as zembra_bench does; times cover the loop over the files only, not the
interpreter's start or the imports."""

import sys
import time

import mutagen
import mutagen.aiff
import mutagen.apev2
import mutagen.id3
import mutagen.mp3
import mutagen.wave

TITLE_SUFFIX = " - a somewhat longer title than before"


def first(tags, *keys):
    for k in keys:
        v = tags.get(k)
        if v is None:
            continue
        if isinstance(v, mutagen.id3.Frame):
            return str(v.text[0]) if getattr(v, "text", None) else ""
        if isinstance(v, list):
            return str(v[0]) if v else ""
        return str(v)
    return ""


def number(text):
    digits = ""
    for c in text.strip():
        if not c.isdigit():
            break
        digits += c
    return int(digits) if digits else 0


def read_one(path):
    f = mutagen.File(path)
    if f is None:
        return None
    tags = f.tags
    if isinstance(f, mutagen.mp3.MP3) and not tags:
        # mutagen reads ID3 only from an MP3; a library reads its APE tag too.
        try:
            tags = mutagen.apev2.APEv2(path)
        except mutagen.apev2.error:
            tags = None
    r = ["", "", "", "", "", 0, 0]
    if tags is not None:
        if isinstance(tags, mutagen.id3.ID3):
            comm = tags.getall("COMM")
            r[:5] = [first(tags, "TIT2"), first(tags, "TPE1"), first(tags, "TALB"),
                     str(comm[0].text[0]) if comm and comm[0].text else "",
                     first(tags, "TCON")]
            r[5] = number(first(tags, "TDRC", "TYER"))
            r[6] = number(first(tags, "TRCK"))
        elif isinstance(tags, mutagen.apev2.APEv2):
            r[:5] = [first(tags, k) for k in ("Title", "Artist", "Album", "Comment", "Genre")]
            r[5] = number(first(tags, "Year"))
            r[6] = number(first(tags, "Track"))
        else:
            r[:5] = [first(tags, "title"), first(tags, "artist"), first(tags, "album"),
                     first(tags, "description", "comment"), first(tags, "genre")]
            r[5] = number(first(tags, "date"))
            r[6] = number(first(tags, "tracknumber"))
    i = f.info
    # mutagen gives Opus no rate: it always decodes at 48 kHz.
    r += [int(i.length), int(getattr(i, "bitrate", 0) // 1000), getattr(i, "sample_rate", 48000),
          i.channels]
    return r


def write_one(path):
    f = mutagen.File(path)
    if f is None:
        return False
    if isinstance(f, (mutagen.mp3.MP3, mutagen.wave.WAVE, mutagen.aiff.AIFF)):
        if f.tags is None:
            f.add_tags()
        old = f.tags.get("TIT2")
        old = str(old.text[0]) if old is not None and old.text else ""
        f.tags.add(mutagen.id3.TIT2(encoding=3, text=old + TITLE_SUFFIX))
    elif isinstance(f.tags, mutagen.apev2.APEv2) or f.tags is None and path.endswith((".mpc", ".wv", ".ape")):
        if f.tags is None:
            f.add_tags()
        f.tags["Title"] = first(f.tags, "Title") + TITLE_SUFFIX
    else:
        if f.tags is None:
            f.add_tags()
        f.tags["title"] = first(f.tags, "title") + TITLE_SUFFIX
    f.save()
    return True


def main():
    mode, files = sys.argv[1], [l.rstrip("\n") for l in open(sys.argv[2]) if l.strip()]
    if mode == "read":
        runs = max(1, int(sys.argv[3]))
        for _ in range(runs):
            ok = 0
            start = time.perf_counter()
            for p in files:
                r = read_one(p)
                ok += r is not None
            print("seconds %.6f\nok %d\nfiles %d" % (time.perf_counter() - start, ok, len(files)))
        if len(sys.argv) > 4:
            with open(sys.argv[4], "w", encoding="utf-8") as out:
                for p in files:
                    r = read_one(p) or ["", "", "", "", "", 0, 0, 0, 0, 0, 0]
                    out.write("\t".join([p] + [str(x) for x in r]) + "\n")
    elif mode == "write":
        ok = 0
        start = time.perf_counter()
        for p in files:
            ok += write_one(p)
        print("seconds %.6f\nok %d\nfiles %d" % (time.perf_counter() - start, ok, len(files)))
    else:
        sys.exit("usage: mutagen_bench.py read LIST RUNS [DUMP] | write LIST")


if __name__ == "__main__":
    main()
