#!/usr/bin/env python3
"""Writes the tiny textures of the shared-texture tests (standard library only).

Run from this folder; the files it writes are committed beside it.
"""
import struct
import zlib

# Every alpha byte 0: the texture is made opaque.
NO_ALPHA_3X2 = [
    [(10, 20, 30, 0), (40, 50, 60, 0), (70, 80, 90, 0)],
    [(100, 110, 120, 0), (130, 140, 150, 0), (160, 170, 180, 0)],
]
# One alpha byte non-zero: every alpha stays as decoded.
ONE_ALPHA_3X2 = [
    [(10, 20, 30, 0), (40, 50, 60, 0), (70, 80, 90, 0)],
    [(100, 110, 120, 0), (130, 140, 150, 9), (160, 170, 180, 0)],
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
    files = {
        "no_alpha_3x2.png": png_rgba(NO_ALPHA_3X2),
        "one_alpha_3x2.png": png_rgba(ONE_ALPHA_3X2),
        "broken.png": png_rgba(NO_ALPHA_3X2)[:40],
    }
    for name, data in files.items():
        with open(name, "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
