#!/usr/bin/python3
"""Cross-checks of the library against programs nobody here wrote.

For one format, makes fixtures in a scratch folder with the real encoders and taggers (and a few
hand-built from the public standards where no tool writes the case), then for each fixture:

* reading: the library's seven fields (through interop_driver) equal what mutagen reads from the
  same tags under the library's own rules (which tag wins, how a genre number becomes a name);
  sample rate and channels equal mutagen's, the length is within a second and the bitrate within
  a few percent; the length in milliseconds, codec, bits per sample and losslessness agree with
  ffprobe (check_exact_properties says how closely, and where ffprobe counts otherwise);
* writing: all seven fields are set with non-Latin text and saved twice on one object, then the
  same again in a second run; the second run changes no byte, mutagen reads back exactly what was
  written, the decoded audio is bit-identical, ogginfo / flac -t / mp3val find no new problem, and
  every picture, frame, item, block and field that is not one of the seven comes back unchanged;
* pictures: the library lists the pictures mutagen reads (type, MIME type, description and bytes
  alike), and after it adds one mutagen reads that one back whole beside the others.

Run with the system python (it has mutagen):
    /usr/bin/python3 interop.py --driver PATH --work DIR FORMAT
Exits 0 when every check passed, 1 on any failure, 77 when a tool or the format is missing.
"""

import argparse
import base64
import hashlib
import io
import json
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import zlib

SKIP = 77

try:
    import mutagen
    import mutagen.apev2
    import mutagen.flac
    import mutagen.aiff
    import mutagen.id3 as id3
    import mutagen.mp3
    import mutagen.monkeysaudio
    import mutagen.musepack
    import mutagen.oggflac
    import mutagen.oggopus
    import mutagen.oggvorbis
    import mutagen.wavpack
    import mutagen.wave
except ImportError:  # pragma: no cover - only without python3-mutagen
    print("interop: mutagen is missing (apt-get install python3-mutagen)")
    sys.exit(SKIP)

TOOLS = {
    "vorbis": ["sox", "oggenc", "vorbiscomment", "ogginfo", "ffmpeg", "ffprobe"],
    "mpeg": ["sox", "lame", "id3v2", "eyeD3", "mp3val", "ffmpeg", "ffprobe"],
    "flac": ["sox", "flac", "metaflac", "id3v2", "ffmpeg", "ffprobe"],
    "mpc": ["sox", "mpcenc", "mpcdec", "ffprobe"],
    "oggflac": ["sox", "flac", "ogginfo", "ffmpeg", "ffprobe"],
    "wavpack": ["sox", "wavpack", "ffmpeg", "ffprobe"],
    "monkeysaudio": [],
    "opus": ["sox", "opusenc", "opusinfo", "ffmpeg", "ffprobe"],
    "wav": ["sox", "ffmpeg", "ffprobe"],
    "aiff": ["sox", "ffmpeg", "ffprobe"],
}
EXTENSION = {"vorbis": "ogg", "mpeg": "mp3", "flac": "flac", "mpc": "mpc", "oggflac": "oga",
             "wavpack": "wv", "monkeysaudio": "ape", "opus": "opus", "wav": "wav", "aiff": "aiff"}
# Formats whose tags are APE and ID3v1 at the end, read and written as Musepack's are.
END_TAGS = ("mpc", "wavpack", "monkeysaudio")
CHUNKED = (".wav", ".aif", ".aiff", ".aifc")

GENRES = (
    "Blues|Classic Rock|Country|Dance|Disco|Funk|Grunge|Hip-Hop|Jazz|Metal|New Age|Oldies|Other|"
    "Pop|R&B|Rap|Reggae|Rock|Techno|Industrial|Alternative|Ska|Death Metal|Pranks|Soundtrack|"
    "Euro-Techno|Ambient|Trip-Hop|Vocal|Jazz+Funk|Fusion|Trance|Classical|Instrumental|Acid|House|"
    "Game|Sound Clip|Gospel|Noise|Alternative Rock|Bass|Soul|Punk|Space|Meditative|"
    "Instrumental Pop|Instrumental Rock|Ethnic|Gothic|Darkwave|Techno-Industrial|Electronic|"
    "Pop-Folk|Eurodance|Dream|Southern Rock|Comedy|Cult|Gangsta|Top 40|Christian Rap|Pop/Funk|"
    "Jungle|Native American|Cabaret|New Wave|Psychedelic|Rave|Showtunes|Trailer|Lo-Fi|Tribal|"
    "Acid Punk|Acid Jazz|Polka|Retro|Musical|Rock & Roll|Hard Rock|Folk|Folk/Rock|National Folk|"
    "Swing|Fusion|Bebob|Latin|Revival|Celtic|Bluegrass|Avantgarde|Gothic Rock|Progressive Rock|"
    "Psychedelic Rock|Symphonic Rock|Slow Rock|Big Band|Chorus|Easy Listening|Acoustic|Humour|"
    "Speech|Chanson|Opera|Chamber Music|Sonata|Symphony|Booty Bass|Primus|Porn Groove|Satire|"
    "Slow Jam|Club|Tango|Samba|Folklore|Ballad|Power Ballad|Rhythmic Soul|Freestyle|Duet|"
    "Punk Rock|Drum Solo|A Cappella|Euro-House|Dance Hall|Goa|Drum & Bass|Club-House|Hardcore|"
    "Terror|Indie|BritPop|Negerpunk|Polsk Punk|Beat|Christian Gangsta Rap|Heavy Metal|"
    "Black Metal|Crossover|Contemporary Christian|Christian Rock|Merengue|Salsa|Thrash Metal|"
    "Anime|Jpop|Synthpop").split("|")

# What every write sets: non-Latin text in every field, short enough for ID3v1 to hold whole.
WRITE_LIST_GENRE = {"title": "Tïtle ✓ 标题", "artist": "Ärtist Ωmega", "album": "Albüm – ½",
                    "comment": "Cömment ☺ コメント", "genre": "Jazz", "year": 1987, "track": 11}
WRITE_FREE_GENRE = dict(WRITE_LIST_GENRE, genre="Ñu-Jazz ✓")

SEVEN = ("title", "artist", "album", "comment", "genre", "year", "track")


class Failure(Exception):
    pass


# ---------------------------------------------------------------------------------------------
# Small helpers


def run(cmd, cwd=None, check=True):
    p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if check and p.returncode != 0:
        raise Failure("%s failed (%d): %s" % (" ".join(cmd), p.returncode,
                                               p.stderr.decode("utf-8", "replace")[-400:]))
    return p


def to_int(s):
    """The library's string-to-integer rule: an optional minus sign and the leading digits."""
    m = re.match(r"(-?)([0-9]*)", s or "")
    if not m.group(2):
        return 0
    return -int(m.group(2)) if m.group(1) else int(m.group(2))


def genre_number(name):
    return GENRES.index(name) if name in GENRES else 255


def genre_name(n):
    return GENRES[n] if 0 <= n < len(GENRES) else ""


def rng_bytes(seed, n):
    r = random.Random(seed)
    return bytes(r.getrandbits(8) for _ in range(n))


