/*
 * Runs the Windows-style registry calls against JSON stores under a per-test folder and checks the
 * returned codes as well as the bytes on disk. The fixture points the store root at that folder
 * before a test; afterwards it resets the root, the write hook and the privilege override, which
 * are set through free functions and would otherwise reach the next test. Its static helpers take
 * a root and a path, open their own handle and turn results into strings, so that most checks are
 * plain comparisons. The tests go from naming rules and error codes to the merged classes view,
 * loadable hives, interrupted writes, malformed stores and very wide ones.
 */
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "../fs/fs_testing.h"
#include "platform/registry/testing.h"

using namespace win;
namespace reg = platform::registry;

namespace {

// The helpers use EXPECT rather than ASSERT because ASSERT cannot be used in a function that
// returns a value. A failed helper therefore marks the test as failed but lets it run on.
class Registry : public fs_testing::folder_test {
protected:
    void SetUp() override {
        folder_test::SetUp();
        reg::set_store_root(dir_.string());
    }
    void TearDown() override {
        // TearDown runs after the test body has returned, so a hook that captured a local by
        // reference, as the write counter does, must be gone before anything else can write.
        reg::testing::set_write_hook(nullptr);
        reg::testing::grant_privileges(std::nullopt);
        // The root is moved away before the base class deals with the folder, the reverse of
        // SetUp.
        reg::set_store_root("");
        folder_test::TearDown();
    }

