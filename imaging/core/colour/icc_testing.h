// Helpers of the ICC tests: small profiles built tag by tag, and parsed profiles freed at scope end.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "icc_profile.h"
#include "icc_transform.h"
#include "runtime/gctrl.h"
#include "runtime/kr_memm.h"

namespace icc_test {

// transicc (relative colorimetric, as our transforms run without rendering intents) on lines of
// numbers; one vector of numbers per input line.
inline std::vector<std::vector<double>> transicc(const std::string& from, const std::string& to,
                                                 const std::vector<std::vector<double>>& rows) {
    char name[] = "/tmp/pxicc.XXXXXX";
    const int fd = ::mkstemp(name);
    EXPECT_GE(fd, 0);
    std::string text;
    for (const auto& r : rows) {
        for (double v : r) text += std::to_string(v) + " ";
        text += "\n";
    }
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
    const std::string command = "transicc -t1 -n '-i" + from + "' '-o" + to + "' < " + name + " 2>/dev/null";
    std::vector<std::vector<double>> out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof(line), pipe)) {
            std::istringstream in(line);
            std::vector<double> v;
            double d;
            while (in >> d) v.push_back(d);
            if (!v.empty()) out.push_back(v);
        }
        ::pclose(pipe);
    }
    ::unlink(name);
    EXPECT_EQ(out.size(), rows.size()) << command;
    return out;
}

// The signature of a four-character text.
inline icc_sig sig_text(const char* s) {
    return (uint32_t{static_cast<uint8_t>(s[0])} << 24) | (uint32_t{static_cast<uint8_t>(s[1])} << 16) |
           (uint32_t{static_cast<uint8_t>(s[2])} << 8) | static_cast<uint8_t>(s[3]);
}

inline void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
inline void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
inline void put_s15(std::vector<uint8_t>& b, double v) {
    put32(b, static_cast<uint32_t>(static_cast<int64_t>(v * 65536)));
}

// Tag data: type, four reserved bytes, body.
inline std::vector<uint8_t> tag(const char (&type)[5], const std::vector<uint8_t>& body, uint32_t reserved = 0) {
    std::vector<uint8_t> t;
    put32(t, icc_sig_of(type));
    put32(t, reserved);
    t.insert(t.end(), body.begin(), body.end());
    return t;
}

inline std::vector<uint8_t> xyz_tag(double x, double y, double z) {
    std::vector<uint8_t> b;
    put_s15(b, x);
    put_s15(b, y);
    put_s15(b, z);
    return tag("XYZ ", b);
}

inline std::vector<uint8_t> gamma_tag(uint8_t whole, uint8_t fraction) {
    std::vector<uint8_t> b;
    put32(b, 1);
    b.push_back(whole);
    b.push_back(fraction);
    return tag("curv", b);
}

inline std::vector<uint8_t> desc_tag(const std::string& ascii) {
    std::vector<uint8_t> b;
    put32(b, static_cast<uint32_t>(ascii.size() + 1));
    b.insert(b.end(), ascii.begin(), ascii.end());
    b.push_back(0);
    put32(b, 0);
    put32(b, 0);
    put16(b, 0);
    b.push_back(0);
    b.insert(b.end(), 67, 0);
    return tag("desc", b);
}

// A version-2 profile: header, table, then each tag's data at the next multiple of 4.
struct builder {
    icc_sig device_class = icc_sig_of("mntr");
    icc_sig colour_space = icc_sig_of("RGB ");
    icc_sig pcs = icc_sig_of("XYZ ");
    icc_sig magic = icc_sig_of("acsp");
    std::vector<std::pair<icc_sig, std::vector<uint8_t>>> tags;

    builder& add(const char (&sig)[5], std::vector<uint8_t> data) {
        tags.emplace_back(icc_sig_of(sig), std::move(data));
        return *this;
    }
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> b(128, 0);
        const auto set32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
        };
        set32(8, 0x02100000);
        set32(12, device_class);
        set32(16, colour_space);
        set32(20, pcs);
        set32(36, magic);
        if (tags.empty()) {  // a profile without tags ends with its header
            set32(0, 128);
            return b;
        }
        put32(b, static_cast<uint32_t>(tags.size()));
        uint32_t offset = static_cast<uint32_t>(132 + 12 * tags.size());
        std::vector<uint8_t> data;
        for (const auto& [sig, d] : tags) {
            put32(b, sig);
            put32(b, offset + static_cast<uint32_t>(data.size()));
            put32(b, static_cast<uint32_t>(d.size()));
            data.insert(data.end(), d.begin(), d.end());
            while (data.size() % 4) data.push_back(0);
        }
        b.insert(b.end(), data.begin(), data.end());
        set32(0, static_cast<uint32_t>(b.size()));
        return b;
    }
};

inline std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A parsed profile freed at the end of the scope.
struct parsed {
    icc_profile p{};
    int32_t rc = 0;
    explicit parsed(const std::vector<uint8_t>& bytes)
        : rc(icc_profile_parse(bytes.data(), static_cast<uint32_t>(bytes.size()), 0, &p)) {}
    ~parsed() { icc_profile_free(&p); }
    parsed(const parsed&) = delete;
    parsed& operator=(const parsed&) = delete;
};

inline std::vector<uint8_t> serialize(const icc_profile& p, int32_t* rc = nullptr) {
    void* buffer = nullptr;
    uint32_t size = 0;
    const int32_t r = icc_profile_serialize(&p, 0, &buffer, &size);
    if (rc) *rc = r;
    std::vector<uint8_t> out;
    if (buffer) {
        out.assign(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
        KR_memm_free(0, buffer, __FILE__, __LINE__);
    }
    return out;
}

// A transform between two parsed profiles (null: Lab), released at the end of the scope.
struct built_transform {
    PXICCTransform t{};
    bool built = false;
    built_transform(const icc_profile* from, const icc_profile* to) {
        PXICCTransformSetup s;
        s.source = from;
        s.destination = to;
        EXPECT_EQ(PXICCTransform::Prepare(&s), 1);
        EXPECT_EQ(s.convert, 1);
        built = s.convert == 1 && PXICCTransform::Build(&s, &t) == 1;
        EXPECT_TRUE(built);
    }
    ~built_transform() {
        if (built) PXICCTransform::Release(&t);
    }
    built_transform(const built_transform&) = delete;
    built_transform& operator=(const built_transform&) = delete;
};

// Colour profiles switched on (or off) for the scope.
const std::string kGs = "/usr/share/color/icc/ghostscript/";

// Profiles switched on with Ghostscript's sRGB and CMYK profiles as the default files (enabling
// reads the default files; without them the switch falls back to off).
struct profiles_on {
    explicit profiles_on(int32_t on = 1) {
        if (on) {
            path("CPM.RGB_PROFILE_PATH", kGs + "srgb.icc");
            path("CPM.CMYK_PROFILE_PATH", kGs + "default_cmyk.icc");
        }
        set(on);
    }
    ~profiles_on() { set(0); }
    static void set(int32_t v) { iPX_gctrl_item_set("CPM.ENABLE_PROFILES", GCTRL_TYPE_SWITCH, &v, 4, nullptr); }
    static void path(const char* item, const std::string& file) {
        iPX_gctrl_item_set(item, GCTRL_TYPE_TEXT, file.c_str(), static_cast<int32_t>(file.size() + 1), nullptr);
    }
};

}  // namespace icc_test