def png(width, height, seed):
    """A small real PNG image (deterministic)."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    pixels = rng_bytes(seed, width * height * 3)
    raw = b"".join(b"\x00" + pixels[y * width * 3:(y + 1) * width * 3] for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2,
                                                             0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def audio_md5(path):
    """The decoded audio, as ffmpeg hashes it; None when it cannot be decoded."""
    if path.endswith(".mpc"):
        # ffmpeg's SV8 demuxer takes an APE tag at the end ("APETAGEX" begins with "AP", the
        # key of an audio packet) for audio, so its hash follows the tag: use the reference
        # decoder.
        pcm = path + ".pcm"
        p = run(["mpcdec", "-r", path, pcm], check=False)
        if p.returncode != 0 or not os.path.exists(pcm):
            return None
        with open(pcm, "rb") as f:
            digest = "mpcdec:" + hashlib.md5(f.read()).hexdigest()
        os.remove(pcm)
        return digest
    p = run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a", "-f", "md5", "-"],
            check=False)
    if p.returncode != 0 or not p.stdout.startswith(b"MD5="):
        return None
    return p.stdout.strip().decode()


# ---------------------------------------------------------------------------------------------
# Hand-built ID3v2 tags (the ID3v2.2, 2.3 and 2.4 standards)


def synchsafe(n):
    return bytes([(n >> 21) & 0x7f, (n >> 14) & 0x7f, (n >> 7) & 0x7f, n & 0x7f])


def unsynchronise(data):
    out = bytearray()
    for i, b in enumerate(data):
        out.append(b)
        if b == 0xff and (i + 1 == len(data) or data[i + 1] == 0 or data[i + 1] >= 0xe0):
            out.append(0)
    return bytes(out)


def frame22(fid, data):
    return fid + struct.pack(">I", len(data))[1:] + data


def frame23(fid, data, flags=0):
    return fid + struct.pack(">IH", len(data), flags) + data


def frame24(fid, data, flags=0):
    return fid + synchsafe(len(data)) + struct.pack(">H", flags) + data


def id3_tag(version, body, flags=0, padding=64):
    body = body + b"\x00" * padding
    return b"ID3" + bytes([version, 0, flags]) + synchsafe(len(body)) + body


def latin1_text(s):
    return b"\x00" + s.encode("latin-1")


def utf16_text(s):
    return b"\x01" + s.encode("utf-16")


def prepend(path, data):
    with open(path, "rb") as f:
        rest = f.read()
    with open(path, "wb") as f:
        f.write(data + rest)


def append(path, data):
    with open(path, "ab") as f:
        f.write(data)


def id3v1_block(title="", artist="", album="", year="", comment="", track=0, genre=255):
    def field(s, n):
        return s.encode("latin-1")[:n].ljust(n, b"\x00")
    return (b"TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4) +
            field(comment, 28) + bytes([0, track, genre]))


def lyrics3v2_block(lyrics):
    """A Lyrics3v2 block: LYRICSBEGIN, fields (an id, a 5-digit size, the data), the 6-digit size
    of all that, LYRICS200."""
    def field(i, d):
        return i + b"%05d" % len(d) + d
    body = b"LYRICSBEGIN" + field(b"IND", b"10") + field(b"LYR", lyrics.encode("latin-1"))
    return body + b"%06d" % len(body) + b"LYRICS200"


def lyrics3v2_bytes(path):
    """The Lyrics3v2 block of a file, which a save leaves as it was; None without one."""
    with open(path, "rb") as f:
        data = f.read()
    begin, end = data.rfind(b"LYRICSBEGIN"), data.rfind(b"LYRICS200")
    return data[begin:end + 9] if 0 <= begin < end else None


# ---------------------------------------------------------------------------------------------
# What mutagen reads, put through the library's rules


def riff_chunks(path):
    """(id, offset, body) of every chunk of a RIFF (WAV) or IFF (AIFF) file, pad bytes skipped;
    None when one runs past the end of the file."""
    with open(path, "rb") as f:
        data = f.read()
    order = ">I" if data[:4] == b"FORM" else "<I"
    pos, out = 12, []
    while pos + 8 <= len(data):
        size, = struct.unpack(order, data[pos + 4:pos + 8])
        if pos + 8 + size > len(data):
            return None
        out.append((data[pos:pos + 4], pos, data[pos + 8:pos + 8 + size]))
        pos += 8 + size + (size & 1)
    return out


def riff_ok(path):
    """Every chunk whole up to the end of the file, and the container size the length less 8."""
    with open(path, "rb") as f:
        data = f.read()
    chunks = riff_chunks(path)
    if chunks is None:
        return False
    end = chunks[-1][1] + 8 + len(chunks[-1][2]) + (len(chunks[-1][2]) & 1) if chunks else 12
    order = ">I" if data[:4] == b"FORM" else "<I"
    return end == len(data) and struct.unpack(order, data[4:8])[0] == len(data) - 8


def riff_id3(path):
    """The body of the first "id3 " or "ID3 " chunk that holds an ID3v2 tag, or None."""
    for cid, _, body in riff_chunks(path) or []:
        if cid in (b"id3 ", b"ID3 ") and body[:3] == b"ID3" and len(body) >= 10:
            return body
    return None


def riff_text(raw):
    """A RIFF or IFF text: up to the first NUL, UTF-8 when valid, else Windows-1252."""
    raw = raw.split(b"\x00")[0]
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return raw.decode("cp1252", "replace")


def info_items(path):
    """The items of the first LIST chunk of type INFO, in order, or None without one."""
    for cid, _, body in riff_chunks(path) or []:
        if cid == b"LIST" and body[:4] == b"INFO":
            items, pos = [], 4
            while pos + 8 <= len(body):
                size, = struct.unpack("<I", body[pos + 4:pos + 8])
                items.append((body[pos:pos + 4].decode("latin-1"), body[pos + 8:pos + 8 + size]))
                pos += 8 + size + (size & 1)
            return items
    return None


def info_view(items):
    def first(key):
        return next((riff_text(v) for k, v in items if k == key), "")
    return {"title": first("INAM"), "artist": first("IART"), "album": first("IPRD"),
            "comment": first("ICMT"), "genre": first("IGNR"), "year": to_int(first("ICRD")[:4]),
            "track": to_int(first("ITRK") or first("IPRT"))}


def aiff_text_view(path):
    texts = {}
    for cid, _, body in riff_chunks(path) or []:
        if cid in (b"NAME", b"AUTH", b"ANNO"):
            texts.setdefault(cid, riff_text(body))
    if not texts:
        return None
    return {"title": texts.get(b"NAME", ""), "artist": texts.get(b"AUTH", ""), "album": "",
            "comment": texts.get(b"ANNO", ""), "genre": "", "year": 0, "track": 0}


def id3v2_tags(path, translate=True):
    """The ID3v2 tag at the start of the file, or in the tag chunk of a WAV or AIFF file (as
    mutagen reads it), or None. Without translate, mutagen keeps the frames of a 2.3 tag and the
    genre text as they stand (2.2 frames still become their 2.3 kin)."""
    if path.endswith(CHUNKED):
        body = riff_id3(path)
        if body is None:
            return None
        try:
            return id3.ID3(io.BytesIO(body), load_v1=False, translate=translate)
        except id3.ID3NoHeaderError:
            return None
    with open(path, "rb") as f:
        if f.read(3) != b"ID3":
            return None
    try:
        return id3.ID3(path, load_v1=False, translate=translate)
    except id3.ID3NoHeaderError:
        return None


def id3v1_frames(path):
    with open(path, "rb") as f:
        f.seek(0, 2)
        if f.tell() < 128:
            return None
        f.seek(-128, 2)
        block = f.read(128)
    if block[:3] != b"TAG":
        return None
    return id3.ParseID3v1(block) or {}


def id3v2_genre(tags):
    """The ID3v2 tag's genre rule: the first value; a number names a genre, and so does the
    first "(n)", "(RX)" or "(CR)" reference unless a text follows the references."""
    frames = tags.getall("TCON")
    if not frames:
        return ""
    texts = [str(t) for t in frames[0].text]
    if not texts:
        return ""
    s = texts[0]
    special = {"RX": "Remix", "CR": "Cover"}
    if re.fullmatch(r"[0-9]*", s) and (s or tags.version[1] == 4):
        n = to_int(s)
        return genre_name(n) if n <= 255 else s
    if s in special:
        return special[s]
    if len(s) < 2 or s[0] != "(":
        return s
    if s[1] == "(":
        return s[1:]
    refs = re.match(r"(\([^)]*\))+", s)
    if not refs:
        return s
    if refs.end() < len(s):
        return s[refs.end():]
    first = s[1:s.find(")")]
    return special.get(first) or genre_name(to_int(first))


def generic_comment(tags):
    """The COMM frame of the generic comment: the first without a description, else the first."""
    comms = tags.getall("COMM")
    plain = [c for c in comms if c.desc == ""]
    return (plain or comms or [None])[0]


def id3v2_view(tags, translated):
    """The seven fields: the genre from the text as it stands, the year from the 2.4 date that
    mutagen makes of the 2.3 year, date and time frames."""
    def text(t, fid):
        frames = t.getall(fid)
        return " ".join(str(x) for x in frames[0].text) if frames else ""
    comm = generic_comment(tags)
    return {"title": text(tags, "TIT2"), "artist": text(tags, "TPE1"),
            "album": text(tags, "TALB"),
            "comment": (comm.text[0] if comm is not None and comm.text else ""),
            "genre": id3v2_genre(tags), "year": to_int(text(translated, "TDRC")[:4]),
            "track": to_int(text(tags, "TRCK"))}


def id3v1_view(frames):
    def text(fid):
        return str(frames[fid].text[0]) if fid in frames else ""
    genre = frames.get("TCON")
    return {"title": text("TIT2"), "artist": text("TPE1"), "album": text("TALB"),
            "comment": text("COMM"), "genre": genre_name(int(genre.text[0])) if genre else "",
            "year": to_int(text("TDRC")), "track": to_int(text("TRCK"))}


def ape_view(ape):
    def text(key):
        if key not in ape:
            return ""
        v = ape[key]
        if v.kind == mutagen.apev2.BINARY:
            return v.value.split(b"\x00")[0].decode("utf-8", "replace")
        if v.kind != mutagen.apev2.TEXT:
            return ""
        return list(v)[0] if list(v) else ""
    return {"title": text("TITLE"), "artist": text("ARTIST"), "album": text("ALBUM"),
            "comment": text("COMMENT"), "genre": text("GENRE"), "year": to_int(text("YEAR")),
            "track": to_int(text("TRACK"))}


def xiph_view(vc):
    def first(key):
        v = vc.get(key, [])
        return v[0] if v else ""
    comment = first("DESCRIPTION") if vc.get("DESCRIPTION") else first("COMMENT")
    return {"title": first("TITLE"), "artist": first("ARTIST"), "album": first("ALBUM"),
            "comment": comment, "genre": first("GENRE"), "year": to_int(first("DATE")),
            "track": to_int(first("TRACKNUMBER"))}


def combine(*views):
    """Several tags read as one: the first non-empty value wins; the last present tag answers
    when every value is empty."""
    views = [v for v in views if v is not None]
    if not views:
        return {k: (0 if k in ("year", "track") else "") for k in SEVEN}
    out = {}
    for k in SEVEN:
        out[k] = views[-1][k]
        for v in views:
            if v[k]:
                out[k] = v[k]
                break
    return out


def ape_tags(path):
    try:
        return mutagen.apev2.APEv2(path)
    except mutagen.apev2.APENoHeaderError:
        return None


def library_view(fmt, path):
    """The seven fields as the library must show them, from what mutagen reads."""
    if fmt == "vorbis":
        return xiph_view(mutagen.oggvorbis.OggVorbis(path).tags)
    if fmt == "oggflac":
        return xiph_view(mutagen.oggflac.OggFLAC(path).tags)
    if fmt == "opus":
        return xiph_view(mutagen.oggopus.OggOpus(path).tags)
    v2 = id3v2_tags(path, translate=False)
    v2view = id3v2_view(v2, id3v2_tags(path)) if v2 is not None and len(v2.keys()) else None
    if fmt == "wav":  # the ID3v2 chunk wins; INFO answers where it has nothing
        items = info_items(path)
        return combine(v2view, info_view(items) if items is not None else None)
    if fmt == "aiff":
        return combine(v2view, aiff_text_view(path))
    v1 = id3v1_frames(path)
    v1view = id3v1_view(v1) if v1 is not None else None
    if fmt == "mpeg":
        ape = ape_tags(path)
        return combine(v2view, ape_view(ape) if ape is not None else None, v1view)
    if fmt == "flac":
        f = mutagen.flac.FLAC(path)
        return combine(xiph_view(f.tags) if f.tags is not None else None, v2view, v1view)
    if fmt in END_TAGS:
        ape = ape_tags(path)
        return combine(ape_view(ape) if ape is not None else None, v1view)
    raise ValueError(fmt)


# ---------------------------------------------------------------------------------------------
# Audio properties


def ogg_audio_bytes(path, serial=None):
    """Bytes of the Ogg pages after the header pages (granule position 0), of one stream when
    its serial number is given."""
    with open(path, "rb") as f:
        data = f.read()
    pos, total = 0, 0
    while pos + 27 <= len(data) and data[pos:pos + 4] == b"OggS":
        granule = struct.unpack("<q", data[pos + 6:pos + 14])[0]
        nseg = data[pos + 26]
        size = 27 + nseg + sum(data[pos + 27:pos + 27 + nseg])
        if granule not in (0, -1) and serial in (None, struct.unpack("<I", data[pos + 14:pos + 18])[0]):
            total += size
        pos += size
    return total


def check_properties(fmt, path, lib):
    if fmt == "vorbis":
        info = mutagen.oggvorbis.OggVorbis(path).info
    elif fmt == "oggflac":
        info = mutagen.oggflac.OggFLAC(path).info
    elif fmt == "opus":
        info = mutagen.oggopus.OggOpus(path).info
    elif fmt == "mpeg":
        info = mutagen.mp3.MP3(path).info
    elif fmt == "flac":
        info = mutagen.flac.FLAC(path).info
    elif fmt == "wavpack":
        info = mutagen.wavpack.WavPack(path).info
    elif fmt == "monkeysaudio":
        info = mutagen.monkeysaudio.MonkeysAudio(path).info
    elif fmt == "wav":
        info = mutagen.wave.WAVE(path).info
    elif fmt == "aiff":
        info = mutagen.aiff.AIFF(path).info
    else:
        info = mutagen.musepack.Musepack(path).info
    props = lib["props"]
    if props is None:
        raise Failure("no audio properties")
    # Opus always decodes at 48 kHz; mutagen gives no rate for it.
    want = {"samplerate": 48000 if fmt == "opus" else info.sample_rate,
            "channels": info.channels}
    got = {k: props[k] for k in want}
    if got != want:
        raise Failure("properties %r, mutagen %r" % (got, want))
    if abs(props["length"] - info.length) > 1.0:
        raise Failure("length %d s, mutagen %.3f s" % (props["length"], info.length))
    # Vorbis and constant-bitrate MP3 report the bitrate their headers state. Everything else
    # divides the bytes of audio by the length: by the exact length, or by the whole seconds the
    # library reports (its length rule), so both rates are accepted. The bytes come from mutagen,
    # or are counted here where mutagen counts differently (tags, the Xing frame) or not at all.
    # mutagen's WAV and AIFF rates are channels x bits x rate, which the fixtures' formats
    # state (PCM, and the 4-bit IMA ADPCM and 8-bit mu-law the library reads from the byte rate
    # and the sound data).
    if fmt in ("vorbis", "wav", "aiff") or (fmt == "mpeg" and
                                           info.bitrate_mode != mutagen.mp3.BitrateMode.VBR):
        rates = [info.bitrate / 1000.0]
    else:
        if fmt == "oggflac":
            seconds, size = info.length, ogg_audio_bytes(path)
        elif fmt == "opus":  # the Opus stream's pages alone
            seconds, size = info.length, ogg_audio_bytes(path, info.serial)
        elif fmt in END_TAGS:
            seconds, size = info.length, len(stream_bytes_mpc(path))
        elif fmt == "mpeg":  # the Xing header's byte count, over its frames
            seconds, size = xing_stream(path, info)
        else:
            seconds, size = info.length, flac_audio_bytes(path)
        exact = size * 8 / seconds / 1000.0 if seconds > 0 else 0.0
        whole = size * 8 / props["length"] / 1000.0 if props["length"] > 0 else 0.0
        rates = [exact, whole]
    if not any(abs(props["bitrate"] - r) <= max(1.5, 0.03 * r) for r in rates):
        raise Failure("bitrate %d kbit/s, expected about %s (mutagen %s bit/s)" %
                      (props["bitrate"], " or ".join("%.1f" % r for r in rates),
                       getattr(info, "bitrate", "-")))
    check_exact_properties(fmt, path, props)


def flac_audio_bytes(path):
    """Bytes of the FLAC frames: after any ID3v2 tag and the metadata, before an ID3v1 tag."""
    with open(path, "rb") as f:
        data = f.read()
    pos = 0
    if data[:3] == b"ID3":
        pos = 10 + sum((b & 0x7f) << (7 * (3 - i)) for i, b in enumerate(data[6:10]))
    pos = data.index(b"fLaC", pos) + 4
    while True:
        header = data[pos]
        pos += 4 + int.from_bytes(data[pos + 1:pos + 4], "big")
        if header & 0x80:
            break
    end = len(data) - (128 if data[-128:-125] == b"TAG" else 0)
    return end - pos


def ogg_links(path):
    """The number of chain links: groups of beginning-of-stream pages one after the other."""
    with open(path, "rb") as f:
        data = f.read()
    pos, links, in_bos = 0, 0, False
    while pos + 27 <= len(data) and data[pos:pos + 4] == b"OggS":
        bos = bool(data[pos + 5] & 2)
        if bos and not in_bos:
            links += 1
        in_bos = bos
        nseg = data[pos + 26]
        pos += 27 + nseg + sum(data[pos + 27:pos + 27 + nseg])
    return links


def ape_tag_bytes(path):
    """The size of an APE tag at the end (before any ID3v1 tag), header included."""
    with open(path, "rb") as f:
        data = f.read()
    end = len(data) - (128 if data[-128:-125] == b"TAG" else 0)
    if data[end - 32:end - 24] != b"APETAGEX":
        return 0
    size, = struct.unpack("<I", data[end - 20:end - 16])
    flags, = struct.unpack("<I", data[end - 12:end - 8])
    return size + (32 if flags & 0x80000000 else 0)


# ffprobe's codec names, as the library names the codec.
CODECS = {"mp3": "MP3", "mp2": "MP2", "mp1": "MP1", "vorbis": "Vorbis", "flac": "FLAC",
          "musepack7": "Musepack SV7", "musepack8": "Musepack SV8", "wavpack": "WavPack",
          "ape": "Monkey's Audio", "opus": "Opus",
          "pcm_s16le": "PCM", "pcm_s16be": "PCM", "pcm_s24le": "PCM", "pcm_f32le": "IEEE float",
          "adpcm_ima_wav": "IMA ADPCM", "pcm_mulaw": "mu-law"}
LOSSLESS = {"flac", "ape", "pcm_s16le", "pcm_s16be", "pcm_s24le", "pcm_f32le"}


def ffprobe_stream(path):
    p = run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
             "stream=codec_name,bits_per_sample,bits_per_raw_sample,duration,sample_rate:"
             "format=duration", "-of", "json", path], check=False)
    try:
        out = json.loads(p.stdout.decode("utf-8"))
        stream = out["streams"][0]
    except (ValueError, KeyError, IndexError):
        return None, None
    duration = stream.get("duration", out.get("format", {}).get("duration"))
    return stream, float(duration) if duration not in (None, "N/A") else None


def check_exact_properties(fmt, path, props):
    """Length in milliseconds, codec, bits per sample and lossless against ffprobe."""
    stream, duration = ffprobe_stream(path)
    if stream is None and fmt in ("vorbis", "oggflac"):
        # ffprobe gives up on some multiplexed files (a Theora stream it cannot decode first):
        # mutagen's length and the codec the format carries stand in.
        stream = {"codec_name": "vorbis" if fmt == "vorbis" else "flac",
                  "bits_per_raw_sample": props["bits_per_sample"]}
        duration = (mutagen.oggvorbis.OggVorbis(path).info.length if fmt == "vorbis"
                    else mutagen.oggflac.OggFLAC(path).info.length)
    if stream is None:
        raise Failure("ffprobe cannot read the file")
    if fmt in ("vorbis", "oggflac") and ogg_links(path) > 1:
        # A chained file: ffprobe sums every link; the library, like mutagen, gives the first.
        duration = (mutagen.oggvorbis.OggVorbis(path).info.length if fmt == "vorbis"
                    else mutagen.oggflac.OggFLAC(path).info.length)
    codec = CODECS.get(stream["codec_name"], stream["codec_name"])
    if props["codec"] != codec:
        raise Failure("codec %r, ffprobe %r" % (props["codec"], stream["codec_name"]))
    if fmt == "monkeysaudio":
        # ffprobe reads the frames of these hand-built files for its duration: the header's is
        # mutagen's.
        duration = mutagen.monkeysaudio.MonkeysAudio(path).info.length
    if fmt == "wavpack":
        # Hybrid streams are lossy, which ffprobe does not say: the flag in the block header.
        with open(path, "rb") as f:
            head = f.read(32)
        if props["lossless"] != (not struct.unpack("<I", head[24:28])[0] & 8):
            raise Failure("lossless %r, hybrid flag says otherwise" % props["lossless"])
    elif props["lossless"] != (stream["codec_name"] in LOSSLESS):
        raise Failure("lossless %r for %s" % (props["lossless"], stream["codec_name"]))
    # ffprobe gives the lossless sample width as bits_per_raw_sample; the lossy codecs have none.
    if fmt in ("wav", "aiff"):
        # ffprobe gives the sample size of PCM and of the compressed codecs as bits_per_sample,
        # as the format headers state it.
        bits = int(stream.get("bits_per_sample", 0) or 0)
        if props["bits_per_sample"] != bits:
            raise Failure("bits per sample %d, ffprobe %r" % (props["bits_per_sample"], stream))
    elif fmt in ("flac", "oggflac", "wavpack", "monkeysaudio"):
        bits = int(stream.get("bits_per_raw_sample", 0) or 0)
    else:
        bits = 0
    if fmt in ("wav", "aiff"):
        pass
    elif props["bits_per_sample"] != bits or int(stream.get("bits_per_sample", 0) or 0) != 0:
        raise Failure("bits per sample %d, ffprobe %r" % (props["bits_per_sample"], stream))
    if duration is None:
        raise Failure("ffprobe gives no duration")
    rate = props["samplerate"]
    got, want = props["length_ms"], duration * 1000.0
    if props["samples"] and round(props["samples"] * 1000.0 / rate) != got:
        raise Failure("%d ms, but %d samples at %d Hz" % (got, props["samples"], rate))
    if fmt in ("flac", "oggflac", "wav", "aiff"):
        tolerance = 1.0  # ffprobe's duration is the sample count
    elif props.get("delay", 0) + props.get("padding", 0):
        # A LAME tag: the library counts the samples the stream records, less the encoder's
        # delay and padding (as mutagen does for LAME's own tag); ffprobe's duration still holds
        # both, so their sum must make up the difference to the millisecond.
        tolerance, want = 1.0, want - (props["delay"] + props["padding"]) * 1000.0 / rate
    elif fmt == "mpc" and stream["codec_name"] == "musepack8":
        # ffprobe gives no duration for stream version 8 (0 or N/A): mutagen's, from the stream
        # header's sample count, stands in.
        tolerance, want = 1.0, mutagen.musepack.Musepack(path).info.length * 1000.0
    else:
        tolerance = 1152 * 1000.0 / 44100  # one frame, 26 ms at 44.1 kHz
        if fmt == "mpeg" and not props["samples"]:
            # ffprobe estimates a stream without a frame count from the bytes after the ID3v2
            # tag, an APE tag included; the library counts the frames only.
            want -= ape_tag_bytes(path) * 8.0 / props["bitrate"] if props["bitrate"] else 0
    if abs(got - want) > tolerance:
        raise Failure("length %d ms, ffprobe %.1f ms (within %.1f)" % (got, want, tolerance))


def xing_stream(path, info):
    """(seconds, bytes) as the Xing (or VBRI) header of the first frame states them."""
    with open(path, "rb") as f:
        data = f.read()
    start = 0
    if data[:3] == b"ID3":
        start = 10 + sum((b & 0x7f) << (7 * (3 - i)) for i, b in enumerate(data[6:10]))
    per_frame = 1152 if info.version == 1 else 576
    if data[start + 36:start + 40] == b"VBRI":
        size, frames = struct.unpack(">II", data[start + 46:start + 54])
        return frames * per_frame / float(info.sample_rate), size
    pos = data.find(b"Xing", start, start + 64)
    if pos < 0:
        raise Failure("no Xing header where mutagen found one")
    flags, = struct.unpack(">I", data[pos + 4:pos + 8])
    if flags & 3 != 3:
        raise Failure("Xing header without frame and byte counts")
    frames, size = struct.unpack(">II", data[pos + 8:pos + 16])
    return frames * per_frame / float(info.sample_rate), size


# ---------------------------------------------------------------------------------------------
# Everything that is not one of the seven fields, as mutagen reads it


GENERIC_ID3 = {"TIT2", "TPE1", "TALB", "TCON", "TDRC", "TRCK"}


def norm_mime(m):
    m = m.lower()
    if "/" not in m:  # ID3v2.2 image formats
        m = "image/" + m
    return "image/jpeg" if m == "image/jpg" else m


def id3_others(path):
    tags = id3v2_tags(path)
    if tags is None:
        return []
    out, comm = [], generic_comment(tags)
    for frame in tags.values():
        if frame.FrameID in GENERIC_ID3 or frame is comm:
            continue
        values = []
        for field in frame._framespec:
            if field.name == "encoding":
                continue
            v = getattr(frame, field.name, None)
            if field.name == "mime":
                v = norm_mime(v)
            values.append((field.name, repr(v)))
        out.append((frame.FrameID, tuple(values)))
    return sorted(out)


def ape_items(path, skip_generic):
    ape = ape_tags(path)
    if ape is None:
        return {}
    generic = {"TITLE", "ARTIST", "ALBUM", "COMMENT", "GENRE", "YEAR", "TRACK"}
    return {k.upper(): (v.kind, bytes(v.value) if isinstance(v.value, bytes)
                        else v.value.encode("utf-8"))
            for k, v in ape.items() if not (skip_generic and k.upper() in generic)}


def xiph_comment_key(vc):
    """Where the generic comment is read and written: DESCRIPTION when it has a value, else
    COMMENT (also when neither has one)."""
    return "DESCRIPTION" if vc and vc.get("DESCRIPTION") else "COMMENT"


def xiph_track_total(vc):
    """The "/total" that a TRACKNUMBER written "n/total" keeps when the number is set."""
    m = re.fullmatch(r"[^/]+(/.+)", (vc.get("TRACKNUMBER") or [""])[0]) if vc else None
    return m.group(1) if m else ""


def xiph_others(vc, vendor):
    # The generic comment's field takes the comment that is set; the other name is left as it
    # was (the fixtures hold no copy of the old comment under it).
    generic = {"TITLE", "ARTIST", "ALBUM", xiph_comment_key(vc), "GENRE", "DATE", "TRACKNUMBER"}
    fields = {}
    for k, v in vc:
        if k.upper() not in generic:
            fields.setdefault(k.upper(), []).append(v)
    return {"vendor": vendor, "fields": fields}


def flac_blocks(f):
    """Every block but the first comment block (the one read and written) and the padding: a
    second comment block stays as it was."""
    out, first_comment = [], True
    for b in f.metadata_blocks:
        if b.code == mutagen.flac.VCFLACDict.code and first_comment:
            first_comment = False
            continue
        if b.code == mutagen.flac.Padding.code:
            continue
        out.append((type(b).__name__, b.write()))
    return out


def ogg_pages(path):
    """(serial, flags, page bytes) of every page, in file order."""
    with open(path, "rb") as f:
        data = f.read()
    pos, out = 0, []
    while pos + 27 <= len(data) and data[pos:pos + 4] == b"OggS":
        nseg = data[pos + 26]
        size = 27 + nseg + sum(data[pos + 27:pos + 27 + nseg])
        out.append((struct.unpack("<I", data[pos + 14:pos + 18])[0], data[pos + 5],
                    data[pos:pos + size]))
        pos += size
    return out


def ogg_other_streams(fmt, path):
    """The pages of every stream but the one tagged (the first Vorbis, or FLAC, stream among
    those that begin the file), which a save leaves byte for byte."""
    pages = ogg_pages(path)
    signatures = {"vorbis": (b"\x01vorbis",), "opus": (b"OpusHead",)}.get(fmt, (b"\x7fFLAC", b"fLaC"))
    followed = pages[0][0] if pages else None
    for serial, flags, page in pages:
        if not flags & 2:
            break
        if page[27 + page[26]:].startswith(signatures):
            followed = serial
            break
    return [hashlib.md5(page).hexdigest() for serial, _, page in pages if serial != followed]


def opus_binary_data(path):
    """The data after the comment header's fields that is kept as it is (the first byte's lowest
    bit set), or None: padding there may change."""
    pages = ogg_pages(path)
    serial = next(s for s, _, page in pages if page[27 + page[26]:].startswith(b"OpusHead"))
    packets, current = [], b""
    for s, _, page in pages:
        if s != serial or len(packets) >= 2:
            continue
        nseg, body = page[26], 27 + page[26]
        for lace in page[27:27 + nseg]:
            current += page[body:body + lace]
            body += lace
            if lace < 255:
                packets.append(current)
                current = b""
    tags = packets[1]
    pos = 12 + struct.unpack_from("<I", tags, 8)[0]
    count, = struct.unpack_from("<I", tags, pos)
    pos += 4
    for _ in range(count):
        pos += 4 + struct.unpack_from("<I", tags, pos)[0]
    tail = tags[pos:]
    return tail if tail and tail[0] & 1 else None
INFO_GENERIC = {"INAM", "IART", "IPRD", "ICMT", "IGNR", "ICRD", "ITRK", "IPRT"}


def riff_others(fmt, path):
    """Every chunk but the tag chunks and "JUNK" (the padding a tag chunk leaves when it moves
    past the audio), in order, with the INFO items no field covers and the ID3v2 frames beside
    the seven."""
    tagged = {b"id3 ", b"ID3 ", b"JUNK"} | ({b"NAME", b"AUTH", b"ANNO"} if fmt == "aiff" else set())
    chunks = [(cid, hashlib.md5(body).hexdigest()) for cid, _, body in riff_chunks(path) or []
              if cid not in tagged and not (cid == b"LIST" and body[:4] == b"INFO")]
    items = [(k, v) for k, v in info_items(path) or [] if k not in INFO_GENERIC]
    return {"chunks": chunks, "info": items, "id3v2": id3_others(path)}


def others(fmt, path):
    if fmt in ("wav", "aiff"):
        return riff_others(fmt, path)
    if fmt == "vorbis":
        f = mutagen.oggvorbis.OggVorbis(path)
        return {"xiph": xiph_others(f.tags, f.tags.vendor),
                "streams": ogg_other_streams(fmt, path)}
    if fmt == "oggflac":
        f = mutagen.oggflac.OggFLAC(path)
        return {"xiph": xiph_others(f.tags, f.tags.vendor),
                "streams": ogg_other_streams(fmt, path)}
    if fmt == "opus":
        f = mutagen.oggopus.OggOpus(path)
        return {"xiph": xiph_others(f.tags, f.tags.vendor),
                "streams": ogg_other_streams(fmt, path), "binary": opus_binary_data(path)}
    if fmt == "mpeg":
        return {"id3v2": id3_others(path), "ape": ape_items(path, True),
                "lyrics3": lyrics3v2_bytes(path)}
    if fmt == "flac":
        f = mutagen.flac.FLAC(path)
        # A file without a comment block gets one: compare with an empty comment.
        return {"xiph": xiph_others(f.tags, f.tags.vendor) if f.tags is not None
                else xiph_others([], ""),
                "blocks": flac_blocks(f), "id3v2": id3_others(path)}
    return {"ape": ape_items(path, True), "lyrics3": lyrics3v2_bytes(path)}


# ---------------------------------------------------------------------------------------------
# What must be in the file after the write


def latin1_lossy_equal(got, written, n):
    """ID3v1 holds Latin-1: characters Latin-1 has must come back; others may become anything."""
    want = written[:n]
    if len(got) != len(want):
        return False
    return all(g == w or ord(w) > 0xff for g, w in zip(got, want))


def total_of(text):
    """The "/total" of a track number written "n/total", which setting the track keeps."""
    return text[text.find("/"):] if "/" in text and not text.endswith("/") else ""


def track_total(path):
    """The "/total" of the ID3v2 track number."""
    tags = id3v2_tags(path, translate=False)
    frames = tags.getall("TRCK") if tags is not None else []
    return total_of(str(frames[0].text[0]) if frames and frames[0].text else "")


def check_written_id3v2(path, w, total=""):
    tags = id3v2_tags(path, translate=False)
    if tags is None:
        raise Failure("no ID3v2 tag after saving")
    if tags.version[:2] != (2, 4):
        raise Failure("ID3v2 tag saved as version %r" % (tags.version,))
    want = {"TIT2": [w["title"]], "TPE1": [w["artist"]], "TALB": [w["album"]],
            "TCON": [str(genre_number(w["genre"])) if w["genre"] in GENRES else w["genre"]],
            "TDRC": [str(w["year"])], "TRCK": [str(w["track"]) + total]}
    for fid, text in want.items():
        frames = tags.getall(fid)
        got = [str(t) for t in frames[0].text] if frames else None
        if got != text or len(frames) != 1:
            raise Failure("ID3v2 %s reads %r (%d frames), written %r" %
                          (fid, got, len(frames), text))
    comm = generic_comment(tags)
    if comm is None or comm.desc != "" or comm.text != [w["comment"]]:
        raise Failure("ID3v2 COMM reads %r, written %r" %
                      (comm.text if comm is not None else None, w["comment"]))


def check_written_id3v1(path, w):
    frames = id3v1_frames(path)
    if frames is None:
        raise Failure("no ID3v1 tag after saving")
    v = id3v1_view(frames)
    for key, n in (("title", 30), ("artist", 30), ("album", 30), ("comment", 28)):
        if not latin1_lossy_equal(v[key], w[key], n):
            raise Failure("ID3v1 %s reads %r, written %r" % (key, v[key], w[key]))
    want_genre = w["genre"] if w["genre"] in GENRES else ""
    if (v["genre"], v["year"], v["track"]) != (want_genre, w["year"], w["track"]):
        raise Failure("ID3v1 genre/year/track read %r" % ((v["genre"], v["year"], v["track"]),))


def ape_track_total(path):
    """The "/total" of the APE track number."""
    ape = ape_tags(path)
    return total_of(str(ape["Track"]) if ape is not None and "Track" in ape else "")


def check_written_ape(path, w, before):
    ape = ape_tags(path)
    if ape is None:
        raise Failure("no APE tag after saving")
    want = {"TITLE": w["title"], "ARTIST": w["artist"], "ALBUM": w["album"],
            "COMMENT": w["comment"], "GENRE": w["genre"], "YEAR": str(w["year"]),
            "TRACK": str(w["track"]) + before["ape_track_total"]}
    for key, text in want.items():
        got = list(ape[key]) if key in ape else None
        if got != [text]:
            raise Failure("APE %s reads %r, written %r" % (key, got, text))


def check_written_xiph(vc, w, before):
    key, total = before["xiph"]
    want = {"TITLE": w["title"], "ARTIST": w["artist"], "ALBUM": w["album"],
            key: w["comment"], "GENRE": w["genre"], "DATE": str(w["year"]),
            "TRACKNUMBER": str(w["track"]) + total}
    for key, text in want.items():
        got = vc.get(key)
        if got != [text]:
            raise Failure("Xiph %s reads %r, written %r" % (key, got, text))


def check_written_riff(fmt, path, w, before):
    check_written_id3v2(path, w, before["track_total"])
    # mutagen's own WAV and AIFF readers find the tag chunk.
    tags = (mutagen.wave.WAVE(path) if fmt == "wav" else mutagen.aiff.AIFF(path)).tags
    if tags is None or str(tags["TIT2"]) != w["title"]:
        raise Failure("mutagen reads no ID3v2 title from the chunk")
    if fmt == "wav":
        items = info_items(path)
        if items is None:
            raise Failure("no INFO list after saving")
        want = {"title": w["title"], "artist": w["artist"], "album": w["album"],
                "comment": w["comment"], "genre": w["genre"], "year": w["year"],
                "track": w["track"]}
        if info_view(items) != want:
            raise Failure("INFO reads %r, written %r" % (info_view(items), want))
    elif before["had_name"]:
        view = aiff_text_view(path)
        if view is None or view["title"] != w["title"]:
            raise Failure("NAME reads %r, written %r" % (view, w["title"]))


def check_written(fmt, path, w, before):
    if fmt in ("wav", "aiff"):
        check_written_riff(fmt, path, w, before)
    if fmt == "vorbis":
        check_written_xiph(mutagen.oggvorbis.OggVorbis(path).tags, w, before)
    elif fmt == "oggflac":
        check_written_xiph(mutagen.oggflac.OggFLAC(path).tags, w, before)
    elif fmt == "opus":
        check_written_xiph(mutagen.oggopus.OggOpus(path).tags, w, before)
    elif fmt == "mpeg":  # ID3v2 always; ID3v1 and APE only where the file had one
        check_written_id3v2(path, w, before["track_total"])
        if before["had_id3v1"]:
            check_written_id3v1(path, w)
        if before["had_ape"]:
            check_written_ape(path, w, before)
    elif fmt == "flac":  # the comment always; each ID3 tag only where the file had one
        check_written_xiph(mutagen.flac.FLAC(path).tags, w, before)
        if before["had_id3v2"]:
            check_written_id3v2(path, w, before["track_total"])
        if before["had_id3v1"]:
            check_written_id3v1(path, w)
    elif fmt in END_TAGS:  # each end tag that was there; an APE tag when there was none at all
        if before["had_ape"] or not before["had_id3v1"]:
            check_written_ape(path, w, before)
        if before["had_id3v1"]:
            check_written_id3v1(path, w)


# ---------------------------------------------------------------------------------------------
# Validators


def ogginfo_warnings(path, tool="ogginfo"):
    p = run([tool, path], check=False)
    text = (p.stdout + p.stderr).decode("utf-8", "replace")
    warnings = [l for l in text.splitlines() if re.search(r"warning|error", l, re.I)]
    if p.returncode != 0 and not warnings:
        warnings.append("%s exit status %d" % (tool, p.returncode))
    return warnings


def mp3val_problems(path):
    p = run(["mp3val", path], check=False)
    text = p.stdout.decode("utf-8", "replace")
    probs = set()
    for line in text.splitlines():
        if line.startswith(("WARNING", "ERROR", "PROBLEM")):
            # Drop the file name and the offset: tags change where the audio starts.
            line = re.sub(r'"[^"]*"', "", line)
            probs.add(re.sub(r"\(offset 0x[0-9a-f]+\)", "", line).strip())
    return probs


def flac_test_ok(path):
    """flac -t on the stream; an ID3v1 block at the end is cut off first, since flac's decoder
    takes it for a lost frame (it skips an ID3v2 tag in front by itself)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[-128:-125] == b"TAG":
        path = path + ".noid3v1.flac"
        with open(path, "wb") as f:
            f.write(data[:-128])
    return run(["flac", "-t", "-s", path], check=False).returncode == 0


