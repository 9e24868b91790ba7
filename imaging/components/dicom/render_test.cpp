// Values as text against dcmtk's dcmdump: the same value bytes are stored in a data set built in
// memory and written by pydicom into a small file that dcmdump prints; the two texts must agree
// for every VR that has a text form. Our binary forms carry a "0x" before hexadecimal digits
// where dcmdump prints the digits alone, and the text VRs keep their pad blank where dcmdump
// drops it; both are taken out before comparing.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dataset.h"
#include "med_testing.h"
#include "tagutils.h"

namespace {

using namespace med;

// Both tools are named by absolute path, because the test probes the same strings with access()
// before it puts them into shell commands.
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kDcmdump = "/usr/bin/dcmdump";

// Writes a DICOM file from lines "tag VR hex-bytes" (hex "-" for an empty value).
constexpr const char* kWriter = R"(import struct, sys
import pydicom
from pydicom.dataelem import DataElement
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian
listing, path = sys.argv[1], sys.argv[2]
formats = {'US': 'H', 'SS': 'h', 'UL': 'L', 'SL': 'l', 'FL': 'f', 'FD': 'd', 'AT': 'L'}
ds = Dataset()
for line in open(listing):
    tag, vr, hexbytes = line.split()
    raw = b'' if hexbytes == '-' else bytes.fromhex(hexbytes)
    if vr in formats:
        size = struct.calcsize('<' + formats[vr])
        values = [struct.unpack('<' + formats[vr], raw[i:i + size])[0] for i in range(0, len(raw), size)]
        if vr == 'AT':
            values = [pydicom.tag.Tag(v >> 16, v & 0xFFFF) for v in values]
        value = values[0] if len(values) == 1 else values
    elif vr in ('OB', 'OW'):
        value = raw
    else:
        text = raw.decode('latin-1')
        value = text.split('\\') if '\\' in text and vr not in ('LT', 'ST', 'UT') else text
    ds.add(DataElement(int(tag, 16), vr, value))
ds.file_meta = FileMetaDataset()
ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
ds.file_meta.MediaStorageSOPClassUID = '1.2.3'
ds.file_meta.MediaStorageSOPInstanceUID = '1.2.3.4'
ds.is_little_endian = True
ds.is_implicit_VR = False
ds.save_as(path, write_like_original=False)
)";

// One row of the table that feeds both sides. The bytes are numbers in little-endian order or
// plain characters. An AT value is one 32-bit number with the group in its high half, which the
// writer script splits again with v >> 16 and v & 0xFFFF.
struct render_case {
    uint32_t tag;
    uint16_t vr;
    std::string bytes;
};

// Takes int so that signed and unsigned 16-bit values share one helper: masking keeps the low 16
// bits, so -32768 gives 00 80 and 65535 gives FF FF.
std::string le16(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
    return out;
}
// The 64-bit parameter holds the SL and UL ranges alike; -1 and 4294967295 both come out as FF FF
// FF FF, and the VR decides how they are read.
std::string le32(std::initializer_list<int64_t> values) {
    std::string out;
    for (int64_t v : values)
        for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}
// Copies each value as it lies in memory, so the result has the little-endian order the writer
// unpacks only on a little-endian host.
template <typename T>
std::string raw(std::initializer_list<T> values) {
    std::string out;
    for (T v : values) out.append(reinterpret_cast<const char*>(&v), sizeof(T));
    return out;
}

std::string hex(const std::string& bytes) {
    // The writer splits a line into exactly three fields, so an empty value needs a placeholder to
    // keep the third one.
    if (bytes.empty()) return "-";
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Through unsigned char, a byte such as 0x80 indexes the digits as 8 and 0 and not with a
    // negative number.
    for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
    return out;
}

std::string code_of(uint16_t vr) {
    char code[3];
    MED_DCM_util_VR_info_mode(static_cast<int16_t>(vr), code, nullptr, nullptr, nullptr, nullptr);
    return code;
}

// Our text in dcmdump's notation: hexadecimal without "0x" in lower case, no trailing blanks.
std::string normalised(std::string text, uint16_t vr) {
    // Only the binary VRs are rewritten, since a text value may rightly hold capitals or the
    // characters "0x". For example, 0xABCD\0x0000 becomes abcd\0000.
    if (vr == DCM_VR_OB || vr == DCM_VR_OW) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text.compare(i, 2, "0x") == 0) {
                // Steps over the "0"; the loop's own increment then steps over the "x".
                ++i;
                continue;
            }
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        }
        text = out;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// dcmdump's value text of each element of the data set (not the file meta information).
std::map<uint32_t, std::string> dcmdump_values(const std::string& path) {
    std::map<uint32_t, std::string> out;
    // +L prints long values whole, and -Un keeps UIDs as numbers; without it the SOP class UID
    // would come back as a name.
    std::istringstream lines(med_test::output_of(std::string(kDcmdump) + " +L -Un '" + path + "'"));
    std::string line;
    bool in_data_set = false;
    while (std::getline(lines, line)) {
        // The meta information elements are printed first in the same "(gggg,eeee)" form, and
        // would upset the element count if they were taken in.
        if (line.rfind("# Dicom-Data-Set", 0) == 0) in_data_set = true;
        // The length check keeps the fixed-column substr calls below within the line.
        if (!in_data_set || line.size() < 16 || line[0] != '(') continue;
        // In "(0028,0010) US 512" the group is at columns 1 to 4, the element at 6 to 9 and the
        // value from 15; the two halves make 0x00280010.
        const uint32_t tag = static_cast<uint32_t>(std::stoul(line.substr(1, 4), nullptr, 16) << 16 |
                                                   std::stoul(line.substr(6, 4), nullptr, 16));
        // Searching from the right finds the trailing length and name remark, even if the value
        // itself contains " #".
        std::string value = line.substr(15, line.rfind(" #") - 15);
        while (!value.empty() && value.back() == ' ') value.pop_back();
        // Character values are printed in square brackets and numbers without them, so the
        // brackets go only when both are there.
        if (value.size() >= 2 && value.front() == '[' && value.back() == ']') value = value.substr(1, value.size() - 2);
        out[tag] = value;
    }
    return out;
}

