#pragma once
// A fresh registry store folder for each test (the file layer's test folder), and short ways to
// fill it.

#include <string>

#include "../../platform/fs/fs_testing.h"

#include "platform/registry/registry.h"
#include "platform/registry/testing.h"

namespace localsetup_testing {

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
};

}  // namespace localsetup_testing
