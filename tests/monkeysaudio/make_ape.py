#!/usr/bin/env python3
"""Builds a Monkey's Audio file (.ape) whose header and seek table are valid and whose frames
are arbitrary bytes: no encoder for the format is packaged, and only the header is read.

Usage: make_ape.py OUT VERSION CHANNELS RATE BITS FRAMES FINAL_BLOCKS [COMPRESSION]
VERSION 3980 and later: descriptor and header; before: the older single header, with peak
level, seek element count and a stored WAV header, as encoders of that time wrote them.
"""
import hashlib
import struct
import sys


def wav_header(channels, rate, bits, data_bytes):
    align = channels * bits // 8
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * align, align, bits)
    return (b"RIFF" + struct.pack("<I", 36 + data_bytes) + b"WAVE" + b"fmt " +
            struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", data_bytes))


def frames_bytes(count):
    # Arbitrary but fixed bytes, a few hundred per frame.
    return b"".join(hashlib.sha256(b"frame%d" % i).digest() * 12 for i in range(count))


def build(version, channels, rate, bits, frames, final_blocks, compression):
    if version >= 3950:
        blocks_per_frame = 73728 * 4
    elif version >= 3900 or (version >= 3800 and compression == 4000):
        blocks_per_frame = 73728
    else:
        blocks_per_frame = 9216
    samples = (frames - 1) * blocks_per_frame + final_blocks
    wav = wav_header(channels, rate, bits, samples * channels * bits // 8)
    data = frames_bytes(frames)
    if version >= 3980:
        seek = b"".join(struct.pack("<I", 52 + 24 + 4 * frames + len(wav) + i * 384)
                        for i in range(frames))
        descriptor = (b"MAC " + struct.pack("<HH", version, 0) +
                      struct.pack("<IIIIIII", 52, 24, len(seek), len(wav), len(data), 0, 0) +
                      hashlib.md5(data).digest())
        header = struct.pack("<HHIIIHHI", compression, 0, blocks_per_frame, final_blocks,
                             frames, bits, channels, rate)
        return descriptor + header + seek + wav + data
    flags = 0x04 | 0x10 | (0x01 if bits == 8 else 0x08 if bits == 24 else 0)
    header = (b"MAC " + struct.pack("<HHHHIIIII", version, compression, flags, channels, rate,
                                     len(wav), 0, frames, final_blocks) +
              struct.pack("<II", 0, frames))
    seek = b"".join(struct.pack("<I", len(header) + len(wav) + 4 * frames + i * 384)
                    for i in range(frames))
    return header + wav + seek + data


def main():
    out = sys.argv[1]
    version, channels, rate, bits, frames, final_blocks = map(int, sys.argv[2:8])
    compression = int(sys.argv[8]) if len(sys.argv) > 8 else 2000
    with open(out, "wb") as f:
        f.write(build(version, channels, rate, bits, frames, final_blocks, compression))


if __name__ == "__main__":
    main()
