#!/usr/bin/python3
"""Makes the benchmark's files in a scratch folder: encoder-made seeds of every format, tagged
with mutagen in several ways, copied up to about a thousand files; the 100 MiB MP3 and FLAC files
whose tags grow past their padding; an MP3 whose ID3v2 picture is 20 MiB; and, in pictures/, a
file of every format with a picture of 1, 10 and 50 MiB (FLAC: 16 MiB at most, its block limit).

Usage: make_corpus.py OUTDIR [COUNT]

Everything made is kept and reused by later runs while the recipe stays the same; the large
picture files have a recipe of their own, so that they are made only once."""

import os
import random
import shutil
import subprocess
import sys

import mutagen.aiff
import mutagen.apev2
import mutagen.flac
import mutagen.id3 as id3
import mutagen.mp4
import mutagen.oggflac
import mutagen.oggopus
import mutagen.oggvorbis
import mutagen.wave

RECIPE = "7"  # bump when anything below changes, so that old scratch files are remade
PICTURE_RECIPE = "1"  # the same for the files in pictures/
MIB = 1024 * 1024
PICTURE_SIZES = (1, 10, 50)  # MiB
# The largest picture a FLAC PICTURE block (16 MiB - 1 of data, with its fields) holds; an Ogg
# FLAC comment block has the same limit and keeps the picture in base64, a third larger.
FLAC_PICTURE_MAX = 16 * MIB - 64
OGGFLAC_PICTURE_MAX = 12 * MIB - 4096


def run(*cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def picture(size, seed):
    # Random bytes behind a JPEG start: incompressible, like a real picture.
    rnd = random.Random(seed)
    return b"\xff\xd8\xff\xe0" + rnd.randbytes(size - 4)


FIELDS = dict(title="A Title", artist="Some Artist", album="An Album", comment="A comment",
              genre="Rock", year="2001", track="3/12")


def fields(name, unicode_text=False):
    f = dict(FIELDS)
    f["title"] = "%s (%s)" % (f["title"], name)
    if unicode_text:
        f["artist"] = "Sigur R\u00f3s \u00c6\u00f8 \u4e2d\u6587"
        f["album"] = "\u00c9t\u00e9 \u2014 \u00e0 la plage"
    return f


# --- seeds: short encodings, made once -------------------------------------------------------

def make_seeds(d):
    # Some encoders refuse to overwrite: the seeds are made afresh.
    if os.path.exists(d):
        shutil.rmtree(d)
    os.makedirs(d)
    stereo = os.path.join(d, "stereo.wav")
    mono = os.path.join(d, "mono22.wav")
    run("sox", "-n", "-r", "44100", "-c", "2", "-b", "16", stereo, "synth", "2", "sine", "440",
        "sine", "660", "gain", "-6")
    run("sox", "-n", "-r", "22050", "-c", "1", "-b", "16", mono, "synth", "2", "sine", "330",
        "gain", "-6")
    s = {}

    def out(name):
        s[name] = os.path.join(d, name)
        return s[name]

    run("lame", "--quiet", "-b", "128", stereo, out("cbr128.mp3"))
    run("lame", "--quiet", "-V", "4", stereo, out("vbr-xing.mp3"))
    run("lame", "--quiet", "-t", "-b", "192", stereo, out("cbr192-noinfo.mp3"))
    run("lame", "--quiet", "-b", "32", "-m", "m", mono, out("mpeg2-mono.mp3"))
    run("oggenc", "-Q", "-q", "3", "-o", out("stereo.ogg"), stereo)
    run("oggenc", "-Q", "-q", "1", "-o", out("mono22.ogg"), mono)
    run("flac", "-s", "-5", "-o", out("stereo.flac"), stereo)
    run("flac", "-s", "-5", "-o", out("mono22.flac"), mono)
    run("mpcenc", "--silent", "--standard", stereo, out("stereo.mpc"))
    run("ffmpeg", "-nostdin", "-y", "-i", stereo, "-c:a", "aac", "-b:a", "128k", "-movflags",
        "+faststart", out("aac-faststart.m4a"))
    run("ffmpeg", "-nostdin", "-y", "-i", stereo, "-c:a", "aac", "-b:a", "128k",
        out("aac-moov-at-end.m4a"))
    run("ffmpeg", "-nostdin", "-y", "-i", mono, "-c:a", "alac", out("mono22-alac.m4a"))
    run("wavpack", "-q", "-y", stereo, "-o", out("stereo.wv"))
    run("wavpack", "-q", "-y", "-b256", mono, "-o", out("mono22-hybrid.wv"))
    # No Monkey's Audio encoder is packaged: a real header over arbitrary frame bytes.
    run(sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                     "monkeysaudio", "make_ape.py"),
        out("stereo.ape"), "3990", "2", "44100", "16", "2", "1000")
    run("flac", "-s", "-5", "--ogg", "-o", out("stereo-oggflac.ogg"), stereo)
    run("opusenc", "--quiet", "--bitrate", "96", stereo, out("stereo.opus"))
    run("opusenc", "--quiet", "--bitrate", "24", mono, out("mono22.opus"))
    shutil.copyfile(stereo, out("stereo-seed.wav"))
    run("sox", stereo, out("stereo.aiff"))
    return s


