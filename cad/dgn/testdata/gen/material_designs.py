#!/usr/bin/python3
"""Material designs: a material table with its records and their XML X-attributes, a palette of
two materials beside the design, and the design's material assignment file.

  material_designs.py OUT   writes OUT/materials/materials.dgn, materials.mat, materials.pal, brick.jpg

materials.dgn: the levels of LEVELS, the material table of TABLE_MATERIALS (each record a name
linkage and a "Material" XML X-attribute) and the 2D shapes of SHAPES (handle, level entry id,
colour, the material names of its material linkages). materials.mat assigns by level and colour (ASSIGNMENTS): a palette material, a design
material, and a name no palette offers; it names the palette once plainly and once with folders
that must not be followed. MATERIAL_FOR gives what each shape must draw with (None: nothing;
WHITE: the database's white material, for a shape drawn in white, palette entry 0).
"""

import os
import shutil
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_v8 as v8  # noqa: E402

LEVELS = [
    (64, 0, "Default", 0, 0, 0, 0, 0x0260, "", None),
    (1, 1, "Walls", 3, 0, 0, 0, 0x0260, "", None),
    (2, 2, "Floor", 5, 0, 0, 0, 0x0260, "", None),
]
MATERIAL_TABLE_HANDLE = 0x3A0
# (handle, entry id, name, XML)
TABLE_MATERIALS = [
    (0x3A1, 2, "Concrete",
     '<Material Flags="276" color.r="0.500000" color.g="0.500000" color.b="0.500000" diffuse="0.800000" '
     'glow="0.500000" Custom="kept"><Map Type="1" Flags="0" Filename="concrete.jpg" pattern_mapping="2" '
     'pattern_scalemode="1" pattern_off="0" pattern_angle="0.000000" pattern_scale.x="0.000000" '
     'pattern_scale.y="0.000000" pattern_offset.x="0.000000" pattern_offset.y="0.000000" map_link="0" '
     'PatternFlags="0" pattern_weight="1.000000"/></Material>\r\n'),
    (0x3A2, 3, "Steel", '<Material Flags="4376" color.r="0.700000" color.g="0.700000" color.b="0.750000"/>\r\n'),
]
PALETTE_NAME = "materials.pal"
PALETTE = (
    "MS_PL--1\r\n\r\n"
    "material Brick\r\n color 0.600000 0.200000 0.100000\r\n specular_color 1.000000 1.000000 1.000000\r\n"
    " diffuse 0.9000\r\n highlight plastic\r\n finish 1.0000\r\n"
    " pattern brick.jpg\r\n  bgtrans off\r\n  pattern_weight 1.0000\r\n  map_state on\r\n"
    "  pattern_scale 2.000000 4.000000\r\n  pattern_mapping planar\r\n"
    "end\r\n\r\n"
    "material Glass\r\n color 0.800000 0.900000 1.000000\r\n transmit 0.7000\r\n highlight custom\r\n"
    "end\r\n\r\n"
    "material Tiles\r\n color 0.900000 0.900000 0.850000\r\n"
    " pattern tiles.jpg\r\n  map_state on\r\n  pattern_scale 1.000000 1.000000\r\n"
    "end\r\n\r\n"
)
MAT_FILE = (
    "MV_AS--0\r\n"
    f"palette {PALETTE_NAME}\r\n"
    "palette /etc/materials.pal\r\n"
    "palette ..\\..\\materials.pal\r\n"
    "assign\r\n"
    "Brick\r\n\"Walls\" 3\r\n"
    "Concrete\r\n\"Floor\" 5\r\n"
    "Nowhere\r\n\"Walls\" 7\r\n"
    "end\r\n"
    "rendering_parameters\r\n"
    "TOP\t\t\"sky.jpg\"\r\n"
    "end\r\n"
)
ASSIGNMENTS = [("Walls", 3, "Brick"), ("Floor", 5, "Concrete"), ("Walls", 7, "Nowhere")]
SQUARE = [(0, 0), (1, 0), (1, 1), (0, 1)]
WHITE = "(white)"
# (handle, level entry id, colour, names of material linkages)
SHAPES = [(0xB01, 1, 3, []), (0xB02, 2, 5, []), (0xB03, 1, 7, []), (0xB04, 1, 4, []),
          (0xB05, 1, 3, ["Steel"]), (0xB06, 1, 0, []), (0xB07, 1, 0, ["Nowhere", "Concrete"]),
          (0xB08, 1, 0, ["Nowhere"])]
# A linkage's name beats the level's assignment; an unknown name lets the next one or the white
# material apply.
MATERIAL_FOR = {0xB01: "Brick", 0xB02: "Concrete", 0xB03: None, 0xB04: None, 0xB05: "Steel", 0xB06: WHITE,
                0xB07: "Concrete", 0xB08: WHITE}


# 3D elements that take a mapped material through a material linkage, (handle, kind, material,
# the mapper's projection code in a standard display or None): Brick's map is planar, Tiles'
# parametric (aimed again at each cap and step of a solid), Concrete's has a scale of zero,
# Steel has no map; a 3D shape is textured only where a display shades it.
TEXTURED = [(0xE01, "shape", "Brick", None), (0xE02, "ellipse", "Brick", 51), (0xE03, "complex shape", "Brick", 51),
            (0xE10, "cone", "Brick", 51), (0xE24, "mesh", "Brick", 51), (0xE30, "surface", "Brick", 51),
            (0xE40, "bspline surface", "Brick", 51), (0xE50, "solid", "Tiles", 50),
            (0xE60, "ellipse", "Concrete", 51), (0xE61, "ellipse", "Steel", None)]


