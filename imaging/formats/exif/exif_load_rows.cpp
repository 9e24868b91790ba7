// The EXIF family's rows of the format load test (imaging/formats/loadtest): a JPEG tagged by
// exiftool with EXIF (IFD0, EXIF and GPS IFDs) and XMP, and that file with its EXIF block or XMP
// packet damaged. The image data is whole in every damaged file: each loads, with a warning that
// the metadata is damaged, as exiftool's validation names the damage.
#include <cstdint>
#include <cstring>
#include <string>

#include "load_rows.h"

namespace {

using namespace load_test;

#define TAGGED_JPEG                                                                            \
    "/usr/bin/cjpeg -outfile {OUT} {DIR}/src.ppm && /usr/bin/exiftool -q -overwrite_original " \
    "-Make=Maker -Model=M1 '-DateTimeOriginal=2020:01:02 03:04:05' -ExposureTime=0.01 "        \
    "-GPSLatitude=48.5 -GPSLatitudeRef=N -XMP-dc:Title=Tom {OUT}"
#define VALIDATE "/usr/bin/exiftool -validate -warning -a {OUT} 2>&1"

// exiftool's Orientation on a picture without EXIF: a block of IFD0 alone, which exiftool's own
// validation calls OK; it loads without a warning.
#define ORIENTED_JPEG                                                                           \
    "/usr/bin/convert -size 96x64 plasma:fractal -quality 90 {OUT} && /usr/bin/exiftool -q -n " \
    "-Orientation=6 -overwrite_original {OUT}"

const load_row kRows[] = {
    {"exif-tagged.jpg", TAGGED_JPEG, peer::djpeg, 7, 16},
    {"exif-ifd0-only.jpg", ORIENTED_JPEG, peer::djpeg, 7, 16},
};

// An APP1 segment of the file: the offset of its marker and its length field, the first one whose
// body starts with `signature` (size bytes).
struct segment {
    size_t at = 0, length = 0;
};
bool app1_find(const bytes& f, const char* signature, size_t size, segment* out) {
    for (size_t i = 2; i + 4 + size <= f.size() && f[i] == 0xFF;) {
        const size_t length = size_t{f[i + 2]} << 8 | f[i + 3];
        if (f[i + 1] == 0xE1 && std::memcmp(&f[i + 4], signature, size) == 0) {
            *out = {i, length};
            return true;
        }
        if (f[i + 1] == 0xDA) break;
        i += 2 + length;
    }
    return false;
}

// The TIFF structure of the file's EXIF block, in its own byte order.
struct exif_block {
    bytes& f;
    size_t tiff = 0;  // file offset of the TIFF header
    bool big = false;