# --- tagging ---------------------------------------------------------------------------------

def id3_frames(f, enc):
    return [id3.TIT2(encoding=enc, text=f["title"]), id3.TPE1(encoding=enc, text=f["artist"]),
            id3.TALB(encoding=enc, text=f["album"]),
            id3.COMM(encoding=enc, lang="eng", desc="", text=f["comment"]),
            id3.TCON(encoding=enc, text=f["genre"]), id3.TDRC(encoding=enc, text=f["year"]),
            id3.TRCK(encoding=enc, text=f["track"])]


def tag_id3(path, f, version=4, v1=False, v2=True, pic=0, enc=3, seed=0):
    t = id3.ID3()
    for fr in id3_frames(f, enc if version == 4 else min(enc, 1)):
        t.add(fr)
    if pic:
        t.add(id3.APIC(encoding=0, mime="image/jpeg", type=3, desc="", data=picture(pic, seed)))
    t.save(path, v1=2 if v1 else 0, v2_version=version)
    if not v2:
        id3.delete(path, delete_v1=False, delete_v2=True)


def append_id3v1(path, f):
    # After the APE tag: mutagen's APE writer drops an ID3v1 tag that follows it.
    t = id3.ID3()
    for fr in id3_frames(f, 0):
        t.add(fr)
    with open(path, "ab") as out:
        out.write(id3.MakeID3v1(t))


def tag_ape(path, f, pic=0, seed=0):
    t = mutagen.apev2.APEv2()
    for k in ("title", "artist", "album", "comment", "genre", "year", "track"):
        t[k.capitalize()] = f[k]
    if pic:
        t["Cover Art (Front)"] = mutagen.apev2.APEValue(b"cover.jpg\x00" + picture(pic, seed),
                                                        mutagen.apev2.BINARY)
    t.save(path)


def tag_xiph(obj, f):
    for k in ("title", "artist", "album", "genre"):
        obj[k] = f[k]
    obj["description"] = f["comment"]
    obj["date"] = f["year"]
    obj["tracknumber"] = f["track"]


def tag_chunk_id3(path, f, pic=0, seed=0):
    # mutagen's WAV and AIFF writers put the ID3v2 tag in a chunk of its own after the audio.
    o = (mutagen.wave.WAVE if path.endswith(".wav") else mutagen.aiff.AIFF)(path)
    o.add_tags()
    for fr in id3_frames(f, 3):
        o.tags.add(fr)
    if pic:
        o.tags.add(id3.APIC(encoding=0, mime="image/jpeg", type=3, desc="", data=picture(pic, seed)))
    o.save()


def flac_picture(size, seed):
    p = mutagen.flac.Picture()
    p.type = 3
    p.mime = "image/jpeg"
    p.width = p.height = 500
    p.depth = 24
    p.data = picture(size, seed)
    return p