def material_linkage(name, number=0):
    """A material by name: the name's length, 30 name bytes, two numbers and the two tags."""
    data = struct.pack("<H30sHHII", len(name), name.encode("latin-1"), 0, number, 0x4F5A1017, 0x0020EBA0)
    return v8.user_linkage(20314, data)


def xml_xattributes():
    return [v8.xattr_set(handle, [(0x57080000, 1, v8.xml_envelope(xml, 3), False)])
            for handle, _, _, xml in TABLE_MATERIALS]


def material_table_records():
    table = v8.element_record(96, 0x2000, 18, MATERIAL_TABLE_HANDLE, count=len(TABLE_MATERIALS), body=bytes(28))
    records = [table]
    for handle, entry, name, _ in TABLE_MATERIALS:
        body = bytes(24)
        records.append(v8.element_record(95, 0x4000, 18, handle, body=body, linkages=v8.string_linkage(1, name)))
    return records


def shapes():
    out = []
    for i, (handle, level, color, names) in enumerate(SHAPES):
        pts = [(x + 2 * i, y) for x, y in SQUARE]
        linkages = b"".join(material_linkage(name, k + 1) for k, name in enumerate(names))
        out.append(v8.drawn_record(v8.SHAPE, handle, level, pts, False, color=color, component=False,
                                   linkages=linkages))
    return out


def textured_records():
    import bspline_surface_designs as bs
    import mesh_gen
    import solids_gen
    out = []
    for i, (handle, kind, name, _) in enumerate(TEXTURED):
        link = material_linkage(name, 1)
        x = 20.0 + 12 * i
        if kind == "shape":
            out.append(v8.drawn_record(v8.SHAPE, handle, 1, [(x, 0), (x + 4, 0), (x + 4, 3), (x, 3)], True, color=3,
                                       component=False, linkages=link))
        elif kind == "ellipse":
            out.append(v8.arc_record(handle, "ellipse", 1, dict(a=30000, b=20000, rot=0.0, o=(x * 10000, 0, 0)), True,
                                     linkages=link))
        elif kind == "complex shape":
            parts = [("line", (x * 10000, 0), ((x + 6) * 10000, 0)),
                     ("arc", dict(start=0.0, sweep=3.141592653589793, a=30000, b=30000, rot=0.0,
                                  o=((x + 3) * 10000, 0)))]
            out.append(v8.chain_record(handle, v8.COMPLEX_SHAPE, 1, len(parts), True, linkages=link))
            out += v8.component_records(parts, 1, handle, True)
        elif kind == "cone":
            cone = ("solid", 0, (-1.0, 0.0, 0.0, 0.0), (x, 10, 0), 3.0, (x, 10, 5), 1.0)
            out.append(solids_gen.cone_record(v8, handle, cone, level=1, linkages=link))
        elif kind == "mesh":
            pts = [((x + dx) * 10000.0, dy * 10000.0, 0.0) for dx, dy in ((0, 0), (4, 0), (4, 4), (0, 4))]
            handles = mesh_gen.Handles(handle - 4)
            out += mesh_gen.face_loops(handles, pts, [[1, 2, 3, 4]], linkages=link)
            assert handles.next - 1 == handle, "the mesh header takes the handle after its data sets"
        elif kind in ("surface", "solid"):
            out += solids_gen.projection_records(v8, solids_gen.SURFACE if kind == "surface" else solids_gen.SOLID,
                                                 handle, linkages=link)
        elif kind == "bspline surface":
            out += bs.surface_records(v8, handle, bs.SURFACES[0], linkages=link)
    return out

MAP_FILE = "brick.jpg"


def make_materials(out, tmp):
    root = f"{tmp}/materials"
    v8.load_folder(root, graphic=shapes() + textured_records())
    v8.write(f"{root}/Dgn^Nm/$1", v8.records_chunk(1, [v8.design_file_header_record()]
                                                   + v8.level_records(0x300, LEVELS)
                                                   + material_table_records() + v8.nonmodel_records()[1:]))
    v8.write(f"{root}/Dgn^NmA/$1", v8.xattr_chunk(xml_xattributes()))
    folder = f"{out}/materials"
    os.makedirs(folder, exist_ok=True)
    v8.pack_folder(root, f"{folder}/materials.dgn")
    with open(f"{folder}/materials.mat", "wb") as f:
        f.write(MAT_FILE.encode("latin-1"))
    with open(f"{folder}/{PALETTE_NAME}", "wb") as f:
        f.write(PALETTE.encode("latin-1"))
    # The brick map's picture lies beside the design; the concrete map's is nowhere to be found.
    with open(f"{folder}/{MAP_FILE}", "wb") as f:
        f.write(b"\xff\xd8\xff\xd9")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    tmp = tempfile.mkdtemp()
    try:
        make_materials(sys.argv[1], tmp)
    finally:
        shutil.rmtree(tmp)


if __name__ == "__main__":
    main()
