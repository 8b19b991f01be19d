#!/usr/bin/env python3
"""Tag fixtures and a frame-by-frame comparison for the tag rewrite tests.

make FILE VERSION ENC [unsync]
                          gives FILE (an MP3) a tag made by mutagen: ID3v2.VERSION, text in
                          encoding ENC (0 Latin-1, 1 UTF-16, 3 UTF-8), with a picture, a
                          comment, an album artist, user text frames and a frame no
                          standard knows; with unsync (version 4) every frame is
                          unsynchronised and the header says so.
compare BEFORE AFTER CHANGED
                          every frame of BEFORE whose key is not in CHANGED (comma list of
                          ids, or TXXX:description) is in AFTER byte for byte and in the
                          same order; AFTER adds or changes only frames in CHANGED; every
                          text frame of AFTER reads (mutagen) as one value. Prints the
                          differences, then the values of AFTER's text and comment frames
                          (and the data sizes of its pictures and private frames) as JSON,
                          and exits 1 when there are differences.
"""
import json
import struct
import sys

from mutagen.id3 import APIC, COMM, ID3, PRIV, TALB, TCON, TIT2, TPE1, TPE2, TRCK, TXXX


def syncsafe(data):
    return (data[0] << 21) | (data[1] << 14) | (data[2] << 7) | data[3]


def frames(path):
    """The tag's version and its frames as (id, body) in order, raw."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:3] != b"ID3":
        return 0, []
    version = data[3]
    size = syncsafe(data[6:10])
    body = data[10:10 + size]
    out = []
    pos = 0
    while pos + 10 <= len(body) and body[pos] != 0:
        fid = body[pos:pos + 4].decode("latin-1")
        n = syncsafe(body[pos + 4:pos + 8]) if version == 4 else struct.unpack(">I", body[pos + 4:pos + 8])[0]
        out.append((fid, body[pos + 8:pos + 10] + body[pos + 10:pos + 10 + n]))
        pos += 10 + n
    return version, out


def key(fid, raw):
    if fid != "TXXX":
        return fid
    enc, text = raw[2], raw[3:]
    if enc in (1, 2):
        end = 0
        while end + 1 < len(text) and text[end:end + 2] != b"\0\0":
            end += 2
        desc = text[:end].decode("utf-16" if enc == 1 else "utf-16-be")
    else:
        desc = text.split(b"\0", 1)[0].decode("latin-1" if enc == 0 else "utf-8")
    return "TXXX:" + desc


def make(path, version, enc, unsync=False):
    version, enc = int(version), int(enc)
    tags = ID3()
    tags.add(TIT2(encoding=enc, text=["Old títle"]))
    tags.add(TALB(encoding=enc, text=["Älbum"]))
    tags.add(TPE1(encoding=enc, text=["Old artist"]))
    tags.add(TPE2(encoding=enc, text=["Album ärtist"]))
    tags.add(TCON(encoding=enc, text=["Schlager"]))
    tags.add(TRCK(encoding=enc, text=["3/12"]))
    tags.add(APIC(encoding=enc, mime="image/png", type=3, desc="Cover ü", data=b"\x89PNG\r\n\x1a\n" + bytes(range(256))))
    tags.add(COMM(encoding=enc, lang="eng", desc="note", text=["Cömment"]))
    tags.add(TXXX(encoding=enc, desc="Other app", text=["kept ü"]))
    tags.add(TXXX(encoding=enc, desc="Sintor User Album", text=["gone"]))
    tags.add(PRIV(owner="example.org", data=b"\x00\x01\xff\x00"))
    tags.save(path, v2_version=version)
    # A frame no standard knows, put first by hand.
    with open(path, "rb") as f:
        data = f.read()
    size = syncsafe(data[6:10])
    payload = b"\x00unknown \xff\x00 bytes"
    n = len(payload)
    size_bytes = bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F]) if version == 4 else struct.pack(">I", n)
    frame = b"ZZZZ" + size_bytes + b"\x00\x00" + payload
    size += len(frame)
    header = data[:6] + bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
    with open(path, "wb") as f:
        f.write(header + frame + data[10:])
    if unsync:
        unsynchronise(path)


def unsynchronise(path):
    """Version 4 only: every frame unsynchronised, as the tag header's flag then says."""
    from mutagen.id3._util import unsynch
    version, fs = frames(path)
    with open(path, "rb") as f:
        data = f.read()
    old = 10 + syncsafe(data[6:10])
    body = b""
    for fid, raw in fs:
        payload = unsynch.encode(raw[2:])
        n = len(payload)
        body += fid.encode("latin-1") + bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])
        body += raw[:2] + payload
    body += b"\0" * 256
    size = len(body)
    header = b"ID3\x04\x00\x80" + bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
    with open(path, "wb") as f:
        f.write(header + body + data[old:])


def compare(before, after, changed):
    changed = set(c for c in changed.split(",") if c)
    vb, fb = frames(before)
    va, fa = frames(after)
    problems = []
    if vb and va != vb:
        problems.append("version %d became %d" % (vb, va))
    kept_before = [(key(i, r), r) for i, r in fb if key(i, r) not in changed]
    kept_after = [(key(i, r), r) for i, r in fa if key(i, r) not in changed]
    if kept_before != kept_after:
        problems.append("kept frames differ: %s -> %s" % ([k for k, _ in kept_before], [k for k, _ in kept_after]))
        for (kb, rb), (ka, ra) in zip(kept_before, kept_after):
            if kb == ka and rb != ra:
                problems.append("%s: %s -> %s" % (kb, rb.hex(), ra.hex()))
    tags = ID3(after)
    values = {}
    for frame in tags.values():
        if frame.FrameID.startswith("T"):
            if len(frame.text) != 1:
                problems.append("%s reads as %r" % (frame.HashKey, list(frame.text)))
            values[frame.HashKey] = str(frame.text[0]) if frame.text else ""
        elif frame.FrameID == "COMM":
            values[frame.HashKey] = str(frame.text[0]) if frame.text else ""
        elif frame.FrameID == "APIC":
            values[frame.HashKey] = len(frame.data)
        elif frame.FrameID == "PRIV":
            values["PRIV:" + frame.owner] = len(frame.data)
    for p in problems:
        print(p)
    print(json.dumps(values, ensure_ascii=False, sort_keys=True))
    return 1 if problems else 0


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3], sys.argv[4], len(sys.argv) > 5 and sys.argv[5] == "unsync")
    elif sys.argv[1] == "compare":
        sys.exit(compare(sys.argv[2], sys.argv[3], sys.argv[4]))
