#!/usr/bin/python3
"""Times the zembra tool on the benchmark's collection (made by make_corpus.py) against other
taggers run on the same files: `zembra info -r --json` against mutagen-inspect, eyeD3 and
exiftool reading, and `zembra set -r` against mid3v2, eyeD3 and exiftool writing. Each figure is
the median of several runs on a fresh copy of the files; the ratio is the other program's time
over zembra's on the files both can handle. zembra runs with its default of one job per core;
its time with -j 1 is shown beside it, as the other programs use one core. A program that is not
installed is left out.

Usage: tool_bench.py ZEMBRA_TOOL SCRATCH_DIR RUNS"""

import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PY = "/usr/bin/python3"


def timed(cmd, cwd):
    t = time.perf_counter()
    p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    took = time.perf_counter() - t
    # exiftool and eyeD3 exit with 1 when a file holds no tag; only a crash is fatal here.
    if p.returncode < 0 or p.returncode > 2:
        sys.exit("tool_bench: %s failed (%d): %s" % (cmd[0], p.returncode, p.stderr[-2000:]))
    return took


def fresh_tree(files, dest):
    """The files copied into `dest` (kept in sub-folders by kind, as a collection is); their
    names relative to it."""
    if os.path.exists(dest):
        shutil.rmtree(dest)
    names = []
    for i, f in enumerate(files):
        ext = os.path.splitext(f)[1].lstrip(".")
        name = os.path.join(ext, "%05d.%s" % (i, ext))
        os.makedirs(os.path.join(dest, ext), exist_ok=True)
        shutil.copyfile(f, os.path.join(dest, name))
        names.append(name)
    return names


def available(program):
    return shutil.which(program) is not None


def main():
    # The commands run inside the copied tree, so the paths given must not be relative.
    zembra, scratch = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3])
    subprocess.run([PY, os.path.join(HERE, "make_corpus.py"), scratch], check=True)
    listed = [l.strip() for l in open(os.path.join(scratch, "corpus.list")) if l.strip()]
    mp3 = [f for f in listed if f.endswith(".mp3")]
    m4a = [f for f in listed if f.endswith(".m4a")]
    tree = os.path.join(scratch, "work", "tool")

    # (what, other program, its command on the names, the files, zembra's command)
    def zembra_read(names):
        return [zembra, "info", "-r", "--json"] + (["."] if names is None else names)

    def zembra_write(names):
        return [zembra, "set", "-r", "--title", "Bench Title"] + (["."] if names is None else names)

    cases = [
        ("read", "mutagen-inspect", lambda n: ["mutagen-inspect"] + n, listed, zembra_read),
        ("read", "eyeD3", lambda n: ["eyeD3", "--no-color"] + n, mp3, zembra_read),
        ("read", "exiftool", lambda n: ["exiftool", "-json", "-r", "."], listed, zembra_read),
        ("write", "mid3v2", lambda n: ["mid3v2", "-t", "Bench Title"] + n, mp3, zembra_write),
        ("write", "eyeD3", lambda n: ["eyeD3", "--no-color", "-t", "Bench Title"] + n, mp3,
         zembra_write),
        # exiftool writes none of the other audio formats ("not yet supported").
        ("write", "exiftool", lambda n: ["exiftool", "-overwrite_original", "-Title=Bench Title"] +
         n, m4a, zembra_write),
    ]
    print("zembra tool against other taggers (median of %d runs; ratio = other / zembra)" % runs)
    for what, program, other, files, ours in cases:
        if not available(program):
            print("  %-5s %-16s not installed, left out" % (what, program))
            continue
        whole = files is listed
        times = {"zembra": [], "zembra -j1": [], program: []}
        for _ in range(runs):
            # Turns alternate, each on a fresh copy, so that a busy spell falls on all alike.
            for who in ("zembra", "zembra -j1", program):
                names = fresh_tree(files, tree)
                cmd = other(names) if who == program else ours(None if whole else names)
                if who == "zembra -j1":
                    cmd = cmd[:2] + ["-j", "1"] + cmd[2:]
                times[who].append(timed(cmd, tree))
        z = statistics.median(times["zembra"])
        z1 = statistics.median(times["zembra -j1"])
        o = statistics.median(times[program])
        print("  %-5s %-16s %5d files  zembra %8.1f ms (-j1 %8.1f ms)  %s %8.1f ms  "
              "ratio %6.1f (-j1 %6.1f)" % (what, program, len(files), z * 1e3, z1 * 1e3, program,
                                          o * 1e3, o / z if z else float("nan"),
                                          o / z1 if z1 else float("nan")))
    shutil.rmtree(tree, ignore_errors=True)


if __name__ == "__main__":
    main()
