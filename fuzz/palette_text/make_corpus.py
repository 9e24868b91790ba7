#!/usr/bin/python3
"""Writes the seed corpus of palette_text: the material design generator's palette, the same with
LF-only and CR-only line ends, a version-0 palette with layered-file lines, a tiled map that turns
into two layers, layer sections of every kind, a cut block, a wrong header and stored lines with blanks and control bytes, so that no binary is
checked in."""
import pathlib
import shutil
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import material_designs  # noqa: E402

out = HERE / "corpus"
shutil.rmtree(out, ignore_errors=True)
out.mkdir()
palette = material_designs.PALETTE
seeds = {
    "generated.pal": palette,
    "lf.pal": palette.replace("\r\n", "\n"),
    "cr.pal": palette.replace("\r\n", "\r"),
    "v0.pal": "MS_PL--0\r\nmaterial Old\r\n color 1 0 0\r\n specular_color 1 1 1\r\n finish 2\r\n"
              " pattern wood.pma\r\n bump_map NULL\r\n pattern_angle 30\r\n pattern_offset 1 2\r\n"
              " pattern_scale 2 3\r\n pattern_flip on\r\n pattern_scalemode meters\r\n pattern_mapping cubic\r\n"
              " WOOD_GRAIN 7\r\n bgtrans on\r\nend\r\n",
    "tiled.pal": "MS_PL--1\r\n\r\nmaterial Tiled\r\n pattern grad1d.pma\r\n  map_state on\r\n"
                 "  pattern_tile_mirror_u on\r\n  pattern_tile_decal_v on\r\n  extra line\r\nend\r\n",
    "layers.pal": "MS_PL--1\r\n\r\nmaterial Layered\r\n pattern layer.pma\r\n  map_state on\r\n\r\n"
                  "  layer IMAGE a.jpg\r\n  pattern_opacity 0.5\r\n  pattern_tile_mirror_v on\r\n  kept 1\r\n"
                  "  layer_state on\r\n\r\n  layer GAMMA\r\n  layer_gamma 2.2\r\n  layer_state on\r\n\r\n"
                  "  layer TINT\r\n  layer_color 0.1 0.2 0.3\r\n\r\n  layer_blend ADD\r\n  layer_state off\r\n"
                  " bump_map b.tif\r\n  bump_map_scale 0.5\r\n  bump_map_invert on\r\n  map_link pattern\r\n"
                  "end\r\n",
    "cut.pal": "MS_PL--1\r\n\r\nmaterial Cut\r\n color 1 1 1\r\n pattern x.jpg\r\n  map_state",
    "header.pal": "MS_PL--2\r\nmaterial X\r\nend\r\n",
    # Stored lines with blanks and control bytes, which the XML form must carry back unchanged.
    "blanks.pal": "MS_PL--1\r\n\r\nmaterial Blanks\r\n pattern p.jpg\r\n  kept  twice \r\n  bell\x07\x0b\r\n  \t\r\nend\r\n",
}
for name, text in seeds.items():
    (out / name).write_bytes(text.encode("latin-1"))
