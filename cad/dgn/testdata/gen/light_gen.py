"""Light designs for make_v8.py: 3D cells named as lights whose components are their property
texts (one "Key: value" line each) and their symbols, as LIGHTS gives them.

lights.dgn: a distant light (three symbol lines), a point light (the 32 rays), a spot light (two
cones), an area light and a sky opening, each at its own origin.
Its design-file header carries the solar settings of SOLAR_HEADER.
lights_hostile.dgn: a point light of 10^4 texts, most without a key or a colon, one of them
"Intensity: 4", then a line that must still draw."""

import math
import struct

CELL, LINE, TEXT, CONE = 2, 3, 17, 23
LEVEL = 4

# cell name, origin (master units), property lines
LIGHTS = [
    ("DISTLT", (10, 10, 0), ["On: Y", "Name: Sun side", "Intensity: 1.0000", "Brightness: 1500.0", "Shadow: Y",
                             "Resolution: 256", "Red: 1.000", "Green: 0.500", "Blue: 0.000"]),
    ("PNTLT", (30, 10, 0), ["On: N", "Name: Lamp", "Intensity: 2.5000", "Attenuate: Yes", "Distance: 3:6.0000",
                            "Red: 1.500", "Green: 1.000", "Blue: 1.000", "Resolution: 100"]),
    ("SPOTLT", (50, 10, 0), ["On: Y", "Name: Spot light", "Cone Angle: 30", "Delta Angle: 5", "Red: 0.250",
                             "Green: 0.250", "Blue: 1.000"]),
    ("AREALT", (10, 30, 0), ["On: Y", "Name: Area light", "Samples: 4", "Intensity: 0.5000"]),
    ("SKYLT", (30, 30, 0), ["On: Y", "Name: Sky opening", "Max Samples: 20", "Min Samples: 8"]),
]
SIZE = 10.0  # the symbols' scale

# The design-file header's solar settings of lights.dgn: the lighting flags (bit 1 the sun on,
# bit 7 its shadows), the shadow resolution, the solar direction, the solar colour and intensity,
# and the image background's file name.
SOLAR_FLAGS = 0x0082
SOLAR_RESOLUTION = 1024
SOLAR_DIRECTION = (1.0, 2.0, -2.0)
SOLAR_LIGHT = (0.9, 0.8, 0.25, 0.75)  # red, green, blue, intensity
BACKGROUND_FILE = "sky.jpg"
SOLAR_HEADER = [
    (5480, struct.pack("<H", SOLAR_FLAGS)),
    (5484, struct.pack("<H", SOLAR_RESOLUTION)),
    (5512, struct.pack("<3d", *SOLAR_DIRECTION)),
    (5560, struct.pack("<4d", *SOLAR_LIGHT)),
    (6160, BACKGROUND_FILE.encode("ascii") + b"\0"),
]


def as_component(record):
    r = bytearray(record)
    r[6:8] = struct.pack("<H", struct.unpack("<H", r[6:8])[0] | 0x4000)
    return bytes(r)


def text_line(v8, handle, line, origin):
    """A property text: invisible (properties bit 7), its enter data field on the value."""
    data = line.encode("ascii")
    r = bytearray(as_component(v8.text_record(handle, 3, data, [(len(line.split(": ")[0]) + 3, 1, 0)], True,
                                              origin=tuple(c * v8.UORS for c in origin))))
    r[44:46] = struct.pack("<H", struct.unpack("<H", r[44:46])[0] | 0x0080)
    return bytes(r)


def line3(v8, handle, a, b):
    return v8.drawn_record(LINE, handle, LEVEL, [a, b], True, color=1, weight=0, style=0)


def cone(v8, handle, c1, r1, c2, r2, word):
    u = v8.UORS
    # the axis along x: a quarter turn about y (stored transposed, the third column x)
    body = struct.pack("<4H4d3dd3dd", word, 0, 0, 0, 0.5 ** 0.5, 0.0, -(0.5 ** 0.5), 0.0,
                       *(c * u for c in c1), r1 * u, *(c * u for c in c2), r2 * u)
    pts = [tuple(c - max(r1, r2) for c in c1), tuple(c + max(r1, r2) for c in c2)]
    disp = v8.display_record(props=0x0800, style=0, weight=0, color=1, rng=v8.uor_range(pts, True))
    return v8.element_record(CONE, 0x5000, LEVEL, handle, display=disp, body=body)


def symbols(v8, handle, name, o):
    x, y, z = o
    s = SIZE
    if name == "DISTLT":
        return [line3(v8, handle + i, o, (x + dx * s, y + dy * s, z))
                for i, (dx, dy) in enumerate(((-0.256, 0), (-0.048, 0.026), (-0.048, -0.026)))]
    if name == "PNTLT":
        rays = []
        for k in range(8):
            c, si = math.cos(k * math.pi / 4), math.sin(k * math.pi / 4)
            for ring, (ax, ay, az) in enumerate(((c, si, 0), (0, si, c), (c * 0.7071, si, c * 0.7071),
                                                  (-c * 0.7071, si, c * 0.7071))):
                rays.append(line3(v8, handle + 4 * k + ring, (x + 0.0057 * s * ax, y + 0.0057 * s * ay, z + 0.0057 * s * az),
                                  (x + 0.0482 * s * ax, y + 0.0482 * s * ay, z + 0.0482 * s * az)))
        return rays
    if name == "SPOTLT":
        p1, p2 = (x - 0.096 * s, y, z), (x - 0.336 * s, y, z)
        return [cone(v8, handle, o, 0.088 * s, p1, 0.048 * s, 0x8000), cone(v8, handle + 1, p1, 0.048 * s, p2, 0.048 * s, 2)]
    return []


def light_records(v8, handle, name, origin, lines):
    parts = [text_line(v8, handle + 1 + i, l, origin) for i, l in enumerate(lines)]
    parts += symbols(v8, handle + 0x40, name, origin)
    box = [tuple(c - 4 for c in origin), tuple(c + 1 for c in origin)]
    return [v8.drawn_cell(handle, name, origin, len(parts), True, box)] + parts


def lights_records(v8):
    records = []
    for i, (name, origin, lines) in enumerate(LIGHTS):
        records += light_records(v8, 0x9000 + 0x100 * i, name, origin, lines)
    return records


def hostile_records(v8):
    lines = ["Intensity: 4" if i == 5000 else ("no colon here %d" % i if i % 2 else "Intensity") for i in range(10000)]
    parts = [text_line(v8, 0x20000 + i, l, (0, 0, 0)) for i, l in enumerate(lines)]
    return ([v8.drawn_cell(0xA000, "PNTLT", (0, 0, 0), len(parts), True, [(0, 0, 0), (1, 1, 0)])] + parts +
            [v8.drawn_record(v8.LINE, 0xA100, LEVEL, [(0, 20), (10, 20)], True, component=False)])


def make_lights(v8, out, tmp):
    for name, records, header in (("lights.dgn", lights_records(v8), SOLAR_HEADER),
                                  ("lights_hostile.dgn", hostile_records(v8), ())):
        v8.geometry_folder(f"{tmp}/{name}", True, graphic=records, header_fields=header)
        v8.pack_folder(f"{tmp}/{name}", f"{out}/{name}")
