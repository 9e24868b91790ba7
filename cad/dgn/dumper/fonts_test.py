"""dgn-inspect fonts as a user runs it on the generator's resource font libraries: the listing
against the generator's own glyph tables, a later library winning a number, hostile libraries
refused at once (exit 2, a warning naming them) under an address-space limit, and the glyph
sheets: the PNG read back by ImageMagick with ink in it, the SVG valid for xmllint.

usage: fonts_test.py DGN_INSPECT GEN_DIR
"""
import os
import resource
import subprocess
import sys
import tempfile

FAST_CODES = [c for c in range(33, 123) if c != 96]


def limit():
    resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))


def sanitized(tool):
    # A sanitizer's shadow memory needs far more address space than the limit leaves; its own
    # allocator refuses an oversized allocation there instead.
    with open(tool, "rb") as f:
        return b"__asan_init" in f.read()


def run(tool, *args, bounded=False):
    bound = bounded and not sanitized(tool)
    return subprocess.run([tool, "fonts", *args], capture_output=True, text=True, timeout=60,
                          preexec_fn=limit if bound else None)


def expected_line(number, name, style, codes):
    return 'font number=%d name="%s" kind=resource style=%s glyphs=%d codes=%s' % (
        number, name, style, len(codes), ",".join(str(c) for c in codes))


def main():
    tool, gen = sys.argv[1], sys.argv[2]
    sys.path.insert(0, gen)
    import make_rsc
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../testing"))
    import v8_designs

    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        make_rsc.write_all(tmp)
        lib = lambda name: os.path.join(tmp, name)

        stroke, filled = sorted(make_rsc.STROKE_GLYPHS), sorted(make_rsc.FILLED_GLYPHS)
        cases = [
            ("one library", [lib("fonts.rsc")], [
                expected_line(3, "STROKE_DEMO", "stroked", stroke),
                expected_line(7, "FILL_DEMO", "filled", filled),
                expected_line(127, "CHAR_FAST_FONT", "stroked", FAST_CODES)]),
            ("the later library wins", [lib("fonts.rsc"), lib("later.rsc")], [
                expected_line(3, "STROKE_LATER", "stroked", [ord("L")]),
                expected_line(7, "FILL_DEMO", "filled", filled),
                expected_line(127, "CHAR_FAST_FONT", "stroked", FAST_CODES)]),
            ("names not padded", [lib("packed.rsc")], [
                expected_line(9, "PACKED", "stroked", stroke),
                expected_line(127, "CHAR_FAST_FONT", "stroked", FAST_CODES)]),
        ]
        for what, args, lines in cases:
            r = run(tool, *args)
            if r.returncode != 0 or r.stdout.splitlines() != lines:
                failures.append("%s: exit %d\n%s\nexpected\n%s" % (what, r.returncode, r.stdout, "\n".join(lines)))

        for name in ("count_2p32.rsc", "strokes_past_end.rsc", "bad_run.rsc"):
            r = run(tool, lib(name), bounded=True)
            if r.returncode != 2 or lib(name) not in r.stderr or "skipped" not in r.stderr:
                failures.append("%s: exit %d, stderr %r" % (name, r.returncode, r.stderr))
            elif r.stdout.splitlines() != [expected_line(127, "CHAR_FAST_FONT", "stroked", FAST_CODES)]:
                failures.append("%s: listed %r" % (name, r.stdout))
        # A library cut short at every 97th byte.
        whole = open(lib("fonts.rsc"), "rb").read()
        for cut in range(97, len(whole), 97):
            with open(lib("cut.rsc"), "wb") as f:
                f.write(whole[:cut])
            r = run(tool, lib("cut.rsc"), bounded=True)
            if r.returncode != 2 or "past the end" not in r.stderr:
                failures.append("cut at %d: exit %d, stderr %r" % (cut, r.returncode, r.stderr))

        # A design: its font table (none in the generated design) and the host's default resource
        # file "font.rsc" found beside it (in a folder of its own, with a copy of the design).
        with v8_designs.Designs(gen, copy=["load.dgn"]) as design_dir:
            with open(os.path.join(design_dir, "font.rsc"), "wb") as f:
                f.write(open(lib("fonts.rsc"), "rb").read())
            r = run(tool, os.path.join(design_dir, "load.dgn"))
        if r.returncode != 0 or r.stdout.splitlines() != cases[0][2]:
            failures.append("design: exit %d\n%s%s" % (r.returncode, r.stdout, r.stderr))

        png, svg = os.path.join(tmp, "glyphs.png"), os.path.join(tmp, "glyphs.svg")
        r = run(tool, lib("fonts.rsc"), "--png", png)
        if r.returncode != 0:
            failures.append("--png: exit %d, %r" % (r.returncode, r.stderr))
        else:
            ink = subprocess.run(["identify", "-format", "%[fx:mean]", png], capture_output=True, text=True)
            # White page, black glyphs: some ink, most of the page white.
            if ink.returncode != 0 or not 0.5 < float(ink.stdout) < 0.999:
                failures.append("--png: mean %r %r" % (ink.stdout, ink.stderr))
        r = run(tool, lib("fonts.rsc"), "--svg", svg)
        lint = subprocess.run(["xmllint", "--noout", svg], capture_output=True, text=True)
        if r.returncode != 0 or lint.returncode != 0:
            failures.append("--svg: exit %d, xmllint %d %r" % (r.returncode, lint.returncode, lint.stderr))
        elif open(svg).read().count("<path") < 89:
            failures.append("--svg: fewer paths than the built-in font's glyphs")

        usage = subprocess.run([tool, "fonts"], capture_output=True, text=True, timeout=30)
        if usage.returncode != 1 or "usage: dgn-inspect fonts" not in usage.stderr:
            failures.append("fonts without arguments: exit %d, %r" % (usage.returncode, usage.stderr))

    if failures:
        sys.exit("\n".join(failures))
    print("ok")


if __name__ == "__main__":
    main()