def tag_ogg(path, f, pic=0, seed=0):
    if path.endswith(".opus"):
        o = mutagen.oggopus.OggOpus(path)
    elif "oggflac" in path:
        o = mutagen.oggflac.OggFLAC(path)
    else:
        o = mutagen.oggvorbis.OggVorbis(path)
    tag_xiph(o, f)
    if pic:
        import base64
        o["metadata_block_picture"] = base64.b64encode(flac_picture(pic, seed).write()).decode()
    o.save()


def tag_flac(path, f, pic=0, seed=0, padding=None):
    o = mutagen.flac.FLAC(path)
    tag_xiph(o, f)
    if pic:
        o.add_picture(flac_picture(pic, seed))
    if padding is None:
        o.save()
    else:
        o.save(padding=lambda info: padding)


def tag_mp4(path, f, pic=0, seed=0, padding=None):
    o = mutagen.mp4.MP4(path)
    for k, atom in (("title", "\xa9nam"), ("artist", "\xa9ART"), ("album", "\xa9alb"),
                    ("comment", "\xa9cmt"), ("genre", "\xa9gen"), ("year", "\xa9day")):
        o[atom] = [f[k]]
    n, total = f["track"].split("/")
    o["trkn"] = [(int(n), int(total))]
    if pic:
        o["covr"] = [mutagen.mp4.MP4Cover(picture(pic, seed))]
    if padding is None:
        o.save()
    else:
        o.save(padding=lambda info: padding)


