#!/usr/bin/python3
"""The test oracle for V8 containers: reads a compound file with olefile and prints what the DGN
library should show for it.

  walker.py list FILE   every storage and stream, as `gsf list` prints them
  walker.py tree FILE   the block and chunk tree, as `dgn-inspect tree` prints it

It shares no code with the library: the class tables, inflating, the element record walk and the
X-attribute set layout are written out again here.
"""

import datetime
import struct
import sys
import zlib

import olefile

NOSTREAM = 0xFFFFFFFF
MAX_INFLATED = 64 * 1024 * 1024


class LoadError(Exception):
    def __init__(self, code):
        self.code = code


def children(ole, index):
    """Children of a storage entry in sibling-tree pre-order: root, left subtree, right subtree."""
    out = []
    start = ole.direntries[index].sid_child
    work = [start] if start != NOSTREAM else []
    while work:
        n = work.pop()
        out.append(n)
        e = ole.direntries[n]
        if e.sid_right != NOSTREAM:
            work.append(e.sid_right)
        if e.sid_left != NOSTREAM:
            work.append(e.sid_left)
    return out


def stream_bytes(ole, entry):
    """The whole stream; a stream that cannot deliver all of its bytes is unreadable."""
    data = ole._open(entry.isectStart, entry.size).read()
    if len(data) != entry.size:
        raise OSError("stream %r reads %d of %d bytes" % (entry.name, len(data), entry.size))
    return data


