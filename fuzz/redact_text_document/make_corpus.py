#!/usr/bin/env python3
"""Writes the seed corpus of redact_text_document: small extracted-text files with one box per
UTF-16 code unit, and the irregular shapes the reader has to take (too few boxes, boxes that are
not four numbers, repeated and mistyped members, a signature, a page reporting an error)."""
import json
import pathlib


def boxes(text, columns=20):
    units = len(text.encode("utf-16-le")) // 2
    return [[10 * (i % columns), 20 * (i // columns), 8, 12] for i in range(units)]


def page(number, text, box_list=None):
    return {"number": number, "width": 612, "height": 792.5, "text": text,
            "rectangles": boxes(text) if box_list is None else box_list}


SEEDS = {
    "two_pages.json": json.dumps({"pages": [page(1, "Call 555-0100 or 555-0199\nfor x"),
                                            page(2, "no digits here")]}),
    "wide_text.json": json.dumps({"pages": [page(7, "caf\u00e9 \U0001F600 \u65e5\u672c x1")]},
                                 ensure_ascii=False),
    "few_boxes.json": json.dumps({"pages": [page(1, "abc def ghi", boxes("abc")),
                                            page(2, "abc", [[1, 2, 3], "x", [1, 2, 3, 4, 5], {}, [1, 2, 3, 4]])]}),
    "odd_members.json": ('{"pages":[{"text":"aa","text":1,"number":4294967296,"width":"w",'
                         '"rectangles":[[0,0,1,1],[[0],0,1,1]]},3,[],{"number":-1}],"pages":7,"x":[[[]]]}'),
    "signature.json": "\ufeff" + json.dumps({"pages": [page(1, "x")]}),
    "error_page.json": json.dumps({"pages": [page(1, "x"), {"errorCode": 3}]}),
}

if __name__ == "__main__":
    folder = pathlib.Path(__file__).resolve().parent / "corpus"
    folder.mkdir(exist_ok=True)
    for name, text in SEEDS.items():
        (folder / name).write_bytes(text.encode("utf-8"))
