#!/usr/bin/python3
"""Writes the seeds of fuzz/dicom_present: a flags byte, then a bare explicit little endian data set
(pydicom). Run from anywhere: /usr/bin/python3 make_corpus.py [folder]."""
import os
import sys

import numpy as np
from pydicom.dataset import Dataset
from pydicom.filebase import DicomBytesIO
from pydicom.filewriter import write_dataset
from pydicom.sequence import Sequence

folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus')
os.makedirs(folder, exist_ok=True)


def save(name, flags, ds):
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    buffer = DicomBytesIO()
    buffer.is_little_endian = True
    buffer.is_implicit_VR = False
    write_dataset(buffer, ds)
    with open(os.path.join(folder, name + '.bin'), 'wb') as out:
        out.write(bytes([flags]) + buffer.getvalue())


def area(tl, br, mode='SCALE TO FIT'):
    item = Dataset()
    item.DisplayedAreaTopLeftHandCorner = tl
    item.DisplayedAreaBottomRightHandCorner = br
    item.PresentationSizeMode = mode
    return Sequence([item])


def voi(center, width):
    item = Dataset()
    item.WindowCenter = center
    item.WindowWidth = width
    return Sequence([item])


def graphic(kind, points, units='PIXEL', count=None):
    g = Dataset()
    g.GraphicAnnotationUnits = units
    g.GraphicDimensions = 2
    g.NumberOfGraphicPoints = len(points) // 2 if count is None else count
    g.GraphicData = points
    g.GraphicType = kind
    g.GraphicFilled = 'N'
    return g


def text(box, anchor, value):
    t = Dataset()
    t.BoundingBoxAnnotationUnits = 'PIXEL'
    t.UnformattedTextValue = value
    t.BoundingBoxTopLeftHandCorner = box[:2]
    t.BoundingBoxBottomRightHandCorner = box[2:]
    if anchor:
        t.AnchorPoint = anchor
        t.AnchorPointVisibility = 'Y'
    return t


def overlay(ds, rows, cols, origin, length=None, group=0x6000):
    bits = np.random.default_rng(5).integers(0, 2, rows * cols).astype(np.uint8)
    data = np.packbits(bits, bitorder='little').tobytes()
    if length is not None:
        data = data[:length]
    if len(data) % 2:
        data += b'\0'
    ds.add_new((group << 16) | 0x0010, 'US', rows)
    ds.add_new((group << 16) | 0x0011, 'US', cols)
    ds.add_new((group << 16) | 0x0040, 'CS', 'G')
    ds.add_new((group << 16) | 0x0050, 'SS', origin)
    ds.add_new((group << 16) | 0x0100, 'US', 1)
    ds.add_new((group << 16) | 0x3000, 'OW', data)


# A state with every part: area, window, rotation and flip, two layers of annotations.
ds = Dataset()
ds.WindowCenter = 40
ds.WindowWidth = 400
ds.SoftcopyVOILUTSequence = voi(40, 400)
ds.DisplayedAreaSelectionSequence = area([5, 6], [80, 60], 'TRUE SIZE')
ds.ImageHorizontalFlip = 'Y'
ds.ImageRotation = 90
ds.PresentationLUTShape = 'INVERSE'
a = Dataset()
a.GraphicLayer = 'L1'
a.TextObjectSequence = Sequence([text([10, 10, 60, 30], [20, 20], 'Two\nlines'), text([50, 40, 20, 10], None, 'R')])
b = Dataset()
b.GraphicLayer = 'L2'
b.GraphicObjectSequence = Sequence([graphic('POLYLINE', [1, 2, 30, 4, 5, 40]), graphic('CIRCLE', [20, 20, 25, 20]),
                                    graphic('ELLIPSE', [10, 5, 10, 25, 5, 15, 15, 15]), graphic('POINT', [3, 3]),
                                    graphic('INTERPOLATED', [0.1, 0.2, 0.5, 0.6], 'DISPLAY')])
ds.GraphicAnnotationSequence = Sequence([a, b])
la = Dataset()
la.GraphicLayer = 'L1'
la.GraphicLayerRecommendedDisplayRGBValue = [10, 20, 30]
lb = Dataset()
lb.GraphicLayer = 'L2'
lb.GraphicLayerRecommendedDisplayGrayscaleValue = 99
ds.GraphicLayerSequence = Sequence([la, lb])
save('state_all', 0x3F, ds)

# Overlays: one with an origin inside, one past the image, one short of its bits.
ds = Dataset()
overlay(ds, 16, 24, [5, 9])
overlay(ds, 8, 8, [90, 200], group=0x6002)
save('overlays', 0x20, ds)
ds = Dataset()
overlay(ds, 64, 64, [1, 1], length=10)
save('overlay_short', 0x00, ds)

# Hostile annotations: a count far past the data, a rotated ellipse, a layer name too long.
ds = Dataset()
g = graphic('POLYLINE', [1, 2, 3, 4])
del g.NumberOfGraphicPoints
g.add_new(0x00700021, 'UL', 2 ** 30)
a = Dataset()
a.GraphicLayer = 'H'
a.GraphicObjectSequence = Sequence([g, graphic('ELLIPSE', [0, 0, 9, 9, 0, 9, 9, 0])])
ds.GraphicAnnotationSequence = Sequence([a])
la = Dataset()
la.GraphicLayer = 'X' * 40
ds.GraphicLayerSequence = Sequence([la])
ds.DisplayedAreaSelectionSequence = area([-2147483648, 1], [2147483647, 2147483647])
ds.ImageRotation = 45
save('hostile_annotations', 0x3E, ds)