# ---------------------------------------------------------------------------------------------
# The driver


class Driver:
    def __init__(self, path):
        self.path = path

    def _json(self, args):
        p = run([self.path] + args, check=False)
        try:
            out = json.loads(p.stdout.decode("utf-8"))
        except ValueError:
            raise Failure("driver %s printed %r (exit %d, stderr %r)" %
                          (args[0], p.stdout[:200], p.returncode, p.stderr[-600:]))
        if p.returncode not in (0, 1):
            raise Failure("driver %s exited %d: %r" % (args[0], p.returncode, p.stderr[-600:]))
        return p.returncode, out

    def _ok(self, args):
        # A non-zero exit after good output is still a failure: the sanitizers report that way.
        rc, out = self._json(args)
        if rc != 0:
            raise Failure("driver %s exited %d" % (" ".join(args), rc))
        return out

    def caps(self):
        return self._ok(["caps"])["extensions"]

    def dump(self, path):
        return self._ok(["dump", path])

    def pictures(self, path):
        return self._ok(["pictures", path])

    def add_picture(self, path, kind, mime, desc, image):
        rc, out = self._json(["addpicture", path, str(kind), mime, desc, image])
        if rc != 0 or out.get("saved") is not True:
            raise Failure("adding a picture failed: %r" % out)

    def set(self, path, w, saves):
        rc, out = self._json(["set", path, str(saves), w["title"], w["artist"], w["album"],
                              w["comment"], w["genre"], str(w["year"]), str(w["track"])])
        if rc != 0 or out.get("saved") != [True] * saves:
            raise Failure("saving failed: %r" % out)