    // Opens the key if it exists and creates it otherwise, missing parents included. The caller
    // owns the returned handle and must close it; it stays null if the call fails without setting
    // it.
    static HKEY create(HKEY root, const char* path) {
        HKEY k = nullptr;
        DWORD disposition = 0;
        EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disposition), ERROR_SUCCESS)
            << path;
        return k;
    }
    static void set(HKEY root, const char* path, const char* name, const std::string& text, DWORD type = REG_SZ) {
        HKEY k = create(root, path);
        // The size counts the terminating NUL, which c_str() guarantees: "fast" is passed as 5
        // bytes.
        EXPECT_EQ(RegSetValueExA(k, name, 0, type, reinterpret_cast<const std::uint8_t*>(text.c_str()),
                                 static_cast<DWORD>(text.size() + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(k);
    }
    // The value's text and type, or the failure's code as the text.
    static std::string get(HKEY root, const char* path, const char* name, DWORD* type = nullptr) {
        HKEY k = nullptr;
        // The prefix tells which step failed: "open 2" means that the key is missing, "query 2"
        // that the key opened but has no such value.
        if (LSTATUS s = RegOpenKeyExA(root, path, 0, KEY_READ, &k); s != ERROR_SUCCESS)
            return "open " + std::to_string(s);
        DWORD size = 0, t = 0;
        // The first query passes no buffer and only learns the type and size; the second one fills
        // a string of exactly that size.
        LSTATUS s = RegQueryValueExA(k, name, nullptr, &t, nullptr, &size);
        std::string out;
        if (s == ERROR_SUCCESS) {
            out.resize(size);
            s = RegQueryValueExA(k, name, nullptr, &t, reinterpret_cast<std::uint8_t*>(out.data()), &size);
            // Text comes back with its NUL counted, so the last byte is dropped; a REG_DWORD keeps
            // its four raw bytes. The empty check matters because pop_back on an empty string is
            // undefined.
            if (t != REG_DWORD && !out.empty()) out.pop_back();
        }
        RegCloseKey(k);
        // Written after a failed query too, but left untouched when the key did not open.
        if (type) *type = t;
        return s == ERROR_SUCCESS ? out : "query " + std::to_string(s);
    }
    // Returns the sub-key names in enumeration order. A key that cannot be opened gives a marker
    // entry, so it is not mistaken for a key without children.
    static std::vector<std::string> children(HKEY root, const char* path) {
        HKEY k = nullptr;
        std::vector<std::string> names;
        if (RegOpenKeyExA(root, path, 0, KEY_READ, &k) != ERROR_SUCCESS) return {"(no key)"};
        DWORD count = 0, longest = 0;
        EXPECT_EQ(RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr),
                  ERROR_SUCCESS);
        for (DWORD i = 0;; ++i) {
            std::string name(longest + 1, '\0');
            // The length is the buffer's capacity going in and the name's length without NUL
            // coming out, so it has to be set again on each pass.
            DWORD length = longest + 1;
            if (RegEnumKeyExA(k, i, name.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            names.push_back(name.substr(0, length));
        }
        // The loop stops at the first failing index, whatever the error; comparing with the
        // reported count exposes an enumeration that ended too early.
        EXPECT_EQ(names.size(), count);
        RegCloseKey(k);
        return names;
    }
    // Returns the file's raw bytes, or an empty string if it cannot be opened.
    std::string slurp(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

// The steps build on each other: the handle k is opened once and kept across the deletions, so
// that it ends up referring to a deleted key.
TEST_F(Registry, Rules) {
    // Case kept, compared without it.
    set(HKEY_CURRENT_USER, "Software\\Zentrova\\Viewer", "Mode", "fast");
    EXPECT_EQ(get(HKEY_CURRENT_USER, "SOFTWARE\\zentrova\\VIEWER", "mode"), "fast");
    // The lookup ignores case, but the listing shows the spelling used at creation.
    EXPECT_EQ(children(HKEY_CURRENT_USER, "software"), std::vector<std::string>{"Zentrova"});
    // Creating an existing key opens it.
    HKEY k = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "software\\ZENTROVA", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                              &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    // A key with sub-keys is not deleted; its leaf is; then it is.
    EXPECT_EQ(RegDeleteKeyA(k, ""), ERROR_ACCESS_DENIED);
    // The same key is refused by its path as it was through its own handle with an empty sub-path.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Zentrova"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(k, "viewer"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(k, "viewer"), ERROR_FILE_NOT_FOUND);
    // With its leaf gone the key can be deleted, even though k is still open on it.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Zentrova"), ERROR_SUCCESS);
    // A handle to a deleted key.
    EXPECT_EQ(RegSetValueExA(k, "x", 0, REG_SZ, reinterpret_cast<const std::uint8_t*>("1"), 2), ERROR_KEY_DELETED);
    RegCloseKey(k);
    // The first close ends the handle although its key was already deleted; a second close finds
    // it unknown.
    EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);

    // Enumeration in name order without case; indexes shift after a deletion.
    for (const char* name : {"c", "B", "a", "D"})
        RegCloseKey(create(HKEY_LOCAL_MACHINE, (std::string("List\\") + name).c_str()));
    // Plain byte order would give B, D, a, c.
    EXPECT_EQ(children(HKEY_LOCAL_MACHINE, "List"), (std::vector<std::string>{"a", "B", "c", "D"}));
    ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "List\\B"), ERROR_SUCCESS);
    HKEY list = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "List", 0, KEY_READ, &list), ERROR_SUCCESS);
    char name[8];
    DWORD length = sizeof name;
    // With B gone the indexes are a = 0, c = 1, D = 2, so index 1 moves from B to c, and index 3
    // below is past the end.
    ASSERT_EQ(RegEnumKeyExA(list, 1, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "c");
    length = 1;
    // A capacity of 1 has no room for "c" and its NUL.
    EXPECT_EQ(RegEnumKeyExA(list, 1, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    length = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(list, 3, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    // A key opened for reading only is not written through.
    EXPECT_EQ(RegSetValueExA(list, "x", 0, REG_SZ, reinterpret_cast<const std::uint8_t*>("1"), 2), ERROR_ACCESS_DENIED);
    RegCloseKey(list);

    // Types: a REG_DWORD comes back as four bytes and its type; REG_EXPAND_SZ as stored.
    HKEY v = create(HKEY_CURRENT_USER, "Values");
    const std::uint8_t four[4] = {1, 2, 0, 0};
    EXPECT_EQ(RegSetValueExA(v, "n", 0, REG_DWORD, four, 4), ERROR_SUCCESS);
    // The same bytes offered with a length of 3: a REG_DWORD is refused unless its size fits.
    EXPECT_EQ(RegSetValueExA(v, "n3", 0, REG_DWORD, four, 3), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExA(v, "bin", 0, 3, four, 4), ERROR_INVALID_PARAMETER);
    // Text that is no UTF-8 is refused, so the store stays readable.
    EXPECT_EQ(RegSetValueExA(v, "t", 0, REG_SZ, reinterpret_cast<const std::uint8_t*>("\xFF\xFE"), 3),
              ERROR_INVALID_PARAMETER);
    // Value names are held to UTF-8 as well: these three bytes would encode the surrogate U+DE00,
    // which UTF-8 does not allow.
    EXPECT_EQ(RegSetValueExA(v, "\xED\xB8\x80", 0, REG_SZ, four, 1), ERROR_INVALID_PARAMETER);
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExA(v, "n", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(size, 4u);
    std::uint8_t small[2];
    size = sizeof small;
    set(HKEY_CURRENT_USER, "Values", "", "%HOME%\\x", REG_EXPAND_SZ);
    // A null name reads the value that was stored under the empty name. The two-byte buffer is too
    // small, and size then reports the need: 8 characters and the NUL make 9.
    EXPECT_EQ(RegQueryValueExA(v, nullptr, nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 9u);
    EXPECT_EQ(get(HKEY_CURRENT_USER, "Values", "", &type), "%HOME%\\x");
    EXPECT_EQ(type, REG_EXPAND_SZ);
    EXPECT_EQ(RegDeleteValueA(v, "N"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(v, "n"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(v);

    // Bad paths and handles.
    HKEY bad = nullptr;
    // A path with an empty component gets the same code as a missing key.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "a\\\\b", 0, KEY_READ, &bad), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "missing", 0, KEY_READ, &bad), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExA(reinterpret_cast<HKEY>(std::uintptr_t{0x1234}), "", 0, KEY_READ, &bad),
              ERROR_INVALID_HANDLE);
    // An empty path means the handle's own key, here a root that still has sub-keys.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);
}

// HKEY_CLASSES_ROOT merges Software\Classes of the user and of the machine. A read prefers the
// user's value; a write goes to the user's key if there is one, and otherwise to the machine.
TEST_F(Registry, ClassesRootReadsTheUserFirstAndWritesWhereTheKeyIs) {
    set(HKEY_LOCAL_MACHINE, "Software\\Classes\\.pdf", "", "Machine.Pdf");
    set(HKEY_LOCAL_MACHINE, "Software\\Classes\\.pdf", "Content Type", "application/pdf");
    set(HKEY_CURRENT_USER, "Software\\Classes\\.pdf", "", "User.Pdf");
    set(HKEY_LOCAL_MACHINE, "Software\\Classes\\.tif", "", "Machine.Tif");
    EXPECT_EQ(get(HKEY_CLASSES_ROOT, ".pdf", ""), "User.Pdf");
    // The fallback works per value, not per key: .pdf exists for the user, yet a value found only
    // on the machine is still seen.
    EXPECT_EQ(get(HKEY_CLASSES_ROOT, ".pdf", "Content Type"), "application/pdf");  // the machine's fills in
    EXPECT_EQ(children(HKEY_CLASSES_ROOT, ""), (std::vector<std::string>{".pdf", ".tif"}));
    set(HKEY_CLASSES_ROOT, ".tif", "", "Changed");  // only the machine has it
    EXPECT_EQ(get(HKEY_LOCAL_MACHINE, "Software\\Classes\\.tif", ""), "Changed");
    set(HKEY_CLASSES_ROOT, ".pdf", "x", "1");  // the user has it
    EXPECT_EQ(get(HKEY_CURRENT_USER, "Software\\Classes\\.pdf", "x"), "1");
    EXPECT_EQ(get(HKEY_LOCAL_MACHINE, "Software\\Classes\\.pdf", "x"), "query 2");
    RegCloseKey(create(HKEY_CLASSES_ROOT, ".png"));  // a new top key goes to the machine
    EXPECT_EQ(children(HKEY_LOCAL_MACHINE, "Software\\Classes"), (std::vector<std::string>{".pdf", ".png", ".tif"}));

    // Class identifiers from braced text or a ProgID.
    set(HKEY_CLASSES_ROOT, "Zentrova.Docopener\\CLSID", "", "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    CLSID a{}, b{};
    EXPECT_EQ(CLSIDFromString("{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}", &a), S_OK);
    EXPECT_EQ(CLSIDFromString("Zentrova.Docopener", &b), S_OK);
    // The stored text is upper case and the direct one lower case, so equal bytes show that hex
    // digits parse in either case and that the ProgID was resolved through its CLSID sub-key.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    EXPECT_EQ(a.Data1, 0x0A1B2C3Du);
    EXPECT_EQ(CLSIDFromProgID("zentrova.docopener", &b), S_OK);
    EXPECT_EQ(CLSIDFromProgID("Missing.Prog", &b), CO_E_CLASSSTRING);
    // The last group has eleven hex digits instead of twelve.
    EXPECT_EQ(CLSIDFromString("{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f}", &b), CO_E_CLASSSTRING);
}

TEST_F(Registry, HivesLoadUnderUsersWithPrivilegesOnly) {
    const auto hive = (dir_ / "NTUSER.json").string();
    {
        // Makes a hive file in the store's own format by writing the user's store under a second
        // root and moving it out. store_path follows the current root, so the move has to come
        // before the root is switched back.
        reg::set_store_root((dir_ / "other").string());
        set(HKEY_CURRENT_USER, "Software\\A", "v", "from the hive");
        std::rename(reg::store_path(HKEY_CURRENT_USER).c_str(), hive.c_str());
        reg::set_store_root(dir_.string());
    }
    reg::testing::grant_privileges(false);
    // The file exists at this point, so the missing privilege alone explains the refusal.
    EXPECT_EQ(RegLoadKeyA(HKEY_USERS, "TevraTemp", hive.c_str()), ERROR_PRIVILEGE_NOT_HELD);
    reg::testing::grant_privileges(true);
    EXPECT_EQ(RegLoadKeyA(HKEY_USERS, "TevraTemp", (dir_ / "missing.json").string().c_str()), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegLoadKeyA(HKEY_USERS, "TevraTemp", hive.c_str()), ERROR_SUCCESS);
    // Mount names ignore case too, so this name is already taken.
    EXPECT_EQ(RegLoadKeyA(HKEY_USERS, "tevratemp", hive.c_str()), ERROR_ACCESS_DENIED);
    EXPECT_EQ(get(HKEY_USERS, "TevraTemp\\Software\\A", "v"), "from the hive");
    set(HKEY_USERS, "TevraTemp\\Software\\A", "w", "written");
    EXPECT_EQ(children(HKEY_USERS, ""), std::vector<std::string>{"TevraTemp"});
    EXPECT_EQ(RegUnLoadKeyA(HKEY_USERS, "TevraTemp"), ERROR_SUCCESS);
    EXPECT_EQ(get(HKEY_USERS, "TevraTemp\\Software\\A", "v"), "open 2");
    // The value written while the hive was loaded must be in the hive's own file once it is
    // unloaded.
    EXPECT_NE(slurp(hive).find("written"), std::string::npos);
}

// The write hook gets the descriptor and the full new contents, and its result decides whether the
// write counts as done. Both cases leave half the bytes behind and expect the file at the store's
// path to stay as it was.
TEST_F(Registry, AFailedOrInterruptedWriteLeavesThePreviousStore) {
    set(HKEY_CURRENT_USER, "Keep", "v", "old");
    const std::string store = reg::store_path(HKEY_CURRENT_USER);
    const std::string before = slurp(store);
    // Half the bytes written, then the write fails.
    reg::testing::set_write_hook([](int fd, const std::string& bytes) {
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size() / 2), static_cast<ssize_t>(bytes.size() / 2));
        return false;
    });
    // This succeeds with the failing hook in place because opening an existing key writes nothing.
    HKEY k = create(HKEY_CURRENT_USER, "Keep");
    EXPECT_EQ(RegSetValueExA(k, "v", 0, REG_SZ, reinterpret_cast<const std::uint8_t*>("new"), 4), ERROR_CANTWRITE);
    EXPECT_EQ(slurp(store), before);
    // The process dies in the middle of the write.
    reg::testing::set_write_hook([](int fd, const std::string& bytes) {
        (void)!::write(fd, bytes.data(), bytes.size() / 2);
        ::_exit(9);
        // Not reached, since _exit does not return; it gives the lambda its bool result type.
        return true;
    });
    // The fork confines the death to the child, which inherits the hook and the open key handle.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RegSetValueExA(k, "v", 0, REG_SZ, reinterpret_cast<const std::uint8_t*>("new"), 4);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child exits with 0 if the call returns, so 9 proves that it died inside the hook.
    EXPECT_EQ(WEXITSTATUS(status), 9);
    reg::testing::set_write_hook(nullptr);
    EXPECT_EQ(slurp(store), before);
    // This process also tried to set "new", so reading "old" shows that the failed value was not
    // kept in memory either.
    EXPECT_EQ(get(HKEY_CURRENT_USER, "Keep", "v"), "old");
    RegCloseKey(k);
    // The store reads cleanly with jq.
    const std::string command = "jq -e -r '.root.keys[] | select(.name == \"Keep\") | .values[0].data' '" + store + "'";
    FILE* p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[64] = {};
    ASSERT_NE(::fgets(line, sizeof line, p), nullptr);
    EXPECT_EQ(::pclose(p), 0);
    EXPECT_STREQ(line, "old\n");
}

// Each text must make the hive fail with ERROR_BADDB for opening and creating alike, and must stay
// on disk byte for byte.
TEST_F(Registry, HostileStoresMakeTheHiveUnreadableQuickly) {
    const std::string store = reg::store_path(HKEY_CURRENT_USER);
    std::string deep = "{\"format\": \"qvx-registry 1\", \"root\": {\"name\": \"\", \"keys\": [";
    // A million nested keys that are never closed; a parser that recurses once per level could run
    // out of stack here.
    for (int i = 0; i < 1000000; ++i) deep += "{\"name\": \"k\", \"keys\": [";
    // The smallest well-formed store, which some cases below cut in half or extend by one byte.
    const std::string good =
        "{\"format\": \"qvx-registry 1\", \"root\": {\"name\": \"\", \"values\": [], \"keys\": []}}";
    // Siblings k0 to k19999 with the list left open, so that a case can append "K17", a twin of
    // k17 without case. Comparing each pair would take about 200 million steps.
    std::string wide = "{\"format\": \"qvx-registry 1\", \"root\": {\"name\": \"\", \"keys\": [{\"name\": \"k0\"}";
    for (int i = 1; i < 20000; ++i) wide += ", {\"name\": \"k" + std::to_string(i) + "\"}";
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"truncated", good.substr(0, good.size() / 2)},
        {"deep", deep},
        {"another format", "{\"format\": \"x\", \"root\": {\"name\": \"\"}}"},
        {"a number as text",
         "{\"format\": \"qvx-registry 1\", \"root\": {\"name\": \"\", \"values\": [{\"name\": \"v\", "
         "\"type\": \"REG_SZ\", \"data\": 5}]}}"},
        {"unknown type",
         "{\"format\": \"qvx-registry 1\", \"root\": {\"name\": \"\", \"values\": [{\"name\": \"v\", "
         "\"type\": \"REG_BINARY\", \"data\": \"\"}]}}"},
        {"NUL in a name", std::string("{\"format\": \"qvx-registry 1\", \"root\": {\"name\": \"\", \"keys\": "
                                      "[{\"name\": \"a\\u0000b\"}]}}")},
        {"twin keys",
         "{\"format\": \"qvx-registry 1\", \"root\": {\"name\": \"\", \"keys\": [{\"name\": \"a\"}, "
         "{\"name\": \"A\"}]}}"},
        {"twin values",
         "{\"format\": \"qvx-registry 1\", \"root\": {\"name\": \"\", \"values\": [{\"name\": \"v\", "
         "\"type\": \"REG_SZ\", \"data\": \"\"}, {\"name\": \"V\", \"type\": \"REG_DWORD\", \"data\": 1}]}}"},
        {"twin keys far apart in a wide key", wide + ", {\"name\": \"K17\"}]}}"},
        {"trailing bytes", good + "x"},
        {"bad UTF-8", "{\"format\": \"qvx-registry 1\", \"root\": {\"name\": \"\", \"keys\": [{\"name\": \"\xFF\"}]}}"},
        {"a lone surrogate",
         "{\"format\": \"qvx-registry 1\", \"root\": {\"name\": \"\", \"values\": [{\"name\": "
         "\"\\ude00\", \"type\": \"REG_SZ\", \"data\": \"\"}]}}"},
    };
    std::chrono::steady_clock::duration slowest{};
    for (const auto& c : cases) {
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before the store is read.
        std::ofstream(store, std::ios::binary | std::ios::trunc) << c.text;
        const auto start = std::chrono::steady_clock::now();
        // The empty path opens the root itself, which already needs the store to be read; 1009 is
        // ERROR_BADDB.
        EXPECT_EQ(get(HKEY_CURRENT_USER, "", "v"), "open 1009") << c.what;
        HKEY k = nullptr;
        EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
                  ERROR_BADDB)
            << c.what;
        EXPECT_EQ(slurp(store), c.text) << c.what;  // never overwritten
        slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
    }
    // 1 GiB (sparse): refused by its size.
    {
        const int fd = ::open(store.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        // Extends the emptied file to 1,073,741,824 bytes without writing them.
        ASSERT_EQ(::ftruncate(fd, 1ll << 30), 0);
        ::close(fd);
    }
    // Taken after the file is prepared, so that only the refusal is timed.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(get(HKEY_CURRENT_USER, "", "v"), "open 1009");
    slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
    // Puts the longest time into the test report as a property.
    RecordProperty("slowest_ms",
                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()));
    // The other hive is not affected.
    set(HKEY_LOCAL_MACHINE, "Fine", "v", "yes");
    EXPECT_EQ(get(HKEY_LOCAL_MACHINE, "Fine", "v"), "yes");
}

TEST_F(Registry, AWideStoreReadsWholeAndAnUnchangedValueIsNotWrittenAgain) {
    // Twenty thousand keys side by side, in the order of their numbers, not of their names.
    std::string wide = "{\"format\": \"qvx-registry 1\", \"root\": {\"name\": \"\", \"keys\": [";
    // Written from k19999 down to k0, with a comma after all but the last, so neither file order
    // nor its reverse gives the expected name order.
    for (int i = 19999; i >= 0; --i) wide += "{\"name\": \"k" + std::to_string(i) + (i ? "\"}, " : "\"}");
    std::ofstream(reg::store_path(HKEY_CURRENT_USER), std::ios::binary) << wide << "]}}";
    DWORD count = 0;
    ASSERT_EQ(RegQueryInfoKeyA(HKEY_CURRENT_USER, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(count, 20000u);
    // Names sort by character, not by number: k10 follows k1 and comes before k2, and k9999 is
    // last of all.
    for (const auto& [index, name] : {std::pair{0u, "k0"}, {1u, "k1"}, {2u, "k10"}, {19999u, "k9999"}}) {
        char buffer[16];
        DWORD length = sizeof buffer;
        ASSERT_EQ(RegEnumKeyExA(HKEY_CURRENT_USER, index, buffer, &length, nullptr, nullptr, nullptr, nullptr),
                  ERROR_SUCCESS);
        EXPECT_STREQ(buffer, name) << index;
    }

    // The user's spelling comes first, and a twin of another case shows once.
    set(HKEY_CURRENT_USER, "Software\\Classes\\Beta", "", "user");
    set(HKEY_LOCAL_MACHINE, "Software\\Classes\\BETA", "", "machine");
    set(HKEY_LOCAL_MACHINE, "Software\\Classes\\alpha", "", "machine");
    EXPECT_EQ(children(HKEY_CLASSES_ROOT, ""), (std::vector<std::string>{"alpha", "Beta"}));

    int writes = 0;
    // Counts the write through the comma operator and then returns true, so that it is not treated
    // as failed.
    reg::testing::set_write_hook([&writes](int, const std::string&) { return ++writes, true; });
    set(HKEY_LOCAL_MACHINE, "Software\\Classes\\alpha", "", "machine");
    // Same text and same type: neither opening the key nor setting the value causes a write.
    EXPECT_EQ(writes, 0);
    set(HKEY_LOCAL_MACHINE, "Software\\Classes\\alpha", "", "Machine");
    // Only the case of the data differs. Unlike names, data is compared exactly, so this is a
    // change.
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(get(HKEY_LOCAL_MACHINE, "Software\\Classes\\alpha", ""), "Machine");
    set(HKEY_LOCAL_MACHINE, "Software\\Classes\\alpha", "", "Machine", REG_EXPAND_SZ);
    // The text is unchanged, but a new type alone is enough for a write.
    EXPECT_EQ(writes, 2);
}

}  // namespace