    uint32_t u16(size_t at) const {
        const uint8_t* p = &f[tiff + at];
        return big ? uint32_t(p[0]) << 8 | p[1] : uint32_t(p[1]) << 8 | p[0];
    }
    uint32_t u32(size_t at) const {
        const uint8_t* p = &f[tiff + at];
        return big ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                   : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    void put16(size_t at, uint32_t v) {
        uint8_t* p = &f[tiff + at];
        p[big ? 0 : 1] = static_cast<uint8_t>(v >> 8);
        p[big ? 1 : 0] = static_cast<uint8_t>(v);
    }
    void put32(size_t at, uint32_t v) {
        uint8_t* p = &f[tiff + at];
        for (int k = 0; k < 4; ++k) p[big ? k : 3 - k] = static_cast<uint8_t>(v >> (8 * (3 - k)));
    }
    uint32_t ifd0() const { return u32(4); }
    // The offset of the entry for tag in the IFD at ifd, or 0.
    size_t entry(uint32_t ifd, uint32_t tag) const {
        for (uint32_t k = 0, n = u16(ifd); k < n; ++k)
            if (u16(ifd + 2 + 12 * k) == tag) return ifd + 2 + 12 * k;
        return 0;
    }
};

// Runs change on the EXIF block of the file; false when the file has none.
template <typename Change>
bool exif_damage(bytes& f, Change change) {
    segment s;
    if (!app1_find(f, "Exif\0\0", 6, &s)) return false;
    exif_block b{f, s.at + 10, f[s.at + 10] == 'M'};
    return change(b, s);
}

constexpr uint32_t kExifPointer = 0x8769;
constexpr uint32_t kPastTheEnd = 0x7FFFFFF0;

// IFD0's YCbCrPositioning entry (which exiftool writes) turned into a SubIFDs pointer at IFD0
// itself; the entries stay in tag order.
bool subifd_at_ifd0(bytes& f) {
    return exif_damage(f, [](exif_block& b, const segment&) {
        const size_t e = b.entry(b.ifd0(), 531);
        if (e == 0) return false;
        b.put16(e, 330);
        b.put16(e + 2, 4);
        b.put32(e + 4, 1);
        b.put32(e + 8, b.ifd0());
        return true;
    });
}

// Points IFD0's ExifIFD pointer at offset (IFD0's own offset when at_ifd0).
bool exif_pointer_set(bytes& f, uint32_t offset, bool at_ifd0) {
    return exif_damage(f, [&](exif_block& b, const segment&) {
        const size_t e = b.entry(b.ifd0(), kExifPointer);
        if (e == 0) return false;
        b.put32(e + 8, at_ifd0 ? b.ifd0() : offset);
        return true;
    });
}

// The EXIF IFD's first entry (ExposureTime, which exiftool writes) turned into an ExifIFD pointer
// at the EXIF IFD itself; the entries stay in tag order.
bool exif_ifd_pointer_in_exif_ifd(bytes& f) {
    return exif_damage(f, [](exif_block& b, const segment&) {
        const size_t pointer = b.entry(b.ifd0(), kExifPointer);
        if (pointer == 0) return false;
        const uint32_t exif = b.u32(pointer + 8);
        const size_t e = b.entry(exif, 0x829A);
        if (e == 0) return false;
        b.put16(e, kExifPointer);
        b.put16(e + 2, 4);
        b.put32(e + 4, 1);
        b.put32(e + 8, exif);
        return true;
    });
}

const damaged_row kDamaged[] = {
    {"exif-ifd-cycle.jpg", TAGGED_JPEG,
     [](bytes& f) {
         // IFD0's next-IFD link points back at IFD0.
         return exif_damage(f, [](exif_block& b, const segment&) {
             b.put32(b.ifd0() + 2 + 12 * b.u16(b.ifd0()), b.ifd0());
             return true;
         });
     },
     0, -2052, VALIDATE, "references previous IFD0"},
    {"exif-self-pointing-exif-ifd.jpg", TAGGED_JPEG, [](bytes& f) { return exif_pointer_set(f, 0, true); }, 0, -2052,
     VALIDATE, "ExifIFD pointer references previous IFD0", "already read"},
    {"exif-ifd-pointing-at-itself.jpg", TAGGED_JPEG, exif_ifd_pointer_in_exif_ifd, 0, -2052, VALIDATE,
     "ExifIFD pointer references previous ExifIFD", "already read"},
    {"exif-self-pointing-subifd.jpg", TAGGED_JPEG, subifd_at_ifd0, 0, -2052, VALIDATE,
     "SubIFD pointer references previous IFD0", "already read"},
    {"exif-ifd-past-the-end.jpg", TAGGED_JPEG, [](bytes& f) { return exif_pointer_set(f, kPastTheEnd, false); }, 0,
     -2052, VALIDATE, "Bad ExifOffset SubDirectory start"},
    {"exif-ifd0-past-the-end.jpg", TAGGED_JPEG,
     [](bytes& f) {
         return exif_damage(f, [](exif_block& b, const segment&) {
             b.put32(4, kPastTheEnd);
             return true;
         });
     },
     0, -2052, VALIDATE, "Bad IFD0 directory"},
    {"exif-65535-entries.jpg", TAGGED_JPEG,
     [](bytes& f) {
         return exif_damage(f, [](exif_block& b, const segment&) {
             b.put16(b.ifd0(), 0xFFFF);
             return true;
         });
     },
     0, -2052, VALIDATE, "Bad IFD0 directory"},
    {"exif-cut-app1.jpg", TAGGED_JPEG,
     [](bytes& f) {
         // The segment ends inside IFD0: the rest of the block is gone and the next segment
         // follows.
         segment s;
         if (!app1_find(f, "Exif\0\0", 6, &s) || s.length < 60) return false;
         const size_t kept = 40;
         f.erase(f.begin() + static_cast<std::ptrdiff_t>(s.at + 2 + kept),
                 f.begin() + static_cast<std::ptrdiff_t>(s.at + 2 + s.length));
         f[s.at + 2] = 0;
         f[s.at + 3] = static_cast<uint8_t>(kept);
         return true;
     },
     0, -2052, VALIDATE, "Short directory size for IFD0"},
    {"xmp-cut.jpg", TAGGED_JPEG,
     [](bytes& f) {
         // The XMP packet ends inside its rdf:RDF element.
         segment s;
         if (!app1_find(f, "http://ns.adobe.com/xap/1.0/", 29, &s)) return false;
         const std::string body(f.begin() + static_cast<std::ptrdiff_t>(s.at + 4),
                                f.begin() + static_cast<std::ptrdiff_t>(s.at + 2 + s.length));
         const size_t cut = body.find("<rdf:Description");
         if (cut == std::string::npos) return false;
         const size_t kept = cut + 2;
         f.erase(f.begin() + static_cast<std::ptrdiff_t>(s.at + 2 + kept),
                 f.begin() + static_cast<std::ptrdiff_t>(s.at + 2 + s.length));
         f[s.at + 2] = static_cast<uint8_t>(kept >> 8);
         f[s.at + 3] = static_cast<uint8_t>(kept);
         return true;
     },
     0, -1005, VALIDATE, "XMP format error"},
};

const rows_registration kRegistration{{"exif", table_rows<kRows>, table_rows<kDamaged>}};

}  // namespace

// ---- XMP packets that are not well-formed XML, and well-formed ones from three writers ---------------

namespace {

// exiftool, exiv2 and ImageMagick (which carries an exiftool packet into the file it writes) each
// write a well-formed packet: it loads without a warning.
#define XMP_BY_EXIFTOOL                                                                                  \
    "/usr/bin/cjpeg -outfile {OUT} {DIR}/src.ppm && /usr/bin/exiftool -q -overwrite_original "           \
    "'-XMP-dc:Title=A & B <c>' -XMP-dc:Subject=one -XMP-dc:Subject=two -XMP-iptcCore:CreatorCity=Paris " \
    "-XMP-xmpMM:HistoryAction=saved {OUT}"

const load_row kWellFormedXmpRows[] = {
    {"xmp-by-exiftool.jpg", XMP_BY_EXIFTOOL, peer::djpeg, 7, 16},
    {"xmp-by-exiv2.jpg",
     "/usr/bin/cjpeg -outfile {OUT} {DIR}/src.ppm && /usr/bin/exiv2 '-Mset Xmp.dc.title lang=x-default Tom' "
     "'-Mset Xmp.dc.subject XmpBag one' '-Mset Xmp.xmp.Rating 3' {OUT}",
     peer::djpeg, 7, 16},
    {"xmp-by-magick.jpg",
     "/usr/bin/cjpeg -outfile {OUT}.src.jpg {DIR}/src.ppm && /usr/bin/exiftool -q -overwrite_original "
     "-XMP-dc:Title=Tom -XMP-dc:Subject=one {OUT}.src.jpg && /usr/bin/exiftool -q -xmp -b {OUT}.src.jpg "
     "> {OUT}.xmp && /usr/bin/convert {DIR}/src.ppm -quality 90 -profile {OUT}.xmp {OUT}",
     peer::djpeg, 7, 16},
};

// Replaces the first `from` in the file's XMP packet with `to`, the APP1 length set to match.
bool xmp_replace(bytes& f, const std::string& from, const std::string& to) {
    segment s;
    if (!app1_find(f, "http://ns.adobe.com/xap/1.0/", 29, &s)) return false;
    const auto body_start = f.begin() + static_cast<std::ptrdiff_t>(s.at + 4);
    std::string body(body_start, body_start + static_cast<std::ptrdiff_t>(s.length - 2));
    const size_t at = body.find(from);
    if (at == std::string::npos || body.size() - from.size() + to.size() + 2 > 0xFFFF) return false;
    body.replace(at, from.size(), to);
    f.erase(body_start, body_start + static_cast<std::ptrdiff_t>(s.length - 2));
    f.insert(f.begin() + static_cast<std::ptrdiff_t>(s.at + 4), body.begin(), body.end());
    f[s.at + 2] = static_cast<uint8_t>((body.size() + 2) >> 8);
    f[s.at + 3] = static_cast<uint8_t>(body.size() + 2);
    return true;
}

template <const char* From, const char* To>
bool xmp_damage(bytes& f) {
    return xmp_replace(f, From, To);
}

// exiftool names a missing end tag; exiv2 refuses every one of these packets.
#define EXIV2_SAYS "/usr/bin/exiv2 -px {OUT} 2>&1", "Failed to decode XMP metadata"
constexpr char kLiEnd[] = "</rdf:li>", kLiEndOther[] = "</rdf:la>";
constexpr char kRootEnd[] = "</x:xmpmeta>", kNothing[] = "";
constexpr char kLiStart[] = "<rdf:li xml:lang='x-default'>";
constexpr char kLiJunk[] = "<rdf:li xml:lang='x-default' junk>";
constexpr char kLiNoBlank[] = "<rdf:li xml:lang='x-default'a='1'>";
constexpr char kLiTwice[] = "<rdf:li xml:lang='x-default' xml:lang='fr'>";
constexpr char kLiEndJunk[] = "</rdf:li junk>";

const damaged_row kMalformedXmpRows[] = {
    {"xmp-mismatched-end-tag.jpg", TAGGED_JPEG, xmp_damage<kLiEnd, kLiEndOther>, 0, -1005, VALIDATE,
     "XMP format error (no closing tag for rdf:li)"},
    {"xmp-root-left-open.jpg", TAGGED_JPEG, xmp_damage<kRootEnd, kNothing>, 0, -1005, VALIDATE,
     "XMP format error (no closing tag for x:xmpmeta)"},
    {"xmp-junk-in-start-tag.jpg", TAGGED_JPEG, xmp_damage<kLiStart, kLiJunk>, 0, -1005, EXIV2_SAYS},
    {"xmp-attributes-run-together.jpg", TAGGED_JPEG, xmp_damage<kLiStart, kLiNoBlank>, 0, -1005, EXIV2_SAYS},
    {"xmp-attribute-twice.jpg", TAGGED_JPEG, xmp_damage<kLiStart, kLiTwice>, 0, -1005, EXIV2_SAYS},
    {"xmp-junk-in-end-tag.jpg", TAGGED_JPEG, xmp_damage<kLiEnd, kLiEndJunk>, 0, -1005, EXIV2_SAYS},
};

const rows_registration kXmpRegistration{{"exif", table_rows<kWellFormedXmpRows>, table_rows<kMalformedXmpRows>}};

}  // namespace
