#!/bin/sh
# Writes the seed corpus: small documents ImageMagick makes (RGB, grey, CMYK, 16 bits, layered,
# PackBits and raw, PSD and PSB), so that the seeds can be written again.
set -e
here=$(dirname "$0")/corpus
mkdir -p "$here"
layers="( -size 9x7 xc:#208040 -repage +2+3 ) ( -size 8x5 gradient:yellow-navy -alpha set -channel A -evaluate set 50% +channel -repage +6+4 )"
convert -size 12x9 gradient:red-blue -compress RLE "PSD:$here/rgb-rle.psd"
convert -size 12x9 gradient:red-blue -compress None "PSD:$here/rgb-raw.psd"
convert -size 12x9 gradient:red-blue -colorspace Gray "PSD:$here/grey.psd"
convert -size 12x9 gradient:red-blue -colorspace CMYK "PSD:$here/cmyk.psd"
convert -size 12x9 gradient:red-blue -depth 16 "PSD:$here/rgb16.psd"
# shellcheck disable=SC2086
convert -size 12x9 gradient:red-blue $layers -compress RLE "PSD:$here/layers.psd"
# shellcheck disable=SC2086
convert -size 12x9 gradient:red-blue $layers -depth 16 "PSD:$here/layers16.psd"
# shellcheck disable=SC2086
convert -size 12x9 gradient:red-blue $layers -compress RLE "PSB:$here/layers.psb"
