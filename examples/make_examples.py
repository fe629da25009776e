#!/usr/bin/env python3
"""Writes the example units and their texture, the game configuration file
with the zone graph names that QDWorld offers (CFG/CD/QDWall.txt), and
QDWorld's background picture ../bg.jpg (QDWorld reads bg.jpg from the folder
it starts in, and ./tools/run starts it at the top of the repository; the
picture is converted to JPEG by ImageMagick's convert when that is there).
Standard library otherwise. Run it from this folder: ./make_examples.py

The units name their texture as "examples/stone.png": texture names are taken
relative to the working folder, and ./tools/run starts QDUnit at the top of
the repository."""
import math
import os
import shutil
import subprocess
import tempfile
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
        port_id, _, port_link = port.partition("/")
        if port_id:
            out += ["        PortId=" + port_id]
        if port_link:
            out += ["        PortLink=" + port_link]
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


def road():
    """A straight stone road. Its two ends are ports ("w" and "e"), each
    corner linked by its side ("n" or "s"), so that in QDWorld the end of one
    road snaps onto the end of the next and their corners weld."""
    corners = [(-200, -75, "w/n"), (0, -75, ""), (200, -75, "e/n"),
               (-200, 75, "w/s"), (0, 75, ""), (200, 75, "e/s")]
    points = [(guid("road-%d" % i), (x, y, 0), port) for i, (x, y, port) in enumerate(corners)]
    # The stones fade and come back, the far end the other way round (over a
    # texture a colour's alpha shows, its red, green and blue do not).
    near = track([900, 900], [[colour(200, 210, 215), colour(200, 210, 215, 0x60)]])
    far = track([900, 900], [[colour(200, 210, 215, 0x60), colour(200, 210, 215)]])
    shade = {0: near, 1: near, 2: far, 3: near, 4: near, 5: far}
    uv = {0: (0, 0), 1: (0.5, 0), 2: (1, 0), 3: (0, 1), 4: (0.5, 1), 5: (1, 1)}
    triangles = [("examples/stone.png", [(a, uv[a], shade[a]), (b, uv[b], shade[b]), (c, uv[c], shade[c])])
                 for a, b, c in [(0, 1, 4), (0, 4, 3), (1, 2, 5), (1, 5, 4)]]
    edge = track([600, 600], [[colour(60, 210, 255), colour(20, 90, 120)]])  # yellow, then dark amber
    lines = [(0, 1, edge, edge), (1, 2, edge, edge), (3, 4, edge, edge), (4, 5, edge, edge)]
    return unit(["day"], points, triangles, lines)


def night_sky(x, y):
    """800 x 600: a dark blue sky, lighter towards the bottom, with stars."""
    h = (x * 374761393 + y * 668265263) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    h ^= h >> 16
    if h % 1500 == 0:
        return (255, 255, 230, 255)
    if h % 1500 < 4:
        return (120, 130, 170, 255)
    shade = y * 60 // 600
    return (5 + shade // 3, 10 + shade // 2, 40 + shade, 255)


def background(path):
    if not shutil.which("convert"):
        print("convert (ImageMagick) not found: %s not written" % path)
        return
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "bg.png")
        png(source, 800, 600, night_sky)
        subprocess.run(["convert", source, "-quality", "85", path], check=True)


def graph_names():
    """The game's zone graph names: the parameters of sub-block "2"."""
    names = ["path_stone", "path_sand", "wall_rock", "wall_ice", "exit_gate", "water"]
    return ["1 {", "}", "2 {"] + ["    %s=%d" % (n, i) for i, n in enumerate(names)] + ["}"]


if __name__ == "__main__":
    png("stone.png", 32, 32, stone)
    write("pyramid.txt", pyramid())
    write("lantern_ring.txt", lantern_ring())
    write("road.txt", road())
    os.makedirs("CFG/CD", exist_ok=True)
    write("CFG/CD/QDWall.txt", graph_names())
    background("../bg.jpg")
