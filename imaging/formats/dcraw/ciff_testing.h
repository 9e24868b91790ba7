// A small writer of Canon CIFF heaps for the tests, fuzz seeds and benchmark: records with their
// data in the heap or in the record, sub-heaps, the 26-byte file header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/common/byte_order.h"

namespace ciff_testing {

using bytes = std::vector<uint8_t>;

// Values in either byte order, through the shared appending writers.
inline void put16(bytes& b, uint32_t v, bool big = false) { big ? append_be16(b, v) : append_le16(b, v); }
inline void put32(bytes& b, uint32_t v, bool big = false) { big ? append_be32(b, v) : append_le32(b, v); }

inline bytes text(const std::string& s) {
    bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}
inline bytes words(std::initializer_list<uint32_t> values, bool big = false) {
    bytes b;
    for (uint32_t v : values) put16(b, v, big);
    return b;
}
inline bytes longs(std::initializer_list<uint32_t> values, bool big = false) {
    bytes b;
    for (uint32_t v : values) put32(b, v, big);
    return b;
}

struct record {
    uint16_t type;  // the whole type word, storage bits included
    bytes data;     // in the heap; or the record's own eight bytes
    bool in_heap_data;
    static record in_heap(uint16_t type, bytes data) { return {type, std::move(data), true}; }
    static record sub_heap(uint16_t type, bytes heap) { return {type, std::move(heap), true}; }
    static record in_record(uint16_t type, bytes eight) {
        eight.resize(8);
        return {static_cast<uint16_t>(type | 0x4000), std::move(eight), false};
    }
    // A type word taken as it is, with eight bytes after it.
    static record raw(uint16_t type, bytes eight) {
        eight.resize(8);
        return {type, std::move(eight), false};
    }
};

// A heap: the records' data, the record table, the table's offset.
inline bytes heap(const std::vector<record>& records, bool big = false) {
    bytes out, table;
    put16(table, static_cast<uint32_t>(records.size()), big);
    for (const record& r : records) {
        put16(table, r.type, big);
        if (r.in_heap_data) {
            put32(table, static_cast<uint32_t>(r.data.size()), big);
            put32(table, static_cast<uint32_t>(out.size()), big);
            out.insert(out.end(), r.data.begin(), r.data.end());
        } else {
            table.insert(table.end(), r.data.begin(), r.data.end());
        }
    }
    const auto offset = static_cast<uint32_t>(out.size());
    out.insert(out.end(), table.begin(), table.end());
    put32(out, offset, big);
    return out;
}

// A CRW file around a root heap.
inline bytes crw_file(const bytes& root, bool big = false) {
    bytes out = {big ? uint8_t{'M'} : uint8_t{'I'}, big ? uint8_t{'M'} : uint8_t{'I'}};
    put32(out, 26, big);
    for (char c : std::string("HEAPCCDR")) out.push_back(static_cast<uint8_t>(c));
    put32(out, 0x00010002, big);
    put32(out, 0, big);
    put32(out, 0, big);
    out.insert(out.end(), root.begin(), root.end());
    return out;
}

// A CRW file of an EOS D30 as its files lay it out: the properties heap (make and model, sensor
// size, image information, a time) first, then the root heap's further records.
inline bytes d30_file(std::vector<record> root) {
    bytes make_model = text("Canon");
    const bytes model = text("Canon EOS D30");
    make_model.insert(make_model.end(), model.begin(), model.end());
    const std::vector<record> props = {
        record::in_heap(0x080A, make_model),
        record::in_heap(0x1031, words({0, 2224, 1456, 0, 0, 0, 0, 0})),
        record::in_heap(0x1810, longs({2160, 1440, 0, 0, 12, 24})),
        record::in_record(0x580E, longs({86400, 0})),
    };
    root.insert(root.begin(), record::sub_heap(0x300A, heap(props)));
    return crw_file(heap(root));
}

}  // namespace ciff_testing