class Render : public med_test::Bound {};

TEST_F(Render, ValuesMatchDcmdump) {
    if (::access(kPython, X_OK) != 0 || ::access(kDcmdump, X_OK) != 0) GTEST_SKIP() << "no pydicom or dcmdump";
    // Each tag may occur only once, because the dumped values are keyed by tag and their number is
    // compared with the number of cases. The floating-point samples are exact in binary, which
    // keeps rounding out of the comparison.
    const render_case cases[] = {
        {0x00400241, DCM_VR_AE, "STORESCU"},
        {0x00101010, DCM_VR_AS, "042Y"},
        {0x00209165, DCM_VR_AT, le32({0x00280010, 0x00280011})},
        {0x00080060, DCM_VR_CS, "ABC"},
        {0x00080008, DCM_VR_CS, "ORIGINAL\\PRIMARY\\AXIAL"},
        {0x00080020, DCM_VR_DA, "20240102"},
        {0x00280030, DCM_VR_DS, "0.5\\0.25"},
        {0x0008002A, DCM_VR_DT, "20240102123000"},
        {0x00186028, DCM_VR_FL, raw<float>({1.5f, -2.25f, 100000.0f})},
        {0x00189087, DCM_VR_FD, raw<double>({0.125})},
        {0x00200013, DCM_VR_IS, "12"},
        {0x00100020, DCM_VR_LO, "A\\B\\C"},
        {0x00204000, DCM_VR_LT, "Line one\\with a backslash"},
        {0x00420011, DCM_VR_OB, std::string("\x01\x80\xFF", 3)},
        {0x00283006, DCM_VR_OW, le16({0x0202, 0xABCD, 0})},
        {0x00100010, DCM_VR_PN, "Doe^Jane"},
        {0x00080050, DCM_VR_SH, "ACC-1"},
        {0x00186020, DCM_VR_SL, le32({-1, 2147483647})},
        {0x00189219, DCM_VR_SS, le16({1, -32768, 32767})},
        {0x00400280, DCM_VR_ST, "short text"},
        {0x00080030, DCM_VR_TM, "123000.25"},
        {0x00080018, DCM_VR_UI, "1.2.840.10008.5.1.4.1.1.7"},
        {0x00100021, DCM_VR_UL, le32({5, 4294967295})},
        {0x00280010, DCM_VR_US, le16({512, 0, 65535})},
        {0x00081030, DCM_VR_LO, "Study description long enough for an own buffer"},
        {0x00324000, DCM_VR_UT, "Unlimited text"},
    };
    med_test::temp_dir dir;
    {
        // The enclosing block closes this stream, and so flushes the listing, before the Python
        // process reads it.
        std::ofstream listing(dir.file("elements.txt"));
        for (const render_case& c : cases)
            listing << std::hex << c.tag << std::dec << " " << code_of(c.vr) << " " << hex(c.bytes) << "\n";
        std::ofstream(dir.file("writer.py")) << kWriter;
    }
    ASSERT_EQ(std::system((std::string(kPython) + " '" + dir.file("writer.py") + "' '" + dir.file("elements.txt") +
                           "' '" + dir.file("values.dcm") + "'")
                              .c_str()),
              0);
    const std::map<uint32_t, std::string> dumped = dcmdump_values(dir.file("values.dcm"));
    // A line that the parser passed over shows up here, before any value is compared.
    ASSERT_EQ(dumped.size(), std::size(cases));

    DCM_DS* ds = DCM_DS_new();
    ASSERT_NE(ds, nullptr);
    for (const render_case& c : cases)
        iMED_DCM_DS_DE_insert(ds, c.tag, c.vr, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
    ASSERT_EQ(KR_error_check(), 0);
    for (const render_case& c : cases) {
        int32_t found = 0;
        // The find makes the element current; the text call below is given no tag and depends on
        // it.
        DCM_list_find(&ds->main, 1, c.tag, nullptr, nullptr, nullptr, nullptr, nullptr, &found);
        ASSERT_EQ(found, 1);
        char text[512];
        // The separator is a backslash because dcmdump joins multiple values with one.
        DCM_list_curr_data_get_string(&ds->main, 0, -1, '\\', text, sizeof(text));
        auto d = dumped.find(c.tag);
        // Must stop the test on a missing tag, as the next line dereferences the iterator.
        ASSERT_NE(d, dumped.end()) << std::hex << c.tag;
        EXPECT_EQ(normalised(text, c.vr), d->second) << code_of(c.vr) << " " << std::hex << c.tag;
    }
    DCM_DS_free(ds);
}

}  // namespace