# ---------------------------------------------------------------------------------------------
# Fixtures: each maker writes one file into the scratch folder and returns its path.


class Maker:
    def __init__(self, work):
        self.work = work
        self._wavs = {}

    def wav(self, rate=44100, channels=2, seconds=0.5, freq=440):
        key = (rate, channels, seconds, freq)
        if key not in self._wavs:
            path = os.path.join(self.work, "src-%d-%d-%s-%d.wav" % key)
            run(["sox", "-n", "-r", str(rate), "-c", str(channels), "-b", "16", path, "synth",
                 str(seconds), "sine", str(freq)])
            self._wavs[key] = path
        return self._wavs[key]

    def path(self, name):
        return os.path.join(self.work, name)

    def picture_file(self, name="cover.png", seed=1):
        path = self.path(name)
        if not os.path.exists(path):
            with open(path, "wb") as f:
                f.write(png(8, 8, seed))
        return path


def flac_picture(data, kind=3, mime="image/png", desc="cover"):
    pic = mutagen.flac.Picture()
    pic.type, pic.mime, pic.desc, pic.data = kind, mime, desc, data
    pic.width, pic.height, pic.depth = 8, 8, 24
    return pic


def ffmpeg_fixture(name, codec_args):
    """ffmpeg writes its own Ogg, ID3v2.4 and FLAC containers (not libogg's or lame's)."""
    def make(m):
        return ffmpeg_make(m, name, codec_args)
    make.__name__ = "ffmpeg_" + name
    return make


def ffmpeg_make(m, name, codec_args):
    out = m.path(name)
    run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", m.wav()] + codec_args +
        ["-fflags", "+bitexact", "-flags:a", "+bitexact", "-metadata", "title=FF Tïtle ✓",
         "-metadata", "artist=FF Artist", "-metadata", "album=FF Album", "-metadata",
         "date=2011", "-metadata", "track=4/10", "-metadata", "genre=Rock", "-metadata",
         "comment=ff comment", out])
    return out


# Vorbis ---------------------------------------------------------------------------------------


def vorbis_oggenc_vorbiscomment(m):
    out = m.path("oggenc-vorbiscomment.ogg")
    run(["oggenc", "-Q", "-q", "0", "--serial", "11", "-t", "Oggenc Title", "-a", "Artist One",
         "-l", "Album", "-d", "2004", "-N", "7", "-G", "Rock", "-c", "COMMENT=an old comment",
         "-o", out, m.wav()])
    # vorbiscomment -a keeps what is there and adds fields: a second artist, a field of its own.
    run(["vorbiscomment", "-a", "-t", "ARTIST=Artist Two", "-t", "MOOD=calm ☕", out])
    return out


def vorbis_mutagen_picture(m):
    out = m.path("mutagen-picture-multipage.ogg")
    run(["oggenc", "-Q", "-q", "2", "--serial", "12", "-o", out, m.wav(22050, 1)])
    f = mutagen.oggvorbis.OggVorbis(out)
    f.tags["title"] = "lower-case key"
    f.tags["DESCRIPTION"] = "the description wins"
    f.tags["COMMENT"] = "the comment loses"
    f.tags["GENRE"] = "Ambient"
    f.tags["DATE"] = "1999-12-31"
    f.tags["TRACKNUMBER"] = "3/12"
    # A picture big enough that the comment header spans several pages.
    pic = flac_picture(png(8, 8, 2) + rng_bytes(3, 60000))
    f.tags["METADATA_BLOCK_PICTURE"] = base64.b64encode(pic.write()).decode("ascii")
    f.save()
    return out


def vorbis_long_title(m):
    """A title of 70 000 characters: the comment header fills more than one page, and setting a
    short title makes it shrink by that much."""
    out = m.path("long-title-shrinks.ogg")
    run(["oggenc", "-Q", "-q", "0", "--serial", "14", "-o", out, m.wav()])
    f = mutagen.oggvorbis.OggVorbis(out)
    f.tags["TITLE"] = "Long ✓ " * 10000
    f.tags["ARTIST"] = "kept order"
    f.save()
    return out


def vorbis_chained(m):
    """Two links one after the other (as cat makes them), each with its own serial number: the
    first link is the one read and written, its length (1 s, not the 3.5 s of the second link)
    the file's."""
    out = m.path("chained-two-links.ogg")
    links = []
    for serial, title, wav in (("21", "Link One", m.wav(22050, 1, 1.0)),
                               ("22", "Link Two", m.wav(22050, 1, 3.5, 660))):
        link = m.path("link-%s.ogg" % serial)
        run(["oggenc", "-Q", "-q", "0", "--serial", serial, "-t", title, "-a", "Artist " + serial,
             "-c", "COMMENT=link " + serial, "-o", link, wav])
        links.append(link)
    with open(out, "wb") as f:
        for link in links:
            with open(link, "rb") as part:
                f.write(part.read())
    return out


def vorbis_multiplexed(m):
    """Two Vorbis streams multiplexed by ffmpeg, their pages interleaved, and a Theora stream
    that begins the file before the Vorbis one."""
    two = m.path("multiplexed-two-vorbis.ogg")
    run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", m.wav(22050, 1, 1.0),
         "-i", m.wav(22050, 1, 2.5, 660), "-map", "0:a", "-map", "1:a", "-c:a", "libvorbis",
         "-q:a", "0", "-metadata:s:a:0", "title=Stream One", "-metadata:s:a:0",
         "comment=first", "-metadata:s:a:1", "title=Stream Two", "-fflags", "+bitexact",
         "-flags:a", "+bitexact", two])
    video = m.path("multiplexed-theora-first.ogg")
    run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi",
         "-i", "testsrc=size=16x16:rate=5", "-i", m.wav(22050, 1, 1.0), "-t", "1",
         "-map", "0:v", "-map", "1:a", "-c:v", "libtheora", "-c:a", "libvorbis", "-q:a", "0",
         "-metadata:s:a:0", "title=Audio Title", "-metadata:s:v:0", "title=Video Title",
         "-fflags", "+bitexact", "-flags:a", "+bitexact", video])
    return [two, video]


def vorbis_untagged(m):
    out = m.path("untagged-mono.ogg")
    run(["oggenc", "-Q", "-q", "1", "--serial", "13", "-o", out, m.wav(22050, 1, 1.5)])
    return out


# MPEG -----------------------------------------------------------------------------------------


def lame(m, name, args, wav=None):
    out = m.path(name)
    run(["lame", "--quiet"] + args + [wav or m.wav(), out])
    return out


def mpeg_id3v2_tool(m):
    out = lame(m, "id3v2-tool-v23-v1.mp3", ["-b", "64"])
    run(["id3v2", "-t", "Id3v2 Title", "-a", "Artist", "-A", "Album", "-c", "a comment",
         "-g", "17", "-y", "2004", "-T", "3/12", out])
    return out


def mpeg_id3v1_only(m):
    out = lame(m, "id3v2-tool-id3v1-only.mp3", ["-b", "64"])
    run(["id3v2", "-1", "-t", "Only ID3v1", "-a", "Artist", "-g", "8", "-y", "1970", "-T", "9",
         out])
    return out


def mpeg_eyed3(m):
    out = lame(m, "eyed3-v23-v1.mp3", ["-b", "96"])
    pic = m.picture_file()
    run(["eyeD3", "-Q", "--to-v2.3", "-t", "Eyed3 Title", "-a", "Artist", "-A", "Album",
         "-G", "Jazz", "--recording-date", "1999-05-06", "-n", "5", "-c", "first comment",
         "--add-comment", "second comment:other:eng", "--user-text-frame", "MOOD:calm",
         "--add-image", pic + ":FRONT_COVER:front", out])
    run(["eyeD3", "-Q", "-1", "-t", "V1 Title", "-a", "V1 Artist", "-G", "Rock", "-Y", "1998",
         out])
    return out


def mpeg_mutagen_v24_ape(m):
    out = lame(m, "mutagen-v24-ape.mp3", ["-b", "32", "-m", "m"], m.wav(22050, 1))
    t = id3.ID3()
    t.add(id3.TIT2(encoding=1, text="Mütagen ✓"))
    t.add(id3.TPE1(encoding=3, text=["One", "Two"]))
    t.add(id3.COMM(encoding=1, lang="eng", desc="", text="first ☺"))
    t.add(id3.COMM(encoding=0, lang="deu", desc="zweite", text="kept"))
    t.add(id3.TCON(encoding=3, text=["Ñu-Jazz"]))
    t.add(id3.TDRC(encoding=0, text="2001-02-03"))
    t.add(id3.TRCK(encoding=0, text="4/9"))
    t.add(id3.APIC(encoding=3, mime="image/png", type=3, desc="cöver", data=png(8, 8, 4)))
    t.add(id3.TXXX(encoding=1, desc="MOOD", text=["calm", "still"]))
    t.add(id3.UFID(owner="http://example.org", data=b"\x00\x01binary\xff"))
    t.add(id3.PRIV(owner="priv", data=rng_bytes(5, 40)))
    t.save(out, v2_version=4, v1=0)
    ape = mutagen.apev2.APEv2()
    ape["Title"] = "APE title, read after the ID3v2 one"
    ape["Cover Art (Front)"] = mutagen.apev2.APEValue(b"front.png\x00" + png(4, 4, 6),
                                                      mutagen.apev2.BINARY)
    ape["Multi"] = "a\x00b"
    ape.save(out)
    return out


def mpeg_mutagen_v23_fallback(m):
    """ID3v2.3 without a title or year, ID3v1 with them: those two come from ID3v1."""
    out = lame(m, "mutagen-v23-no-title-id3v1.mp3", ["-b", "48"])
    t = id3.ID3()
    t.add(id3.TPE1(encoding=1, text="Ärtist"))
    t.add(id3.TCON(encoding=0, text="(17)"))
    t.add(id3.TRCK(encoding=0, text="2"))
    t.add(id3.APIC(encoding=1, mime="image/png", type=4, desc="bäck", data=png(8, 8, 12)))
    t.add(id3.TXXX(encoding=0, desc="KEY", text="value"))
    t.add(id3.UFID(owner="owner", data=b"id"))
    t.add(id3.TIME(encoding=0, text="1200"))  # no longer in 2.4: dropped by both sides
    t.save(out, v2_version=3, v1=0)
    append(out, id3v1_block(title="From ID3v1", artist="v1 artist", year="1977", genre=8))
    return out


