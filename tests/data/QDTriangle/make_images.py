#!/usr/bin/env python3
"""Writes the tiny texture of the triangle tests (standard library only).

Run from this folder; the file it writes is committed beside it.
"""
import struct
import zlib

# Opaque green everywhere, so a textured triangle draws green whatever its
# texture coordinates.
GREEN_2X2 = [
    [(0, 255, 0, 255), (0, 255, 0, 255)],
    [(0, 255, 0, 255), (0, 255, 0, 255)],
]


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png_rgba(rows):
    height, width = len(rows), len(rows[0])
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    raw = b"".join(b"\0" + bytes(v for px in row for v in px) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
            + png_chunk(b"IDAT", zlib.compress(raw)) + png_chunk(b"IEND", b""))


def main():
    with open("green_2x2.png", "wb") as f:
        f.write(png_rgba(GREEN_2X2))


if __name__ == "__main__":
    main()
