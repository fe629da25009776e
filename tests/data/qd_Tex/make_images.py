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


def png_gray_zero(width, height):
    header = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    raw = (b"\0" * (width + 1)) * height
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
            + png_chunk(b"IDAT", zlib.compress(raw)) + png_chunk(b"IEND", b""))


# Headers of a few dozen bytes that claim an image of width x height pixels and
# hold none of its pixels.
def psd_header(width, height):
    return (b"8BPS" + struct.pack(">H", 1) + b"\0" * 6
            + struct.pack(">HIIHH", 3, height, width, 8, 3)  # 3 channels of 8 bits, RGB
            + struct.pack(">IIIH", 0, 0, 0, 0))  # no sections, raw pixels


def jpeg_header(width, height):
    def segment(marker, body):
        return b"\xff" + bytes([marker]) + struct.pack(">H", len(body) + 2) + body
    one_code = bytes([1] + [0] * 15) + b"\0"  # a single code of 1 bit for symbol 0
    return (b"\xff\xd8"
            + segment(0xDB, b"\0" + bytes([1] * 64))
            + segment(0xC0, struct.pack(">BHHB", 8, height, width, 3)
                      + b"".join(bytes([c, 0x11, 0]) for c in (1, 2, 3)))
            + segment(0xC4, b"\x00" + one_code + b"\x10" + one_code)
            + segment(0xDA, bytes([3, 1, 0, 2, 0, 3, 0, 0, 63, 0]))
            + b"\xff\xd9")


def bmp_header(width, height):
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, 0, 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 54, 0, 0, 54) + info


def gif_header(width, height):
    return b"GIF89a" + struct.pack("<HHBBB", width, height, 0, 0, 0) + b";"


def tga_header(width, height):
    return struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32, 8)


def pnm_header(width, height):
    return b"P6\n%d %d\n255\n" % (width, height)


def main():
    files = {
        "no_alpha_3x2.png": png_rgba(NO_ALPHA_3X2),
        "one_alpha_3x2.png": png_rgba(ONE_ALPHA_3X2),
        "broken.png": png_rgba(NO_ALPHA_3X2)[:40],
        # One pixel wider than the device's largest texture.
        "wide_8193x1.png": png_gray_zero(8193, 1),
    }
    for ext, header in (("psd", psd_header), ("jpg", jpeg_header), ("bmp", bmp_header),
                        ("gif", gif_header), ("tga", tga_header), ("pnm", pnm_header)):
        files["claims_20000x20000." + ext] = header(20000, 20000)
    for name, data in files.items():
        with open(name, "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