def mpeg_itunes_plain_sizes(m):
    """An ID3v2.4 tag as old iTunes wrote it: its own described COMM frames (iTunNORM, the CDDB
    data) before the real comment, and every frame size a plain integer, not synch-safe (the
    CDDB frame is larger than 127 bytes, so the two readings differ)."""
    out = lame(m, "itunes-v24-plain-frame-sizes.mp3", ["-b", "64"])
    cddb = "9F0A7B0C+171525+12+150+17642+35790+52880+70265+88390+105510+123625+140700" * 3
    norm = " 00000A2B 00000B3C 00004E1F 00005210 0001F8A0 0001F8A0 00007FFF 00007FFF"
    t = id3.ID3()
    t.add(id3.TIT2(encoding=1, text="iTünes ✓"))
    t.add(id3.TPE1(encoding=0, text="iTunes Artist"))
    t.add(id3.TALB(encoding=0, text="iTunes Album"))
    t.add(id3.TCON(encoding=0, text="Jazz"))
    t.add(id3.TRCK(encoding=0, text="5/11"))
    t.add(id3.TDRC(encoding=0, text="2006"))
    t.add(id3.TENC(encoding=0, text="iTunes v7.0"))
    t.add(id3.COMM(encoding=0, lang="eng", desc="iTunNORM", text=norm))
    t.add(id3.COMM(encoding=0, lang="eng", desc="iTunes_CDDB_1", text=cddb))
    t.add(id3.COMM(encoding=0, lang="eng", desc="iTunes_CDDB_TrackNumber", text="5"))
    t.add(id3.COMM(encoding=1, lang="eng", desc="", text="the real comment ☺"))
    t.add(id3.APIC(encoding=0, mime="image/png", type=3, desc="", data=png(8, 8, 21)))
    t.save(out, v2_version=4, v1=0)
    with open(out, "rb") as f:
        data = f.read()
    size = sum((b & 0x7f) << (7 * (3 - i)) for i, b in enumerate(data[6:10]))
    body, frames, pos = data[10:10 + size], [], 0
    while pos + 10 <= len(body) and body[pos] != 0:
        n = sum((b & 0x7f) << (7 * (3 - i)) for i, b in enumerate(body[pos + 4:pos + 8]))
        frames.append((body[pos:pos + 4], body[pos + 8:pos + 10], body[pos + 10:pos + 10 + n]))
        pos += 10 + n
    # iTunes' own comments first, then the real one; plain sizes throughout.
    frames.sort(key=lambda f: f[0] == b"COMM" and b"iTun" not in f[2][:40])
    plain = b"".join(fid + struct.pack(">I", len(d)) + flags + d for fid, flags, d in frames)
    with open(out, "wb") as f:
        f.write(data[:10] + plain + b"\0" * (size - len(plain)) + data[10 + size:])
    return out


def mpeg_vbr_untagged(m):
    return lame(m, "lame-vbr-xing-untagged.mp3", ["-V", "9"], m.wav(8000, 1, 1.5))


def mpeg_vbri(m):
    """A Fraunhofer VBRI header (no Debian encoder writes one) in place of LAME's Xing block and
    LAME tag in the first frame, per VBRI's public layout: the byte and frame counts of the Xing
    block, a seek table of no entries. mutagen and ffprobe read its length from it, and so must
    the library; the first frame's own 128 kbit/s would give a constant-bitrate estimate."""
    out = lame(m, "vbri-header.mp3", ["-V", "4"], m.wav(44100, 2, 1.2))
    with open(out, "r+b") as f:
        data = bytearray(f.read())
        if data[36:40] != b"Xing" or data[2] >> 4 != 9:
            raise Failure("lame wrote no 128 kbit/s Xing frame first")
        frames, size = struct.unpack(">II", data[44:52])
        vbri = b"VBRI" + struct.pack(">HHHIIHHHH", 1, 0, 75, size, frames, 0, 1, 2, 0)
        length = 144 * 128000 // 44100 + (data[2] >> 1 & 1)
        data[36:length] = vbri + bytes(length - 36 - len(vbri))
        f.seek(0)
        f.write(data)
    return out


def mpeg_ape_only(m):
    """The generic tag reads the APE tag and writes it with both ID3 tags. Long enough for the
    tags to stay within ffmpeg's 1% of the Info frame's byte count: past that it takes the file
    for a concatenated one, and decodes its padding too, without reading the APE tag."""
    out = lame(m, "ape-only.mp3", ["-b", "64"], m.wav(44100, 2, 4.0))
    ape = mutagen.apev2.APEv2()
    ape["Title"] = "Only in APE"
    ape["Artist"] = "Ape Artist"
    ape["Track"] = "3/12"
    ape["REPLAYGAIN_TRACK_GAIN"] = "-3.10 dB"
    ape.save(out)
    return out


def mpeg_ape_before_lyrics3v2(m):
    """An APE tag, then a Lyrics3v2 block, then ID3v1: the APE tag is found ahead of the block."""
    out = lame(m, "ape-before-lyrics3v2.mp3", ["-b", "64"], m.wav(44100, 2, 4.0))
    ape = mutagen.apev2.APEv2()
    ape["Title"] = "Ape before Lyrics3"
    ape["Artist"] = "Ape Artist"
    ape.save(out)
    append(out, lyrics3v2_block("[00:01]la la la"))
    append(out, id3v1_block(title="v1 title", album="v1 album"))
    return out


def mpeg_id3v22(m):
    out = lame(m, "handbuilt-id3v22.mp3", ["-b", "64"])
    pic = png(8, 8, 7)
    body = (frame22(b"TT2", utf16_text("Zwei Zwei ✓")) + frame22(b"TP1", latin1_text("Artist")) +
            frame22(b"TAL", latin1_text("Album")) +
            frame22(b"COM", b"\x00eng" + b"\x00" + b"v2.2 comment") +
            frame22(b"TCO", latin1_text("(8)")) + frame22(b"TYE", latin1_text("1995")) +
            frame22(b"TRK", latin1_text("6")) +
            frame22(b"PIC", b"\x00PNG\x03front\x00" + pic) +
            frame22(b"UFI", b"owner\x00id-22") + frame22(b"TXX", latin1_text("KEY\x00value")))
    prepend(out, id3_tag(2, body))
    return out


def mpeg_id3v23_unsync(m):
    """ID3v2.3 with the whole tag unsynchronised (header flag): the title and the picture hold
    bytes that the scheme changes (0xFF followed by 0x00 or 0xE0 and up)."""
    out = lame(m, "handbuilt-id3v23-unsync.mp3", ["-b", "64"])
    pic = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\xff\x00\xff\xff\xe9" + rng_bytes(8, 200) + b"\xff"
    body = (frame23(b"TIT2", latin1_text("ÿé Unsync ÿ")) +
            frame23(b"TPE1", utf16_text("Ärtist ÿ")) +
            frame23(b"APIC", b"\x00image/jpeg\x00\x03\x00" + pic) +
            frame23(b"TYER", latin1_text("2003")))
    prepend(out, id3_tag(3, unsynchronise(body), flags=0x80))
    return out


def mpeg_compressed(m):
    """ID3v2.3 frames compressed with zlib, and ID3v2.4 frames with compression, data length
    indicators and frame-level unsynchronisation."""
    out3 = lame(m, "handbuilt-id3v23-compressed.mp3", ["-b", "64"])
    title = utf16_text("Compressed ✓ title")
    comm = b"\x00eng\x00" + b"compressed comment " * 4
    body = (frame23(b"TIT2", struct.pack(">I", len(title)) + zlib.compress(title), 0x0080) +
            frame23(b"COMM", struct.pack(">I", len(comm)) + zlib.compress(comm), 0x0080) +
            frame23(b"TPE1", latin1_text("Plain artist")))
    prepend(out3, id3_tag(3, body))
    out4 = lame(m, "handbuilt-id3v24-compressed-unsync.mp3", ["-b", "64"])
    title = b"\x03" + "Vier ✓".encode("utf-8")
    priv = b"owner\x00" + b"\xff\xe0\xff\x00\xff\xfb" * 5
    body = (frame24(b"TIT2", synchsafe(len(title)) + zlib.compress(title), 0x0009) +
            frame24(b"TALB", latin1_text("Plain album")) +
            frame24(b"PRIV", synchsafe(len(priv)) + unsynchronise(priv), 0x0003) +
            frame24(b"TPE1", synchsafe(9) + latin1_text("DLI only"), 0x0001))
    prepend(out4, id3_tag(4, body))
    return [out3, out4]


def mpeg_extended_header_footer(m):
    """An ID3v2.3 tag with an extended header (whose size field leaves out its own four bytes),
    an ID3v2.4 tag with an extended header and a footer, and an ID3v2.4 tag unsynchronised as a
    whole (the header flag covers every frame)."""
    out3 = lame(m, "handbuilt-id3v23-extended-header.mp3", ["-b", "64"])
    body = (struct.pack(">IHI", 6, 0, 0) + frame23(b"TIT2", latin1_text("Extended 2.3")) +
            frame23(b"TPE1", latin1_text("Artist")))
    prepend(out3, id3_tag(3, body, flags=0x40))
    out4 = lame(m, "handbuilt-id3v24-extended-header-footer.mp3", ["-b", "64"])
    body = (synchsafe(6) + b"\x01\x00" + frame24(b"TIT2", latin1_text("Extended 2.4")) +
            frame24(b"TALB", latin1_text("Album")))
    tag = b"ID3\x04\x00\x50" + synchsafe(len(body)) + body
    prepend(out4, tag + b"3DI" + tag[3:10])
    out5 = lame(m, "handbuilt-id3v24-tag-unsync.mp3", ["-b", "64"])
    body = (frame24(b"TIT2", unsynchronise(latin1_text("ÿé whole tag ÿ"))) +
            frame24(b"PRIV", unsynchronise(b"own\x00" + b"\xff\xf0\xff\x00" * 8)))
    prepend(out5, id3_tag(4, body, flags=0x80))
    return [out3, out4, out5]


# FLAC -----------------------------------------------------------------------------------------


def flac_enc(m, name, args, wav=None):
    out = m.path(name)
    run(["flac", "-s", "-f"] + args + ["-o", out, wav or m.wav(8000, 1)])
    return out


def flac_mutagen_pictures(m):
    """Two pictures added by mutagen, one with a long UTF-8 description, and a JPEG."""
    out = flac_enc(m, "mutagen-pictures.flac", ["-T", "TITLE=Pictures"])
    f = mutagen.flac.FLAC(out)
    f.add_picture(flac_picture(png(8, 8, 40), 3, "image/png", "frönt ✓ " * 40))
    f.add_picture(flac_picture(b"\xff\xd8\xff\xe0" + rng_bytes(41, 5000), 18, "image/jpeg", ""))
    f.save()
    return out


def vorbis_mutagen_coverart(m):
    """The older COVERART/COVERARTMIME pair beside a METADATA_BLOCK_PICTURE field."""
    out = m.path("mutagen-coverart.ogg")
    run(["oggenc", "-Q", "-q", "0", "-o", out, m.wav(22050, 1)])
    f = mutagen.oggvorbis.OggVorbis(out)
    f.tags["TITLE"] = "Cover art"
    f.tags["COVERART"] = base64.b64encode(png(4, 4, 42)).decode("ascii")
    f.tags["COVERARTMIME"] = "image/png"
    pic = flac_picture(png(8, 8, 43), 5, "image/png", "leaflet")
    f.tags["METADATA_BLOCK_PICTURE"] = base64.b64encode(pic.write()).decode("ascii")
    f.save()
    return out


def oggflac_mutagen_picture(m):
    out = flac_enc(m, "mutagen-picture.oga", ["--ogg", "-T", "TITLE=Ogg pictures"])
    f = mutagen.oggflac.OggFLAC(out)
    pic = flac_picture(png(8, 8, 44), 8, "image/png", "ärtist")
    f.tags["METADATA_BLOCK_PICTURE"] = base64.b64encode(pic.write()).decode("ascii")
    f.save()
    return out


def flac_tags_picture_padding(m):
    out = flac_enc(m, "flac-tags-picture-padding.flac",
                   ["-T", "TITLE=Flac Title", "-T", "ARTIST=One", "-T", "ARTIST=Two",
                    "-T", "COMMENT=a comment", "-T", "GENRE=Rock", "-T", "DATE=2004",
                    "-T", "TRACKNUMBER=3", "-T", "CUSTOM=ßtays",
                    "--picture", "3|image/png|front|8x8x24/0|" + m.picture_file()])
    run(["metaflac", "--add-padding=4000", out])
    return out


def flac_metaflac_no_padding(m):
    out = flac_enc(m, "metaflac-picture-no-padding.flac", ["--no-padding"],
                   m.wav(8000, 2, 1.5))
    run(["metaflac", "--set-tag=title=lower key", "--set-tag=DESCRIPTION=described",
         "--import-picture-from=4|image/png|back|8x8x24/0|" + m.picture_file("back.png", 9),
         out])
    return out


def flac_streaminfo_only(m):
    out = flac_enc(m, "streaminfo-only.flac", ["--no-padding", "--no-seektable"])
    run(["metaflac", "--remove", "--block-type=VORBIS_COMMENT", "--dont-use-padding", out])
    return out


def flac_long_title(m):
    out = flac_enc(m, "long-title-shrinks.flac", ["--no-padding"])
    f = mutagen.flac.FLAC(out)
    f.tags["TITLE"] = "Long ✓ " * 3000
    f.save(padding=lambda info: 0)
    return out


def flac_two_comment_blocks(m):
    """A second VORBIS_COMMENT block after the first (as tools that append a block make it):
    metaflac, mutagen and players read the first, so the first is read and written and the
    second stays as it was."""
    out = flac_enc(m, "two-comment-blocks.flac",
                   ["--no-padding", "-T", "TITLE=First Block", "-T", "ARTIST=First Artist",
                    "-T", "COMMENT=first comment"])
    second = flac_enc(m, "second-block-source.flac",
                      ["--no-padding", "-T", "TITLE=Second Block", "-T", "ALBUM=Second Album"])
    with open(second, "rb") as f:
        src = f.read()
    with open(out, "rb") as f:
        data = bytearray(f.read())
    def blocks(d):
        pos, found = 4, []
        while True:
            kind, size = d[pos], int.from_bytes(d[pos + 1:pos + 4], "big")
            found.append((pos, kind, size))
            pos += 4 + size
            if kind & 0x80:
                return found
    pos, _, size = [b for b in blocks(src) if b[1] & 0x7f == 4][0]
    block = bytearray(src[pos:pos + 4 + size])
    last = blocks(data)[-1]
    data[last[0]] &= 0x7f
    block[0] = 4 | 0x80
    end = last[0] + 4 + last[2]
    data[end:end] = block
    with open(out, "wb") as f:
        f.write(data)
    return out


