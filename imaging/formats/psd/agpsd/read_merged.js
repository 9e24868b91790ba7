// Prints the merged image of a PSD or PSB document as ag-psd reads it, as a netpbm RGB picture:
// node read_merged.js FILE
'use strict';
const fs = require('fs');
const { readPsd, initializeCanvas } = require('ag-psd');

// No canvas in Node: the pixels are all that is asked for.
initializeCanvas(
  () => {
    throw new Error('no canvas');
  },
  (width, height) => ({ width, height, data: new Uint8ClampedArray(width * height * 4) }),
);

const psd = readPsd(fs.readFileSync(process.argv[2]), {
  useImageData: true,
  skipLayerImageData: true,
  skipThumbnail: true,
});
const image = psd.imageData;
if (!image) {
  process.stderr.write('no merged image\n');
  process.exit(1);
}
const rgb = Buffer.alloc(image.width * image.height * 3);
for (let i = 0; i < image.width * image.height; ++i) {
  rgb[i * 3] = image.data[i * 4];
  rgb[i * 3 + 1] = image.data[i * 4 + 1];
  rgb[i * 3 + 2] = image.data[i * 4 + 2];
}
process.stdout.write(`P6\n${image.width} ${image.height}\n255\n`);
process.stdout.write(rgb);
