#!/usr/bin/env python3
"""Writes QDUnit's example units and their texture. Standard library only.
Run it from this folder: ./make_examples.py

The units name their texture as "examples/stone.png": texture names are taken
relative to the working folder, and ./tools/run starts QDUnit at the top of
the repository."""
import math
import struct
import uuid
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


def stone(x, y):
    """32 x 32 sandstone blocks with dark joints."""
    joint = y % 8 == 0 or (x + (4 if (y // 8) % 2 else 0)) % 16 == 0
    if joint:
        return (70, 55, 40, 255)
    grain = ((x * 7 + y * 13) % 5) * 6
    return (200 - grain, 170 - grain, 120 - grain, 255)


def colour(b, g, r, a=0xFF):
    """A key value: the bytes blue, green, red, alpha in lower-case hex."""
    return " ".join("%02x" % v for v in (b, g, r, a))


def track(durations, groups):
    """Key text: count, durations, then every group's values key by key."""
    fields = [str(len(durations))] + [str(d) for d in durations]
    for values in groups:
        fields += values
    return ",".join(fields)


def guid(name):
    # Fixed identifiers, so that re-running the script writes the same files.
    return str(uuid.uuid5(uuid.NAMESPACE_URL, "sarvens-example:" + name)).upper()


def write(path, lines):
    with open(path, "wb") as f:
        f.write("".join(line + "\r\n" for line in lines).encode("ascii"))


def unit(groups, points, triangles, lines):
    out = ["Version=1", "KeyGroup {"]
    for i, name in enumerate(groups):
        out += ["    %d {" % i] + (["        Name=" + name] if name else []) + ["    }"]
    out += ["}", "Point {"]
    for i, (ident, pos, port) in enumerate(points):
        out += ["    %d {" % i, "        Id=" + ident, "        Pos=%.4f,%.4f,%.4f" % pos]
        if port:
            out += ["        PortId=" + port]
        out += ["    }"]
    out += ["}", "Polygon {"]
    for i, (texture, corners) in enumerate(triangles):
        out += ["    %d {" % i, "        Texture=" + texture, "        BackFace=1"]
        for c, (point, uv, key) in enumerate(corners):
            out += ["        %d {" % c, "            Point=%d" % point,
                    "            UV=%.4f,%.4f" % uv, "            Diffuse=" + key, "        }"]
        out += ["    }"]
    out += ["}", "Line {"]
    for i, (start, end, key_start, key_end) in enumerate(lines):
        out += ["    %d {" % i, "        PointStart=%d" % start, "        PointEnd=%d" % end,
                "        DiffuseStart=" + key_start, "        DiffuseEnd=" + key_end, "    }"]
    out += ["}"]
    return out


def pyramid():
    """Four stone faces around a raised apex. A textured face shows its
    texture's colour, so the animation is in what does show: the stone fades
    towards the apex and back (the apex corners' alpha), and colours run round
    the base (its lines)."""
    base = [(-500, -500, 0), (500, -500, 0), (500, 500, 0), (-500, 500, 0)]
    uvs = [(0, 0), (1, 0), (1, 1), (0, 1)]
    points = [(guid("pyramid-%d" % i), p, "") for i, p in enumerate(base)]
    points.append((guid("pyramid-apex"), (0, 0, -400), "top"))
    shades = [colour(255, 230, 210), colour(200, 220, 255), colour(255, 255, 255), colour(180, 200, 230)]
    glow = track([800, 800], [[colour(255, 255, 255, 0xFF), colour(255, 255, 255, 0x20)]])
    warm = [colour(0, 80, 255), colour(0, 220, 255), colour(80, 255, 80), colour(255, 120, 40)]
    triangles = []
    for i in range(4):
        j = (i + 1) % 4
        triangles.append(("examples/stone.png", [
            (i, uvs[i], track([0], [[shades[i]]])),
            (j, uvs[j], track([0], [[shades[j]]])),
            (4, (0.5, 0.5), glow)]))
    lines = []
    for i in range(4):
        start = warm[i:] + warm[:i]
        end = start[1:] + start[:1]
        lines.append((i, (i + 1) % 4, track([500] * 4, [start]), track([500] * 4, [end])))
    return unit(["day"], points, triangles, lines)


def lantern_ring():
    """A hexagon of lines whose colours run round the ring; the "night" group
    dims them to blue."""
    points = []
    for i in range(6):
        a = math.radians(60 * i)
        points.append((guid("ring-%d" % i), (600 * math.cos(a), 600 * math.sin(a), 0), ""))
    day = [colour(0, 80, 255), colour(0, 220, 255), colour(80, 255, 80)]
    night = [colour(120, 20, 10), colour(200, 60, 20), colour(255, 120, 40)]
    lines = []
    for i in range(6):
        shift = i % 3
        d = day[shift:] + day[:shift]
        n = night[shift:] + night[:shift]
        key = track([400, 400, 400], [d, n])
        lines.append((i, (i + 1) % 6, key, track([400, 400, 400], [d[1:] + d[:1], n[1:] + n[:1]])))
    return unit(["day", "night"], points, [], lines)


if __name__ == "__main__":
    png("stone.png", 32, 32, stone)
    write("pyramid.txt", pyramid())
    write("lantern_ring.txt", lantern_ring())