def flac_id3_around(m):
    out = flac_enc(m, "id3v2-id3v1-around.flac", ["--no-padding"])
    # id3v2 writes its tags into any file: a 2.3 tag in front and an ID3v1 block at the end.
    run(["id3v2", "-t", "Id3 Title", "-a", "Id3 Artist", "-A", "Id3 Album", "-g", "17",
         "-y", "1990", "-T", "8", out])
    return out


# Musepack -------------------------------------------------------------------------------------


def mpc_mpcenc_tags(m):
    out = m.path("mpcenc-tags.mpc")
    run(["mpcenc", "--silent", "--overwrite", "--title", "Mpc Title", "--artist", "Artist",
         "--album", "Album", "--comment", "a comment", "--genre", "Rock", "--year", "2004",
         "--track", "3", "--tag", "Custom=kept", m.wav(), out])
    return out


def mpc_ape_id3v1(m):
    """APE without an album, ID3v1 with one: the album comes from ID3v1."""
    out = m.path("mutagen-ape-id3v1.mpc")
    run(["mpcenc", "--silent", "--overwrite", m.wav(), out])
    ape = mutagen.apev2.APEv2()
    ape["Title"] = "Ape Title ✓"
    ape["Cover Art (Front)"] = mutagen.apev2.APEValue(b"front.png\x00" + png(4, 4, 10),
                                                      mutagen.apev2.BINARY)
    ape["Related"] = mutagen.apev2.APEValue("http://example.org/", mutagen.apev2.EXTERNAL)
    ape.save(out)
    append(out, id3v1_block(title="v1 title", album="v1 album", year="1980", track=4, genre=17))
    return out


def mpc_untagged(m):
    out = m.path("mpcenc-untagged.mpc")
    run(["mpcenc", "--silent", "--overwrite", m.wav(), out])
    return out


def mpc_id3v1_only(m):
    out = m.path("mpcenc-id3v1-only.mpc")
    run(["mpcenc", "--silent", "--overwrite", m.wav(), out])
    append(out, id3v1_block(title="Only v1", artist="v1", genre=0))
    return out


def mpc_id3v2_prefixed(m):
    """An ID3v2 tag in front, which Musepack readers step over."""
    out = m.path("id3v2-prefixed-ape.mpc")
    run(["mpcenc", "--silent", "--overwrite", "--title", "Behind ID3v2", m.wav(), out])
    prepend(out, id3_tag(4, frame24(b"TIT2", latin1_text("not read")), padding=300))
    return out


def mpc_ape_before_lyrics3v2(m):
    """mpcenc's APE tag, then a Lyrics3v2 block, then ID3v1."""
    out = m.path("ape-before-lyrics3v2.mpc")
    run(["mpcenc", "--silent", "--overwrite", "--title", "Ape before Lyrics3", m.wav(), out])
    append(out, lyrics3v2_block("[00:01]la la la"))
    append(out, id3v1_block(title="v1 title", album="v1 album"))
    return out


def mpc_sv7(m):
    """A stream version 7 header (the Musepack SV7 layout) over made-up frame bytes, with an APE
    tag: 300 frames at 48000 Hz. No tool writes SV7 any more and nothing decodes these frames, so
    the audio check compares the stream bytes instead."""
    out = m.path("handbuilt-sv7.mpc")
    flags = 1 << 16  # sample rate index 1: 48000 Hz
    header = b"MP+\x17" + struct.pack("<II", 300, flags) + b"\x00" * 44
    with open(out, "wb") as f:
        f.write(header + rng_bytes(11, 6000))
    ape = mutagen.apev2.APEv2()
    ape["Title"] = "Seven"
    ape["Year"] = "1999"
    ape.save(out)
    return out


# WavPack --------------------------------------------------------------------------------------


def wavpack(m, name, args, wav=None):
    out = m.path(name)
    run(["wavpack", "-q", "-y"] + args + [wav or m.wav(), "-o", out])
    return out


def wavpack_mutagen_items(m):
    """mutagen's APEv2 with all seven fields, a binary cover and a locator item."""
    out = wavpack(m, "mutagen-items.wv", [])
    ape = mutagen.apev2.APEv2()
    for key, value in (("Title", "Wv Tïtle ✓"), ("Artist", "Artist"), ("Album", "Album"),
                       ("Comment", "a comment"), ("Genre", "Rock"), ("Year", "2004"),
                       ("Track", "3/9")):
        ape[key] = value
    ape["Cover Art (Front)"] = mutagen.apev2.APEValue(b"front.png\x00" + png(4, 4, 12),
                                                      mutagen.apev2.BINARY)
    ape["Related"] = mutagen.apev2.APEValue("http://example.org/", mutagen.apev2.EXTERNAL)
    ape.save(out)
    return out


def wavpack_hybrid_id3v1(m):
    """Hybrid (lossy without its correction file): APE without an album, ID3v1 with one."""
    out = wavpack(m, "hybrid-ape-id3v1.wv", ["-b256"])
    ape = mutagen.apev2.APEv2()
    ape["Title"] = "Hybrid"
    ape.save(out)
    append(out, id3v1_block(title="v1 title", album="v1 album", year="1980", track=4, genre=17))
    return out


def wavpack_untagged_mono(m):
    return wavpack(m, "untagged-mono.wv", [], m.wav(22050, 1))


def wavpack_24bit(m):
    src = m.path("src-24bit.wav")
    run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "24", src, "synth", "0.3", "sine", "500"])
    out = wavpack(m, "24bit-48000.wv", ["-h"], src)
    ape = mutagen.apev2.APEv2()
    ape["Title"] = "Twenty-four"
    ape.save(out)
    return out


def wavpack_id3v1_only(m):
    out = wavpack(m, "id3v1-only.wv", [])
    append(out, id3v1_block(title="Only v1", artist="v1", genre=0))
    return out


def wavpack_unknown_length(m):
    """Written to a pipe: every block says the total is unknown; the blocks give it."""
    out = m.path("pipe-unknown-length.wv")
    raw = m.path("src.raw")
    run(["sox", m.wav(8000, 1, 1.5), "-t", "raw", raw])
    with open(raw, "rb") as src, open(out, "wb") as dst:
        p = subprocess.run(["wavpack", "-q", "-y", "--blocksize=2000", "--raw-pcm=8000,16,1",
                            "-", "-o", "-"], stdin=src, stdout=dst, stderr=subprocess.PIPE)
    if p.returncode != 0:
        raise Failure("wavpack to a pipe failed")
    ape = mutagen.apev2.APEv2()
    ape["Title"] = "Piped"
    ape.save(out)
    return out


# Monkey's Audio -------------------------------------------------------------------------------


def make_ape(out, *args):
    """No encoder is packaged: a valid header and seek table over arbitrary frame bytes, by the
    fixture script of the unit tests. Nothing decodes them, so the stream bytes are compared."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "monkeysaudio",
                          "make_ape.py")
    run([sys.executable, script, out] + [str(a) for a in args])
    return out


def monkeysaudio_new_header(m):
    out = make_ape(m.path("new-header-3990.ape"), 3990, 2, 44100, 16, 3, 2000)
    ape = mutagen.apev2.APEv2()
    for key, value in (("Title", "Ape Tïtle ✓"), ("Artist", "Artist"), ("Album", "Album"),
                       ("Comment", "a comment"), ("Genre", "Jazz"), ("Year", "2010"),
                       ("Track", "5")):
        ape[key] = value
    ape["Cover Art (Front)"] = mutagen.apev2.APEValue(b"front.png\x00" + png(4, 4, 13),
                                                      mutagen.apev2.BINARY)
    ape.save(out)
    return out


def monkeysaudio_old_header_id3v1(m):
    out = make_ape(m.path("old-header-3970.ape"), 3970, 1, 22050, 16, 2, 700)
    ape = mutagen.apev2.APEv2()
    ape["Title"] = "Old"
    ape.save(out)
    append(out, id3v1_block(title="v1 title", album="v1 album", year="1980", track=4, genre=17))
    return out


def monkeysaudio_untagged(m):
    return make_ape(m.path("untagged-3990.ape"), 3990, 2, 48000, 24, 1, 4800)


# WAV and AIFF ---------------------------------------------------------------------------------


def riff_rebuild(path, chunks):
    """Writes the file again from (id, body) chunks, each padded, with a fresh container size."""
    with open(path, "rb") as f:
        head = f.read(12)
    order = ">I" if head[:4] == b"FORM" else "<I"
    body = b"".join(cid + struct.pack(order, len(data)) + data + b"\x00" * (len(data) & 1)
                    for cid, data in chunks)
    with open(path, "wb") as f:
        f.write(head[:4] + struct.pack(order, 4 + len(body)) + head[8:12] + body)


def id3_with_picture(m, tags):
    tags.add(id3.TIT2(encoding=3, text="Mutagen Tïtle"))
    tags.add(id3.TPE1(encoding=1, text="Mutagen Ärtist"))
    tags.add(id3.TCON(encoding=0, text="(17)"))
    tags.add(id3.TRCK(encoding=0, text="2/9"))
    tags.add(id3.TXXX(encoding=3, desc="MOOD", text="calm"))
    with open(m.picture_file(), "rb") as f:
        tags.add(id3.APIC(encoding=0, mime="image/png", type=3, desc="cover", data=f.read()))


def wav_mutagen_id3_info(m):
    """ffmpeg's INFO list, then an ID3v2.4 chunk (mutagen) whose title disagrees with it."""
    out = ffmpeg_make(m, "mutagen-id3-info.wav", ["-c:a", "pcm_s16le"])
    f = mutagen.wave.WAVE(out)
    f.add_tags()
    id3_with_picture(m, f.tags)
    f.save()
    return out


def wav_sox_untagged(m):
    out = m.path("sox-untagged.wav")
    shutil.copyfile(m.wav(22050, 1, 0.4), out)
    return out


def wav_ima_adpcm(m):
    out = m.path("sox-ima-adpcm.wav")
    run(["sox", m.wav(8000, 1, 0.4), "-e", "ima-adpcm", out])
    return out


def wav_chunks_after_data(m):
    """An odd-sized unknown chunk before the audio, and after it an INFO list in Windows-1252
    and an "ID3 " chunk holding an ID3v2.3 tag, all built here around sox's audio."""
    out = m.path("chunks-after-data.wav")
    shutil.copyfile(m.wav(8000, 2, 0.3), out)
    chunks = [(c, b) for c, _, b in riff_chunks(out)]
    info = b"INFO"
    for key, text in ((b"INAM", "Caf\xe9 Title"), (b"IART", "INFO Artist"), (b"ISFT", "hand")):
        raw = text.encode("cp1252") + b"\x00"
        info += key + struct.pack("<I", len(raw)) + raw + b"\x00" * (len(raw) & 1)
    tag = id3.ID3()
    tag.add(id3.TALB(encoding=1, text="V23 Album"))
    tag.add(id3.TDRC(encoding=0, text="1995"))
    buf = io.BytesIO()
    tag.save(buf, v2_version=3, padding=lambda info: 17)
    riff_rebuild(out, [chunks[0], (b"bext", b"odd"), chunks[1], (b"LIST", info),
                       (b"ID3 ", buf.getvalue())])
    return out


def aiff_mutagen_id3(m):
    out = m.path("mutagen-id3.aiff")
    run(["sox", m.wav(), out])
    f = mutagen.aiff.AIFF(out)
    f.add_tags()
    id3_with_picture(m, f.tags)
    f.save(v2_version=3)
    return out


def aiff_sox_untagged(m):
    out = m.path("sox-untagged.aiff")
    run(["sox", m.wav(22050, 1, 0.4), out])
    return out


# Ogg FLAC -------------------------------------------------------------------------------------


def oggflac_tags_picture(m):
    return flac_enc(m, "ogg-flac-tags-picture.oga",
                    ["--ogg", "--serial-number=5", "-T", "TITLE=Ogg Flac", "-T", "ARTIST=One",
                     "-T", "COMMENT=kept comment", "-T", "EXTRA=x",
                     "--picture", "3|image/png|front|8x8x24/0|" + m.picture_file()])


def oggflac_long_title(m):
    out = flac_enc(m, "ogg-flac-long-title.oga", ["--ogg", "--serial-number=7"])
    f = mutagen.oggflac.OggFLAC(out)
    f.tags["TITLE"] = "Long ✓ " * 10000
    f.save()
    return out


def oggflac_untagged(m):
    return flac_enc(m, "ogg-flac-untagged.oga", ["--ogg", "--serial-number=6"],
                    m.wav(8000, 2, 1.5))


# Opus ----------------------------------------------------------------------------------------


def opus_opusenc_tags(m):
    out = m.path("opusenc-tags.opus")
    run(["opusenc", "--quiet", "--bitrate", "24", "--serial", "31", "--title", "Opusenc Title",
         "--artist", "Artist One", "--artist", "Artist Two", "--album", "Album", "--date", "2004",
         "--genre", "Rock", "--comment", "TRACKNUMBER=7/9", "--comment", "COMMENT=an old comment",
         "--comment", "R128_TRACK_GAIN=-512", m.wav(), out])
    return out


def opus_mutagen_picture(m):
    out = m.path("mutagen-picture-multipage.opus")
    run(["opusenc", "--quiet", "--bitrate", "16", "--serial", "32", m.wav(22050, 1), out])
    f = mutagen.oggopus.OggOpus(out)
    f.tags["title"] = "lower-case key"
    f.tags["DESCRIPTION"] = "the description wins"
    f.tags["COMMENT"] = "the comment loses"
    f.tags["DATE"] = "1999-12-31"
    # A picture big enough that the comment header spans several pages.
    pic = flac_picture(png(8, 8, 4) + rng_bytes(5, 60000))
    f.tags["METADATA_BLOCK_PICTURE"] = base64.b64encode(pic.write()).decode("ascii")
    f.save()
    return out


def opus_long_title(m):
    out = m.path("long-title-shrinks.opus")
    run(["opusenc", "--quiet", "--bitrate", "16", "--serial", "33", m.wav(), out])
    f = mutagen.oggopus.OggOpus(out)
    f.tags["TITLE"] = "Long ✓ " * 10000
    f.save()
    return out


def opus_untagged(m):
    out = m.path("untagged-mono.opus")
    run(["opusenc", "--quiet", "--bitrate", "16", "--serial", "34", m.wav(16000, 1, 1.5), out])
    return out


def opus_binary_tail(m):
    """Binary data after the fields (its first byte's lowest bit set), which every save keeps:
    the ffmpeg file's comment header, on a page of its own, gets 16 bytes more."""
    out = ffmpeg_make(m, "binary-data.opus", ["-c:a", "libopus", "-b:a", "16k"])
    with open(out, "rb") as f:
        data = bytearray(f.read())
    pos, page = list(page_offsets(data))[1]
    nseg = page[26]
    assert nseg == 1 and page[27] < 200, "the comment header fills one segment"
    body = page[28:28 + page[27]] + b"\x01binary data\x00\xff\x7f"
    new = bytearray(page[:26]) + bytes([1, len(body)]) + body
    new[22:26] = b"\0\0\0\0"
    new[22:26] = struct.pack("<I", ogg_crc(bytes(new)))
    data[pos:pos + len(page)] = new
    with open(out, "wb") as f:
        f.write(data)
    return out


