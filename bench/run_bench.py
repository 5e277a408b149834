#!/usr/bin/python3
"""Runs the benchmark (scripts/bench calls this after building zembra_bench) and prints every
figure as the median of several runs, with the ratios that the targets are stated in.

Usage: run_bench.py ZEMBRA_BENCH_BINARY SCRATCH_DIR RUNS [REFERENCE_BENCH_BINARY]

With a reference binary (zembra_bench built on an earlier library), the dumps and the saved files
of both are compared byte for byte and every difference is listed."""

import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_corpus  # noqa: E402  (the kinds of file and the picture maker)

PY = "/usr/bin/python3"
MIB = 1024 * 1024
GROW_TITLE = 64 * 1024  # far beyond the padding of both large files
THREADS = 8
THREAD_ROUNDS = 1500  # pictures each thread reads a pass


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


# --- per kind of file: reading, writing, system calls ------------------------------------------

INNER_RUNS = 9  # passes in one process over a kind's files; the first only warms caches


def by_category(corpus):
    groups = {}
    for l in open(corpus):
        if l.strip():
            groups.setdefault(make_corpus.category(l.strip()), []).append(l.strip())
    return [(c, groups[c]) for c in make_corpus.CATEGORIES if c in groups]


def write_list(path, files):
    with open(path, "w") as fh:
        fh.write("".join(f + "\n" for f in files))
    return path


def inner_median(results):
    return median([float(x["seconds"]) for x in results[1:]])


def per_category(bench, corpus, work, runs, turns):
    """Per kind: read time and floor, write time, write floor and mutagen's write time, each the
    median of the runs; and how many of the saves kept the file's size."""
    out = {}
    for cat, files in by_category(corpus):
        lst = write_list(os.path.join(work, "kind.list"), files)
        fig = {"files": len(files)}
        readers = [("floor", [bench, "floor", lst, str(INNER_RUNS)]),
                   ("read", [bench, "read-cpp", lst, str(INNER_RUNS)])]
        times = {}
        for r in range(runs):
            for name, cmd in turns(readers, r):
                times.setdefault(name, []).append(inner_median(run(cmd)))
        writers = [("write floor", lambda l: [bench, "write-floor", l]),
                   ("write", lambda l: [bench, "write-cpp", l]),
                   ("mutagen", lambda l: [PY, os.path.join(HERE, "mutagen_bench.py"), "write", l])]
        kept, same_size, same_inode = 0, set(), set()
        for r in range(runs):
            for name, cmd in turns(writers, r):
                copy = copy_corpus(lst, os.path.join(work, "category"))
                copied = lambda f: os.path.join(work, "category", os.path.basename(f))
                inodes = dict((f, os.stat(copied(f)).st_ino) for f in files)
                res = run(cmd(copy))[-1]
                times.setdefault(name, []).append(float(res["seconds"]))
                if name == "write":
                    fig["saved"] = int(res["ok"])
                    same_size = set(f for f in files
                                    if os.path.getsize(f) == os.path.getsize(copied(f)))
                    same_inode = set(f for f in files if os.stat(copied(f)).st_ino == inodes[f])
                    kept = len(same_size)
        fig["kept size"] = kept
        fig["in place"] = len(same_inode)
        # The saves made in place (the file kept its inode), timed again on their own against
        # the write floor; those written beside (a new file renamed over the old one) against
        # copying the same files beside them with a flush and a rename.
        groups = [("in place ", [f for f in files if f in same_inode], writers[:2]),
                  ("beside ", [f for f in files if f not in same_inode],
                   [("copy floor", lambda l: [bench, "copy-floor", l]), writers[1]])]
        for prefix, subset, timed in groups:
            if not subset:
                continue
            sub = write_list(os.path.join(work, "subset.list"), subset)
            for r in range(runs):
                for name, cmd in turns(timed, r):
                    copy = copy_corpus(sub, os.path.join(work, "category"))
                    times.setdefault(prefix + name, []).append(
                        float(run(cmd(copy))[-1]["seconds"]))
        for name, ts in times.items():
            fig[name] = median(ts)
        fig["syscalls"] = syscalls(bench, files[0], work)
        out[cat] = fig
    shutil.rmtree(os.path.join(work, "category"), ignore_errors=True)
    return out