# Each variant: (name, seed, tagger). The names say what the file holds.
def variants():
    K = 1024
    v = []
    for seed in ("cbr128.mp3", "vbr-xing.mp3", "cbr192-noinfo.mp3", "mpeg2-mono.mp3"):
        b = seed[:-4]
        v += [
            (b + "-notag.mp3", seed, lambda p, n: None),
            (b + "-id3v1.mp3", seed, lambda p, n: tag_id3(p, fields(n), v1=True, v2=False)),
            (b + "-id3v24.mp3", seed, lambda p, n: tag_id3(p, fields(n))),
            (b + "-id3v23-utf16.mp3", seed,
             lambda p, n: tag_id3(p, fields(n, True), version=3, enc=1)),
            (b + "-id3v24-id3v1.mp3", seed, lambda p, n: tag_id3(p, fields(n), v1=True)),
        ]
    v += [
        ("cbr128-id3v24-pic10k.mp3", "cbr128.mp3", lambda p, n: tag_id3(p, fields(n), pic=10 * K)),
        ("cbr128-id3v23-pic100k.mp3", "cbr128.mp3",
         lambda p, n: tag_id3(p, fields(n), version=3, pic=100 * K, seed=1)),
        ("vbr-xing-id3v24-pic300k.mp3", "vbr-xing.mp3",
         lambda p, n: tag_id3(p, fields(n), pic=300 * K, seed=2)),
        ("cbr128-ape-id3v1.mp3", "cbr128.mp3",
         lambda p, n: (tag_ape(p, fields(n)), append_id3v1(p, fields(n)))),
        ("stereo-comments.ogg", "stereo.ogg", lambda p, n: tag_ogg(p, fields(n))),
        ("stereo-unicode.ogg", "stereo.ogg", lambda p, n: tag_ogg(p, fields(n, True))),
        ("mono22-comments.ogg", "mono22.ogg", lambda p, n: tag_ogg(p, fields(n))),
        ("stereo-pic100k.ogg", "stereo.ogg", lambda p, n: tag_ogg(p, fields(n), pic=100 * K)),
        ("stereo-pic300k.ogg", "stereo.ogg",
         lambda p, n: tag_ogg(p, fields(n), pic=300 * K, seed=3)),
        ("stereo-comments.opus", "stereo.opus", lambda p, n: tag_ogg(p, fields(n))),
        ("stereo-unicode.opus", "stereo.opus", lambda p, n: tag_ogg(p, fields(n, True))),
        ("mono22-comments.opus", "mono22.opus", lambda p, n: tag_ogg(p, fields(n))),
        ("stereo-pic100k.opus", "stereo.opus", lambda p, n: tag_ogg(p, fields(n), pic=100 * K)),
        ("stereo-oggflac-comments.ogg", "stereo-oggflac.ogg", lambda p, n: tag_ogg(p, fields(n))),
        ("stereo-oggflac-unicode.ogg", "stereo-oggflac.ogg",
         lambda p, n: tag_ogg(p, fields(n, True))),
        ("stereo-oggflac-pic100k.ogg", "stereo-oggflac.ogg",
         lambda p, n: tag_ogg(p, fields(n), pic=100 * K, seed=7)),
        ("stereo-comments.flac", "stereo.flac", lambda p, n: tag_flac(p, fields(n))),
        ("stereo-unicode.flac", "stereo.flac", lambda p, n: tag_flac(p, fields(n, True))),
        ("mono22-comments.flac", "mono22.flac", lambda p, n: tag_flac(p, fields(n))),
        ("stereo-nopadding.flac", "stereo.flac", lambda p, n: tag_flac(p, fields(n), padding=0)),
        ("stereo-pic100k.flac", "stereo.flac", lambda p, n: tag_flac(p, fields(n), pic=100 * K)),
        ("stereo-pic300k.flac", "stereo.flac",
         lambda p, n: tag_flac(p, fields(n), pic=300 * K, seed=4)),
        ("aac-faststart-items.m4a", "aac-faststart.m4a", lambda p, n: tag_mp4(p, fields(n))),
        ("aac-moov-at-end-unicode.m4a", "aac-moov-at-end.m4a",
         lambda p, n: tag_mp4(p, fields(n, True))),
        ("aac-faststart-nopadding.m4a", "aac-faststart.m4a",
         lambda p, n: tag_mp4(p, fields(n), padding=0)),
        ("aac-faststart-pic100k.m4a", "aac-faststart.m4a",
         lambda p, n: tag_mp4(p, fields(n), pic=100 * K, seed=6)),
        ("mono22-alac-items.m4a", "mono22-alac.m4a", lambda p, n: tag_mp4(p, fields(n))),
        ("stereo-ape.mpc", "stereo.mpc", lambda p, n: tag_ape(p, fields(n))),
        ("stereo-ape-unicode.mpc", "stereo.mpc", lambda p, n: tag_ape(p, fields(n, True))),
        ("stereo-ape-id3v1.mpc", "stereo.mpc",
         lambda p, n: (tag_ape(p, fields(n)), append_id3v1(p, fields(n)))),
        ("stereo-ape-pic300k.mpc", "stereo.mpc",
         lambda p, n: tag_ape(p, fields(n), pic=300 * K, seed=5)),
        ("stereo-ape.wv", "stereo.wv", lambda p, n: tag_ape(p, fields(n))),
        ("mono22-hybrid-ape-id3v1.wv", "mono22-hybrid.wv",
         lambda p, n: (tag_ape(p, fields(n, True)), append_id3v1(p, fields(n)))),
        ("stereo-ape-pic100k.wv", "stereo.wv",
         lambda p, n: tag_ape(p, fields(n), pic=100 * K, seed=6)),
        ("stereo-ape.ape", "stereo.ape", lambda p, n: tag_ape(p, fields(n))),
        ("stereo-ape-id3v1.ape", "stereo.ape",
         lambda p, n: (tag_ape(p, fields(n, True)), append_id3v1(p, fields(n)))),
        ("stereo-notag.wav", "stereo-seed.wav", lambda p, n: None),
        ("stereo-id3.wav", "stereo-seed.wav", lambda p, n: tag_chunk_id3(p, fields(n))),
        ("stereo-id3-pic100k.wav", "stereo-seed.wav",
         lambda p, n: tag_chunk_id3(p, fields(n, True), pic=100 * K, seed=6)),
        ("stereo-id3.aiff", "stereo.aiff", lambda p, n: tag_chunk_id3(p, fields(n))),
    ]
    return v


# The kinds of file the benchmark reports one by one, told from a file's name.
CATEGORIES = ["MP3 ID3v2.4", "MP3 ID3v2.3", "MP3 APE", "MP3 ID3v1", "MP3 no tag", "FLAC",
              "Ogg Vorbis", "Opus", "Ogg FLAC", "Musepack", "WavPack", "Monkey's Audio", "WAV",
              "AIFF", "MP4"]


