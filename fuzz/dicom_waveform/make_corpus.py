#!/usr/bin/python3
"""Writes the seeds of the waveform fuzz target: the first byte is the page, the rest a DICOM file.

Small waveform objects made with pydicom: a 12-lead ECG cut to 40 samples of pydicom's
waveform_ecg.dcm with two multiplex groups, the fixtures of the waveform tests (short data,
2^31 samples in a few bytes, channels without definitions, degenerate ranges), and a bare data
set without file meta.
"""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "imaging", "components", "dicom"))

import pydicom  # noqa: E402
from pydicom.data import get_testdata_file  # noqa: E402
from pydicom.filebase import DicomBytesIO  # noqa: E402
from pydicom.filewriter import write_dataset  # noqa: E402

import waveform_fixtures  # noqa: E402

corpus = os.path.join(here, "corpus")
os.makedirs(corpus, exist_ok=True)


def seed(name, page, content):
    with open(os.path.join(corpus, name), "wb") as f:
        f.write(bytes([page]) + content)


ecg = pydicom.dcmread(get_testdata_file("waveform_ecg.dcm"))
for item in ecg.WaveformSequence:
    channels = item.NumberOfWaveformChannels
    item.NumberOfWaveformSamples = 40
    item.WaveformData = item.WaveformData[: 40 * channels * 2]
    for d in item.ChannelDefinitionSequence:
        for key in ("ChannelLabel", "FilterLowFrequency", "FilterHighFrequency", "NotchFilterFrequency"):
            if key in d:
                del d[key]
keep = ("SOPClassUID", "SOPInstanceUID", "PatientName", "PatientID", "WaveformSequence")
for tag in [e.tag for e in ecg if e.keyword not in keep]:
    del ecg[tag]
path = os.path.join(corpus, "ecg.tmp")
ecg.save_as(path, write_like_original=False)
content = open(path, "rb").read()
os.remove(path)
seed("ecg_page1.bin", 0, content)
seed("ecg_page2.bin", 1, content)
seed("ecg_page3.bin", 2, content)

fixtures = os.path.join(corpus, "fixtures.tmp")
os.makedirs(fixtures, exist_ok=True)
waveform_fixtures.write(fixtures)
for name in sorted(os.listdir(fixtures)):
    seed(name.replace(".dcm", ".bin"), 0, open(os.path.join(fixtures, name), "rb").read())
    os.remove(os.path.join(fixtures, name))
os.rmdir(fixtures)

bare = DicomBytesIO()
bare.is_little_endian = True
bare.is_implicit_VR = True
ecg.file_meta = None
write_dataset(bare, ecg)
seed("ecg_bare_implicit.bin", 0, bare.getvalue())