WRITE_CALLS = ("write", "pwrite64", "writev", "pwritev", "pwritev2", "copy_file_range",
               "sendfile", "splice")


def syscalls(bench, path, work):
    """System calls of opening a file and of saving a title change, counted by strace between
    the markers zembra_bench makes; with the bytes the save's write calls wrote."""
    if not shutil.which("strace"):
        return None
    target = os.path.join(work, "syscalls-" + os.path.basename(path))
    shutil.copyfile(path, target)
    trace = os.path.join(work, "syscalls.trace")
    subprocess.run(["strace", "-o", trace, bench, "syscalls", target], check=True,
                   stdout=subprocess.DEVNULL)
    counts, section, names = {"open": 0, "save": 0, "written": 0}, None, {}
    for line in open(trace):
        if "/zembra-bench-mark/" in line:
            what = line.split("/zembra-bench-mark/")[1].split('"')[0]
            section = what[:-6] if what.endswith("-begin") else None
            continue
        if section is None or not line[:1].isalpha():
            continue
        call = line.split("(", 1)[0]
        counts[section] += 1
        if section == "save":
            names[call] = names.get(call, 0) + 1
            ret = line.rsplit("=", 1)[-1].split()[0] if "=" in line else ""
            if call in WRITE_CALLS and ret.isdigit():
                counts["written"] += int(ret)
    os.remove(target)
    os.remove(trace)
    counts["calls"] = " ".join("%s %d" % kv for kv in sorted(names.items(), key=lambda kv: -kv[1]))
    return counts


# --- peak memory against the picture size ------------------------------------------------------

def pictures_memory(bench, scratch, work):
    """For every kind, on the files with a 1, 10 and 50 MiB picture: the peak memory of a child
    process opening the file and reading it, changing its title, extracting the picture, and
    adding a picture of that size to the same kind of file without one."""
    listing = os.path.join(scratch, "pictures", "pictures.list")
    rows, plain, images = [], {}, {}
    for line in open(listing):
        kind, size, path = line.rstrip("\n").split("\t")
        if size == "0":
            plain[kind] = path
            continue
        size = int(size)
        if size not in images:
            images[size] = os.path.join(work, "image-%d.jpg" % size)
            with open(images[size], "wb") as f:
                f.write(make_corpus.picture(size, 0))  # as make_corpus made them
        row = {"kind": kind, "size": size}
        row["base"] = int(run([bench, "peak", plain[kind]])[-1]["peak_kib"]) * 1024
        row["open"] = int(run([bench, "peak", path])[-1]["peak_kib"]) * 1024
        target = os.path.join(work, "memory-" + os.path.basename(path))
        shutil.copyfile(path, target)
        res = run([bench, "peak-title", target])[-1]
        row["title"], row["title ok"] = int(res["peak_kib"]) * 1024, res["ok"] == "1"
        out = os.path.join(work, "extracted.jpg")
        res = run([bench, "extract-picture", target, out])[-1]
        row["extract"] = int(res["peak_kib"]) * 1024
        # After the title change the picture must still be the one the file had.
        row["picture kept"] = int(res["picture_bytes"]) == size and os.path.exists(out) and \
            open(out, "rb").read() == open(images[size], "rb").read()
        shutil.copyfile(plain[kind], target)
        res = run([bench, "add-picture", target, images[size]])[-1]
        row["add"], row["add ok"] = int(res["peak_kib"]) * 1024, res["ok"] == "1"
        os.remove(target)
        if os.path.exists(out):
            os.remove(out)
        rows.append(row)
    for path in images.values():
        os.remove(path)
    return rows


# --- saved files and dumps against a reference build -----------------------------------------

