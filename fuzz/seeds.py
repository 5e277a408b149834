#!/usr/bin/env python3
"""Cuts the tags out of the fixtures, to seed the fuzzers that read a tag alone.

Usage: seeds.py TARGET FIXTURE_DIR CORPUS_DIR. Writes one file per tag found: ID3v2 tags
(from offset 0) for id3v2_tag, APE tags (header to footer) for ape_tag, and Vorbis comment
blocks (from Ogg Vorbis, Ogg Opus and native FLAC) for xiph_comment.
"""
import os
import struct
import sys


def id3v2(data):
    if data[:3] != b"ID3" or len(data) < 10:
        return []
    size = 0
    for b in data[6:10]:
        size = (size << 7) | (b & 0x7F)
    return [data[: 10 + size]]


def ape(data):
    out = []
    pos = data.find(b"APETAGEX")
    while pos >= 0 and pos + 32 <= len(data):
        size, count, flags = struct.unpack_from("<III", data, pos + 12)
        is_header = flags & (1 << 29)
        if not is_header and size >= 32:
            start = pos + 32 - size
            if flags & (1 << 31):
                start -= 32
            if start >= 0:
                out.append(data[start : pos + 32])
        pos = data.find(b"APETAGEX", pos + 8)
    return out


def ogg_packets(data, wanted):
    """The first `wanted` packets of each logical stream, by serial number in the order the
    streams begin (a multiplexed or chained file holds several)."""
    streams, current, pos = {}, {}, data.find(b"OggS")
    while 0 <= pos and pos + 27 <= len(data):
        serial = int.from_bytes(data[pos + 14 : pos + 18], "little")
        packets = streams.setdefault(serial, [])
        nseg = data[pos + 26]
        lacing = data[pos + 27 : pos + 27 + nseg]
        body = pos + 27 + nseg
        for lace in lacing:
            current[serial] = current.get(serial, b"") + data[body : body + lace]
            body += lace
            if lace < 255:
                if len(packets) < wanted:
                    packets.append(current[serial])
                current[serial] = b""
        pos = body
    return list(streams.values())


def xiph(data):
    if data[:4] == b"OggS":
        out = []
        for packets in ogg_packets(data, 2):
            if len(packets) >= 2 and packets[1][:7] == b"\x03vorbis":
                out.append(packets[1][7:])
            elif len(packets) >= 2 and packets[1][:8] == b"OpusTags":
                out.append(packets[1][8:])
        return out
    pos = data.find(b"fLaC")
    if pos < 0:
        return []
    pos += 4
    out = []
    while pos + 4 <= len(data):
        kind, length = data[pos] & 0x7F, int.from_bytes(data[pos + 1 : pos + 4], "big")
        if kind == 4:
            out.append(data[pos + 4 : pos + 4 + length])
        if data[pos] & 0x80:
            break
        pos += 4 + length
    return out


def main():
    target, fixtures, corpus = sys.argv[1:4]
    cut = {"id3v2_tag": id3v2, "ape_tag": ape, "xiph_comment": xiph}.get(target)
    if not cut:
        return
    os.makedirs(corpus, exist_ok=True)
    for root, _, files in os.walk(fixtures):
        for name in sorted(files):
            with open(os.path.join(root, name), "rb") as f:
                data = f.read()
            for i, piece in enumerate(cut(data)):
                with open(os.path.join(corpus, "seed-%s-%d" % (name, i)), "wb") as out:
                    out.write(piece)


if __name__ == "__main__":
    main()
