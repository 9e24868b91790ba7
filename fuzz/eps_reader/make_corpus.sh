#!/bin/sh
# Writes the seed corpus: DOS EPS files with a TIFF and a metafile preview, made by epstool from a
# small EPS file Ghostscript can render, the same file with an interchange preview and without any,
# and a bare binary header.
set -e
here=$(dirname "$0")/corpus
mkdir -p "$here"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/plain.eps" <<'PS'
%!PS-Adobe-2.0 EPSF-2.0
%%BoundingBox: 0 0 12 9
%%EndComments
0.2 0.4 0.6 setrgbcolor 0 0 12 9 rectfill 1 0 0 setrgbcolor 2 2 5 4 rectfill
showpage
%%EOF
PS
epstool --quiet --add-tiff-preview --device tiffg3 --dpi 72 "$work/plain.eps" "$here/tiff-preview.eps"
epstool --quiet --add-metafile-preview --dpi 72 "$work/plain.eps" "$here/metafile-preview.eps"
epstool --quiet --add-interchange-preview --dpi 72 "$work/plain.eps" "$here/interchange-preview.eps"
cp "$work/plain.eps" "$here/plain.eps"
printf '\305\320\323\306\040\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\377\377\000\000' > "$here/no-preview.eps"