def first_difference(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        x, y = fa.read(), fb.read()
    if x == y:
        return None
    n = next((i for i in range(min(len(x), len(y))) if x[i] != y[i]), min(len(x), len(y)))
    return "%d bytes against the reference's %d, first difference at byte %d" % (len(y), len(x), n)


def compare_reference(bench, reference, corpus, work):
    """Dumps and title-change saves of every file of the collection by both builds; returns the
    differences, one per kind of file that differs (the collection repeats each file)."""
    notes = []
    dumps = {}
    for name, b in (("reference", reference), ("now", bench)):
        run([b, "read-cpp", corpus, "1", os.path.join(work, name + ".dump")])
        dumps[name] = read_dump(os.path.join(work, name + ".dump"))
    seen = set()
    for k in sorted(dumps["now"]):
        if dumps["now"][k] != dumps["reference"].get(k):
            variant = k.split("-", 1)[1]
            if variant not in seen:
                seen.add(variant)
                notes.append("read %s: %s, reference %s" % (variant, dumps["now"][k],
                                                             dumps["reference"].get(k)))
    saved = {}
    for name, b in (("reference", reference), ("now", bench)):
        lst = copy_corpus(corpus, os.path.join(work, "saved-" + name))
        run([b, "write-cpp", lst])
        saved[name] = os.path.join(work, "saved-" + name)
    same, differ = 0, {}
    for f in sorted(os.listdir(saved["now"])):
        d = first_difference(os.path.join(saved["reference"], f), os.path.join(saved["now"], f))
        if d is None:
            same += 1
        else:
            differ.setdefault(f.split("-", 1)[1], d)
    for variant, d in sorted(differ.items()):
        notes.append("saved %s: %s" % (variant, d))
    for name in saved.values():
        shutil.rmtree(name, ignore_errors=True)
    return same, len(dumps["now"]), notes


# --- growing and retagging the 100 MiB files -------------------------------------------------

def tag_bytes(path):
    """Bytes before the audio: the ID3v2 tag of an MP3, the marker and metadata of a FLAC."""
    with open(path, "rb") as f:
        head = f.read(10)
        if head[:3] == b"ID3":
            return 10 + (head[6] << 21 | head[7] << 14 | head[8] << 7 | head[9])
        pos, last = 4, False
        while not last:
            f.seek(pos)
            h = f.read(4)
            last = bool(h[0] & 0x80)
            pos += 4 + int.from_bytes(h[1:4], "big")
        return pos


def timed(cmd):
    start = time.perf_counter()
    subprocess.run(cmd, check=True)
    return time.perf_counter() - start


def growth(bench, scratch, work, runs):
    fig, notes = {}, []
    for ext in ("mp3", "flac"):
        src = os.path.join(scratch, "big", "big." + ext)
        target = os.path.join(work, "grow." + ext)
        copy = os.path.join(work, "copy." + ext)
        # A title change that fits the padding the file came with, against writing (and
        # flushing) the bytes of its tag alone.
        first, floor, flushed, written, kept = [], [], [], [], 0
        for i in range(runs):
            subprocess.run(["cp", "--reflink=never", src, target], check=True)
            subprocess.run(["sync", target], check=True)
            r = run([bench, "retag", target, str(20 + i)])[-1]
            first.append(float(r["seconds"]))
            written.append(int(r["written"]))
            kept += int(r["ok"]) and int(r["bytes"]) == os.path.getsize(src)
            subprocess.run(["sync", target], check=True)
            f = run([bench, "tag-floor", target, str(tag_bytes(target))])[-1]
            floor.append(float(f["seconds"]))
            flushed.append(float(f["flushed_seconds"]))
        fig["padded %s library" % ext], fig["padded %s floor" % ext] = median(first), median(floor)
        fig["padded %s flushed" % ext] = median(flushed)
        fig["padded %s written" % ext], fig["padded %s tag" % ext] = median(written), tag_bytes(src)
        notes.append("retag %s with padding: %d of %d saves kept the file size" % (ext, kept, runs))
        # Growing the tag past the padding moves the audio: against cp, and cp with the copy
        # flushed (the save flushes the new file before it takes the old one's place).
        lib_t, cp_t, sync_t, grew, grow_written = [], [], [], 0, []
        for _ in range(runs):
            subprocess.run(["cp", "--reflink=never", src, target], check=True)
            subprocess.run(["sync", target], check=True)
            r = run([bench, "grow", target, str(GROW_TITLE)])[-1]
            lib_t.append(float(r["seconds"]))
            grow_written.append(int(r["written"]))
            grew += int(r["ok"]) and int(r["bytes"]) > os.path.getsize(src)
            cp_t.append(timed(["cp", "--reflink=never", src, copy]))
            os.remove(copy)
            sync_t.append(timed(["sh", "-c", 'cp --reflink=never "$1" "$2" && sync "$2"', "sh",
                                 src, copy]))
            os.remove(copy)
        fig["grow %s library" % ext], fig["grow %s cp" % ext] = median(lib_t), median(cp_t)
        fig["grow %s cp+fsync" % ext] = median(sync_t)
        fig["grow %s written" % ext] = median(grow_written)
        # Retagging the grown file: the new title fits the padding the growth left, so
        # nothing moves; against writing the bytes of the tag alone.
        grown = os.path.getsize(target)
        retag_t, floor_t, flush_t, same, again = [], [], [], 0, []
        for i in range(runs):
            r = run([bench, "retag", target, str(GROW_TITLE - 100 - i)])[-1]
            retag_t.append(float(r["seconds"]))
            again.append(int(r["written"]))
            same += int(r["ok"]) and int(r["bytes"]) == grown
            subprocess.run(["sync", target], check=True)
            f = run([bench, "tag-floor", target, str(tag_bytes(target))])[-1]
            floor_t.append(float(f["seconds"]))
            flush_t.append(float(f["flushed_seconds"]))
        fig["retag %s library" % ext], fig["retag %s floor" % ext] = median(retag_t), median(floor_t)
        fig["retag %s written" % ext], fig["retag %s tag" % ext] = median(again), tag_bytes(target)
        fig["retag %s flushed" % ext] = median(flush_t)
        notes.append("retag %s: %d of %d saves after the growth kept the file size (moved nothing)"
                     % (ext, same, runs))
        run([PY, os.path.join(HERE, "mutagen_bench.py"), "read", _single(work, target), "1",
             os.path.join(work, "grow.dump")])
        title = list(read_dump(os.path.join(work, "grow.dump")).values())[0][0]
        notes.append("grow %s: %d of %d saves grew the file; mutagen reads a title of %d "
                     "characters back" % (ext, grew, runs, len(title)))
        os.remove(target)
    return fig, notes


def main():
    bench, scratch, runs = sys.argv[1], os.path.abspath(sys.argv[2]), int(sys.argv[3])
    reference = sys.argv[4] if len(sys.argv) > 4 else None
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

    # 3. Growing a tag past its padding in a 100 MiB file, retagging with padding, and a second
    # save of the grown file.
    grown, more = growth(bench, scratch, work, runs)
    fig.update(grown)
    notes += more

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

    # 6. Every kind of file, one by one: reading and writing against their floors and mutagen,
    # and the system calls of a save.
    cats = per_category(bench, corpus, work, runs, turns)

    # 7. Peak memory against the picture size, on every kind of file.
    memory = pictures_memory(bench, scratch, work)

    # 8. The same results as the reference build, byte for byte.
    if reference:
        same, total, diffs = compare_reference(bench, reference, corpus, work)
        notes.append("reference: %d of %d saved files byte-identical to the reference build's, "
                     "%d differences listed below" % (same, total, len(diffs)))
        notes += ["reference: " + d for d in diffs]
    else:
        notes.append("reference: no reference build, nothing compared")

    report(fig, cats, memory, notes, nfiles, runs)
    print("bench: finished in %.0f s" % (time.time() - t0))


def verdict(value, op, bound):
    tests = {"<=": lambda v, b: v <= b, ">=": lambda v, b: v >= b, "<": lambda v, b: v < b}
    return "%-3s %-5g %s" % (op, bound, "met" if tests[op](value, bound) else "NOT MET")


def report(r, cats, memory, notes, nfiles, runs):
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

    print()
    print("Per kind of file (C++; the title change of the writing pass; floors: read = open, read "
          "the first 16 KiB and last 4 KiB,")
    print("write = open, write 128 bytes in place, close). System calls and bytes written: one "
          "save of the first file, strace.")
    print("  %-15s %5s %7s %6s %6s %7s %7s %7s %7s %6s %5s %5s %7s  %s" % (
        "kind", "files", "read/fl", "wr/fl", "mut/wr", "kept", "inpl", "inpl/fl", "bsd/cp", "read",
        "open", "save", "written", "targets read, inpl"))
    total = {"floor": 0, "read": 0, "write floor": 0, "write": 0, "mutagen": 0}
    for cat, f in cats.items():
        for k in total:
            total[k] += f[k]
        sc = f["syscalls"] or {"open": 0, "save": 0, "written": 0}
        inplace = f["in place write"] / f["in place write floor"] if "in place write" in f else None
        met = ("met" if f["read"] / f["floor"] <= 1.25 else "NOT MET") + ", " + \
            ("-" if inplace is None else "met" if inplace <= 3 else "NOT MET")
        beside = f["beside write"] / f["beside copy floor"] if "beside write" in f else None
        print("  %-15s %5d %7.2f %6.2f %6.1f %3d/%-3d %3d/%-3d %7s %7s %6s %5d %5d %7d  %s" % (
            cat, f["files"], f["read"] / f["floor"], f["write"] / f["write floor"],
            f["mutagen"] / f["write"], f["kept size"], f["files"], f["in place"], f["files"],
            "-" if inplace is None else "%.2f" % inplace,
            "-" if beside is None else "%.2f" % beside,
            "%.0fus" % (f["read"] / f["files"] * 1e6), sc["open"], sc["save"], sc["written"], met))
    print("  %-15s %5s %7.2f %6.2f %6.1f" % ("all", "", total["read"] / total["floor"],
                                           total["write"] / total["write floor"],
                                           total["mutagen"] / total["write"]))
    print("  read/fl: reading / read floor; wr/fl: the title change / write floor; mut/wr: "
          "mutagen's time / the library's;")
    print("  kept: saves that kept the file size; inpl: saves made in place (the file kept its "
          "inode); inpl/fl: those saves timed")
    print("  on their own / the write floor on the same files; bsd/cp: the saves written beside "
          "timed on their own / copying")
    print("  the same files beside them with a flush and a rename;")
    print("  read: reading time a file; open, save: system calls of one file's open and save; "
          "written: bytes its save wrote")
    print("  targets: read/fl <= 1.25 on every kind; inpl/fl <= 3; mut/wr >= 10 over the "
          "collection")
    print("  system calls of each save, by name:")
    for cat, f in cats.items():
        if f["syscalls"]:
            print("    %-15s %s" % (cat, f["syscalls"]["calls"]))

    print()
    print("Growing a tag past its padding in a 100 MiB file; retagging with padding")
    for ext in ("mp3", "flac"):
        print("  %-5s grow %9s   cp %s, cp + fsync %s; wrote %d bytes" % (
            ext, fmt_time(r["grow %s library" % ext]), fmt_time(r["grow %s cp" % ext]),
            fmt_time(r["grow %s cp+fsync" % ext]), r["grow %s written" % ext]))
        print("  %-5s padded retag %s   tag bytes alone %s (flushed %s); wrote %d bytes, the tag "
              "is %d" % (ext, fmt_time(r["padded %s library" % ext]),
                         fmt_time(r["padded %s floor" % ext]),
                         fmt_time(r["padded %s flushed" % ext]), r["padded %s written" % ext],
                         r["padded %s tag" % ext]))
        print("  %-5s retag after growing %s   tag bytes alone %s (flushed %s); wrote %d bytes, "
              "the tag is %d" % (ext, fmt_time(r["retag %s library" % ext]),
                                 fmt_time(r["retag %s floor" % ext]),
                                 fmt_time(r["retag %s flushed" % ext]), r["retag %s written" % ext],
                                 r["retag %s tag" % ext]))
    print("  (the library's times run from opening the file to the end of the save; the tag bytes "
          "alone from an open to the write, and to its flush)")
    print("Peak memory opening a file with a 20 MiB ID3v2 picture")
    print("  %-14s %10.1f MiB   (a small file: %.1f MiB)" % ("library", r["peak"] / MIB,
                                                             r["peak small"] / MIB))
    print("  %-14s %10.1f MiB   (opening it and reading the picture)" %
          ("library", r["peak picture"] / MIB))
    print("Reading 300 KiB pictures, each thread from its own file (reads a second)")
    print("  %-14s %10.0f" % ("1 thread", r["pictures 1"]))
    print("  %-14s %10.0f" % ("%d threads" % THREADS, r["pictures %d" % THREADS]))

    print()
    print("Peak memory / picture size (peak RSS of a child process; in brackets the peak less "
          "that of the same file without a picture)")
    print("  %-15s %6s %13s %13s %13s %13s" % ("kind", "MiB", "open", "title change",
                                               "extract", "add"))
    worst = {"title": 0, "add": 0}
    for m in memory:
        cells = []
        for what in ("open", "title", "extract", "add"):
            cells.append("%5.2f (%5.2f)" % (m[what] / m["size"],
                                           (m[what] - m["base"]) / m["size"]))
        flags = "" if m["title ok"] and m["add ok"] and m["picture kept"] else \
            "  save failed or picture lost"
        print("  %-15s %6.1f %s%s" % (m["kind"], m["size"] / MIB, " ".join(cells), flags))
        if m["size"] >= 10 * MIB:
            for what in worst:
                worst[what] = max(worst[what], m[what] / m["size"])
    print("  targets (pictures of 10 MiB and more): title change < 1.5, adding < 3")

    print()
    print("Ratios                                   figure   target")
    rows = [
        ("read: library C++ / floor", r["read library C++"] / r["read floor"], "<=", 1.25),
        ("read: library C / floor", r["read library C"] / r["read floor"], "<=", 1.25),
        ("read: mutagen / library C++", r["read mutagen"] / r["read library C++"], ">=", 20),
        ("read: mutagen / library C", r["read mutagen"] / r["read library C"], ">=", 20),
        ("write: mutagen / library C++", r["write mutagen"] / r["write library C++"], ">=", 10),
        ("write: mutagen / library C", r["write mutagen"] / r["write library C"], ">=", 10),
        ("grow mp3: library / cp", r["grow mp3 library"] / r["grow mp3 cp"], "<=", 2),
        ("grow mp3: library / (cp + fsync)", r["grow mp3 library"] / r["grow mp3 cp+fsync"],
         "<=", 2),
        ("grow flac: library / cp", r["grow flac library"] / r["grow flac cp"], "<=", 2),
        ("grow flac: library / (cp + fsync)", r["grow flac library"] / r["grow flac cp+fsync"],
         "<=", 2),
    ] + [
        row for ext in ("mp3", "flac") for when in ("padded", "retag") for row in (
            ("%s %s: library / tag alone" % (when, ext),
             r["%s %s library" % (when, ext)] / r["%s %s floor" % (when, ext)], "", 0),
            ("%s %s: library / tag flushed" % (when, ext),
             r["%s %s library" % (when, ext)] / r["%s %s flushed" % (when, ext)], "<=", 3))
    ] + [
        ("memory: peak / picture (20 MiB)", r["peak"] / (20 * MIB), "<", 3),
        ("memory: peak, picture read / picture", r["peak picture"] / (20 * MIB), "<", 3),
        ("memory: worst title change / picture", worst["title"], "<", 1.5),
        ("memory: worst adding / picture", worst["add"], "<", 3),
        ("threads: %d threads / 1 thread" % THREADS,
         r["pictures %d" % THREADS] / r["pictures 1"], ">=", 4),
    ]
    for label, value, op, bound in rows:
        print("  %-38s %7.2f   %s" % (label, value, verdict(value, op, bound) if op else ""))
    print()
    for n in notes:
        print("note: " + n)


def _single(work, path):
    lst = os.path.join(work, "single.list")
    with open(lst, "w") as fh:
        fh.write(path + "\n")
    return lst


if __name__ == "__main__":
    main()
