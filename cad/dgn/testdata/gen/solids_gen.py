"""Cone, surface and solid designs for make_v8.py. The shapes are also given as plain data (CONES,
PROJECTION, REVOLUTION) so that tests can work out their surfaces with numpy.

cones.dgn: the cones of CONES (solid, open, pointed, tilted, negative radii) in a 3D model.
solids.dgn: a surface and a solid of projection between two squares with four line rules, a
surface and a solid of revolution of a square about the y axis (arc rules of a quarter turn), and
a surface whose profiles are each two lines meeting at a point.
solids_hostile.dgn: a cone of radii 1e300 (in the file's units), revolutions of sweep 0 and NaN, a surface of a
component class 3, a boundary count of 2^31, a line-string rule of one vertex, a solid of 10^5
boundary lines per profile, then a line that must still draw."""

import math
import struct

CONE, SURFACE, SOLID, ARC, LINE, LINE_STRING, SHAPE = 23, 18, 19, 16, 3, 4, 6
LEVEL = 4
RULE = 4  # the element class of a primary rule

# name, cone word, quaternion (w, x, y, z), centre 1, radius 1, centre 2, radius 2 (master units)
CONES = [
    ("solid", 0, (-1.0, 0.0, 0.0, 0.0), (10, 10, 0), 4.0, (10, 10, 8), 2.0),
    ("open", 0x8000, (-1.0, 0.0, 0.0, 0.0), (25, 10, 0), 3.0, (25, 10, 6), 3.0),
    ("pointed", 0, (-1.0, 0.0, 0.0, 0.0), (40, 10, 0), 4.0, (40, 10, 7), 0.0),
    # a quarter turn about x: the axis lies along +y, the second rim below the first
    ("tilted", 2, (math.sqrt(0.5), math.sqrt(0.5), 0.0, 0.0), (10, 35, 3), 3.0, (10, 27, 3), 1.5),
    ("negative radii", 0, (-1.0, 0.0, 0.0, 0.0), (25, 35, 0), -3.0, (25, 35, 5), -1.0),
]

SQUARE = [(0, 0), (4, 0), (4, 4), (0, 4)]
# a surface of projection: the square at z 0 and the square moved by (1, 1, 6)
PROJECTION = {"first": [(x + 50, y, 0.0) for x, y in SQUARE], "offset": (1.0, 1.0, 6.0)}
# a surface of revolution: the square at x 4..8 in the xy plane turned about the y axis through
# (60, 20, 0) by a quarter turn
REVOLUTION = {"first": [(x + 64, y + 20, 0.0) for x, y in SQUARE], "axis_point": (60.0, 20.0, 0.0),
              "axis": (0.0, 1.0, 0.0), "sweep": math.pi / 2}


def u(p):
    return tuple(c * 10000 for c in p)


def body_range(v8, points):
    limit = 2 ** 62
    return tuple(max(-limit, min(limit, c)) for c in v8.uor_range(points, True))


def cone_record(v8, handle, cone, level=LEVEL, linkages=b""):
    name, word, q, c1, r1, c2, r2 = cone
    body = struct.pack("<4H4d3dd3dd", word, 0, 0, 0, *q, *u(c1), r1 * 10000, *u(c2), r2 * 10000)
    reach = max(abs(r1), abs(r2))
    pts = [tuple(c - reach for c in c1), tuple(c + reach for c in c1), tuple(c - reach for c in c2),
           tuple(c + reach for c in c2)]
    disp = v8.display_record(props=0x0800, style=0, weight=0, color=3, rng=body_range(v8, pts))
    return v8.element_record(CONE, 0x1000, level, handle, display=disp, body=body, linkages=linkages)


def shape3(v8, handle, points, cls=0):
    return v8.drawn_record(SHAPE, handle, LEVEL, points, True, color=2, weight=0, style=0, props=cls)


def line3(v8, handle, a, b, cls=0):
    return v8.drawn_record(LINE, handle, LEVEL, [a, b], True, color=2, weight=0, style=0, props=cls)


def line_string3(v8, handle, points, cls=RULE):
    return v8.drawn_record(LINE_STRING, handle, LEVEL, points, True, color=2, weight=0, style=0, props=cls)


def arc3(v8, handle, origin, radius, sweep, quaternion, cls=RULE):
    body = struct.pack("<4d4d3d", 0.0, sweep, radius * 10000, radius * 10000, *quaternion, *u(origin))
    pts = [tuple(c - radius for c in origin), tuple(c + radius for c in origin)]
    disp = v8.display_record(props=0x0800 | cls, style=0, weight=0, color=2, rng=body_range(v8, pts))
    return v8.element_record(ARC, 0x5000, LEVEL, handle, display=disp, body=body)


def body_record(v8, type_, handle, count, points, boundary_field=0, surface_type=0, color=1, linkages=b""):
    disp = v8.display_record(props=0x0800, style=0, weight=0, color=color, rng=body_range(v8, points))
    body = struct.pack("<iHHHH", boundary_field, surface_type, 0, 0, 0)
    return v8.element_record(type_, 0x3000, LEVEL, handle, display=disp, count=count, body=body, linkages=linkages)


def projection_records(v8, type_, handle, linkages=b""):
    first = PROJECTION["first"]
    dx, dy, dz = PROJECTION["offset"]
    second = [(x + dx, y + dy, z + dz) for x, y, z in first]
    comps = [shape3(v8, handle + 1, first), shape3(v8, handle + 2, second)]
    comps += [line3(v8, handle + 3 + i, first[i], second[i], cls=RULE) for i in range(4)]
    return [body_record(v8, type_, handle, len(comps), first + second, linkages=linkages)] + comps


