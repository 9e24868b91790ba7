#!/usr/bin/env python3
"""Writes the seed corpus of svgpolish_load: small pages that reach each pass. The first byte of
every seed is the mode (0, 1 or 2); the page follows."""
import base64
import pathlib
import struct
import zlib


def png(size):
    """An RGB gradient, stored without compression so that it is long enough to be recompressed."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    rows = b"".join(b"\x00" + bytes(v for x in range(size) for v in (x * 8 % 256, y * 8 % 256, 128))
                    for y in range(size))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 0)) + chunk(b"IEND", b""))


HEADER = ('<?xml version="1.0" encoding="UTF-8"?>\n'
          '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
          'width="612pt" height="792pt" viewBox="0 0 612 792" version="1.2">\n')

PAGE = HEADER + """<defs>
<g>
<symbol overflow="visible" id="glyph0-0">
<path style="stroke:none;" d=""/>
</symbol>
<symbol overflow="visible" id="glyph0-1">
<path style="stroke:none;" d="M 12.96875 -5.578125 L 12.109375 -5.578125 C 11.953125 -4.15625 11.625 -0.890625 7.90625 -0.890625 Z"/>
</symbol>
</g>
<clipPath id="clip1">
  <path d="M 10,10 L 20 20 L 10 20 Z"/>
</clipPath>
</defs>
<g clip-path="url(#clip1)" clip-rule="nonzero">
<g style="fill:rgb(0%,0%,0%);fill-opacity:1;"><use xlink:href="#glyph0-1" x="72" y="84"/></g>
<g style="fill:rgb(0%,0%,0%);fill-opacity:1;"><use xlink:href="#glyph0-0" x="80" y="84"/></g>
</g>
<path style="fill:none;stroke-width:0.5;stroke:rgb(0%,0%,100%);" d="M 1.5e2 -3.25 l .5-.5 h 10 v -10 a 5 5 0 0 1 10 10 q 1 2 3 4 t 5 6 s 1 2 3 4 z m 0 0"/>
</svg>
"""

IMAGE = HEADER + ('<image width="1" height="1" xlink:href="data:image/png;base64,%s"/>\n'
                  '<image width="1" height="1" xlink:href="data:image/png;base64,@@@"/>\n'
                  '<image width="1" height="1" xlink:href="file.png"/>\n</svg>\n'
                  % base64.b64encode(png(20)).decode())

SCRUB = HEADER + """<script>alert(1)</script>
<foreignObject width="10" height="10"><p>text</p></foreignObject>
<a xlink:href="http://example.invalid/" onclick="x()"><rect width="1" height="1" onload="y()"/></a>
<text x="1" y="2">caf\u00e9 &#x1F600;</text>
<!-- comment \u00e9 -->
</svg>
"""

ENTITIES = ('<!DOCTYPE svg [<!ENTITY a "<g>&#38;b;</g>"><!ENTITY b "x">]>'
            '<svg width="1"><g>&a;</g><!-- c --><![CDATA[d]]></svg>')

# Path data as Svgpolish itself writes it: letters against numbers, signs and second points as
# the only separators.
COMPACT = HEADER + """<defs><g>
<symbol overflow="visible" id="glyph0-1"><path style="stroke:none;" d="M12.96-5.57L12.1-5.57C11.95-4.15 11.62-.89 7.9-.89ZM.5.5L3-8"/></symbol>
</g></defs>
<g style="fill:rgb(0%,0%,0%);"><use xlink:href="#glyph0-1" x="72" y="84"/><use xlink:href="#glyph0-1" x="80" y="84"/></g>
<path d="M1.5.5.5.5L1+2-3e-2E+1,4"/>
</svg>
"""

# One entity used often enough to pass the document's character budget, in text and attribute.
ENTITY_SIZE = ('<!DOCTYPE svg [<!ENTITY e "' + "x" * 2000 + '">]>'
               '<svg width="1" id="' + "&e;" * 300 + '"><g>' + "&e;" * 300 + '</g></svg>')

SEEDS = {
    "page_mode0.svg": (0, PAGE),
    "page_mode1.svg": (1, PAGE),
    "image_mode2.svg": (2, IMAGE),
    "scrub_mode1.svg": (1, SCRUB),
    "entities_mode0.svg": (0, ENTITIES),
    "compact_mode1.svg": (1, COMPACT),
    "entity_size_mode0.svg": (0, ENTITY_SIZE),
}

if __name__ == "__main__":
    folder = pathlib.Path(__file__).resolve().parent / "corpus"
    folder.mkdir(exist_ok=True)
    for name, (mode, text) in SEEDS.items():
        (folder / name).write_bytes(bytes([mode]) + text.encode("utf-8"))
