#pragma once
// A fresh registry store folder for each test (the file layer's test folder), and short ways to
// fill it.

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../platform/fs/fs_testing.h"

#include "file_types.h"
#include "platform/registry/registry.h"
#include "platform/registry/testing.h"
#include "registry_routines.h"

namespace localsetup_testing {

inline constexpr const char* kViewerClass = "{5B0E6E1A-2C3D-4E5F-8899-AABBCCDDEEFF}";

class registry_test : public fs_testing::folder_test {
protected:
    void SetUp() override {
        folder_test::SetUp();
        platform::registry::set_store_root(dir_.string());
    }
    void TearDown() override {
        platform::registry::set_store_root("");
        platform::registry::testing::grant_privileges(std::nullopt);
        folder_test::TearDown();
    }

    // Creates the key and sets one value of it.
    static void put(win::HKEY root, const std::string& path, const std::string& name, const std::string& text,
                    win::DWORD type = win::REG_SZ) {
        win::HKEY k = nullptr;
        ASSERT_EQ(win::RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, win::KEY_ALL_ACCESS, nullptr, &k, nullptr),
                  win::ERROR_SUCCESS)
            << path;
        if (type == win::REG_DWORD) {
            const std::uint32_t n = static_cast<std::uint32_t>(std::stoul(text));
            EXPECT_EQ(win::RegSetValueExA(k, name.c_str(), 0, type, reinterpret_cast<const std::uint8_t*>(&n), 4),
                      win::ERROR_SUCCESS);
        } else {
            EXPECT_EQ(win::RegSetValueExA(k, name.c_str(), 0, type, reinterpret_cast<const std::uint8_t*>(text.c_str()),
                                          static_cast<win::DWORD>(text.size() + 1)),
                      win::ERROR_SUCCESS);
        }
        win::RegCloseKey(k);
    }
    static void make_key(win::HKEY root, const std::string& path) {
        win::HKEY k = nullptr;
        ASSERT_EQ(win::RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, win::KEY_ALL_ACCESS, nullptr, &k, nullptr),
                  win::ERROR_SUCCESS);
        win::RegCloseKey(k);
    }
    static bool key_exists(win::HKEY root, const std::string& path) {
        win::HKEY k = nullptr;
        if (win::RegOpenKeyExA(root, path.c_str(), 0, win::KEY_READ, &k) != win::ERROR_SUCCESS) return false;
        win::RegCloseKey(k);
        return true;
    }
    std::string write_file(const std::string& name, const std::string& text) const { return write(name, text); }

    // The viewer's classes as its own installation registers them, for the current user: its
    // ProgID and the per-extension ProgIDs the association keys name.
    static void register_viewer(win::HKEY root = win::HKEY_LOCAL_MACHINE) {
        put(root, "Software\\Classes\\Zentrova.Docopener\\CLSID", "", kViewerClass);
        for (const char* ext : {"pdf", "tiff", "tif", "tpdf", "jpg", "gif",  "png", "dwg",  "dxf", "psd", "ras",
                                "eml", "msg",  "doc", "docx", "ppt", "pptx", "xls", "xlsx", "jp2", "dcm", "dgn"})
            put(root, std::string("Software\\Classes\\Zentrova.Docopener.") + ext + "\\CLSID", "", kViewerClass);
    }
    static constexpr const char* kEmptyHive = R"({"format": "qvx-registry 1", "root": {"name": ""}})";
    static constexpr const char* kShellFolders =
        "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    static constexpr const char* kProfiles = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

    // A user profile's folder below the test folder, with its two hives (NTUSER.DAT and
    // AppData/Local/Microsoft/Windows/UsrClass.dat) and, unless empty, "Local AppData" in the user
    // hive as an expandable value; listed in the profile list under `sid` unless that is empty.
    std::string make_profile(const std::string& name, const std::string& sid,
                             const std::string& local_appdata = "%USERPROFILE%/AppData/Local") {
        const auto folder = dir_ / "profiles" / name;
        std::filesystem::create_directories(folder / "AppData/Local/Microsoft/Windows");
        std::ofstream(folder / "NTUSER.DAT") << kEmptyHive;
        std::ofstream(folder / "AppData/Local/Microsoft/Windows/UsrClass.dat") << kEmptyHive;
        if (!local_appdata.empty()) {
            in_hive((folder / "NTUSER.DAT").string(), [&](const std::string& k) {
                put(win::HKEY_USERS, k + "\\" + kShellFolders, "Local AppData", local_appdata, win::REG_EXPAND_SZ);
            });
        }
        if (!sid.empty()) put(win::HKEY_LOCAL_MACHINE, std::string(kProfiles) + "\\" + sid, "ProfileImagePath", folder);
        return folder.string();
    }
    // Runs `f` with a hive file loaded under HKEY_USERS (its name is f's argument).
    template <class F>
    static void in_hive(const std::string& file, F&& f) {
        const auto held = platform::registry::testing::grant_privileges;
        held(true);
        ASSERT_EQ(win::RegLoadKeyA(win::HKEY_USERS, "Fixture", file.c_str()), win::ERROR_SUCCESS) << file;
        f(std::string("Fixture"));
        win::RegUnLoadKeyA(win::HKEY_USERS, "Fixture");
        held(std::nullopt);
    }
    // A string value of a hive file, or nullopt.
    static std::optional<std::string> hive_value(const std::string& file, const std::string& path,
                                                 const std::string& name) {
        std::optional<std::string> out;
        in_hive(file, [&](const std::string& k) { out = value(win::HKEY_USERS, k + "\\" + path, name); });
        return out;
    }

    // A store (HKLM.json or HKCU.json of the test folder) holding only the key `path` (its parts)
    // with `children` empty sub-keys: large trees made in one write.
    void write_wide_store(const std::string& file, const std::vector<std::string>& path, int children) const {
        std::string keys;
        for (int i = 0; i < children; ++i)
            keys += std::string(i ? "," : "") + R"({"name": "k)" + std::to_string(i) + R"("})";
        std::string json = R"({"name": ")" + path.back() + R"(", "keys": [)" + keys + "]}";
        for (auto it = path.rbegin() + 1; it != path.rend(); ++it)
            json = R"({"name": ")" + *it + R"(", "keys": [)" + json + "]}";
        write(file, R"({"format": "qvx-registry 1", "root": {"name": "", "keys": [)" + json + "]}}");
    }

    struct ReadmeRun {
        int status = -1;
        std::string out;       // what the example printed
        std::string expected;  // the "text output" block after it
    };
    // Runs the n-th "sh example" of the top README's Localsetup section as a user would (bash -e,
    // pipefail): /tmp/qvx-demo inside the test folder, build/bin/ the programs of this build.
    ReadmeRun run_readme_example(int n) const {
        std::ifstream in(std::string(QVX_SOURCE_DIR) + "/README.md");
        const std::string readme(std::istreambuf_iterator<char>(in), {});
        const std::string open = "```sh example\n", output = "```text output\n";
        std::size_t start = readme.find("### Localsetup");
        for (int i = 0; i <= n && start != std::string::npos; ++i) start = readme.find(open, start + 1);
        ReadmeRun r;
        if (start == std::string::npos) return r;
        const std::size_t end = readme.find("```", start + open.size());
        std::string script = readme.substr(start + open.size(), end - start - open.size());
        if (const std::size_t o = readme.find(output, end + 3); o != std::string::npos)
            r.expected = readme.substr(o + output.size(), readme.find("```", o + output.size()) - o - output.size());
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"/tmp/qvx-demo", (dir_ / "demo").string()},
                                       {"build/bin/", std::string(QVX_BINARY_DIR) + "/bin/"}}) {
            for (std::size_t at = script.find(from); at != std::string::npos; at = script.find(from, at + to.size()))
                script.replace(at, from.size(), to);
        }
        const std::string file = write("example.sh", script);
        FILE* p = ::popen(("bash -e -o pipefail '" + file + "'").c_str(), "r");
        if (!p) return r;
        char buffer[512];
        while (::fgets(buffer, sizeof buffer, p)) r.out += buffer;
        const int status = ::pclose(p);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }

    // A string value, or nullopt when it does not read.
    static std::optional<std::string> value(win::HKEY root, const std::string& path, const std::string& name) {
        std::string out;
        if (!localsetup::ReadStringValue(root, path, name, out)) return std::nullopt;
        return out;
    }
    // The row of a list with the description.
    static localsetup::CFileTypeEntry& row(localsetup::FileTypeList& list, const std::string& description) {
        for (auto& e : list)
            if (e.description == description) return e;
        throw std::out_of_range(description);
    }
};

}  // namespace localsetup_testing
