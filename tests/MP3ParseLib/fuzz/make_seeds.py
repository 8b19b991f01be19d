#!/usr/bin/env python3
"""Writes the fuzz target's seed corpus of small made files into the folder given."""
import os
import struct
import sys
import zlib

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def frames(header, length, count):
    return b"".join(struct.pack(">I", header) + bytes(length - 4) for _ in range(count))


def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def tag(version, body, flags=0):
    return b"ID3" + bytes([version, 0, flags]) + syncsafe(len(body)) + body


def frame23(fid, payload, fmt=0):
    return fid + struct.pack(">I", len(payload)) + bytes([0, fmt]) + payload


plain = frames(0xFFFB9000, 417, 12)
xing = bytearray(plain)
xing[36:52] = b"Xing" + struct.pack(">III", 3, 4000, 1671837)
vbri = bytearray(plain)
vbri[36:62] = b"VBRI" + struct.pack(">HHHIIHHHH", 1, 0, 80, 1671837, 4000, 0, 1, 2, 1)
text = b"\x00" + b"z" * 50
compressed = frame23(b"TIT2", struct.pack(">I", len(text)) + zlib.compress(text), 0x80)
seeds = {
    "plain.mp3": plain,
    "xing.mp3": bytes(xing),
    "vbri.mp3": bytes(vbri),
    "mono.mp3": frames(0xFFFB90C0, 417, 12),
    "mpeg25.mp3": frames(0xFFE3A000, 144, 12),
    "layer2.mp3": frames(0xFFFD8000, 417, 8),
    "tagged.mp3": tag(3, frame23(b"TIT2", b"\x00Title") + frame23(b"TXXX", b"\x00Sintor ID\x0001000000")
                      + frame23(b"TCON", b"\x00(17)")) + plain,
    "compressed.mp3": tag(3, compressed) + plain,
    "v24.mp3": tag(4, b"TIT2" + syncsafe(6) + b"\x00\x00\x03Title") + plain,
    "v22.mp3": tag(2, b"TT2" + bytes([0, 0, 6]) + b"\x00Title") + plain,
    "unsync.mp3": tag(3, frame23(b"TIT2", b"\x00\xff\x00\xe0"), 0x80) + plain,
    "liar.mp3": b"ID3\x03\x00\x00\x7f\x7f\x7f\x7f" + plain,
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
