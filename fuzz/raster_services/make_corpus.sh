#!/bin/sh
# Writes the seeds of fuzz/raster_services/corpus with ImageMagick, cjpeg and tiffcp: one small
# file of each kind the raster services read (the PngSuite is replayed from the test data too).
set -eu
out=$(cd "$(dirname "$0")" && pwd)/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
convert -seed 11 -size 13x9 plasma:fractal -depth 8 src.png
convert src.png src.ppm
convert src.png -monochrome -depth 1 -compress none bw.tif
convert src.png -depth 8 -compress none rgb.tif
convert src.png -colors 5 -type palette "$out/palette.png"
convert src.png -interlace PNG -depth 16 PNG48:"$out/interlaced16.png"
convert src.png -alpha set -channel A -fx i/w +channel PNG32:"$out/alpha.png"
cjpeg -quality 50 -outfile "$out/baseline.jpg" src.ppm
cjpeg -progressive -grayscale -outfile "$out/progressive.jpg" src.ppm
tiffcp -c g4 bw.tif "$out/g4.tif"
tiffcp -c g3:2d bw.tif "$out/g3.tif"
tiffcp -t -w 16 -l 16 -c lzw:2 rgb.tif "$out/tiled-lzw.tif"
tiffcp -p separate -c packbits rgb.tif "$out/planar-packbits.tif"
convert src.png -colors 16 -type palette -compress zip "$out/palette4.tif"
convert src.png -colors 2 -type palette BMP3:"$out/b1.bmp"
convert src.png -colors 16 -type palette BMP3:"$out/b4.bmp"
convert src.png -colors 40 -type palette BMP3:"$out/b8-rle.bmp"
convert src.png -type truecolor BMP3:"$out/b24.bmp"
convert src.png -alpha set -define bmp3:alpha=true BMP3:"$out/b32.bmp"
convert src.png -type truecolor BMP:"$out/bv5.bmp"
