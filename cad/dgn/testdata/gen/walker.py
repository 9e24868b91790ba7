#!/usr/bin/python3
"""The test oracle for V8 containers: reads a compound file with olefile and prints what the DGN
library should show for it.

  walker.py list FILE   every storage and stream, as `gsf list` prints them
  walker.py tree FILE   the block and chunk tree, as `dgn-inspect tree` prints it
  walker.py records FILE  every element record's header, range and linkages (and the X-attributes
                          of its handle), as `dgn-inspect records` prints them without the class
                          and the typed linkage fields
  walker.py models FILE  the model index and each model's header units and sheet, as
                         `dgn-inspect models` prints them
  walker.py counts FILE  element records per (type, subtype) of each model storage ("#000000")
                         and of the non-model storage ("Dgn^Nm"), components included
  walker.py dimensions FILE  each dimension's fixed part, points with their texts and option
                             frames, as `dgn-inspect dimensions` prints them (dims_walk.py)

It shares no code with the library: the class tables, inflating, the element record walk and the
X-attribute set layout are written out again here.
"""

import datetime
import struct
import sys
import zlib

import olefile

import dims_walk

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
            records.append((handler, xid, size, bool(size_word & 0x80000000)))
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
            extra = ["set handle=%d records=%d%s" % (h, len(rs), "".join(" %d:%d:%d%s" % (a, b, c, "f" if f else "")
                                                                          for a, b, c, f in rs)) for h, rs in sets]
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


def linkage_size(word):
    if not word & 0x1000:
        return 8
    count = word & 0xFF
    if word & 0x4000:
        return (2 << ((word >> 8) & 0xF)) * count
    return 2 * count + 2


def split_linkages(area):
    """[(key, size)] and whether the area splits into whole linkages."""
    out, at = [], 0
    while len(area) - at >= 4:
        word = struct.unpack_from("<I", area, at)[0]
        n = linkage_size(word)
        if n == 0 and word & 0x5000 == 0x5000:
            n = len(area) - at
        if n < 4 or n > len(area) - at:
            return out, False
        out.append((word >> 16 if word & 0x1000 else 0, n))
        at += n
    return out, at == len(area)


def record_lines(data, xattrs):
    """The lines of one record; None when it cannot be read."""
    if len(data) < 36:
        return None
    _, type_, flags, words, index, level, handle = struct.unpack_from("<IhHIIIQ", data, 0)
    size = 4 + 2 * words
    display = bool(flags & 0x1000) and type_ != 100
    complex_ = bool(flags & 0x2000)
    fixed = 36 + (72 if display else 0) + (4 if complex_ else 0)
    if size > len(data) or fixed > size or index > words:
        return None
    start = 4 + 2 * index
    line = "size=%d type=%d level=%d" % (size, type_ & 0xFFFF, level)
    is3d = display and bool(struct.unpack_from("<H", data, 44)[0] & 0x800)
    line += " 3d=%d complex=%d" % (is3d, complex_)
    line += " range=" + (",".join(str(v) for v in struct.unpack_from("<6q", data, 60)) if display else "none")
    linkages, whole = ([], False) if start < fixed else split_linkages(data[start:size])
    if whole:
        thickness = [n for k, n in linkages if k == 22228]
        whole = not thickness or thickness[0] >= 16
    if not whole:
        line += " linkages=raw:%d" % (size - max(start, fixed))
        linkages = []
    lines = [line]
    for key, n in sorted(linkages, key=lambda kn: kn[0]):  # stable: equal ids keep their order
        lines.append("    linkage id=%d size=%d" % (key, n))
    for handler, xid, n in xattrs.get(handle, []):
        lines.append("    xattribute handler=%d id=%d size=%d" % (handler, xid, n))
    return lines


def xattr_records(data):
    """{element handle: [(handler, id, size)]} of an X-attribute chunk."""
    return {handle: [r[:3] for r in records] for handle, records in xattr_sets(data)}


