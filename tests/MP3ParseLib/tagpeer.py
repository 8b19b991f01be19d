#!/usr/bin/env python3
"""Outside tag reader and writer for the tag tests.

read FILE          prints every ID3v2 text frame as JSON: {"TIT2": "...", "TXXX:desc": "...",
                   "COMM:desc": "...", "genres": [...]}.
write FILE JSON    replaces the file's ID3v2 tag by the frames given as JSON in the same form
                   (ID3v2.3; "enc" selects 0 Latin-1 or 1 UTF-16).
"""
import json
import sys

from mutagen.id3 import ID3, ID3NoHeaderError, Frames, TXXX, COMM


def read(path):
    try:
        tags = ID3(path)
    except ID3NoHeaderError:
        print("{}")
        return
    out = {}
    for frame in tags.values():
        if isinstance(frame, TXXX):
            out["TXXX:" + frame.desc] = str(frame.text[0]) if frame.text else ""
        elif isinstance(frame, COMM):
            out.setdefault("COMM:" + frame.desc, str(frame.text[0]) if frame.text else "")
        elif frame.FrameID.startswith("T"):
            out[frame.FrameID] = str(frame.text[0]) if frame.text else ""
        elif frame.FrameID.startswith("W"):
            out[frame.FrameID] = frame.url
    if "TCON" in tags:
        out["genres"] = tags["TCON"].genres
    out["version"] = tags.version[1]
    print(json.dumps(out, ensure_ascii=False))


def write(path, frames_json):
    frames = json.loads(frames_json)
    enc = frames.pop("enc", 0)
    tags = ID3()
    for key, value in frames.items():
        if key.startswith("TXXX:"):
            tags.add(TXXX(encoding=enc, desc=key[5:], text=[value]))
        elif key.startswith("COMM:"):
            tags.add(COMM(encoding=enc, lang="eng", desc=key[5:], text=[value]))
        else:
            tags.add(Frames[key](encoding=enc, text=[value]))
    tags.save(path, v2_version=3)


def write_compressed(path, text):
    """An ID3v2.3 tag whose title and user text frame are zlib-compressed."""
    import struct
    import zlib

    def frame(fid, payload):
        packed = struct.pack(">I", len(payload)) + zlib.compress(payload)
        return fid + struct.pack(">I", len(packed)) + b"\x00\x80" + packed

    frames = frame(b"TIT2", b"\x00" + text.encode("latin-1"))
    frames += frame(b"TXXX", b"\x00Packed\x00" + b"inside")
    frames += b"TALB" + struct.pack(">I", 6) + b"\x00\x00\x00Plain"
    size = len(frames)
    header = b"ID3\x03\x00\x00" + bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
    with open(path, "rb") as f:
        audio = f.read()
    with open(path, "wb") as f:
        f.write(header + frames + audio)


if __name__ == "__main__":
    if sys.argv[1] == "read":
        read(sys.argv[2])
    elif sys.argv[1] == "compressed":
        write_compressed(sys.argv[2], sys.argv[3])
    else:
        write(sys.argv[2], sys.argv[3])
