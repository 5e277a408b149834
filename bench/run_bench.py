#!/usr/bin/python3
"""Runs the benchmark (scripts/bench calls this after building zembra_bench) and prints every
figure as the median of several runs, with the ratios that the targets are stated in.

Usage: run_bench.py ZEMBRA_BENCH_BINARY SCRATCH_DIR RUNS"""

import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PY = "/usr/bin/python3"
MIB = 1024 * 1024
GROW_TITLE = 64 * 1024  # far beyond the padding of both large files
THREADS = 8
THREAD_ROUNDS = 1500  # pictures each thread reads a pass
# The picture added and extracted, by kind of file.
ADD_PICTURE = {"mp3": 50 * MIB, "flac": 15 * MIB, "ogg": 50 * MIB, "mpc": 50 * MIB}


def parse(text):
    """'key value' lines into a list of dicts, a new dict at each repeated key."""
    out, cur = [], {}
    for line in text.splitlines():
        k, _, v = line.partition(" ")
        if k in cur:
            out.append(cur)
            cur = {}
        cur[k] = v
    if cur:
        out.append(cur)
    return out


def run(cmd):
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if p.returncode != 0:
        sys.exit("bench: %s failed (%d): %s" % (" ".join(cmd), p.returncode, p.stderr[-2000:]))
    return parse(p.stdout)


def median(xs):
    return statistics.median(xs) if xs else float("nan")


def fmt_time(s):
    if s != s:
        return "n/a"
    return "%.1f ms" % (s * 1e3) if s < 10 else "%.2f s" % s


def copy_corpus(listing, dest):
    if os.path.exists(dest):
        shutil.rmtree(dest)
    os.makedirs(dest)
    files = [l.strip() for l in open(listing) if l.strip()]
    out = []
    for f in files:
        d = os.path.join(dest, os.path.basename(f))
        shutil.copyfile(f, d)
        out.append(d)
    lst = dest + ".list"
    with open(lst, "w") as fh:
        fh.write("".join(p + "\n" for p in out))
    return lst


def read_dump(path):
    rows = {}
    for line in open(path, encoding="utf-8", errors="replace"):
        parts = line.rstrip("\n").split("\t")
        rows[os.path.basename(parts[0])] = parts[1:]
    return rows


