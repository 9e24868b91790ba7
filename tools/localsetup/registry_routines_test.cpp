#include "registry_routines.h"

#include <stdlib.h>

#include "test_support.h"

using namespace win;
using namespace localsetup;

namespace {

class RegistryRoutines : public localsetup_testing::registry_test {};

TEST_F(RegistryRoutines, StringValues) {
    put(HKEY_CURRENT_USER, "A", "text", "plain");
    put(HKEY_CURRENT_USER, "A", "number", "7", REG_DWORD);
    ::setenv("QVX_LOCALSETUP_TEST_DIR", "/opt/viewer", 1);
    put(HKEY_CURRENT_USER, "A", "expand", "%QVX_LOCALSETUP_TEST_DIR%/bin", REG_EXPAND_SZ);
    put(HKEY_CURRENT_USER, "A", "huge", std::string(40000, 'x') + "%QVX_LOCALSETUP_TEST_DIR%", REG_EXPAND_SZ);
    struct Case {
        const char* name;
        bool exists;
        bool reads;
        const char* text;
    } cases[] = {
        {"text", true, true, "plain"},
        {"number", false, false, ""},  // a REG_DWORD is no string
        {"expand", true, true, "/opt/viewer/bin"},
        {"huge", true, false, ""},  // longer than the expansion buffer
        {"missing", false, false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ValueExists(HKEY_CURRENT_USER, "A", c.name), c.exists) << c.name;
        std::string out = "unchanged";
        EXPECT_EQ(ReadStringValue(HKEY_CURRENT_USER, "A", c.name, out), c.reads) << c.name;
        EXPECT_EQ(out, c.reads ? c.text : "unchanged") << c.name;
    }
    EXPECT_FALSE(ValueExists(HKEY_CURRENT_USER, "Missing", "text"));

    // Writes go below the predefined roots only, into keys that exist.
    EXPECT_TRUE(SetStringValue(HKEY_CURRENT_USER, "A", "text", "changed"));
    EXPECT_FALSE(SetStringValue(HKEY_CURRENT_USER, "Missing", "text", "x"));
    HKEY a = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "A", 0, KEY_ALL_ACCESS, &a), ERROR_SUCCESS);
    EXPECT_FALSE(SetStringValue(a, "", "text", "through another handle"));
    EXPECT_FALSE(CreateKeyIfMissing(a, "", "B"));
    EXPECT_FALSE(DeleteValue(a, "", "text"));
    EXPECT_FALSE(DeleteKey(a, "", "B"));
    EXPECT_EQ(OpenRootKey(a, "", false, false), nullptr);
    RegCloseKey(a);
    std::string out;
    EXPECT_TRUE(ReadStringValue(HKEY_CURRENT_USER, "A", "text", out));
    EXPECT_EQ(out, "changed");
    EXPECT_TRUE(SetStringValue(HKEY_CURRENT_USER, "", "at the root", "r"));
    EXPECT_TRUE(ReadStringValue(HKEY_CURRENT_USER, "", "at the root", out));
    EXPECT_EQ(OpenRootKey(HKEY_LOCAL_MACHINE, "", true, true), HKEY_LOCAL_MACHINE);

    // Deletions tell what happened.
    EXPECT_TRUE(DeleteValue(HKEY_CURRENT_USER, "A", "text"));
    EXPECT_FALSE(DeleteValue(HKEY_CURRENT_USER, "A", "text"));
    EXPECT_FALSE(ValueExists(HKEY_CURRENT_USER, "A", "text"));
}

TEST_F(RegistryRoutines, KeysAndTrees) {
    // Created by this call, or not.
    EXPECT_TRUE(CreateKeyIfMissing(HKEY_LOCAL_MACHINE, "", "Soft\\Tree"));
    EXPECT_FALSE(CreateKeyIfMissing(HKEY_LOCAL_MACHINE, "Soft", "Tree"));
    EXPECT_TRUE(CreateKeyIfMissing(HKEY_LOCAL_MACHINE, "Soft", "Other", "a class"));
    EXPECT_FALSE(CreateKeyIfMissing(HKEY_LOCAL_MACHINE, "Missing", "Key"));  // the base must open

    // Three children with two each: nine descendants, all removed, children first.
    for (const char* c : {"a", "b", "c"}) {
        for (const char* g : {"1", "2"}) make_key(HKEY_LOCAL_MACHINE, std::string("Soft\\Tree\\") + c + "\\" + g);
    }
    EXPECT_EQ(CountSubKeys(HKEY_LOCAL_MACHINE, "Soft", "Tree"), 9u);
    EXPECT_EQ(CountSubKeys(HKEY_LOCAL_MACHINE, "", "Soft"), 11u);
    EXPECT_EQ(CountSubKeys(HKEY_LOCAL_MACHINE, "Soft", "Missing"), 0u);
    EXPECT_FALSE(DeleteKey(HKEY_LOCAL_MACHINE, "Soft", "Tree"));  // it has sub-keys
    EXPECT_TRUE(DeleteKeyTree(HKEY_LOCAL_MACHINE, "Soft", "Tree"));
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, "Soft\\Tree"));
    EXPECT_TRUE(key_exists(HKEY_LOCAL_MACHINE, "Soft\\Other"));

    // The size limit: ten descendants go, eleven stay untouched.
    for (int n : {10, 11}) {
        const std::string name = "Limit" + std::to_string(n);
        for (int i = 0; i < n; ++i) make_key(HKEY_CURRENT_USER, name + "\\k" + std::to_string(i));
        EXPECT_EQ(DeleteKeyTreeIfSmall(HKEY_CURRENT_USER, "", name, kAssociationTreeLimit), n <= 10) << n;
        EXPECT_EQ(key_exists(HKEY_CURRENT_USER, name), n > 10) << n;
        EXPECT_EQ(CountSubKeys(HKEY_CURRENT_USER, "", name), n > 10 ? 11u : 0u) << n;
    }
    // Descendants on every level count: three children with two keys each are nine.
    for (const auto& [limit, removed] : {std::pair{8u, false}, std::pair{9u, true}}) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 2; ++j)
                make_key(HKEY_CURRENT_USER, "Deep\\c" + std::to_string(i) + "\\g" + std::to_string(j));
        EXPECT_EQ(DeleteKeyTreeIfSmall(HKEY_CURRENT_USER, "", "Deep", limit), removed) << limit;
        EXPECT_EQ(key_exists(HKEY_CURRENT_USER, "Deep"), !removed) << limit;
        EXPECT_EQ(CountSubKeys(HKEY_CURRENT_USER, "", "Deep"), removed ? 0u : 9u) << limit;
    }
}

}  // namespace
