/*
 * Reads and changes the palette of an image in memory, and loads and saves arrays of palette
 * entries as files. The image routines fetch their DIB through palette_dib, then copy the whole
 * palette or one blue, green, red triple. Loading looks at the first bytes and then the size of a
 * file to choose its form, and hands the rewound descriptor to the matching loader. Saving builds
 * the complete contents in a string before any file is touched, then writes them to a staged file,
 * or straight to a device or pipe. Failures become error records, so a nonzero return is a number
 * of errors and not an error code.
 */
#include "palette.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "model/px_dib.h"
#include "model/px_page.h"
#include "model/px_palette.h"
#include "platform/common/byte_order.h"
#include "platform/common/unique_fd.h"
#include "platform/fs/staged_file.h"
#include "runtime/kr_err.h"

namespace {

// Records carry the palette module's own source name and lines.
constexpr const char* kModule = "palette";

// Returns the error count after adding the record, so a caller can record and return in one
// statement. The line is a fixed number that identifies the failing step; the tests compare it, so
// it must not follow the source lines.
int32_t record(int32_t line, int64_t code, int64_t value1 = 0, int64_t value2 = 0) {
    KR_err_record_set(kModule, line, code, 0, value1, value2, nullptr);
    return KR_error_check();
}

// The DIB whose palette the routines read or write; -3101 for depths that have no palette.
PXDIB* palette_dib(HIORRA image, int32_t line) {
    // A null result means the error is already recorded, and callers just return KR_error_check().
    PXDIB* dib = page_dib(image);
    if (!dib) {
        KR_ERR(-3380, 0, 0);
        return nullptr;
    }
    // The depth is the sum over all channels: 8+8+8 gives 24 and is refused. Other depths pass
    // here even if the image has no palette, so callers still check PaletteGet() for null.
    const int64_t depth = dib->BitsPerPixelGetSum();
    if ((depth >= 9 && depth <= 16) || depth == 24) {
        record(line, -3101, depth);
        return nullptr;
    }
    return dib;
}

constexpr char kTextHeader[] = "Zentrova Palette File";
constexpr int kVersion[3] = {18, 1, 0};
constexpr int64_t kHaloHeader = 40;
constexpr int64_t kHaloBlock = 512;
constexpr int64_t kHaloFillerEvery = 170;

// Bytes of Halo entry data for count entries: entries, a two-byte filler after entries 170, 340 ...
int64_t halo_fillers(int64_t count) { return count > 0 ? (count - 1) / kHaloFillerEvery : 0; }

// A regular file opened for reading (a device or pipe could block or never end).
int open_regular(const char* name, int64_t* size) {
    // O_NONBLOCK lets the open of a pipe without a writer return at once; the type check below
    // then turns the pipe away.
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    // The check is made on the open descriptor and not on the name, so the file examined is the
    // one that is read. The size is set only on success.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    *size = st.st_size;
    return fd;
}

// Reads until n bytes have arrived, because one read may deliver fewer. End of file and read
// errors both end the loop, so callers detect either by comparing the result with n.
int64_t read_all(int fd, uint8_t* out, int64_t n) {
    int64_t done = 0;
    while (done < n) {
        const ssize_t r = ::read(fd, out + done, static_cast<std::size_t>(n - done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += r;
    }
    return done;
}

// Raw files have no header, so the exact file size is what selects a row. Each size is count times
// bytes, for example 16 * 3 = 48, and no size occurs twice, so at most one row matches.
struct raw_form {
    int64_t file_size;
    int64_t count;
    int64_t bytes;  // per entry
};
constexpr raw_form kRawForms[] = {{6, 2, 3}, {8, 2, 4}, {48, 16, 3}, {64, 16, 4}, {768, 256, 3}, {1024, 256, 4}};

// Short-read lines of the raw forms 1 to 4.
constexpr int32_t kRawReadLine[5] = {0, 357, 375, 320, 338};
// Indexed by form like the table above, with slot 0 as padding because forms start at 1.
constexpr int32_t kRawWriteLine[5] = {0, 456, 473, 491, 509};

// Leaves reserved alone, so file forms without a fourth byte keep whatever the caller had there.
void store(PXRGBQuad& q, uint8_t red, uint8_t green, uint8_t blue) {
    q.red = red;
    q.green = green;
    q.blue = blue;
}

// Reads the whole file into a buffer before storing, so a short read leaves the caller's entries
// unchanged. Forms 1 and 2 hold blue first, 3 and 4 red first; the reserved byte comes last in
// both orders.
int32_t load_raw(int fd, uint32_t form, const raw_form& r, PXRGBQuad* entries) {
    std::vector<uint8_t> data(static_cast<std::size_t>(r.count * r.bytes));
    const int64_t got = read_all(fd, data.data(), std::ssize(data));
    if (got != std::ssize(data)) return record(kRawReadLine[form], -2397, got, std::ssize(data));
    const bool bgr = form == 1 || form == 2;
    for (int64_t i = 0; i < r.count; ++i) {
        const uint8_t* e = data.data() + i * r.bytes;
        if (bgr)
            store(entries[i], e[2], e[1], e[0]);
        else
            store(entries[i], e[0], e[1], e[2]);
        if (r.bytes == 4) entries[i].reserved = e[3];
    }
    return KR_error_check();
}

// Numbers are runs of digits; anything else separates them. The header's three version numbers
// are skipped, then each entry is index, red, green, blue (each taken modulo 256).
int32_t load_text(int fd, int64_t size, PXRGBQuad* entries, int32_t* count) {
    std::vector<uint8_t> text(static_cast<std::size_t>(size));
    const int64_t got = read_all(fd, text.data(), size);
    if (got != size) return record(1, -2397, got, size);
    std::vector<uint64_t> numbers;
    uint64_t value = 0;
    bool in_number = false;
    // in_number tells a real 0 from no number at all. In "0, 255" the comma stores the 0 and the
    // space after it stores nothing.
    const auto flush = [&] {
        if (in_number) numbers.push_back(value);
        in_number = false;
        value = 0;
    };
    for (uint8_t c : text) {
        if (c >= '0' && c <= '9') {
            // Saturating: only "at most 255" and the value modulo 256 matter.
            value = value > (uint64_t{1} << 40) ? (value % 256) + (uint64_t{1} << 40) : value * 10 + (c - '0');
            in_number = true;
        } else {
            flush();
        }
    }
    // The last number may end with the file, with no separator after it to trigger the flush.
    flush();
    int32_t stored = 0;
    std::size_t i = 3;
    // An index above 255 drops its whole group of four, and reading goes on with the next group.
    // The count is the number of groups stored, not the highest index: entries 0 and 7 give 2.
    // After the loop i marks the first number of an incomplete group; 9 numbers leave i at 7 with
    // 2 left over, and the complete groups before it stay stored.
    for (; i + 4 <= numbers.size(); i += 4) {
        const uint64_t index = numbers[i];
        if (index > 255) continue;
        store(entries[index], static_cast<uint8_t>(numbers[i + 1] % 256), static_cast<uint8_t>(numbers[i + 2] % 256),
              static_cast<uint8_t>(numbers[i + 3] % 256));
        ++stored;
    }
    *count = stored;
    // An entry cut short means the file was cut short.
    if (numbers.size() > 3 && i < numbers.size()) return record(2, -2397, static_cast<int64_t>(numbers.size() - i), 4);
    return KR_error_check();
}

// Checks the declared count and the file size before allocating or storing, so a refused file
// changes neither entries nor count.
int32_t load_halo(int fd, int64_t size, PXRGBQuad* entries, int32_t* count) {
    uint8_t header[kHaloHeader];
    const int64_t got = read_all(fd, header, kHaloHeader);
    if (got != kHaloHeader) return record(667, -2397, got, kHaloHeader);
    const int64_t n = load_le16(header + 12);
    if (n > PX_PALETTE_FILE_ENTRIES_MAX) return record(680, -3320, n, PX_PALETTE_FILE_ENTRIES_MAX);
    // For 256 entries this is 768 bytes plus one filler, 770 in all. Block padding after the last
    // entry is neither required nor read.
    const int64_t expected = n * 3 + 2 * halo_fillers(n);
    if (size - kHaloHeader < expected) return record(692, -2397, size - kHaloHeader, expected);
    std::vector<uint8_t> data(static_cast<std::size_t>(expected));
    // The size was taken when the file was opened, so the read can still come up short if the file
    // has shrunk since.
    const int64_t read = read_all(fd, data.data(), expected);
    if (read != expected) return record(692, -2397, read, expected);
    const uint8_t* p = data.data();
    for (int64_t i = 0; i < n; ++i, p += 3) {
        store(entries[i], p[0], p[1], p[2]);
        // i counts from 0, so the filler follows the 171st entry, and entry 171 starts at data
        // offset 171 * 3 + 2 = 515. This test must agree with halo_fillers and with the writer in
        // build, or the later colours shift by two bytes.
        if (i > 0 && i % kHaloFillerEvery == 0) p += 2;
    }
    *count = static_cast<int32_t>(n);
    return KR_error_check();
}

// The file's bytes in a form, or false for a form that does not exist.
bool build(const PXRGBQuad* entries, int32_t count, uint32_t form, std::string* out) {
    out->clear();
    if (form >= 1 && form <= 4) {
        // Forms 1 and 2 put blue first, and the even forms add the reserved byte, matching what
        // load_raw expects.
        const bool bgr = form <= 2, four = form == 2 || form == 4;
        for (int32_t i = 0; i < count; ++i) {
            const PXRGBQuad& q = entries[i];
            const uint8_t first = bgr ? q.blue : q.red, last = bgr ? q.red : q.blue;
            out->push_back(static_cast<char>(first));
            out->push_back(static_cast<char>(q.green));
            out->push_back(static_cast<char>(last));
            if (four) out->push_back(static_cast<char>(q.reserved));
        }
        return true;
    }
    if (form == 5) {
        char line[96];
        // The text before "ver" is what the loader recognises, and it skips exactly three numbers
        // after it. Another number in this line would shift every entry.
        std::snprintf(line, sizeof(line), "%s ver %d.%d.%d\r\n", kTextHeader, kVersion[0], kVersion[1], kVersion[2]);
        *out += line;
        for (int32_t i = 0; i < count; ++i) {
            std::snprintf(line, sizeof(line), "%3d  %3d %3d %3d\r\n", i, entries[i].red, entries[i].green,
                          entries[i].blue);
            *out += line;
        }
        return true;
    }
    if (form == 6) {
        uint8_t header[kHaloHeader] = {};
        // Stores the low byte first, the order load_halo uses when it reads the count at offset
        // 12.
        const auto put16 = [&](int offset, int64_t v) {
            header[offset] = static_cast<uint8_t>(v & 0xFF);
            header[offset + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
        };
        header[0] = 'A';
        header[1] = 'H';
        // Data size in whole blocks: 170 entries take 510 bytes and give 512, while 171 take 513
        // and give 1024. An empty palette still gets one block.
        put16(4, (int64_t{count} * 3 / kHaloBlock + 1) * kHaloBlock);
        // The loader requires this 10, together with the two letters, to recognise the form. Byte
        // 7 stays 0, which it accepts too.
        header[6] = 10;
        put16(12, count);
        uint8_t max_red = 0, max_green = 0, max_blue = 0;
        for (int32_t i = 0; i < count; ++i) {
            max_red = std::max(max_red, entries[i].red);
            max_green = std::max(max_green, entries[i].green);
            max_blue = std::max(max_blue, entries[i].blue);
        }
        put16(14, max_red);
        put16(16, max_green);
        put16(18, max_blue);
        char name[21] = {};
        std::snprintf(name, sizeof(name), "Zentrova %d.%d.%d", kVersion[0], kVersion[1], kVersion[2]);
        // Copies 20 bytes from a zero-filled buffer, so the name is padded with zeros and ends
        // exactly at the end of the 40-byte header.
        std::memcpy(header + 20, name, 20);
        out->assign(reinterpret_cast<const char*>(header), kHaloHeader);
        // Bytes used in the current block, from which the padding at the end is worked out.
        int64_t since_filler = 0;
        for (int32_t i = 0; i < count; ++i) {
            out->push_back(static_cast<char>(entries[i].red));
            out->push_back(static_cast<char>(entries[i].green));
            out->push_back(static_cast<char>(entries[i].blue));
            since_filler += 3;
            if (i > 0 && i % kHaloFillerEvery == 0) {
                out->append(2, '\0');
                since_filler = 3;  // the entry the filler follows opens the next block
            }
        }
        // With 256 entries, the 86 entries from 170 on count as 258 bytes, so 254 zeros follow and
        // the data comes to 1024 bytes. With no entries a full block of 512 zeros is written.
        out->append(static_cast<std::size_t>(kHaloBlock - since_filler % kHaloBlock), '\0');
        return true;
    }
    return false;
}

// Counterpart of read_all: continues after partial writes and interruptions, and returns fewer
// bytes than given when the write fails.
int64_t write_all(int fd, const std::string& data) {
    int64_t done = 0;
    while (done < std::ssize(data)) {
        const ssize_t w = ::write(fd, data.data() + done, static_cast<std::size_t>(std::ssize(data) - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += w;
    }
    return done;
}

}  // namespace

// Copies Count() entries with their reserved bytes, so the caller's array must have room for the
// whole palette. An image without a palette adds no error and leaves the array as it was; that is
// tested before the null check.
int32_t iPX_palette_get(HIORRA image, PXRGBQuad* entries) {
    PXDIB* dib = palette_dib(image, 85);
    if (!dib) return KR_error_check();
    const PXPalette* palette = dib->PaletteGet();
    if (!palette || palette->Count() <= 0) return KR_error_check();
    if (!entries) return record(85, -3330, 0, 1);
    std::memcpy(entries, palette->Data(), static_cast<std::size_t>(palette->Count()) * sizeof(PXRGBQuad));
    return KR_error_check();
}

// Takes as many entries as the image's palette already has, and does not resize it. The reserved
// bytes are copied too, unlike in iPX_palette_entry_set.
int32_t iPX_palette_set(HIORRA image, const PXRGBQuad* entries) {
    PXDIB* dib = palette_dib(image, 116);
    if (!dib) return KR_error_check();
    PXPalette* palette = dib->PaletteGet();
    if (!palette || palette->Count() <= 0) return KR_error_check();
    if (!entries) return record(116, -3380);
    std::memcpy(palette->Data(), entries, static_cast<std::size_t>(palette->Count()) * sizeof(PXRGBQuad));
    return KR_error_check();
}

int32_t iPX_palette_entry_get(HIORRA image, uint8_t* bgr, uint32_t index) {
    PXDIB* dib = palette_dib(image, 196);
    if (!dib) return KR_error_check();
    const PXPalette* palette = dib->PaletteGet();
    // Here a missing palette is an error, reported as an index out of range, whereas
    // iPX_palette_get passes over it silently.
    if (!palette || index >= static_cast<uint64_t>(palette->Count())) return record(210, -3320, index);
    if (!bgr) return record(210, -3330, 0, 1);
    const PXRGBQuad& q = palette->Data()[index];
    bgr[0] = q.blue;
    bgr[1] = q.green;
    bgr[2] = q.red;
    return KR_error_check();
}

int32_t iPX_palette_entry_set(HIORRA image, const uint8_t* bgr, uint32_t index) {
    PXDIB* dib = palette_dib(image, 152);
    if (!dib) return KR_error_check();
    PXPalette* palette = dib->PaletteGet();
    if (!palette || index >= static_cast<uint64_t>(palette->Count())) return record(170, -3320, index);
    if (!bgr) return record(170, -3380);
    PXRGBQuad& q = palette->Data()[index];
    q.blue = bgr[0];
    q.green = bgr[1];
    q.red = bgr[2];
    // The triple has no fourth byte, so an earlier reserved value is cleared and not kept.
    q.reserved = 0;
    return KR_error_check();
}

// The array needs room for 256 entries, since the file decides how many are stored and text may
// address any index up to 255. count and form may be null; both are left unset if the file can't
// be opened.
int32_t iPX_palette_load(const char* name, PXRGBQuad* entries, int32_t* count, int32_t raw_order, uint32_t* form) {
    if (!entries) return record(409, -3330, 0, 1);
    int64_t size = 0;
    const int fd = name ? open_regular(name, &size) : -1;
    if (fd < 0) return record(409, -2030, 0, -1);
    uint8_t head[kHaloHeader] = {};
    // A file shorter than 40 bytes is no error yet; head_bytes guards the comparisons below. The
    // rewind after it matters because the loaders read from the start again.
    const int64_t head_bytes = read_all(fd, head, kHaloHeader);
    ::lseek(fd, 0, SEEK_SET);

    uint32_t found = 0;
    int32_t stored = 0;
    // Signatures are tested before sizes, so a file that begins like text or Halo is not taken as
    // raw even if its size fits. The form found is reported even when its loader then fails.
    if (head_bytes >= 21 && std::memcmp(head, kTextHeader, 21) == 0) {
        found = 5;
        load_text(fd, size, entries, &stored);
    } else if (head_bytes >= 8 && head[0] == 'A' && head[1] == 'H' && head[6] == 10 && head[7] <= 1) {
        found = 6;
        load_halo(fd, size, entries, &stored);
    } else {
        const raw_form* raw = nullptr;
        for (const raw_form& r : kRawForms)
            if (r.file_size == size) raw = &r;
        // An unrecognised file adds two records, so the count rises by 2 and form stays 0.
        if (!raw) {
            record(307, -2398);
            record(397, -2395, 0);
        } else {
            // The size gives the bytes per entry but not their order, so the caller states it:
            // nonzero raw_order means blue first. A 768-byte file is form 1 or form 3 accordingly.
            found = raw->bytes == 3 ? (raw_order ? 1u : 3u) : (raw_order ? 2u : 4u);
            if (load_raw(fd, found, *raw, entries) == 0) stored = static_cast<int32_t>(raw->count);
        }
    }
    ::close(fd);
    if (form) *form = found;
    if (count) *count = stored;
    return KR_error_check();
}

// The arguments are checked before anything is built or opened, so a refused call creates no file.
// The checks on form and count also keep build within what it can handle.
int32_t iPX_palette_save(const char* name, const PXRGBQuad* entries, int32_t count, uint32_t form) {
    if (form < 1 || form > 6) return record(542, -2395, form);
    if (count < 0 || count > PX_PALETTE_FILE_ENTRIES_MAX) return record(542, -3320, count, PX_PALETTE_FILE_ENTRIES_MAX);
    if (!entries && count > 0) return record(542, -3380);
    if (!name || !*name) return record(548, -2031, 0, -1);
    std::string data;
    build(entries, count, form, &data);

    // A regular file (or a new one) is written beside itself and renamed into place, so that a
    // failed save leaves the old file; devices and pipes are written in place.
    struct stat st {};
    // A name that does not exist yet makes stat fail and takes the staged path, as a regular file
    // does.
    const bool in_place = ::stat(name, &st) == 0 && !S_ISREG(st.st_mode);
    platform::unique_fd device;
    std::optional<platform::fs::staged_file> staged;
    if (in_place) {
        device.reset(::open(name, O_WRONLY | O_CLOEXEC));
    } else if (auto made = platform::fs::staged_file::create(name, {.tag = "pxpalette", .mode = 0644})) {
        staged.emplace(std::move(*made));
    }
    const int fd = staged ? staged->fd() : device.get();
    if (fd < 0) return record(548, -2031, 0, -1);
    const int64_t written = write_all(fd, data);
    const bool ok = written == std::ssize(data);
    if (!ok) {
        // The line tells where the write stopped: one number per raw form, one for text, and for
        // Halo one each for the header and the data.
        const int32_t line = form <= 4 ? kRawWriteLine[form] : (form == 5 ? 531 : (written < kHaloHeader ? 761 : 793));
        record(line, -2396, written, form == 2 ? 0 : std::ssize(data));
    }
    // Not committed, the temporary file goes with `staged`.
    if (staged && ok) {
        // The old file is replaced only here, after every byte was written. A failed sync is
        // reported as a write error, since the data may not have reached the disk; other failures
        // count as a file that couldn't be created.
        if (auto committed = staged->commit(); !committed) {
            if (staged->failed_step() == platform::fs::staged_file::step::sync) {
                record(793, -2396, written, std::ssize(data));
            } else {
                record(548, -2031, 0, committed.err().code);
            }
        }
    }
    return KR_error_check();
}