def category(path):
    name = os.path.basename(path)
    ext = name.rsplit(".", 1)[-1]
    if ext == "mp3":
        for mark, cat in (("-ape", "MP3 APE"), ("id3v1", "MP3 ID3v1"), ("id3v23", "MP3 ID3v2.3"),
                          ("id3v24", "MP3 ID3v2.4")):
            if mark in name:
                return cat
        return "MP3 no tag"
    if ext == "ogg":
        return "Ogg FLAC" if "oggflac" in name else "Ogg Vorbis"
    return {"flac": "FLAC", "opus": "Opus", "mpc": "Musepack", "wv": "WavPack",
            "ape": "Monkey's Audio", "wav": "WAV", "aiff": "AIFF", "m4a": "MP4"}[ext]


# For the picture files: per kind, the file they start from, its tagger (given a picture size)
# and the largest picture the format holds.
def picture_kinds():
    return [
        ("MP3 ID3v2.4", "cbr128.mp3", "picture.mp3", tag_id3, None),
        ("FLAC", "stereo.flac", "picture.flac", tag_flac, FLAC_PICTURE_MAX),
        ("Ogg Vorbis", "stereo.ogg", "picture.ogg", tag_ogg, None),
        ("Opus", "stereo-seed.wav", "picture.opus", opus_with_picture, None),
        ("Ogg FLAC", "stereo-oggflac.ogg", "picture-oggflac.ogg", tag_ogg, OGGFLAC_PICTURE_MAX),
        ("Musepack", "stereo.mpc", "picture.mpc", tag_ape, None),
        ("WavPack", "stereo.wv", "picture.wv", tag_ape, None),
        ("Monkey's Audio", "stereo.ape", "picture.ape", tag_ape, None),
        ("WAV", "stereo-seed.wav", "picture.wav", tag_chunk_id3, None),
        ("AIFF", "stereo.aiff", "picture.aiff", tag_chunk_id3, None),
        ("MP4", "aac-faststart.m4a", "picture.m4a", tag_mp4, None),
    ]


def opus_with_picture(path, f, pic=0):
    # mutagen takes many minutes over a 50 MiB picture in Opus; opusenc embeds one as it encodes.
    # path holds the WAV to encode.
    size = pic
    wav = path + ".wav"
    os.rename(path, wav)
    cmd = ["opusenc", "--quiet", "--bitrate", "96", "--title", f["title"], "--artist",
           f["artist"], "--album", f["album"], "--genre", f["genre"], "--date", f["year"],
           "--comment", "description=" + f["comment"], "--comment", "tracknumber=" + f["track"]]
    image = path + ".jpg"
    if size:
        with open(image, "wb") as out:
            out.write(picture(size, 0))
        cmd += ["--picture", image]
    run(*(cmd + [wav, path]))
    for tmp in (wav, image):
        if os.path.exists(tmp):
            os.remove(tmp)


def picture_size(mib, limit):
    return min(mib * MIB, limit) if limit else mib * MIB


def make_pictures(out, seeds):
    """pictures/<size>m-<name>: each kind with a picture of each size, and <name> with the tags
    alone, to add pictures to. Listed in pictures/pictures.list as "kind<TAB>bytes<TAB>path".
    seeds is a function giving the seed files, called only when something is to be made."""
    d = os.path.join(out, "pictures")
    stamp = os.path.join(d, "recipe")
    listing = os.path.join(d, "pictures.list")
    if os.path.exists(listing) and open(stamp).read() == PICTURE_RECIPE:
        return
    if not os.path.exists(stamp) or open(stamp).read() != PICTURE_RECIPE:
        if os.path.exists(d):
            shutil.rmtree(d)
        os.makedirs(d)
        with open(stamp, "w") as f:
            f.write(PICTURE_RECIPE)
    seeds = seeds()
    lines = []
    for kind, seed, name, tagger, limit in picture_kinds():
        for mib in (0,) + PICTURE_SIZES:
            size = picture_size(mib, limit)
            path = os.path.join(d, "%dm-%s" % (mib, name) if mib else name)
            # Made under another name and renamed when done: an interrupted run resumes.
            if not os.path.exists(path):
                part = os.path.join(d, "part-" + name)
                shutil.copyfile(seeds[seed], part)
                tagger(part, fields("p"), pic=size)
                os.rename(part, path)
            lines.append("%s\t%d\t%s\n" % (kind, size, path))
    with open(listing, "w") as f:
        f.write("".join(lines))