def page_offsets(data):
    pos = 0
    while pos + 27 <= len(data) and data[pos:pos + 4] == b"OggS":
        nseg = data[pos + 26]
        size = 27 + nseg + sum(data[pos + 27:pos + 27 + nseg])
        yield pos, bytes(data[pos:pos + size])
        pos += size


def ogg_crc(data):
    crc = 0
    for b in data:
        crc ^= b << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if crc & 0x80000000 else (crc << 1) & 0xFFFFFFFF
    return crc


def opus_multiplexed(m):
    """An Opus stream and a Vorbis stream multiplexed by ffmpeg, their pages interleaved."""
    out = m.path("multiplexed-opus-vorbis.opus")
    run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", m.wav(16000, 1, 1.0),
         "-i", m.wav(22050, 1, 2.5, 660), "-map", "0:a", "-map", "1:a", "-c:a:0", "libopus",
         "-b:a:0", "16k", "-c:a:1", "libvorbis", "-q:a:1", "0", "-metadata:s:a:0",
         "title=Opus One", "-metadata:s:a:1", "title=Vorbis Two", "-fflags", "+bitexact",
         "-flags:a", "+bitexact", "-f", "ogg", out])
    return out


CASES = {
    "vorbis": [vorbis_oggenc_vorbiscomment, vorbis_mutagen_picture, vorbis_mutagen_coverart,
               vorbis_long_title,
               vorbis_untagged, vorbis_chained, vorbis_multiplexed,
               ffmpeg_fixture("ffmpeg.ogg", ["-c:a", "libvorbis", "-q:a", "1"])],
    "mpeg": [mpeg_id3v2_tool, mpeg_id3v1_only, mpeg_eyed3, mpeg_mutagen_v24_ape,
             mpeg_mutagen_v23_fallback, mpeg_itunes_plain_sizes, mpeg_vbr_untagged, mpeg_vbri,
             mpeg_ape_only, mpeg_ape_before_lyrics3v2, mpeg_id3v22,
             mpeg_id3v23_unsync, mpeg_compressed, mpeg_extended_header_footer,
             ffmpeg_fixture("ffmpeg.mp3", ["-c:a", "libmp3lame", "-b:a", "64k"])],
    "flac": [flac_tags_picture_padding, flac_mutagen_pictures, flac_metaflac_no_padding,
             flac_streaminfo_only,
             flac_long_title, flac_id3_around, flac_two_comment_blocks,
             ffmpeg_fixture("ffmpeg.flac", ["-c:a", "flac"])],
    "mpc": [mpc_mpcenc_tags, mpc_ape_id3v1, mpc_untagged, mpc_id3v1_only, mpc_id3v2_prefixed,
            mpc_sv7, mpc_ape_before_lyrics3v2],
    "oggflac": [oggflac_tags_picture, oggflac_mutagen_picture, oggflac_long_title, oggflac_untagged,
                ffmpeg_fixture("ffmpeg.oga", ["-c:a", "flac", "-f", "ogg"])],
    "wavpack": [wavpack_mutagen_items, wavpack_hybrid_id3v1, wavpack_untagged_mono,
                wavpack_24bit, wavpack_id3v1_only, wavpack_unknown_length,
                ffmpeg_fixture("ffmpeg.wv", ["-c:a", "wavpack"])],
    "monkeysaudio": [monkeysaudio_new_header, monkeysaudio_old_header_id3v1,
                     monkeysaudio_untagged],
    "opus": [opus_opusenc_tags, opus_mutagen_picture, opus_long_title, opus_untagged,
             opus_binary_tail, opus_multiplexed,
             ffmpeg_fixture("ffmpeg.opus", ["-c:a", "libopus", "-b:a", "24k"])],
    "wav": [wav_mutagen_id3_info, wav_sox_untagged, wav_ima_adpcm, wav_chunks_after_data,
            ffmpeg_fixture("ffmpeg.wav", ["-c:a", "pcm_s16le"]),
            ffmpeg_fixture("ffmpeg-extensible.wav", ["-c:a", "pcm_s24le"])],
    "aiff": [aiff_mutagen_id3, aiff_sox_untagged,
             ffmpeg_fixture("ffmpeg-id3.aiff", ["-c:a", "pcm_s16be", "-write_id3v2", "1"]),
             ffmpeg_fixture("ffmpeg-sowt.aifc", ["-c:a", "pcm_s16le", "-f", "aiff"]),
             ffmpeg_fixture("ffmpeg-ulaw.aifc", ["-c:a", "pcm_mulaw", "-f", "aiff"])],
}

# Fixtures whose audio ffmpeg cannot decode: their stream bytes are compared instead.
UNDECODABLE = {"handbuilt-sv7.mpc"}


# ---------------------------------------------------------------------------------------------
# The checks


def stream_bytes_mpc(path):
    """The Musepack stream between a leading ID3v2 tag and the APE / ID3v1 tags at the end."""
    with open(path, "rb") as f:
        data = f.read()
    end = len(data)
    if data[end - 128:end - 125] == b"TAG":
        end -= 128
    if data[end - 9:end] == b"LYRICS200" and data[end - 15:end - 9].isdigit():
        end -= int(data[end - 15:end - 9]) + 15
    if data[end - 32:end - 24] == b"APETAGEX":
        size, = struct.unpack("<I", data[end - 20:end - 16])
        flags, = struct.unpack("<I", data[end - 12:end - 8])
        end -= size + (32 if flags & 0x80000000 else 0)
    start = 0
    if data[:3] == b"ID3":
        start = 10 + sum((b & 0x7f) << (7 * (3 - i)) for i, b in enumerate(data[6:10]))
        start += 10 if data[5] & 0x10 else 0
    return data[start:end]


def snapshot(fmt, path):
    base = os.path.basename(path).replace(".written", "").replace(".picture", "")
    return {
        "audio": (hashlib.md5(stream_bytes_mpc(path)).hexdigest()
                  if base in UNDECODABLE or fmt == "monkeysaudio" else audio_md5(path)),
        # The stream itself too: saves touch only the end tags.
        "stream": (hashlib.md5(stream_bytes_mpc(path)).hexdigest()
                   if fmt in ("wavpack", "monkeysaudio") else None),
        "others": others(fmt, path),
        "had_id3v2": id3v2_tags(path) is not None,
        "track_total": track_total(path),
        "had_id3v1": id3v1_frames(path) is not None,
        "had_ape": ape_tags(path) is not None,
        "ape_track_total": ape_track_total(path),
        "ogginfo": (ogginfo_warnings(path) if fmt in ("vorbis", "oggflac") else
                    ogginfo_warnings(path, "opusinfo") if fmt == "opus" else None),
        "flac_ok": flac_test_ok(path) if fmt in ("flac", "oggflac") else None,
        "mp3val": mp3val_problems(path) if fmt == "mpeg" else None,
        "xiph": xiph_state(fmt, path),
        "riff_ok": riff_ok(path) if fmt in ("wav", "aiff") else None,
        "had_name": any(c[0] == b"NAME" for c in riff_chunks(path) or [])
        if fmt == "aiff" else None,
    }


def xiph_tags(fmt, path):
    if fmt == "vorbis":
        return mutagen.oggvorbis.OggVorbis(path).tags
    if fmt == "oggflac":
        return mutagen.oggflac.OggFLAC(path).tags
    if fmt == "opus":
        return mutagen.oggopus.OggOpus(path).tags
    if fmt == "flac":
        return mutagen.flac.FLAC(path).tags
    return None


def xiph_state(fmt, path):
    if fmt not in ("vorbis", "oggflac", "flac", "opus"):
        return None
    vc = xiph_tags(fmt, path)
    return (xiph_comment_key(vc), xiph_track_total(vc))


def check_read(fmt, driver, path):
    lib = driver.dump(path)
    if not lib["valid"] or lib["tag"] is None:
        raise Failure("the library did not open the file: %r" % lib)
    want = library_view(fmt, path)
    diff = {k: (lib["tag"][k], want[k]) for k in SEVEN if lib["tag"][k] != want[k]}
    if diff:
        raise Failure("fields differ (library, mutagen): %r" % diff)
    check_properties(fmt, path, lib)


def check_write(fmt, driver, src, w):
    stem, ext = os.path.splitext(src)
    out = stem + ".written" + ext
    shutil.copyfile(src, out)
    before = snapshot(fmt, src)
    driver.set(out, w, 2)
    with open(out, "rb") as f:
        once = f.read()
    driver.set(out, w, 2)
    with open(out, "rb") as f:
        if f.read() != once:
            raise Failure("a second save of the same values changed the file")
    check_written(fmt, out, w, before)
    after = snapshot(fmt, out)
    if after["audio"] is None or after["audio"] != before["audio"]:
        raise Failure("audio changed: %s before, %s after" % (before["audio"], after["audio"]))
    if after["stream"] != before["stream"]:
        raise Failure("the stream's bytes changed")
    if after["others"] != before["others"]:
        raise Failure("data beside the seven fields changed:\n  before %r\n  after  %r" %
                      (before["others"], after["others"]))
    # ffmpeg's Ogg muxer ends its FLAC streams with a zero-size packet, which ogginfo warns
    # about; the save keeps the audio packets as they are, so only new warnings count.
    new = [x for x in after["ogginfo"] or [] if x not in before["ogginfo"]]
    if new:
        raise Failure("%s: %s" % ("opusinfo" if fmt == "opus" else "ogginfo", "; ".join(new)))
    if after["flac_ok"] is False:
        raise Failure("flac -t fails after saving")
    if after["riff_ok"] is False:
        raise Failure("the chunks do not walk to the end, or the container size is wrong")
    if fmt == "mpeg" and after["mp3val"] - before["mp3val"]:
        raise Failure("mp3val: %s" % "; ".join(sorted(after["mp3val"] - before["mp3val"])))
    lib = driver.dump(out)
    got = lib["tag"]
    want = dict(w)
    if fmt in END_TAGS and before["had_id3v1"] and not before["had_ape"]:
        # Only an ID3v1 tag is written: Latin-1, and a name from the genre list or nothing.
        want = dict(library_view(fmt, out))
    if got != want:
        raise Failure("the library reads back %r, written %r" % (got, want))


# ---------------------------------------------------------------------------------------------
# Pictures

APE_COVER_TYPES = ["other", "icon", "other icon", "front", "back", "leaflet", "media",
                   "lead artist", "artist", "conductor", "band", "composer", "lyricist",
                   "recording location", "during recording", "during performance",
                   "video capture", "fish", "illustration", "band logotype", "publisher logotype"]


def sniff_mime(data):
    if data[:3] == b"\xff\xd8\xff":
        return "image/jpeg"
    if data[:8] == b"\x89PNG\r\n\x1a\n":
        return "image/png"
    if data[:6] in (b"GIF87a", b"GIF89a"):
        return "image/gif"
    if data[:4] == b"RIFF" and data[8:12] == b"WEBP":
        return "image/webp"
    return ""


def id3_pictures(path):
    tags = id3v2_tags(path)
    if tags is None:
        return []
    return [(f.type, norm_mime(f.mime), f.desc, bytes(f.data)) for f in tags.getall("APIC")]


def ape_pictures(path):
    out = []
    for k, v in (ape_tags(path) or {}).items():
        if not k.lower().startswith("cover art") or v.kind != mutagen.apev2.BINARY:
            continue
        value = bytes(v.value)
        if b"\x00" not in value:
            continue
        name, data = value.split(b"\x00", 1)
        kind = k.lower()[len("cover art"):].strip(" ()")
        out.append((APE_COVER_TYPES.index(kind) if kind in APE_COVER_TYPES else 0,
                    sniff_mime(data), name.decode("utf-8"), data))
    return out


def xiph_pictures(vc):
    out = []
    for v in (vc.get("METADATA_BLOCK_PICTURE") or []) if vc else []:
        p = mutagen.flac.Picture(base64.b64decode(v))
        out.append((p.type, p.mime, p.desc, p.data))
    if vc:
        art, mimes = vc.get("COVERART") or [], vc.get("COVERARTMIME") or []
        for i, v in enumerate(art):
            data = base64.b64decode(v)
            out.append((3, mimes[i] if i < len(mimes) else sniff_mime(data), "", data))
    return out


def mutagen_pictures(fmt, path):
    """Every picture mutagen reads, as (type, MIME type, description, bytes), sorted."""
    if fmt == "mpeg":
        found = id3_pictures(path) + ape_pictures(path)
    elif fmt in ("wav", "aiff"):  # the ID3v2 chunk, as mutagen's chunk readers find it too
        found = id3_pictures(path)
    elif fmt == "flac":
        f = mutagen.flac.FLAC(path)
        found = [(p.type, p.mime, p.desc, p.data) for p in f.pictures] + id3_pictures(path)
    elif fmt in ("vorbis", "oggflac", "opus"):
        found = xiph_pictures(xiph_tags(fmt, path))
    else:
        found = ape_pictures(path)
    return sorted(found)


def library_pictures(driver, path):
    return sorted((p["type"], p["mime"], p["description"], base64.b64decode(p["data"]))
                  for p in driver.pictures(path))


def short(pictures):
    return [(t, m, d, len(b)) for t, m, d, b in pictures]


def check_pictures(fmt, driver, src):
    want = mutagen_pictures(fmt, src)
    got = library_pictures(driver, src)
    if got != want:
        raise Failure("pictures differ:\n  library %r\n  mutagen %r" % (short(got), short(want)))
    stem, ext = os.path.splitext(src)
    out = stem + ".picture" + ext
    shutil.copyfile(src, out)
    image = os.path.join(os.path.dirname(src), "added-%s.png" % os.path.basename(stem))
    data = png(8, 8, 31) + rng_bytes(32, 3000)
    with open(image, "wb") as f:
        f.write(data)
    before = snapshot(fmt, src)
    driver.add_picture(out, 4, "image/png", "Zembra ✓ back", image)
    added = (4, "image/png", "Zembra ✓ back", data)
    if fmt in ("mpc",):
        # One item per key: the added back cover takes the place of one already there.
        want = [p for p in want if p[0] != 4]
    after = mutagen_pictures(fmt, out)
    if after != sorted(want + [added]):
        raise Failure("mutagen reads after adding a picture %r, expected %r" %
                      (short(after), short(sorted(want + [added]))))
    if library_pictures(driver, out) != after:
        raise Failure("the library reads back %r" % short(library_pictures(driver, out)))
    audio = snapshot(fmt, out)["audio"]
    if audio is None or audio != before["audio"]:
        raise Failure("audio changed by adding a picture")


