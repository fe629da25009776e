#!/usr/bin/env python3
"""Writes the world files of QDWorld's window tests, byte by byte, as the
world file lays them out: a small world of two placed units welded along one
edge, with zones and a link (small.raw), the same world as version 2
(version2.raw), the same world with a texture that is not there
(missing_texture.raw), and broken files that an open must refuse. Standard
library only. Run it from this folder: ./make_worlds.py"""
import struct


def i32(v):
    return struct.pack("<i", v)


def u32(v):
    return struct.pack("<I", v)


def f32(v):
    return struct.pack("<f", v)


def byte(v):
    return struct.pack("<B", v)


def wstr(s):
    return s.encode("utf-16-le") + b"\0\0"


def colour(b, g, r, a=0xFF):
    return "%02x %02x %02x %02x" % (b, g, r, a)


def key(durations, rows):
    """Key text: count, durations, then every group's values key by key."""
    return ",".join([str(len(durations))] + [str(d) for d in durations] + [v for row in rows for v in row])


# Unit 0: a quad of points 1-4, two key groups; unit 1: a quad of points 5-8
# whose two left corners (5 and 8) are welded to unit 0's right corners (2, 3).
UNITS = [("roads\\quad.txt", 1, 250, 1, 1500), ("roads\\quad.txt", 0, -40, 0, 0)]
LISTS = [(0, ["day", "night"]), (1, ["day"])]
POINTS = [  # id, azimuth, polar, radius, master, ports, owners
    ("P1", 35.0, 40.0, 1000.0, 0, ("", "", "", "", "", ""), [0]),
    ("P2", 45.0, 40.0, 1000.0, 0, ("e", "", "n", "", "", ""), [0]),
    ("P3", 45.0, 50.0, 1000.0, 0, ("e", "", "s", "", "", ""), [0]),
    ("P4", 35.0, 50.0, 1000.0, 0, ("", "", "", "", "", ""), [0]),
    ("P1", 45.0, 40.0, 1000.0, 2, ("w", "", "n", "", "", ""), [1]),
    ("P2", 55.0, 40.0, 1000.0, 0, ("", "", "", "", "", ""), [1]),
    ("P3", 55.0, 50.0, 990.0, 0, ("", "", "", "", "", ""), [1]),
    ("P4", 45.0, 50.0, 1000.0, 3, ("w", "", "s", "", "", ""), [1]),
]
RED, GREEN, BLUE, WHITE = colour(40, 40, 230), colour(40, 200, 40), colour(230, 90, 30), colour(255, 255, 255)
DAY_NIGHT = key([0], [[RED], [BLUE]])
PULSE = key([500, 500], [[GREEN, WHITE]])
TRIANGLES = [  # list id, texture, back face, unit, corners (point, u, v, key)
    (1, "", 1, 0, [(1, 0, 0, DAY_NIGHT), (2, 1, 0, DAY_NIGHT), (3, 1, 1, DAY_NIGHT)]),
    (1, "", 1, 0, [(1, 0, 0, DAY_NIGHT), (3, 1, 1, DAY_NIGHT), (4, 0, 1, DAY_NIGHT)]),
    (2, "", 1, 1, [(5, 0, 0, PULSE), (6, 1, 0, PULSE), (7, 1, 1, PULSE)]),
    (2, "", 1, 1, [(5, 0, 0, PULSE), (7, 1, 1, PULSE), (8, 0, 1, PULSE)]),
]
LINES = [  # list id, start, end, start key, end key, show, stop, unit
    (1, 1, 2, key([0], [[WHITE], [WHITE]]), key([0], [[WHITE], [WHITE]]), 1, 0, 0),
    (2, 6, 7, key([0], [[WHITE]]), key([0], [[RED]]), 1, 1, 1),
]
ZONES = [  # azimuth, polar, radius angle, type, graph, hitpoints, mass, damage, items, frequency
    (40.0, 62.0, 3.0, 0, "path_stone", 10, -5, 3, (1 << 0) | (1 << 31), 1),
    (52.0, 62.0, 2.0, 1, "", 0, 0, 0, 0, 0),
]
LINKS = [(1, 2, 1)]


def world(version=3, units=UNITS, points=POINTS, triangles=TRIANGLES):
    out = b"SQDW" + i32(version) + f32(1000.0)
    out += i32(len(units))
    for name, kind, offset, group, length in units:
        out += wstr(name) + i32(kind) + i32(offset) + i32(group) + (i32(length) if version > 2 else b"")
    out += i32(len(LISTS))
    for owner, names in LISTS:
        out += i32(owner) + i32(len(names)) + b"".join(wstr(n) for n in names)
    out += i32(len(points))
    for ident, az, pol, radius, master, ports, owners in points:
        out += wstr(ident) + f32(az) + f32(pol) + f32(radius) + i32(master)
        out += b"".join(wstr(p) for p in ports) + i32(len(owners)) + b"".join(i32(o) for o in owners)
    out += i32(len(triangles))
    for list_id, texture, back, unit, corners in triangles:
        out += i32(list_id) + wstr(texture) + byte(back) + i32(unit)
        for point, u, v, k in corners:
            out += i32(point) + f32(u) + f32(v) + wstr(k)
    out += i32(len(LINES))
    for list_id, start, end, k1, k2, show, stop, unit in LINES:
        out += i32(list_id) + i32(start) + i32(end) + wstr(k1) + wstr(k2) + byte(show) + byte(stop) + i32(unit)
    out += i32(len(ZONES))
    for az, pol, radius, kind, graph, hp, mass, damage, items, freq in ZONES:
        out += f32(az) + f32(pol) + f32(radius) + i32(kind) + wstr(graph) + i32(hp) + i32(mass) + i32(damage)
        out += (u32(items) + i32(freq)) if version > 1 else b""
    out += i32(len(LINKS))
    for a, b, kind in LINKS:
        out += i32(a) + i32(b) + i32(kind)
    return out


def save(name, data):
    with open(name, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    save("small.raw", world())
    save("version2.raw", world(version=2))
    gone = [t[:1] + ("textures\\gone.png",) + t[2:] for t in TRIANGLES]
    save("missing_texture.raw", world(triangles=gone))
    save("bad_magic.raw", b"SQDX" + world()[4:])
    save("version4.raw", world(version=4))
    save("short.raw", world()[:200])
    bad_master = list(POINTS)
    bad_master[4] = bad_master[4][:4] + (99,) + bad_master[4][5:]
    save("bad_master.raw", world(points=bad_master))
    bad_unit = list(TRIANGLES)
    bad_unit[0] = bad_unit[0][:3] + (7,) + bad_unit[0][4:]
    save("bad_unit.raw", world(triangles=bad_unit))
