#pragma once
// A fresh registry store folder for each test, and short ways to fill it.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry/registry.h"
#include "platform/registry/testing.h"

namespace localsetup_testing {

class registry_test : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "qvx-localsetup-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        platform::registry::set_store_root(dir_.string());
    }
    void TearDown() override {
        platform::registry::set_store_root("");
        platform::registry::testing::grant_privileges(std::nullopt);
        std::filesystem::remove_all(dir_);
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
    std::string write_file(const std::string& name, const std::string& text) const {
        const auto path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    std::filesystem::path dir_;
};

}  // namespace localsetup_testing