def filetime(value):
    if not value:
        return ""
    t = datetime.datetime(1970, 1, 1) + datetime.timedelta(seconds=(value - 116444736000000000) // 10000000)
    return t.strftime("%Y-%m-%d %H:%M:%S")


def do_list(path):
    ole = olefile.OleFileIO(path)
    print(f"{path}:")
    print("d  %19s %11d %s" % ("", 0, "*root*"))

    def walk(index, prefix):
        for n in children(ole, index):
            e = ole.direntries[n]
            name = prefix + e.name
            if e.entry_type == olefile.STGTY_STREAM:
                print("f  %19s %11d %s" % (filetime(e.modifyTime), e.size, name))
            else:
                print("d  %19s %11d %s" % ("", 0, name))
                walk(n, name + "/")

    walk(0, "")


def block_class(name):
    if name.startswith("#"):
        return "OdDgModelBlock"
    if name in ("Dgn^Nm", "Dgn^G", "Dgn^C"):
        return "OdDgElementBlock"
    if name in ("Dgn^NmA", "Dgn^GA", "Dgn^CA"):
        return "OdDgXAttributeBlock"
    return "OdDgBaseBlock"


def chunk_kind(name, in_xattr_block):
    if in_xattr_block:
        return ("OdDgXAttributeChunk", 16) if name.startswith("$") else ("OdDgBaseChunk", None)
    if name == "Dgn~H":
        return "OdDgZipChunk", 20
    if name in ("Dgn~Mf", "Dgn~Mh", "Dgn~Mix"):
        return "OdDgZipChunk", 0
    if name.startswith("$"):
        return "OdDgElementChunk", 16
    return "OdDgBaseChunk", None


def inflate(stored, header):
    if len(stored) <= header:
        return stored, 0
    d = zlib.decompressobj()
    try:
        body = d.decompress(stored[header:], MAX_INFLATED + 1)
    except zlib.error:
        return stored, 9
    if len(body) > MAX_INFLATED or not d.eof:
        return stored, 9
    return stored[:header] + body, 0


def element_records(data):
    if len(data) <= 3:
        return 0, 0
    count = struct.unpack_from("<I", data, 0)[0]
    n, offset = 0, 16
    while n < count:
        if offset + 12 > len(data):
            break
        first, _, words = struct.unpack_from("<III", data, offset)
        length = 4 + 2 * words
        if first != 0 or offset + length > len(data):
            break
        n += 1
        offset += length
    return count, n


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def u32(self):
        if self.pos + 4 > len(self.data):
            raise LoadError(46)
        v = struct.unpack_from("<I", self.data, self.pos)[0]
        self.pos += 4
        return v

    def u64(self):
        low = self.u32()
        return low | (self.u32() << 32)


def xattr_sets(data):
    r = Reader(data)
    count = r.u32()
    r.u32(), r.u32(), r.u32()
    sets = []
    for _ in range(count):
        start = r.pos
        r.u32()
        window = r.u32()
        r.u32(), r.u32()
        handle = r.u64()
        end = start + 24 + window
        if end > len(data) or window < 4:
            raise LoadError(83)
        n = r.u32()
        if n > (window - 4) // 16:
            raise LoadError(83)
        records = []
        for _ in range(n):
            handler, xid, size_word = r.u32(), r.u32(), r.u32()
            r.u32()
            size = size_word & 0x7FFFFFFF
            if size > end - r.pos:
                raise LoadError(83)
            r.pos += size
            records.append("%d:%d:%d%s" % (handler, xid, size, "f" if size_word & 0x80000000 else ""))
        r.pos = end
        sets.append((handle, records))
        r.u32()
    return sets


def load_block(ole, index, in_xattr_block):
    """Returns (blocks, chunks): blocks as (name, class, sub), chunks as printed lines."""
    blocks, chunks = [], []
    for n in children(ole, index):
        e = ole.direntries[n]
        if e.entry_type in (olefile.STGTY_STORAGE, olefile.STGTY_ROOT):
            cls = block_class(e.name)
            blocks.append((e.name, cls, load_block(ole, n, cls == "OdDgXAttributeBlock")))
            continue
        try:
            stored = stream_bytes(ole, e)
        except (OSError, ValueError, IndexError):
            if in_xattr_block:
                raise LoadError(5)
            continue
        cls, header = chunk_kind(e.name, in_xattr_block)
        data, result = (stored, 0) if header is None else inflate(stored, header)
        if result and e.name in ("Dgn~Mh", "Dgn~Mix") and not in_xattr_block:
            continue
        line = "%s %s size=%d result=%d" % (e.name, cls, len(data), result)
        extra = []
        records = 0
        if header is not None:
            line += " header=%d" % header
        if cls == "OdDgElementChunk":
            count, records = element_records(data) if result == 0 else (struct.unpack_from("<I", data)[0] if len(data) >= 4 else 0, 0)
            line += " count=%d records=%d" % (count, records)
        if cls == "OdDgXAttributeChunk":
            sets = xattr_sets(data) if result == 0 else []
            line += " sets=%d" % len(sets)
            extra = ["set handle=%d records=%d%s" % (h, len(rs), "".join(" " + r for r in rs)) for h, rs in sets]
        chunks.append((line, extra, records))
    return blocks, chunks


def print_block(name, cls, content, depth):
    blocks, chunks = content
    total = 0
    print("%s%s/ %s" % ("  " * depth, name, cls))
    for b in blocks:
        total += print_block(b[0], b[1], b[2], depth + 1)
    for line, extra, records in chunks:
        print("  " * (depth + 1) + line)
        for x in extra:
            print("  " * (depth + 2) + x)
        total += records
    return total


def do_tree(path):
    ole = olefile.OleFileIO(path)
    try:
        content = load_block(ole, 0, False)
        for line, _, _ in content[1]:
            if line.startswith("Dgn~H ") and " result=0 " not in line:
                raise LoadError(5)
    except LoadError as e:
        print("error=%d" % e.code)
        return 3
    total = print_block("", "OdDgFile", content, 0)
    print("elements=%d" % total)
    return 0


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("list", "tree"):
        sys.exit(__doc__)
    if sys.argv[1] == "list":
        do_list(sys.argv[2])
        return 0
    return do_tree(sys.argv[2])


if __name__ == "__main__":
    sys.exit(main())