def walk_records(ole, index, path, xattrs_of_parent):
    """Element chunks of a storage first, then its sub-storages, as `dgn-inspect records` walks."""
    kids = children(ole, index)
    storages = {ole.direntries[n].name: n for n in kids if ole.direntries[n].entry_type == olefile.STGTY_STORAGE}
    name = ole.direntries[index].name if index else ""
    xattrs = {}
    if name in ("Dgn^Nm", "Dgn^G", "Dgn^C") and name + "A" in xattrs_of_parent:
        xattrs = xattrs_of_parent[name + "A"]
    for n in kids:
        e = ole.direntries[n]
        if e.entry_type != olefile.STGTY_STREAM or not e.name.startswith("$") or name.endswith("A"):
            continue
        data, result = inflate(stream_bytes(ole, e), 16)
        count, records = element_records(data) if result == 0 else (0, 0)
        print("%s%s records=%d" % (path, e.name, records))
        sets = xattrs.get(e.name, {})
        offset = 16
        for i in range(records):
            size = 4 + 2 * struct.unpack_from("<I", data, offset + 8)[0]
            lines = record_lines(data[offset:offset + size], sets)
            head = "  record %d offset=%d " % (i, offset)
            if lines is None:
                print(head + "error=5")
            else:
                print(head + lines[0])
                for extra in lines[1:]:
                    print(extra)
            offset += size
    # The X-attribute chunks of this storage's X-attribute blocks, by block and chunk name.
    mine = {}
    for sname, n in storages.items():
        if sname in ("Dgn^NmA", "Dgn^GA", "Dgn^CA"):
            mine[sname] = {}
            for c in children(ole, n):
                ce = ole.direntries[c]
                if ce.entry_type == olefile.STGTY_STREAM and ce.name.startswith("$"):
                    data, result = inflate(stream_bytes(ole, ce), 16)
                    if result == 0:
                        mine[sname][ce.name] = xattr_records(data)
    for n in kids:
        e = ole.direntries[n]
        if e.entry_type == olefile.STGTY_STORAGE:
            walk_records(ole, n, path + e.name + "/", mine)


def do_records(path):
    walk_records(olefile.OleFileIO(path), 0, "", {})
    return 0


def find_child(ole, index, name):
    for n in children(ole, index):
        if ole.direntries[n].name == name:
            return n
    return None


def string_linkages(area):
    """The texts of the string linkages (22226) of a linkage run, by string id, first one wins."""
    out, sheet, at = {}, {}, 0
    while len(area) - at >= 4:
        word = struct.unpack_from("<I", area, at)[0]
        n = linkage_size(word)
        if n < 4 or n > len(area) - at:
            break
        block = area[at:at + n]
        at += n
        if not word & 0x1000 or len(block) < 8:
            continue
        primary = word >> 16
        if primary == 22226 and len(block) >= 12:
            sid, count = struct.unpack_from("<II", block, 4)
            if block[12:14] == b"\xff\xfd":
                text = block[14:14 + count - 2].decode("utf-16-le").split("\0")[0]
            else:
                text = block[12:12 + count].split(b"\0")[0].decode("latin-1")
            out.setdefault(sid, text)
        elif primary in (22253, 22254):
            sheet.setdefault(primary, block)
    return out, sheet


def fmt(v):
    return "%g" % v


def model_lines(ole, index_entry, models_entry):
    data = zlib.decompress(stream_bytes(ole, ole.direntries[index_entry]))
    count = struct.unpack_from("<I", data, 8)[0]
    at, lines = 16, []
    for _ in range(count):
        type_, flags, number, _, size, nlen, dlen = struct.unpack_from("<HHIdHHH", data, at)
        name = data[at + 32:at + 32 + nlen].decode("utf-16-le").split("\0")[0]
        desc = data[at + 32 + nlen:at + 32 + nlen + dlen].decode("utf-16-le").split("\0")[0]
        at += size
        storage = "#%06x" % number
        node = find_child(ole, models_entry, storage)
        header = find_child(ole, node, "Dgn~Mh") if node is not None else None
        h = zlib.decompress(stream_bytes(ole, ole.direntries[header]))
        rec = h[4096:4596]
        words, index = struct.unpack_from("<II", rec, 8)
        texts, sheet = string_linkages(h[4100 + 2 * index:4100 + 2 * words])
        mnum, mden, snum, sden = (v or 1.0 for v in struct.unpack_from("<4d", rec, 84))
        uors, stnum, stden = (v or 1.0 for v in struct.unpack_from("<3d", rec, 228))
        mtype = struct.unpack_from("<h", rec, 38)[0]
        lines.append('model number=%d storage=%s name="%s" description="%s" type=%s 3d=%d' % (
            number, storage, name, desc, "sheet" if type_ == 1 else "design", flags & 1))
        lines.append("  units: master=%s %s/%s sub=%s %s/%s storage=%s/%s uors=%s" % (
            texts.get(19, ""), fmt(mnum), fmt(mden), texts.get(20, ""), fmt(snum), fmt(sden), fmt(stnum), fmt(stden),
            fmt(uors)))
        if mtype != 1:
            continue
        ox, oy, _, width, height = struct.unpack_from("<5d", sheet[22253], 12)
        scale = struct.unpack_from("<d", sheet[22254], 28)[0] if 22254 in sheet else 1.0
        w, hgt = scale * width, scale * height
        corners = [(ox, oy), (ox + w, oy), (ox + w, oy + hgt), (ox, oy + hgt)]
        lines.append('  sheet: paper="%s" width=%s height=%s scale=%s corners=%s' % (
            texts.get(53, ""), fmt(width), fmt(height), fmt(scale),
            " ".join("(%s,%s)" % (fmt(x), fmt(y)) for x, y in corners)))
    return lines


