#!/usr/bin/env python3
"""Writes the TXT reader's seeds beside this script: line ends of every kind, tabs, Shift-JIS
pairs and lone lead bytes, NUL bytes, a line longer than a drawn line, a form feed page."""
import os

here = os.path.dirname(os.path.abspath(__file__))
seeds = {
    "plain": b"hello world\n",
    "line_ends": b"crlf\r\nlf\ncr\rcrcr\r\rnul\x00end",
    "tabs": b"a\tb\tc\n\tindented\n" + b"x" * 40 + b"\tafter\n",
    "shift_jis": "日本語のテキスト\r\nｶﾀｶﾅ\r\n".encode("shift_jis"),
    "lone_lead": b"ab\x82 \x9f\x40\xe0",
    "long_line": b"M" * 9000 + b"\nshort\n",
    "many_lines": b"".join(b"line %d\n" % i for i in range(130)),
    "ampersand": b"A & B && C\n",
}
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