# Fields by key: a file tagged by mutagen reads back key for key, and the fields written by the
# library read back in mutagen the same.

FIELDS = {
    "TITLE": ["Fïelds ✓"], "ARTIST": ["One", "Twö"], "ALBUM": ["Album"],
    "ALBUMARTIST": ["Band"], "TRACKNUMBER": ["3"], "TRACKTOTAL": ["12"],
    "DISCNUMBER": ["1"], "DISCTOTAL": ["2"], "DATE": ["2004-05-06"], "GENRE": ["Rock"],
    "COMPOSER": ["Comp"], "COMMENT": ["A comment"], "LYRICS": ["La la"], "BPM": ["120"],
    "LABEL": ["Label"], "ISRC": ["USABC0400001"], "TITLESORT": ["Fields"], "MOOD": ["calm"],
    "ORIGINALDATE": ["1999"], "CATALOGNUMBER": ["CAT-1"],
    "MUSICBRAINZ_TRACKID": ["0b5b4f4e-6a8a-4b6c-9a1e-1234567890ab"],
    "MUSICBRAINZ_ALBUMID": ["1c5b4f4e-6a8a-4b6c-9a1e-1234567890ab"],
    "REPLAYGAIN_TRACK_GAIN": ["-6.50 dB"], "PRODUCER": ["Pat"], "ENGINEER": ["Eve"],
    "PERFORMER": ["Ann (piano)"],
}

ID3_TEXT = {"TIT2": "TITLE", "TPE1": "ARTIST", "TALB": "ALBUM", "TPE2": "ALBUMARTIST",
            "TDRC": "DATE", "TCON": "GENRE", "TCOM": "COMPOSER", "TBPM": "BPM", "TPUB": "LABEL",
            "TSRC": "ISRC", "TSOT": "TITLESORT", "TMOO": "MOOD", "TDOR": "ORIGINALDATE"}
ID3_TXXX = {"CATALOGNUMBER": "CATALOGNUMBER", "MUSICBRAINZ_ALBUMID": "MusicBrainz Album Id",
            "REPLAYGAIN_TRACK_GAIN": "REPLAYGAIN_TRACK_GAIN"}
APE_KEYS = {"TITLE": "Title", "ARTIST": "Artist", "ALBUM": "Album",
            "ALBUMARTIST": "Album Artist", "DATE": "Year", "GENRE": "Genre",
            "COMPOSER": "Composer", "COMMENT": "Comment", "LYRICS": "Lyrics", "BPM": "BPM",
            "LABEL": "Label", "ISRC": "ISRC", "TITLESORT": "TITLESORT", "MOOD": "Mood",
            "CATALOGNUMBER": "CatalogNumber", "MUSICBRAINZ_TRACKID": "MUSICBRAINZ_TRACKID",
            "MUSICBRAINZ_ALBUMID": "MUSICBRAINZ_ALBUMID",
            "REPLAYGAIN_TRACK_GAIN": "REPLAYGAIN_TRACK_GAIN", "PRODUCER": "Producer",
            "ENGINEER": "Engineer", "PERFORMER": "Performer", "ORIGINALDATE": "ORIGINALDATE"}


def id3_fields(version):
    """The FIELDS an ID3v2 tag of this version holds as the library reads them."""
    want = dict(FIELDS)
    if version == 3:
        # No multiple values in 2.3: mutagen joins with "/", which is never split on reading.
        want["ARTIST"] = ["One/Twö"]
    return want


def tag_id3(path, version):
    t = id3.ID3()
    for fid, key in ID3_TEXT.items():
        t.add(getattr(id3, fid)(encoding=3, text=FIELDS[key]))
    t.add(id3.TRCK(encoding=0, text="3/12"))
    t.add(id3.TPOS(encoding=0, text="1/2"))
    t.add(id3.COMM(encoding=3, lang="eng", desc="", text=FIELDS["COMMENT"]))
    t.add(id3.USLT(encoding=3, lang="eng", desc="", text=FIELDS["LYRICS"][0]))
    t.add(id3.UFID(owner="http://musicbrainz.org",
                   data=FIELDS["MUSICBRAINZ_TRACKID"][0].encode("ascii")))
    for key, desc in ID3_TXXX.items():
        t.add(id3.TXXX(encoding=3, desc=desc, text=FIELDS[key]))
    t.add(id3.TIPL(encoding=3, people=[["producer", "Pat"], ["engineer", "Eve"]]))
    t.add(id3.TMCL(encoding=3, people=[["piano", "Ann"]]))
    t.add(id3.PRIV(owner="priv", data=b"\x00kept"))
    t.save(path, v2_version=version, v1=0)


def tag_chunk_id3(path, version):
    """The tag of tag_id3 in a WAV or AIFF file's ID3v2 chunk, written by mutagen."""
    made = path + ".id3"
    open(made, "wb").close()
    tag_id3(made, version)
    f = (mutagen.wave.WAVE if path.endswith(".wav") else mutagen.aiff.AIFF)(path)
    f.add_tags()
    for frame in id3.ID3(made, translate=False).values():
        f.tags.add(frame)
    f.save(v2_version=version)


def id3_read(path):
    """mutagen's ID3v2 frames as fields, by the mapping the library follows."""
    t = (id3v2_tags(path, translate=False) if path.endswith(CHUNKED)
         else id3.ID3(path, translate=False))
    got = {}
    for frame in t.values():
        fid = frame.FrameID
        if fid in ID3_TEXT or fid in ("TYER", "TORY"):
            key = ID3_TEXT.get(fid, {"TYER": "DATE", "TORY": "ORIGINALDATE"}.get(fid))
            got[key] = [str(x) for x in frame.text]
        elif fid == "TDAT" and "DATE" in got:
            pass
        elif fid in ("TRCK", "TPOS"):
            n, _, total = str(frame.text[0]).partition("/")
            keys = ("TRACKNUMBER", "TRACKTOTAL") if fid == "TRCK" else ("DISCNUMBER", "DISCTOTAL")
            got[keys[0]] = [n]
            if total:
                got[keys[1]] = [total]
        elif fid == "COMM" and frame.desc == "":
            got["COMMENT"] = list(frame.text)
        elif fid == "USLT" and frame.desc == "":
            got["LYRICS"] = [frame.text]
        elif fid == "UFID" and frame.owner == "http://musicbrainz.org":
            got["MUSICBRAINZ_TRACKID"] = [frame.data.decode("ascii")]
        elif fid == "TXXX":
            for key, desc in ID3_TXXX.items():
                if frame.desc.upper() == desc.upper():
                    got[key] = list(frame.text)
        elif fid in ("TIPL", "TMCL", "IPLS"):
            for role, name in frame.people:
                if fid != "TMCL" and role.upper() in ("PRODUCER", "ENGINEER"):
                    got.setdefault(role.upper(), []).append(name)
                else:
                    got.setdefault("PERFORMER", []).append("%s (%s)" % (name, role))
    if "TDAT" in t and "DATE" in got:
        dm = str(t["TDAT"].text[0])
        got["DATE"] = ["%s-%s-%s" % (got["DATE"][0], dm[2:], dm[:2])]
    return got


def ape_write(path):
    ape = mutagen.apev2.APEv2()
    for key, item in APE_KEYS.items():
        ape[item] = "\x00".join(FIELDS[key])
    ape["Track"] = "3/12"
    ape["Disc"] = "1/2"
    ape["Cover Art (Front)"] = mutagen.apev2.APEValue(b"front.png\x00" + png(4, 4, 6),
                                                      mutagen.apev2.BINARY)
    ape.save(path)


def ape_read(path):
    got = {}
    for item, value in mutagen.apev2.APEv2(path).items():
        if value.kind != mutagen.apev2.TEXT:
            continue
        up = item.upper()
        if up in ("TRACK", "DISC"):
            n, _, total = str(value).partition("/")
            keys = ("TRACKNUMBER", "TRACKTOTAL") if up == "TRACK" else ("DISCNUMBER", "DISCTOTAL")
            got[keys[0]] = [n]
            if total:
                got[keys[1]] = [total]
            continue
        key = next((k for k, v in APE_KEYS.items() if v.upper() == up), up)
        got[key] = list(value)
    return got


def xiph_write(tags):
    for key, values in FIELDS.items():
        tags[key] = values


def xiph_read(tags):
    got = {}
    for key, value in tags:
        if key.upper() != "METADATA_BLOCK_PICTURE":
            got.setdefault(key.upper(), []).append(value)
    return got


def fields_cases(m):
    """(name, path, how mutagen tags it, how mutagen reads it back, the fields it holds)."""
    def copy(src, name):
        out = m.path(name)
        shutil.copy(src, out)
        return out
    return {
        "mpeg": [
            ("id3v24", lambda p: tag_id3(p, 4), id3_read, id3_fields(4)),
            ("id3v23", lambda p: tag_id3(p, 3), id3_read, id3_fields(3)),
            ("ape", ape_write, ape_read, FIELDS),
        ],
        "vorbis": [("xiph", lambda p: (lambda f: (xiph_write(f.tags), f.save()))(
            mutagen.oggvorbis.OggVorbis(p)),
            lambda p: xiph_read(mutagen.oggvorbis.OggVorbis(p).tags), FIELDS)],
        "flac": [("xiph", lambda p: (lambda f: (f.add_tags() if f.tags is None else None,
                                                xiph_write(f.tags), f.save()))(
            mutagen.flac.FLAC(p)),
            lambda p: xiph_read(mutagen.flac.FLAC(p).tags), FIELDS)],
        "oggflac": [("xiph", lambda p: (lambda f: (xiph_write(f.tags), f.save()))(
            mutagen.oggflac.OggFLAC(p)),
            lambda p: xiph_read(mutagen.oggflac.OggFLAC(p).tags), FIELDS)],
        "mpc": [("ape", ape_write, ape_read, FIELDS)],
        "wavpack": [("ape", ape_write, ape_read, FIELDS)],
        "monkeysaudio": [("ape", ape_write, ape_read, FIELDS)],
        "opus": [("xiph", lambda p: (lambda f: (xiph_write(f.tags), f.save()))(
            mutagen.oggopus.OggOpus(p)),
            lambda p: xiph_read(mutagen.oggopus.OggOpus(p).tags), FIELDS)],
        "wav": [("id3v24", lambda p: tag_chunk_id3(p, 4), id3_read, id3_fields(4))],
        "aiff": [("id3v23", lambda p: tag_chunk_id3(p, 3), id3_read, id3_fields(3))],
    }[m.fmt]


def fields_source(m):
    if m.fmt == "mpeg":
        return lame(m, "fields-src.mp3", ["-b", "32", "-m", "m"], m.wav(22050, 1))
    if m.fmt == "vorbis":
        return vorbis_untagged(m)
    if m.fmt == "flac":
        return flac_enc(m, "fields-src.flac", [])
    if m.fmt == "oggflac":
        return oggflac_untagged(m)
    if m.fmt == "opus":  # without the ENCODER field opusenc writes
        out = opus_untagged(m)
        f = mutagen.oggopus.OggOpus(out)
        f.tags.clear()
        f.save()
        return out
    if m.fmt == "wav":
        return wav_sox_untagged(m)
    if m.fmt == "aiff":
        return aiff_sox_untagged(m)
    return mpc_untagged(m)


def check_fields(fmt, driver, m):
    """Returns (passed, failed)."""
    m.fmt = fmt
    src = fields_source(m)
    passed = failed = 0
    for name, write, read, want in fields_cases(m):
        ext = os.path.splitext(src)[1]
        try:
            tagged = m.path("fields-%s-mutagen%s" % (name, ext))
            shutil.copy(src, tagged)
            write(tagged)
            got = driver._ok(["fields", tagged])["fields"]
            if got != want:
                raise Failure("library read %r, mutagen wrote %r" % (got, want))
            written = m.path("fields-%s-library%s" % (name, ext))
            shutil.copy(tagged, written)
            args = ["setfields", written]
            for key, values in want.items():
                args += ["%s=%s" % (key, v) for v in values]
            out = driver._ok(args)
            if not out["saved"] or out["notstored"]:
                raise Failure("setfields: %r" % out)
            back = read(written)
            if back != want:
                raise Failure("mutagen read %r, library wrote %r" % (back, want))
            # One key changed: every other field as it was.
            one = m.path("fields-%s-one%s" % (name, ext))
            shutil.copy(tagged, one)
            out = driver._ok(["setfields", one] + ["%s=%s" % (k, v) for k, vs in want.items()
                                                    for v in (["Changed"] if k == "ALBUM"
                                                              else vs)])
            expect = dict(want, ALBUM=["Changed"])
            if read(one) != expect:
                raise Failure("after setting ALBUM mutagen read %r" % read(one))
            print("ok   fields %s-%s" % (fmt, name))
            passed += 1
        except (Failure, mutagen.MutagenError) as e:
            print("FAIL fields %s-%s: %s" % (fmt, name, e))
            failed += 1
    return passed, failed


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--driver", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("format", choices=sorted(CASES))
    ap.add_argument("--case", help="run only fixtures whose name contains this")
    args = ap.parse_args()
    fmt = args.format

    missing = [t for t in TOOLS[fmt] if shutil.which(t) is None]
    if missing:
        print("interop %s: skipped, missing %s" % (fmt, " ".join(missing)))
        return SKIP
    if not os.access(args.driver, os.X_OK):
        print("interop %s: no driver at %s" % (fmt, args.driver))
        return 1
    driver = Driver(args.driver)
    if EXTENSION[fmt] not in driver.caps():
        print("interop %s: skipped, this build has no %s file type" % (fmt, fmt))
        return SKIP

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    maker = Maker(args.work)
    passed, failed, index = 0, 0, 0
    for make in CASES[fmt]:
        try:
            made = make(maker)
        except Failure as e:
            print("FAIL %s: making the fixture: %s" % (make.__name__, e))
            failed += 1
            continue
        for path in made if isinstance(made, list) else [made]:
            name = os.path.basename(path)
            if args.case and args.case not in name:
                continue
            # Half the fixtures get a genre from the list, half one of their own.
            w = WRITE_LIST_GENRE if index % 2 == 0 else WRITE_FREE_GENRE
            index += 1
            for what, check in (("read", lambda: check_read(fmt, driver, path)),
                                ("write", lambda: check_write(fmt, driver, path, w)),
                                ("pictures", lambda: check_pictures(fmt, driver, path))):
                try:
                    check()
                    print("ok   %s %s" % (what, name))
                    passed += 1
                except (Failure, mutagen.MutagenError) as e:
                    print("FAIL %s %s: %s" % (what, name, e))
                    failed += 1
    if not args.case or "fields" in args.case:
        p, f = check_fields(fmt, driver, maker)
        passed += p
        failed += f
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
