// The generated tag dictionary against two independent machine-readable dictionaries of the
// DICOM standard: dcmtk's dicom.dic (read here as text) and pydicom's datadict (asked through its
// own functions). Every tag we hold must carry the VR and VM both give (their notations for
// alternatives mapped to the one VR we keep), pydicom's retired flag and name, and the same
// keyword in both; every tag pydicom lists that we can represent must be held.
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "med_testing.h"
#include "tagutils.h"

namespace {

using namespace med;

constexpr const char* kDcmtkDictionary = "/usr/share/libdcmtk17/dicom.dic";
constexpr const char* kPython = "/usr/bin/python3";

struct entry {
    std::string vr, vm, keyword, name;
    bool retired = false;
};

uint16_t vr_id_of(const std::string& code) {
    uint16_t id = DCM_VR_NONE;
    MED_DCM_util_VR_info_string(code.c_str(), nullptr, nullptr, nullptr, nullptr, &id);
    return id;
}

// The one VR we keep of a dictionary's notation: the first of alternatives, OW for OB or OW.
uint16_t expected_vr(const std::string& notation) {
    static const std::map<std::string, std::string> dcmtk = {
        {"xs", "US"}, {"ox", "OW"}, {"px", "OW"}, {"lt", "US"}, {"up", "UL"}, {"na", "--"}, {"NONE", "--"},
    };
    std::string first = notation.substr(0, notation.find(' '));
    if (notation.rfind("OB or OW", 0) == 0) first = "OW";
    auto it = dcmtk.find(first);
    if (it != dcmtk.end()) first = it->second;
    return first == "--" ? uint16_t{DCM_VR_NONE} : vr_id_of(first);
}

int16_t expected_vm(const std::string& vm) {
    if (vm.find('n') != std::string::npos) return 0;
    const size_t dash = vm.find('-');
    if (dash == std::string::npos) return static_cast<int16_t>(std::stoi(vm));
    return static_cast<int16_t>(-std::stoi(vm.substr(dash + 1)));
}

std::map<uint32_t, entry> dcmtk_entries() {
    std::map<uint32_t, entry> out;
    std::ifstream in(kDcmtkDictionary);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] != '(' || line.size() < 12 || line[10] != ')') continue;  // no ranges
        std::istringstream fields(line);
        std::string tag, vr, keyword, vm, version;
        std::getline(fields, tag, '\t');
        std::getline(fields, vr, '\t');
        std::getline(fields, keyword, '\t');
        std::getline(fields, vm, '\t');
        std::getline(fields, version, '\t');
        if (tag.find_first_not_of("(),0123456789ABCDEFabcdef") != std::string::npos) continue;
        const uint32_t t = static_cast<uint32_t>(std::stoul(tag.substr(1, 4), nullptr, 16) << 16 |
                                                 std::stoul(tag.substr(6, 4), nullptr, 16));
        // Retired keywords carry a prefix of dcmtk's own.
        const bool retired = keyword.rfind("RETIRED_", 0) == 0;
        out[t] = {vr, vm, retired ? keyword.substr(8) : keyword, "", retired};
    }
    return out;
}

std::map<uint32_t, entry> pydicom_entries() {
    std::map<uint32_t, entry> out;
    const std::string script =
        "import pydicom.datadict as d\n"
        "for t in sorted(d.DicomDictionary):\n"
        "    print('%08X\\t%s\\t%s\\t%d\\t%s\\t%s' % (t, d.dictionary_VR(t), d.dictionary_VM(t),\n"
        "          1 if d.dictionary_is_retired(t) else 0, d.keyword_for_tag(t), d.dictionary_description(t)))\n";
    const std::string text = med_test::output_of(std::string(kPython) + " -c \"" + script + "\"");
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string tag, vr, vm, retired, keyword, name;
        std::getline(fields, tag, '\t');
        std::getline(fields, vr, '\t');
        std::getline(fields, vm, '\t');
        std::getline(fields, retired, '\t');
        std::getline(fields, keyword, '\t');
        std::getline(fields, name);
        out[static_cast<uint32_t>(std::stoul(tag, nullptr, 16))] = {vr, vm, keyword, name, retired == "1"};
    }
    return out;
}

