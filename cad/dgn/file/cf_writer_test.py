#!/usr/bin/python3
"""Outside readers' verdict on a compound file the writer made: olefile's full parse (potential
defects raised too) and `gsf list` must accept it, and every stream olefile and `gsf cat` read must
equal what the test wrote (the manifest: one line "path<TAB>size<TAB>sha256" per stream, path parts joined by
"/"). Storages named in the manifest with size -1 must be listed as storages.

With --copy ORIGINAL COPY: the copy must hold the original's storages and streams, each stream
equal, as olefile reads both, and gsf must list the copy.

With --big FILE NAME SIZE HEAD TAIL: a file past 2 GiB (version 4, 4096-byte sectors) whose
stream NAME olefile lists with SIZE bytes, its chain in olefile's FAT as long as the size needs,
the first bytes at the chain's first sector HEAD and the last bytes at its last TAIL (hex); the
stream's data is not read whole.

Usage: cf_writer_test.py FILE MANIFEST [--no-gsf] | cf_writer_test.py --copy ORIGINAL COPY |
       cf_writer_test.py --big FILE NAME SIZE HEAD TAIL"""
import hashlib
import re
import subprocess
import sys

import olefile


def compare_copy(original, copy):
    failures = []
    a = olefile.OleFileIO(original)
    b = olefile.OleFileIO(copy, raise_defects=olefile.DEFECT_POTENTIAL)
    names_a = sorted("/".join(p) for p in a.listdir(streams=True, storages=True))
    names_b = sorted("/".join(p) for p in b.listdir(streams=True, storages=True))
    if names_a != names_b:
        failures.append(f"entries differ: {sorted(set(names_a) ^ set(names_b))[:5]}")
    for p in a.listdir(streams=True, storages=False):
        name = "/".join(p)
        if b.exists(name) and a.openstream(name).read() != b.openstream(name).read():
            failures.append(f"stream {name!r} differs")
    if subprocess.run(["gsf", "list", copy], capture_output=True).returncode != 0:
        failures.append("gsf list failed")
    if failures:
        sys.exit(f"{copy}: " + "; ".join(failures))


def check_big(path, name, size, head, tail):
    ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_POTENTIAL)
    failures = []
    if (ole.dll_version, ole.sector_size) != (4, 4096):
        failures.append(f"version {ole.dll_version}, {ole.sector_size}-byte sectors")
    if ole.get_size(name) != size:
        failures.append(f"{name!r} listed with {ole.get_size(name)} bytes, {size} written")
    entry = ole.direntries[ole._find(name)]
    chain, s = [], entry.isectStart
    while s != olefile.ENDOFCHAIN and len(chain) <= len(ole.fat):
        chain.append(s)
        s = ole.fat[s]
    if len(chain) != (size + 4095) // 4096:
        failures.append(f"chain of {len(chain)} sectors for {size} bytes")
    else:
        with open(path, "rb") as f:
            f.seek((chain[0] + 1) * 4096)
            got_head = f.read(len(head))
            f.seek((chain[-1] + 1) * 4096 + (size - 1) % 4096 + 1 - len(tail))
            got_tail = f.read(len(tail))
        if got_head != head or got_tail != tail:
            failures.append(f"head {got_head.hex()} tail {got_tail.hex()}")
    ole.close()
    if failures:
        sys.exit(f"{path}: " + "; ".join(failures))
    print(f"{path}: {name} of {size} bytes in {len(chain)} sectors")


def main():
    if sys.argv[1] == "--copy":
        compare_copy(sys.argv[2], sys.argv[3])
        return
    if sys.argv[1] == "--big":
        check_big(sys.argv[2], sys.argv[3], int(sys.argv[4]), bytes.fromhex(sys.argv[5]), bytes.fromhex(sys.argv[6]))
        return
    path, manifest = sys.argv[1], sys.argv[2]
    use_gsf = "--no-gsf" not in sys.argv[3:]
    expected = {}
    with open(manifest, encoding="utf-8") as f:
        for line in f:
            if not line.strip():
                continue
            name, size, digest = line.rstrip("\n").split("\t")
            expected[name] = (int(size), digest)

    if not olefile.isOleFile(path):
        sys.exit(f"{path}: olefile does not take it for a compound file")
    ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_POTENTIAL)
    streams = {"/".join(p) for p in ole.listdir(streams=True, storages=False)}
    storages = {"/".join(p) for p in ole.listdir(streams=False, storages=True)}
    failures = []
    for name, (size, digest) in expected.items():
        if size < 0:
            if name not in storages:
                failures.append(f"storage {name!r} missing")
            continue
        if name not in streams:
            failures.append(f"stream {name!r} missing")
            continue
        data = ole.openstream(name).read()
        if len(data) != size or ole.get_size(name) != size:
            failures.append(f"stream {name!r}: {len(data)} bytes read, {ole.get_size(name)} listed, {size} written")
        elif hashlib.sha256(data).hexdigest() != digest:
            failures.append(f"stream {name!r}: contents differ")
    extra = streams - set(expected)
    if extra:
        failures.append(f"streams not written: {sorted(extra)[:5]}")
    ole.close()

    if use_gsf:
        run = subprocess.run(["gsf", "list", path], capture_output=True, text=True)
        if run.returncode != 0:
            failures.append(f"gsf list failed: {run.stderr.strip()[:300]}")
        else:
            # Lines "f [DATE TIME] SIZE PATH" for streams, "d ... PATH" for storages, after the
            # file's name; the date when the entry has a time.
            listed = {}
            for line in run.stdout.splitlines()[1:]:
                m = re.match(r"^([fd])\s+(?:\S+ \d\d:\d\d:\d\d\s+)?(\d+) (.+)$", line)
                if not m:
                    failures.append(f"gsf list line not understood: {line!r}")
                    continue
                listed[m.group(3)] = (m.group(1), int(m.group(2)))
            for name, (size, digest) in expected.items():
                if name not in listed:
                    failures.append(f"gsf list does not show {name!r}")
                elif size < 0:
                    # gsf lists a storage without children as an empty file (its own too);
                    # olefile above has told the kinds apart.
                    if listed[name][1] != 0:
                        failures.append(f"gsf lists storage {name!r} with {listed[name][1]} bytes")
                elif listed[name] != ("f", size):
                    failures.append(f"gsf lists {name!r} as {listed[name]}, {size} bytes written")
                else:
                    data = subprocess.run(["gsf", "cat", path, name], capture_output=True).stdout
                    if hashlib.sha256(data).hexdigest() != digest:
                        failures.append(f"gsf cat {name!r}: contents differ ({len(data)} bytes)")
    if failures:
        sys.exit("\n".join(failures))
    print(f"{path}: {len(streams)} streams, {len(storages)} storages read back")


main()
