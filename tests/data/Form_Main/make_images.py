#!/usr/bin/env python3
"""Writes the texture of the frame test: an 8 x 8 checker of orange and dark
blue squares, 2 x 2 pixels each. Standard library only."""
import struct
import zlib


def png(path, width, height, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width))
                    for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        f.write(chunk(b"IEND", b""))


def checker(x, y):
    return (255, 140, 0, 255) if (x // 2 + y // 2) % 2 == 0 else (20, 40, 160, 255)


if __name__ == "__main__":
    png("checker_8x8.png", 8, 8, checker)
