#!/usr/bin/python3
"""Outside readers' verdict on a compound file the writer made: olefile's full parse (defects of
every level raised) and `gsf list` must accept it, and every stream they read must equal what the
test wrote (the manifest: one line "path<TAB>size<TAB>sha256" per stream, path parts joined by
"/"). Storages named in the manifest with size -1 must be listed as storages.

Usage: cf_writer_test.py FILE MANIFEST [--no-gsf]"""
import hashlib
import subprocess
import sys

import olefile


def main():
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
            for name, (size, _) in expected.items():
                leaf = name.split("/")[-1]
                if leaf not in run.stdout:
                    failures.append(f"gsf list does not show {leaf!r}")
    if failures:
        sys.exit("\n".join(failures))
    print(f"{path}: {len(streams)} streams, {len(storages)} storages read back")


main()