def rotate_about_y(p, centre, angle):
    x, y, z = (p[i] - centre[i] for i in range(3))
    c, s = math.cos(angle), math.sin(angle)
    # a turn about +y: z to x
    return (centre[0] + c * x + s * z, centre[1] + y, centre[2] - s * x + c * z)


def axis_quaternion():
    """The arc's rotation whose normal (the third column of its matrix) is +y: primary axis x,
    secondary axis -z, so that the arc turns its start point about +y."""
    return (math.sqrt(0.5), math.sqrt(0.5), 0.0, 0.0)


def revolution_records(v8, type_, handle, sweep=None):
    first = REVOLUTION["first"]
    centre = REVOLUTION["axis_point"]
    sweep = REVOLUTION["sweep"] if sweep is None else sweep
    second = [rotate_about_y(p, centre, sweep if math.isfinite(sweep) else 0.0) for p in first]
    comps = [shape3(v8, handle + 1, first), shape3(v8, handle + 2, second)]
    for i, p in enumerate(first):
        radius = math.hypot(p[0] - centre[0], p[2] - centre[2])
        origin = (centre[0], p[1], centre[2])
        comps.append(arc3(v8, handle + 3 + i, origin, radius, sweep, axis_quaternion()))
    return [body_record(v8, type_, handle, len(comps), first + second)] + comps


def split_profile_records(v8, handle):
    """Profiles of two lines each, meeting at a point: the ruled step splits its shells there."""
    a = [(80, 0, 0), (83, 0, 0), (83, 3, 0)]
    b = [(x, y, 5) for x, y, _ in a]
    comps = [line3(v8, handle + 1, a[0], a[1]), line3(v8, handle + 2, a[1], a[2]),
             line3(v8, handle + 3, b[0], b[1]), line3(v8, handle + 4, b[1], b[2])]
    comps += [line3(v8, handle + 5 + i, a[i], b[i], cls=RULE) for i in range(3)]
    return [body_record(v8, SURFACE, handle, len(comps), a + b, boundary_field=1)] + comps


def solid_records(v8):
    records = []
    records += projection_records(v8, SURFACE, 0x7000)
    records += projection_records(v8, SOLID, 0x7010)
    records += revolution_records(v8, SURFACE, 0x7020)
    records += revolution_records(v8, SOLID, 0x7030)
    records += split_profile_records(v8, 0x7040)
    return records


def cone_records(v8):
    return [cone_record(v8, 0x6800 + i, cone) for i, cone in enumerate(CONES)]


def hostile_records(v8):
    records = [cone_record(v8, 0x8000, ("huge", 0, (-1.0, 0.0, 0.0, 0.0), (0, 0, 0), 1e296, (0, 0, 1), 1e296))]
    records += revolution_records(v8, SURFACE, 0x8010, sweep=0.0)
    records += revolution_records(v8, SURFACE, 0x8020, sweep=float("nan"))
    # a component of class 3 (dimension) among the boundaries
    bad = projection_records(v8, SURFACE, 0x8030)
    bad[2] = shape3(v8, 0x8032, [(x, y, z + 6) for x, y, z in PROJECTION["first"]], cls=3)
    records += bad
    # a boundary count of 2^31 over a first component that is a rule: the roles cannot be rebuilt
    wild = projection_records(v8, SURFACE, 0x8040)
    wild[0] = body_record(v8, SURFACE, 0x8040, 6, PROJECTION["first"], boundary_field=0x7FFFFFFF)
    wild[1] = line3(v8, 0x8041, (0, 0, 0), (1, 0, 0), cls=RULE)
    records += wild
    # a line-string rule of one vertex
    first = PROJECTION["first"]
    records += [body_record(v8, SURFACE, 0x8050, 3, first), shape3(v8, 0x8051, first),
                shape3(v8, 0x8052, [(x, y, z + 2) for x, y, z in first]), line_string3(v8, 0x8053, [first[0]])]
    # 10^5 boundary lines per profile, then one rule
    n = 100000
    lines = [line3(v8, 0x10000 + i, (i * 1e-3, 0, 0), (i * 1e-3 + 5e-4, 1, 0)) for i in range(n)]
    lines += [line3(v8, 0x10000 + n + i, (i * 1e-3, 0, 1), (i * 1e-3 + 5e-4, 1, 1)) for i in range(n)]
    rule = line3(v8, 0x10000 + 2 * n, (0, 0, 0), (0, 0, 1), cls=RULE)
    records += [body_record(v8, SOLID, 0x8060, 2 * n + 1, [(0, 0, 0), (100, 1, 1)], boundary_field=n - 1)]
    records += lines + [rule]
    records.append(v8.drawn_record(v8.LINE, 0x8100, LEVEL, [(0, 20), (10, 20)], True, component=False))
    return records


def make_solids(v8, out, tmp):
    for name, records in (("cones.dgn", cone_records(v8)), ("solids.dgn", solid_records(v8)),
                          ("solids_hostile.dgn", hostile_records(v8))):
        v8.geometry_folder(f"{tmp}/{name}", True, graphic=records)
        v8.pack_folder(f"{tmp}/{name}", f"{out}/{name}")