def make_variants(d, seeds):
    os.makedirs(d, exist_ok=True)
    made = []
    for name, seed, tagger in variants():
        path = os.path.join(d, name)
        shutil.copyfile(seeds[seed], path)
        tagger(path, name)
        made.append(path)
    return made


def make_corpus(d, made, count):
    os.makedirs(d, exist_ok=True)
    listed = []
    for i in range(count):
        src = made[i % len(made)]
        dst = os.path.join(d, "%04d-%s" % (i, os.path.basename(src)))
        shutil.copyfile(src, dst)
        listed.append(dst)
    return listed


# --- the large files -------------------------------------------------------------------------

def make_big_mp3(d, path, size):
    # Ten seconds of noise without the bit reservoir or an Info frame: the frames can be repeated
    # end to end into a valid constant-bitrate stream of any length.
    wav = os.path.join(d, "noise10.wav")
    unit = os.path.join(d, "noise10.mp3")
    run("sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "10", "whitenoise",
        "gain", "-12")
    run("lame", "--quiet", "-t", "--nores", "-b", "320", wav, unit)
    frames = open(unit, "rb").read()
    with open(path, "wb") as out:
        written = 0
        while written < size:
            out.write(frames)
            written += len(frames)
    t = id3.ID3()
    for fr in id3_frames(fields("big"), 3):
        t.add(fr)
    t.save(path, v1=2, padding=lambda info: 1024)
    os.remove(wav)


def make_big_flac(d, path, size):
    # White noise barely compresses, so a FLAC file of the wanted size comes from as many seconds
    # of 16-bit stereo at 44.1 kHz.
    seconds = size // (44100 * 4) + 1
    wav = os.path.join(d, "noise.wav")
    run("sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", str(seconds),
        "whitenoise", "gain", "-1")
    run("flac", "-s", "-0", "-f", "-o", path, wav)
    os.remove(wav)
    o = mutagen.flac.FLAC(path)
    tag_xiph(o, fields("big"))
    o.save(padding=lambda info: 4096)


def make_picture_mp3(path, seeds, size):
    shutil.copyfile(seeds["cbr128.mp3"], path)
    tag_id3(path, fields("picture"), pic=size, seed=20)


def main():
    out = os.path.abspath(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    stamp = os.path.join(out, "recipe")
    want = "%s %d\n" % (RECIPE, count)
    if os.path.exists(stamp) and open(stamp).read() == want:
        make_pictures(out, lambda: make_seeds(os.path.join(out, "seeds")))
        return
    os.makedirs(out, exist_ok=True)
    for old in os.listdir(out):
        # The picture files outlive the rest: they take a while to make.
        if old not in ("pictures", "reference"):
            path = os.path.join(out, old)
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
    seeds = make_seeds(os.path.join(out, "seeds"))
    made = make_variants(os.path.join(out, "variants"), seeds)
    listed = make_corpus(os.path.join(out, "corpus"), made, count)
    with open(os.path.join(out, "corpus.list"), "w") as f:
        f.write("".join(p + "\n" for p in listed))
    big = os.path.join(out, "big")
    os.makedirs(big)
    make_big_mp3(big, os.path.join(big, "big.mp3"), 100 * MIB)
    make_big_flac(big, os.path.join(big, "big.flac"), 100 * MIB)
    make_picture_mp3(os.path.join(big, "picture20m.mp3"), seeds, 20 * MIB)
    shutil.copyfile(os.path.join(out, "variants", "cbr128-id3v24.mp3"),
                    os.path.join(big, "small.mp3"))
    make_pictures(out, lambda: seeds)
    with open(stamp, "w") as f:
        f.write(want)


if __name__ == "__main__":
    main()
