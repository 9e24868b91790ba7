#!/usr/bin/python3
"""Waveform fixtures and pydicom's reading of them, for the waveform tests.

  waveform_fixtures.py write DIR       writes the fixtures into DIR
  waveform_fixtures.py oracle FILE N   prints item N (from 1) as pydicom reads it: a line
                                       "channels samples", then one line per channel with its
                                       values from waveform_array (sensitivity applied)
  waveform_fixtures.py ecg             prints the path of pydicom's waveform_ecg.dcm
"""
import struct
import sys

import pydicom
from pydicom.data import get_testdata_file
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.sequence import Sequence
from pydicom.uid import ExplicitVRLittleEndian


def code(value, meaning):
    item = Dataset()
    item.CodeValue = value
    item.CodingSchemeDesignator = "MDC"
    item.CodeMeaning = meaning
    return item


def waveform_file(path, channels, samples, data, definitions, frequency="100", sensitivity="1.0",
                  source="X-1", units="uV", bits=16, interpretation="SS"):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.9.1.1"
    meta.MediaStorageSOPInstanceUID = "1.2.3.4.5.6.7"
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.PatientName = "Test^Wave"
    ds.PatientID = "W1"
    item = Dataset()
    item.NumberOfWaveformChannels = channels
    item.NumberOfWaveformSamples = samples
    item.SamplingFrequency = frequency
    item.WaveformBitsAllocated = bits
    item.WaveformSampleInterpretation = interpretation
    defs = []
    for j in range(definitions):
        d = Dataset()
        d.ChannelSourceSequence = Sequence([code(source[j] if isinstance(source, list) else source, "Source")])
        d.ChannelSensitivity = sensitivity[j] if isinstance(sensitivity, list) else sensitivity
        d.ChannelSensitivityUnitsSequence = Sequence([code(units, "units")])
        defs.append(d)
    item.ChannelDefinitionSequence = Sequence(defs)
    item.WaveformData = data
    ds.WaveformSequence = Sequence([item])
    ds.save_as(path, write_like_original=False)


def write(folder):
    # 3 channels of 100 samples need 600 bytes; the data holds 64.
    waveform_file(folder + "/short.dcm", 3, 100, bytes(64), 3)
    # 2^31 samples of one channel in 8 bytes.
    waveform_file(folder + "/huge.dcm", 1, 2 ** 31, bytes(8), 1)
    # 4 channels, data for all of them, definitions for 2.
    waveform_file(folder + "/undefined.dcm", 4, 10, bytes(80), 2)
    # Samples without channels.
    waveform_file(folder + "/nochannels.dcm", 0, 2 ** 31, bytes(8), 0)
    # Channel 0: constant samples, sensitivity 0, a source not in the table; channel 1: a range
    # of its own (-5 .. 10) that holds 0; channel 2: an ECG lead in millivolts.
    samples = [(7, -5, 100), (7, 0, -200), (7, 5, 300), (7, 10, 0)]
    data = b"".join(struct.pack("<hhh", *s) for s in samples)
    waveform_file(folder + "/ranges.dcm", 3, 4, data, 3, frequency="2", sensitivity=["0", "1", "0.01"],
                  source=["X-1", "X-2", "5.6.3-9-1"], units="mV")
    # Two channels of six samples in the other sample forms, the extremes of each among them
    # (multiplexed: sample k of channel 0, then of channel 1).
    waveform_file(folder + "/sb.dcm", 2, 6, struct.pack("<12b", -128, 5, -1, 127, 0, -60, 3, 4, 100, -7, -2, 9), 2,
                  bits=8, interpretation="SB")
    waveform_file(folder + "/ub.dcm", 2, 6, bytes([0, 5, 255, 128, 1, 200, 3, 4, 100, 7, 2, 9]), 2, bits=8,
                  interpretation="UB")
    waveform_file(folder + "/us.dcm", 2, 6, struct.pack("<12H", 0, 5, 65535, 32768, 1, 40000, 3, 4, 1000, 7, 2, 9),
                  2, interpretation="US")
    # Companded codes (G.711): mu-law 0xFF 0, 0x00 -32124, 0x80 32124, 0x7F 0, 0xF0 120, 0x70 -120;
    # A-law 0xD5 8, 0x55 -8, 0x2A -32256, 0xAA 32256, 0xD4 24, 0x54 -24.
    waveform_file(folder + "/mb.dcm", 1, 6, bytes([0xFF, 0x00, 0x80, 0x7F, 0xF0, 0x70]), 1, bits=8,
                  interpretation="MB")
    waveform_file(folder + "/ab.dcm", 1, 6, bytes([0xD5, 0x55, 0x2A, 0xAA, 0xD4, 0x54]), 1, bits=8,
                  interpretation="AB")


def oracle(path, page):
    ds = pydicom.dcmread(path)
    item = ds.WaveformSequence[page - 1]
    values = ds.waveform_array(page - 1)
    print(item.NumberOfWaveformChannels, item.NumberOfWaveformSamples)
    for j in range(item.NumberOfWaveformChannels):
        print(" ".join(repr(float(v)) for v in values[:, j]))


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2])
    elif sys.argv[1] == "oracle":
        oracle(sys.argv[2], int(sys.argv[3]))
    elif sys.argv[1] == "ecg":
        print(get_testdata_file("waveform_ecg.dcm"))
