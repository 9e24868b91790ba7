#!/usr/bin/python3
"""Outside readers' verdict on a design file the block tree was saved to: olefile's full parse
(potential defects raised too) and `gsf list` must accept it, and every stream is read. Zip
streams (by their names, as the loader classes them) are compared as their header bytes and the
rest inflated by Python's zlib.

FILE MANIFEST: the manifest has one line per entry, "path<TAB>kind<TAB>data": kind -1 for a
storage, -2 for a plain stream (data its bytes in hex), else the zip header length (data the
stream's bytes in memory, the header and the inflated rest). Every entry of the file is listed.

--copy ORIGINAL COPY: the copy holds exactly the original's storages and streams; each plain
stream is equal, each zip stream equal once inflated (a zip stream of the original that does not
inflate must be copied as it is).

Usage: blocks_save_test.py FILE MANIFEST | blocks_save_test.py --copy ORIGINAL COPY"""
import subprocess
import sys
import zlib

import olefile

ELEMENT_STORAGES = {"Dgn^Nm", "Dgn^G", "Dgn^C", "Dgn^NmA", "Dgn^GA", "Dgn^CA"}


def header_length(path):
    """The zip header length the loader gives the stream at this path, or None for a plain one."""
    name = path[-1]
    parent = path[-2] if len(path) > 1 else ""
    if name == "Dgn~H" and parent not in ("Dgn^NmA", "Dgn^GA", "Dgn^CA"):
        return 20
    if name in ("Dgn~Mf", "Dgn~Mh", "Dgn~Mix") and parent not in ("Dgn^NmA", "Dgn^GA", "Dgn^CA"):
        return 0
    if name.startswith("$"):
        return 16
    return None


def unpacked(data, header):
    """Header bytes and the rest inflated; None when the rest is no whole zlib stream."""
    if header is None or len(data) <= header:
        return data
    try:
        z = zlib.decompressobj()
        rest = z.decompress(data[header:])
        if not z.eof:
            return None
        return data[:header] + rest
    except zlib.error:
        return None


def open_checked(path):
    ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_POTENTIAL)
    if subprocess.run(["gsf", "list", path], capture_output=True).returncode != 0:
        sys.exit(f"{path}: gsf list failed")
    return ole


def entries(ole):
    streams = {"/".join(p): p for p in ole.listdir(streams=True, storages=False)}
    storages = {"/".join(p) for p in ole.listdir(streams=False, storages=True)}
    return streams, storages


def check_manifest(path, manifest):
    ole = open_checked(path)
    streams, storages = entries(ole)
    failures = []
    expected_streams, expected_storages = {}, set()
    if manifest != "/dev/null":
        with open(manifest) as f:
            for line in f:
                name, kind, data = line.rstrip("\n").split("\t")
                if kind == "-1":
                    expected_storages.add(name)
                else:
                    expected_streams[name] = (int(kind), bytes.fromhex(data))
    if set(streams) != set(expected_streams):
        failures.append(f"streams differ: {sorted(set(streams) ^ set(expected_streams))[:5]}")
    if storages != expected_storages:
        failures.append(f"storages differ: {sorted(storages ^ expected_storages)[:5]}")
    for name, parts in streams.items():
        data = ole.openstream(parts).read()
        if len(data) != ole.get_size(name):
            failures.append(f"{name!r}: read {len(data)} of {ole.get_size(name)} bytes")
        if name not in expected_streams:
            continue
        kind, want = expected_streams[name]
        got = data if kind == -2 else unpacked(data, kind)
        if got != want:
            failures.append(f"{name!r} differs ({len(data)} bytes stored)")
    ole.close()
    if failures:
        sys.exit(f"{path}: " + "; ".join(failures))
    print(f"{path}: {len(streams)} streams, {len(storages)} storages")


def compare_copy(original, copy):
    a = olefile.OleFileIO(original)
    b = open_checked(copy)
    streams_a, storages_a = entries(a)
    streams_b, storages_b = entries(b)
    failures = []
    if set(streams_a) != set(streams_b) or storages_a != storages_b:
        failures.append(f"entries differ: {sorted((set(streams_a) ^ set(streams_b)) | (storages_a ^ storages_b))[:5]}")
    for name, parts in streams_a.items():
        if name not in streams_b:
            continue
        header = header_length(parts)
        x, y = a.openstream(parts).read(), b.openstream(streams_b[name]).read()
        ux = unpacked(x, header)
        if ux is None:
            same = x == y  # kept as it was stored
        else:
            same = ux == unpacked(y, header)
        if not same:
            failures.append(f"stream {name!r} differs")
    if failures:
        sys.exit(f"{copy}: " + "; ".join(failures))


def main():
    if sys.argv[1] == "--copy":
        compare_copy(sys.argv[2], sys.argv[3])
    else:
        check_manifest(sys.argv[1], sys.argv[2])


if __name__ == "__main__":
    main()