TEST(Dictionary, AgreesWithDcmtkAndPydicom) {
    if (::access(kDcmtkDictionary, R_OK) != 0 || ::access(kPython, X_OK) != 0) GTEST_SKIP() << "no dictionaries";
    const std::map<uint32_t, entry> dcmtk = dcmtk_entries();
    const std::map<uint32_t, entry> pydicom = pydicom_entries();
    ASSERT_GT(dcmtk.size(), 4000u);
    ASSERT_GT(pydicom.size(), 4000u);

    std::set<uint32_t> ours;
    int retired = 0, group_lengths = 0, checked_with_dcmtk = 0, not_in_dcmtk = 0, retired_differs = 0;
    for (size_t i = 0; i + 1 < dcm_tag_dictionary_rows; ++i) {
        const dcm_dictionary_row& row = dcm_tag_dictionary[i];
        SCOPED_TRACE(testing::Message() << std::hex << row.tag << " " << row.name);
        EXPECT_TRUE(ours.insert(row.tag).second) << "twice";
        EXPECT_EQ(row.reserved, 0u);
        EXPECT_NE(row.tag >> 24, 0x50u);
        EXPECT_NE(row.tag >> 24, 0x60u);
        if (row.flags == 2) ++retired;
        const std::string name = row.name;
        if (row.flags == 2) {
            EXPECT_TRUE(name == "(RET)" || (name.size() > 6 && name.compare(name.size() - 6, 6, " (RET)") == 0));
        }
        auto p = pydicom.find(row.tag);
        if (p == pydicom.end()) {
            // Only the group lengths are ours: dcmtk gives them as generic group length, UL, 1.
            ASSERT_EQ(row.tag & 0xFFFF, 0u) << "a tag neither dictionary has";
            EXPECT_EQ(row.vr, DCM_VR_UL);
            EXPECT_EQ(row.vm, 1);
            EXPECT_EQ(row.flags, 2u);
            char expected[32];
            std::snprintf(expected, sizeof(expected), "Group %04X Length (RET)", row.tag >> 16);
            EXPECT_EQ(name, expected);
            ++group_lengths;
            continue;
        }
        const entry& py = p->second;
        const bool blank = py.name == "Retired-blank";  // listed in the standard without name or VR
        EXPECT_EQ(row.vr, blank ? uint16_t{DCM_VR_NONE} : expected_vr(py.vr)) << py.vr;
        EXPECT_EQ(row.vm, expected_vm(py.vm)) << py.vm;
        EXPECT_EQ(row.flags, py.retired ? 2u : 3u);
        const std::string py_name = blank ? "" : py.name;
        EXPECT_EQ(name, py.retired ? (py_name.empty() ? "(RET)" : py_name + " (RET)") : py_name);
        auto d = dcmtk.find(row.tag);
        if (d == dcmtk.end()) {
            ++not_in_dcmtk;
            std::printf("not in dcmtk: %08X %s\n", row.tag, row.name);
            continue;
        }
        ++checked_with_dcmtk;
        EXPECT_EQ(row.vr, expected_vr(d->second.vr)) << "dcmtk " << d->second.vr;
        EXPECT_EQ(row.vm, expected_vm(d->second.vm)) << "dcmtk " << d->second.vm;
        EXPECT_EQ(d->second.keyword, py.keyword);
        if (d->second.retired != py.retired) {
            ++retired_differs;  // the two editions disagree; the flag follows pydicom
            std::printf("retired differs: %08X %s\n", row.tag, row.name);
        }
    }
    // Everything pydicom lists that has a VR id here is held (curves and overlays aside).
    int left_out = 0;
    for (const auto& [tag, py] : pydicom) {
        if ((tag >> 24) == 0x50 || (tag >> 24) == 0x60) continue;
        if (py.name != "Retired-blank" && expected_vr(py.vr) == DCM_VR_NONE && py.vr != "NONE") {
            ++left_out;  // a VR newer than the component's table (UC, UR, OD, OL, OV, SV, UV)
            EXPECT_FALSE(ours.count(tag)) << std::hex << tag;
            continue;
        }
        EXPECT_TRUE(ours.count(tag)) << std::hex << tag << " " << py.name;
    }
    std::printf(
        "dictionary: %zu rows with the end marker, %d retired, %d group lengths, %d checked with dcmtk, "
        "%d not in dcmtk, %d left out for their VR\n",
        dcm_tag_dictionary_rows, retired, group_lengths, checked_with_dcmtk, not_in_dcmtk, left_out);
    EXPECT_GT(checked_with_dcmtk, 4000);
    EXPECT_LT(left_out, 100);
    EXPECT_LT(not_in_dcmtk, 20);
    EXPECT_LT(retired_differs, 10);
}

}  // namespace