def main():
    bench, scratch, runs = sys.argv[1], os.path.abspath(sys.argv[2]), int(sys.argv[3])
    t0 = time.time()
    subprocess.run([PY, os.path.join(HERE, "make_corpus.py"), scratch], check=True)
    corpus = os.path.join(scratch, "corpus.list")
    work = os.path.join(scratch, "work")
    os.makedirs(work, exist_ok=True)
    nfiles = sum(1 for l in open(corpus) if l.strip())
    fig, notes = {}, []

    # 1. Reading. The readers take turns, a round at a time, so that a busy spell of a shared
    # machine falls on all of them alike; in each process the first pass only warms caches and
    # is dropped. The last round also writes what each reader read.
    def readers(last):
        def dump(name):
            return [os.path.join(work, name)] if last else []
        return [("floor", [bench, "floor", corpus, "2"]),
                ("library C++", [bench, "read-cpp", corpus, "2"] + dump("cpp.dump")),
                ("library C", [bench, "read-c", corpus, "2"] + dump("c.dump")),
                ("mutagen", [PY, os.path.join(HERE, "mutagen_bench.py"), "read", corpus, "2"]
                 + dump("mutagen.dump"))]
    def turns(items, r):
        # Each round starts with the next one, so that none always runs right after another.
        return items[r % len(items):] + items[:r % len(items)]

    seconds, ok = {}, {}
    for r in range(runs):
        for name, cmd in turns(readers(r == runs - 1), r):
            res = run(cmd)[1:]
            seconds.setdefault(name, []).append(float(res[0]["seconds"]))
            ok[name] = int(res[-1]["ok"])
            if "digest" in res[-1]:
                ok[name + " digest"] = res[-1]["digest"]
    for name in seconds:
        fig["read " + name] = median(seconds[name])
    if ok["library C++ digest"] != ok["library C digest"]:
        notes.append("the C++ and C interfaces gave different results (see work/*.dump)")
    lib, mut = read_dump(os.path.join(work, "cpp.dump")), read_dump(os.path.join(work, "mutagen.dump"))
    same = sum(1 for k, v in lib.items() if k in mut and v[:3] == mut[k][:3])
    notes.append("reading: the library found a tag in %d of %d files; title, artist and album "
                 "agree with mutagen in %d" % (ok["library C++"], nfiles, same))

    # 2. Writing, on fresh copies each run; the writers take turns as the readers do.
    writers = [("library C++", lambda l: [bench, "write-cpp", l]),
               ("library C", lambda l: [bench, "write-c", l]),
               ("mutagen", lambda l: [PY, os.path.join(HERE, "mutagen_bench.py"), "write", l])]
    times = {}
    for r in range(runs):
        for name, cmd in turns(writers, r):
            lst = copy_corpus(corpus, os.path.join(work, "write"))
            r = run(cmd(lst))[-1]
            times.setdefault(name, []).append(float(r["seconds"]))
            ok["write " + name] = int(r["ok"])
            if name == "library C++":
                # What the library wrote must read back, through another reader, with the new
                # title.
                run([PY, os.path.join(HERE, "mutagen_bench.py"), "read", lst, "1",
                     os.path.join(work, "written.dump")])
                back = read_dump(os.path.join(work, "written.dump"))
                good = sum(1 for v in back.values() if v[0].endswith("longer title than before"))
    for name in times:
        fig["write " + name] = median(times[name])
    notes.append("writing: the library saved %d of %d files; mutagen reads the new title "
                 "back from %d" % (ok["write library C++"], nfiles, good))
    shutil.rmtree(os.path.join(work, "write"), ignore_errors=True)

    # 3. Growing a tag past its padding in a 100 MiB file, against cp of the same file.
    for ext in ("mp3", "flac"):
        src = os.path.join(scratch, "big", "big." + ext)
        target = os.path.join(work, "grow." + ext)
        copy = os.path.join(work, "copy." + ext)
        lib_t, cp_t, grew = [], [], 0
        for _ in range(runs):
            subprocess.run(["cp", "--reflink=never", src, target], check=True)
            r = run([bench, "grow", target, str(GROW_TITLE)])[-1]
            lib_t.append(float(r["seconds"]))
            grew += int(r["ok"]) and int(r["bytes"]) > os.path.getsize(src)
            start = time.perf_counter()
            subprocess.run(["cp", "--reflink=never", src, copy], check=True)
            cp_t.append(time.perf_counter() - start)
            os.remove(copy)
        fig["grow %s library" % ext], fig["grow %s cp" % ext] = median(lib_t), median(cp_t)
        # 3b. Retagging the grown file: the new title fits the padding the growth left, so
        # nothing moves; against writing the bytes of the tag alone.
        grown = os.path.getsize(target)
        retag_t, floor_t, same = [], [], 0
        for i in range(runs):
            r = run([bench, "retag", target, str(GROW_TITLE - 100 - i)])[-1]
            retag_t.append(float(r["seconds"]))
            same += int(r["ok"]) and int(r["bytes"]) == grown
            floor_t.append(float(run([bench, "tag-floor", target, str(GROW_TITLE + 2048)])[-1]["seconds"]))
        fig["retag %s library" % ext], fig["retag %s floor" % ext] = median(retag_t), median(floor_t)
        notes.append("retag %s: %d of %d saves after the growth kept the file size (moved nothing)"
                     % (ext, same, runs))
        back = run([PY, os.path.join(HERE, "mutagen_bench.py"), "read",
                    _single(work, target), "1", os.path.join(work, "grow.dump")])
        title = list(read_dump(os.path.join(work, "grow.dump")).values())[0][0]
        notes.append("grow %s: %d of %d saves grew the file; mutagen reads a title of %d "
                     "characters back" % (ext, grew, runs, len(title)))
        os.remove(target)
        del back

    # 4. Peak memory opening a file whose ID3v2 picture is 20 MiB.
    pic = os.path.join(scratch, "big", "picture20m.mp3")
    small = os.path.join(scratch, "big", "small.mp3")
    peaks = [int(run([bench, "peak", pic])[-1]["peak_kib"]) for _ in range(3)]
    bases = [int(run([bench, "peak", small])[-1]["peak_kib"]) for _ in range(3)]
    fig["peak"], fig["peak small"] = median(peaks) * 1024, median(bases) * 1024
    # The picture is read from the file only when asked for; a player showing it asks.
    shown = [run([bench, "peak-picture", pic])[-1] for _ in range(3)]
    fig["peak picture"] = median([int(s["peak_kib"]) for s in shown]) * 1024
    notes.append("memory: the library read a picture of %d bytes back from the 20 MiB file"
                 % int(shown[-1]["picture_bytes"]))
    picture = 20 * MIB

    # 5. Eight threads reading pictures, each from a file of its own, against one thread doing
    # the same rounds: the throughput of eight over that of one.
    src = next(l.strip() for l in open(corpus) if l.strip().endswith("pic300k.mp3"))
    tdir = os.path.join(work, "threads")
    os.makedirs(tdir, exist_ok=True)
    tfiles = []
    for t in range(THREADS):
        tfiles.append(os.path.join(tdir, "picture-%d.mp3" % t))
        shutil.copyfile(src, tfiles[-1])
    one, eight = [], []
    for r in range(runs):
        for n, out in turns([(1, one), (THREADS, eight)], r):
            res = run([bench, "pictures", str(n), str(THREAD_ROUNDS)] + tfiles[:n])[-1]
            out.append(int(res["reads"]) / float(res["seconds"]))
            ok["pictures %d" % n] = int(res["bytes"])
    fig["pictures 1"], fig["pictures %d" % THREADS] = median(one), median(eight)
    notes.append("threads: %d threads read %d bytes of pictures a pass, one thread %d" %
                 (THREADS, ok["pictures %d" % THREADS], ok["pictures 1"]))
    shutil.rmtree(tdir, ignore_errors=True)

    # 6. Adding a 50 MiB picture to a small file of each kind and extracting it again. A FLAC
    # PICTURE block holds at most 16 MiB: FLAC gets the largest round size that fits.
    bigs = {}
    for size in set(ADD_PICTURE.values()):
        bigs[size] = os.path.join(work, "picture%dm.jpg" % (size // MIB))
        with open(bigs[size], "wb") as f:
            f.write(b"\xff\xd8\xff\xe0" + os.urandom(size - 4))
    smalls = {"mp3": small}
    for l in open(corpus):
        ext = l.strip().rsplit(".", 1)[-1]
        if ext in ("flac", "ogg", "mpc") and ext not in smalls:
            smalls[ext] = l.strip()
    for ext in ("mp3", "flac", "ogg", "mpc"):
        if ext not in smalls:
            continue
        adds, extracts = [], []
        for _ in range(3):
            target = os.path.join(work, "add-picture." + ext)
            shutil.copyfile(smalls[ext], target)
            res = run([bench, "add-picture", target, bigs[ADD_PICTURE[ext]]])[-1]
            if res["ok"] != "1":
                notes.append("add-picture %s: the save failed" % ext)
            adds.append(int(res["peak_kib"]) * 1024)
            out = os.path.join(work, "extracted.jpg")
            res = run([bench, "extract-picture", target, out])[-1]
            extracts.append(int(res["peak_kib"]) * 1024)
            if int(res["picture_bytes"]) != ADD_PICTURE[ext]:
                notes.append("extract-picture %s: %s bytes back" % (ext, res["picture_bytes"]))
            os.remove(target)
            os.remove(out)
        fig["add %s" % ext], fig["extract %s" % ext] = median(adds), median(extracts)
    for path in bigs.values():
        os.remove(path)

    # The report.
    r = fig
    print()
    print("Zembra benchmark: %d files, %d runs each, medians (%s)" %
          (nfiles, runs, time.strftime("%Y-%m-%d %H:%M")))
    print()
    print("Reading 7 fields and 4 properties of every file")
    for name in ("floor", "library C++", "library C", "mutagen"):
        print("  %-14s %10s" % (name, fmt_time(r["read " + name])))
    print("Setting a longer title and saving, on fresh copies")
    for name in ("library C++", "library C", "mutagen"):
        print("  %-14s %10s" % (name, fmt_time(r["write " + name])))
    print("Growing a tag past its padding in a 100 MiB file")
    for ext in ("mp3", "flac"):
        print("  %-14s %10s   cp %s" % (ext + " library", fmt_time(r["grow %s library" % ext]),
                                        fmt_time(r["grow %s cp" % ext])))
    print("Retagging the grown file, the title fitting the padding")
    for ext in ("mp3", "flac"):
        print("  %-14s %10s   tag bytes alone %s" % (ext + " library", fmt_time(r["retag %s library" % ext]),
                                                     fmt_time(r["retag %s floor" % ext])))
    print("Peak memory opening a file with a 20 MiB ID3v2 picture")
    print("  %-14s %10.1f MiB   (a small file: %.1f MiB)" % ("library", r["peak"] / MIB,
                                                             r["peak small"] / MIB))
    print("  %-14s %10.1f MiB   (opening it and reading the picture)" %
          ("library", r["peak picture"] / MIB))
    print("Peak memory adding a 50 MiB picture (FLAC: 15 MiB) to a small file, and extracting it")
    for ext in ("mp3", "flac", "ogg", "mpc"):
        if "add " + ext in r:
            print("  %-14s %10.1f MiB   extracting %.1f MiB" %
                  (ext, r["add " + ext] / MIB, r["extract " + ext] / MIB))
    print("Reading 300 KiB pictures, each thread from its own file (reads a second)")
    print("  %-14s %10.0f" % ("1 thread", r["pictures 1"]))
    print("  %-14s %10.0f" % ("%d threads" % THREADS, r["pictures %d" % THREADS]))
    print()
    print("Ratios                                   figure   target")
    rows = [
        ("read: library C++ / floor", r["read library C++"] / r["read floor"], "<=", 3),
        ("read: library C / floor", r["read library C"] / r["read floor"], "<=", 3),
        ("read: mutagen / library C++", r["read mutagen"] / r["read library C++"], ">=", 20),
        ("read: mutagen / library C", r["read mutagen"] / r["read library C"], ">=", 20),
        ("write: mutagen / library C++", r["write mutagen"] / r["write library C++"], ">=", 5),
        ("write: mutagen / library C", r["write mutagen"] / r["write library C"], ">=", 5),
        ("grow mp3: library / cp", r["grow mp3 library"] / r["grow mp3 cp"], "<=", 2),
        ("grow flac: library / cp", r["grow flac library"] / r["grow flac cp"], "<=", 2),
        ("retag mp3: library / tag bytes alone", r["retag mp3 library"] / r["retag mp3 floor"], "<=", 3),
        ("retag flac: library / tag bytes alone", r["retag flac library"] / r["retag flac floor"], "<=", 3),
        ("memory: peak / picture", r["peak"] / picture, "<", 3),
        ("memory: (peak - small file) / picture", (r["peak"] - r["peak small"]) / picture, "", 0),
        ("memory: peak, picture read / picture", r["peak picture"] / picture, "<", 3),
    ] + [
        # Ogg keeps pictures in base64, a third larger, in a comment packet split into pages:
        # shown, with no target.
        ("memory: %s %s picture / picture" % (what, ext), r["%s %s" % (what, ext)] /
         ADD_PICTURE[ext], "" if ext == "ogg" else "<", 3)
        for ext in ("mp3", "flac", "mpc", "ogg") for what in ("add", "extract")
        if "add " + ext in r
    ] + [
        ("threads: %d threads / 1 thread" % THREADS,
         r["pictures %d" % THREADS] / r["pictures 1"], ">=", 4),
    ]
    tests = {"<=": lambda v, b: v <= b, ">=": lambda v, b: v >= b, "<": lambda v, b: v < b}
    for label, value, op, bound in rows:
        target = "%s %g" % (op, bound) if op else ""
        verdict = ("met" if tests[op](value, bound) else "NOT MET") if op else ""
        print("  %-38s %7.2f   %-6s %s" % (label, value, target, verdict))
    print()
    for n in notes:
        print("note: " + n)
    print("bench: finished in %.0f s" % (time.time() - t0))


def _single(work, path):
    lst = os.path.join(work, "single.list")
    with open(lst, "w") as fh:
        fh.write(path + "\n")
    return lst


if __name__ == "__main__":
    main()
