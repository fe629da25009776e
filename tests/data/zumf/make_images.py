#!/usr/bin/env python3
"""Writes the tiny images of the image-reader tests (standard library only).

Run from this folder; the files it writes are committed beside it.
"""
import struct
import zlib

RGBA_3X2 = [
    [(255, 0, 0, 255), (0, 255, 0, 128), (0, 0, 255, 0)],
    [(1, 2, 3, 4), (250, 251, 252, 253), (16, 32, 64, 255)],
]
RGB_2X2 = [
    [(10, 20, 30), (40, 50, 60)],
    [(70, 80, 90), (200, 210, 220)],
]


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png(rows, colour_type, channels):
    height, width = len(rows), len(rows[0])
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    raw = b"".join(b"\0" + bytes(v for px in row for v in px[:channels]) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
            + png_chunk(b"IDAT", zlib.compress(raw)) + png_chunk(b"IEND", b""))


def bmp24(rows):
    height, width = len(rows), len(rows[0])
    stride = (width * 3 + 3) & ~3
    pixels = b""
    for row in reversed(rows):  # bottom-up
        line = bytes(v for (r, g, b) in row for v in (b, g, r))
        pixels += line + b"\0" * (stride - len(line))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    offset = 14 + len(info)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + pixels


def main():
    rgba = png(RGBA_3X2, 6, 4)
    files = {
        "rgba_3x2.png": rgba,
        "rgb_2x2.bmp": bmp24(RGB_2X2),
        "gray_1x1.png": png([[(77,)]], 0, 1),
        # 4 KiB of file, 16 MiB of decoded pixels.
        "gray_2048x2048.png": png([[(0,)] * 2048] * 2048, 0, 1),
        "truncated.png": rgba[:40],
        "not_an_image.png": b"this is plain text, not a picture\n",
        "texture.gi": b"GI\x01\x00" + bytes(range(28)),
    }
    for name, data in files.items():
        with open(name, "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