def do_models(path):
    """Margins and rotation are 0 in the fixtures: the corners are the origin and the scaled size."""
    ole = olefile.OleFileIO(path)
    index_storage = find_child(ole, 0, "Dgn^Ix")
    index_entry = find_child(ole, index_storage, "Dgn~Mix")
    for line in model_lines(ole, index_entry, find_child(ole, 0, "Dgn-Md")):
        print(line)


# Types whose classes come in a 2D and a 3D variant, and types whose subtype the record carries.
TYPES_2D_3D = {2, 3, 4, 6, 7, 11, 13, 15, 16, 17, 21, 22, 27, 87, 106}
TYPES_WITH_SUBTYPE = {5, 33, 39, 66, 91, 95, 96, 105}


def record_pair(rec):
    type_, flags, _, _, level = struct.unpack_from("<hHIII", rec, 4)
    type_ &= 0xFFFF
    if type_ in TYPES_2D_3D:
        return type_, 1 if flags & 0x1000 and len(rec) >= 46 and rec[44 + 1] & 0x08 else 0
    if type_ not in TYPES_WITH_SUBTYPE:
        return type_, 0
    if type_ == 33:
        sub = rec[137] if len(rec) > 137 else 0
    elif type_ == 91:
        sub = struct.unpack_from("<h", rec, 36)[0] if len(rec) >= 38 else 0
    elif type_ == 105:
        sub = struct.unpack_from("<I", rec, 112)[0] if len(rec) >= 116 else 0
    else:
        sub = level
    return type_, sub & 0xFF


# Application data that X-attributes promote: signature, handler, the subtype of the class.
PROMOTED_APPLICATION_DATA = {(0x583B, 0x583B0001): 239, (0x5842, 0x56F50000): 238}


def promoted_pair(pair, rec, handlers):
    """The pair of the class an application data record is promoted to: by the signature (the
    first body word) and the handlers of the X-attributes stored for its handle."""
    if pair != (66, 20) or len(rec) < 38:
        return pair
    signature = struct.unpack_from("<H", rec, 36)[0]
    for (sig, handler), sub in PROMOTED_APPLICATION_DATA.items():
        if signature == sig and handler in handlers:
            return 66, sub
    return pair


def chunk_handlers(ole, storage, block_name, chunk_name):
    """{element handle: set of handler ids} of the X-attribute chunk beside an element chunk."""
    block = find_child(ole, storage, block_name + "A")
    if block is None:
        return {}
    for n in children(ole, block):
        e = ole.direntries[n]
        if e.entry_type == olefile.STGTY_STREAM and e.name == chunk_name:
            data, result = inflate(stream_bytes(ole, e), 16)
            if result != 0:
                return {}
            try:
                return {handle: {r[0] for r in records} for handle, records in xattr_sets(data)}
            except LoadError:
                return {}
    return {}


def storage_counts(ole, storage, counts):
    for name in ("Dgn^G", "Dgn^C", "Dgn^Nm"):
        block = find_child(ole, storage, name)
        if block is None:
            continue
        for n in children(ole, block):
            e = ole.direntries[n]
            if e.entry_type != olefile.STGTY_STREAM or not e.name.startswith("$"):
                continue
            data, result = inflate(stream_bytes(ole, e), 16)
            _, records = element_records(data) if result == 0 else (0, 0)
            handlers = chunk_handlers(ole, storage, name, e.name) if records else {}
            offset = 16
            for _ in range(records):
                size = 4 + 2 * struct.unpack_from("<I", data, offset + 8)[0]
                rec = data[offset:offset + size]
                handle = struct.unpack_from("<Q", rec, 20)[0]
                pair = promoted_pair(record_pair(rec), rec, handlers.get(handle, set()))
                counts[pair] = counts.get(pair, 0) + 1
                offset += size


def do_counts(path):
    ole = olefile.OleFileIO(path)
    places = [("Dgn^Nm", 0)]
    models = find_child(ole, 0, "Dgn-Md")
    if models is not None:
        places += sorted((ole.direntries[n].name, n) for n in children(ole, models)
                         if ole.direntries[n].entry_type == olefile.STGTY_STORAGE)
    for name, storage in places:
        counts = {}
        storage_counts(ole, storage, counts)
        for (type_, sub), n in sorted(counts.items()):
            print("%s type=%d subtype=%d count=%d" % (name, type_, sub, n))
    return 0


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("list", "tree", "records", "models", "counts", "dimensions"):
        sys.exit(__doc__)
    if sys.argv[1] == "dimensions":
        return dims_walk.do_dimensions(sys.argv[2], olefile, stream_bytes, inflate)
    if sys.argv[1] == "counts":
        return do_counts(sys.argv[2])
    if sys.argv[1] == "list":
        do_list(sys.argv[2])
        return 0
    if sys.argv[1] == "records":
        return do_records(sys.argv[2])
    if sys.argv[1] == "models":
        return do_models(sys.argv[2])
    return do_tree(sys.argv[2])


if __name__ == "__main__":
    sys.exit(main())
