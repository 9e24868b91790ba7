// The peer's side of the TIFF benchmarks that hold their files in memory: a growing file for
// libtiff's client I/O, libtiff's read of every strip of a file into one buffer, and a reporter
// that keeps each benchmark's best time so that a program can print ours / peer.
#pragma once

#include <benchmark/benchmark.h>

#include "best_times.h"
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace bench_picture {

struct memory_file {
    std::vector<uint8_t> data;
    toff_t at = 0;

    static tsize_t read(thandle_t h, tdata_t buffer, tsize_t size) {
        auto* m = static_cast<memory_file*>(h);
        const toff_t n =
            std::min<toff_t>(static_cast<toff_t>(size), m->data.size() - std::min<toff_t>(m->at, m->data.size()));
        std::memcpy(buffer, m->data.data() + m->at, n);
        m->at += n;
        return static_cast<tsize_t>(n);
    }
    static tsize_t write(thandle_t h, tdata_t buffer, tsize_t size) {
        auto* m = static_cast<memory_file*>(h);
        if (m->at + static_cast<toff_t>(size) > m->data.size()) m->data.resize(m->at + static_cast<toff_t>(size));
        std::memcpy(m->data.data() + m->at, buffer, static_cast<size_t>(size));
        m->at += static_cast<toff_t>(size);
        return size;
    }
    static toff_t seek(thandle_t h, toff_t offset, int whence) {
        auto* m = static_cast<memory_file*>(h);
        m->at = whence == SEEK_SET ? offset : whence == SEEK_CUR ? m->at + offset : m->data.size() + offset;
        return m->at;
    }
    static int close(thandle_t) { return 0; }
    static toff_t size(thandle_t h) { return static_cast<memory_file*>(h)->data.size(); }
    static int map(thandle_t, tdata_t*, toff_t*) { return 0; }
    static void unmap(thandle_t, tdata_t, toff_t) {}

    // mode "w" to write it anew, "rm" to read it from the start.
    TIFF* open(const char* mode) {
        at = 0;
        if (mode[0] == 'w') data.clear();
        return TIFFClientOpen("bench", mode, this, read, write, seek, close, size, map, unmap);
    }
};

// A file in memory for libtiff that keeps its block between writes (so that, like ours, a save
// writes into memory that is already there): length is the file's end, the block may be longer.
struct kept_file {
    std::vector<uint8_t> data;
    toff_t length = 0;
    toff_t at = 0;

    static tsize_t read(thandle_t h, tdata_t buffer, tsize_t size) {
        auto* m = static_cast<kept_file*>(h);
        const toff_t n = std::min<toff_t>(static_cast<toff_t>(size), m->length - std::min<toff_t>(m->at, m->length));
        std::memcpy(buffer, m->data.data() + m->at, n);
        m->at += n;
        return static_cast<tsize_t>(n);
    }
    static tsize_t write(thandle_t h, tdata_t buffer, tsize_t size) {
        auto* m = static_cast<kept_file*>(h);
        const toff_t end = m->at + static_cast<toff_t>(size);
        if (end > m->data.size()) m->data.resize(std::max<toff_t>(end, m->data.size() * 2));
        std::memcpy(m->data.data() + m->at, buffer, static_cast<size_t>(size));
        m->at = end;
        m->length = std::max(m->length, end);
        return size;
    }
    static toff_t seek(thandle_t h, toff_t offset, int whence) {
        auto* m = static_cast<kept_file*>(h);
        m->at = whence == SEEK_SET ? offset : whence == SEEK_CUR ? m->at + offset : m->length + offset;
        return m->at;
    }
    static toff_t size(thandle_t h) { return static_cast<kept_file*>(h)->length; }

    // mode "w" to write it anew (the block stays), "rm" to read it from the start.
    TIFF* open(const char* mode) {
        at = 0;
        if (mode[0] == 'w') length = 0;
        return TIFFClientOpen("bench", mode, this, read, write, seek, memory_file::close, size, memory_file::map,
                              memory_file::unmap);
    }
};

// libtiff's decode of every strip of the file into pixels (sized for the page).
inline void libtiff_read_strips(memory_file& file, std::vector<uint8_t>& pixels) {
    TIFF* t = file.open("rm");
    const tstrip_t strips = TIFFNumberOfStrips(t);
    const tmsize_t strip_size = TIFFStripSize(t);
    for (tstrip_t s = 0; s < strips; ++s) {
        TIFFReadEncodedStrip(t, s, pixels.data() + size_t{s} * static_cast<size_t>(strip_size), -1);
    }
    TIFFClose(t);
}

}  // namespace bench_picture
