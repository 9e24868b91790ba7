#include "profiles.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include "apply.h"
#include "run_log.h"
#include "test_support.h"

using namespace win;
using namespace localsetup;

namespace {

const std::string kGif = "Zentrova.Docopener.gif.1";

class Profiles : public localsetup_testing::registry_test {
protected:
    void SetUp() override {
        registry_test::SetUp();
        register_viewer();
    }
    void TearDown() override {
        SetHiveLockWait(std::chrono::seconds(60));
        registry_test::TearDown();
    }
    // The current user's list with GIF to be turned on, applied everywhere.
    void apply_gif() {
        LoadFileTypes(associations_, "", CurrentUserLocation(), CFileAssociations::ListA);
        auto& gif = row(associations_.List(CFileAssociations::ListA), "GIF");
        gif.extension.changed = gif.mime.changed = true;
        gif.extension.new_state = gif.mime.new_state = true;
        ApplyToAllProfiles(false, associations_);
    }
    static std::optional<std::string> gif_of(const std::string& profile) {
        return hive_value(profile + "/AppData/Local/Microsoft/Windows/UsrClass.dat", ".gif", "");
    }
    static std::optional<std::string> state_of(const std::string& profile) {
        return hive_value(profile + "/NTUSER.DAT", std::string(kToolStateKey) + "\\Ext-.gif", "State");
    }
    CFileAssociations associations_;
};

TEST_F(Profiles, EveryProfileThatIsNotLoggedOnTheDefaultOneAndTheCurrentUser) {
    const auto anna = make_profile("anna", "S-1-5-21-1001");
    const auto bert = make_profile("bert", "S-1-5-21-1002");
    const auto carl = make_profile("carl", "S-1-5-21-1003");      // logged on: the hive is loaded under the name
    const auto dora = make_profile("dora", "S-1-5-21-1004", "");  // no "Local AppData"
    const auto fallback = make_profile("Default", "");
    put(HKEY_LOCAL_MACHINE, kProfiles, "Default", fallback);
    make_key(HKEY_LOCAL_MACHINE, std::string(kProfiles) + "\\S-1-5-18");  // no ProfileImagePath
    platform::registry::testing::grant_privileges(true);
    ASSERT_EQ(RegLoadKeyA(HKEY_USERS, "S-1-5-21-1003", (carl + "/NTUSER.DAT").c_str()), ERROR_SUCCESS);

    const auto failures = FailureCount();
    apply_gif();
    EXPECT_EQ(FailureCount(), failures);
    for (const auto& p : {anna, bert, fallback}) {
        EXPECT_EQ(gif_of(p), kGif) << p;
        EXPECT_EQ(state_of(p), "1") << p;
        // The summaries are written in each profile's own hive.
        EXPECT_TRUE(hive_value(p + "/NTUSER.DAT", kToolBaseKey, "Info File Association State")) << p;
    }
    platform::registry::testing::grant_privileges(true);
    EXPECT_EQ(value(HKEY_USERS, std::string("S-1-5-21-1003\\") + kToolStateKey + "\\Ext-.gif", "State"), std::nullopt);
    EXPECT_EQ(RegUnLoadKeyA(HKEY_USERS, "S-1-5-21-1003"), ERROR_SUCCESS);
    EXPECT_EQ(gif_of(carl), std::nullopt);
    EXPECT_EQ(gif_of(dora), std::nullopt);
    EXPECT_EQ(state_of(dora), std::nullopt);
    EXPECT_EQ(value(HKEY_CURRENT_USER, "Software\\Classes\\.gif", ""), kGif);
    EXPECT_FALSE(key_exists(HKEY_USERS, kUserHiveName));
    EXPECT_FALSE(key_exists(HKEY_USERS, kClassesHiveName));
}

TEST_F(Profiles, AHivePathThatLeavesItsProfileIsRefused) {
    // Another folder with hives of its own, which no run may touch through anna's profile.
    const auto other = make_profile("other", "");
    const std::string other_classes = other + "/AppData/Local/Microsoft/Windows/UsrClass.dat";
    ::setenv("QVX_LOCALSETUP_ELSEWHERE", other.c_str(), 1);
    struct Case {
        const char* what;
        const char* local_appdata;
        bool link_user_hive;  // NTUSER.DAT a symbolic link to the other folder's
    } cases[] = {
        {"..", "%USERPROFILE%/../other/AppData/Local", false},
        {"a reference to another folder", "%QVX_LOCALSETUP_ELSEWHERE%/AppData/Local", false},
        {"a symbolic link out", "%USERPROFILE%/AppData/Local", true},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(dir_ / "profiles" / "anna");
        const auto anna = make_profile("anna", "S-1-5-21-1001", c.local_appdata);
        if (c.link_user_hive) {
            std::filesystem::remove(anna + "/NTUSER.DAT");
            std::filesystem::create_symlink(other + "/NTUSER.DAT", anna + "/NTUSER.DAT");
        }
        const auto failures = FailureCount();
        apply_gif();
        EXPECT_GT(FailureCount(), failures) << c.what;
        EXPECT_EQ(gif_of(other), std::nullopt) << c.what;
        EXPECT_EQ(state_of(other), std::nullopt) << c.what;
        EXPECT_EQ(value(HKEY_CURRENT_USER, "Software\\Classes\\.gif", ""), kGif) << c.what;
    }
    ::unsetenv("QVX_LOCALSETUP_ELSEWHERE");
}

TEST_F(Profiles, ADamagedHiveFailsItsProfileOnly) {
    const auto anna = make_profile("anna", "S-1-5-21-1001");
    const auto bert = make_profile("bert", "S-1-5-21-1002");
    for (const char* damage : {R"({"format": "qvx-registry 1", "root": {"na)", "not json at all"}) {
        std::ofstream(anna + "/NTUSER.DAT", std::ios::trunc) << damage;
        DeleteKeyTree(HKEY_CURRENT_USER, "Software", "Classes");
        const auto failures = FailureCount();
        apply_gif();
        EXPECT_GT(FailureCount(), failures) << damage;
        EXPECT_EQ(gif_of(bert), kGif) << damage;
        EXPECT_EQ(value(HKEY_CURRENT_USER, "Software\\Classes\\.gif", ""), kGif) << damage;
        std::ifstream in(anna + "/NTUSER.DAT");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damage);  // never overwritten
    }
}

TEST_F(Profiles, WithoutThePrivilegesOnlyTheCurrentUserChanges) {
    const auto anna = make_profile("anna", "S-1-5-21-1001");
    platform::registry::testing::grant_privileges(false);
    const auto failures = FailureCount();
    apply_gif();
    EXPECT_GT(FailureCount(), failures);
    EXPECT_EQ(value(HKEY_CURRENT_USER, "Software\\Classes\\.gif", ""), kGif);
    EXPECT_EQ(gif_of(anna), std::nullopt);
}

TEST_F(Profiles, AProfileWhoseHivesAnotherRunHoldsIsSkipped) {
    const auto anna = make_profile("anna", "S-1-5-21-1001");
    // The lock of another run: flock locks of two opens conflict even within one process.
    const std::string lock = (dir_ / (std::string(kUserHiveName) + ".lock")).string();
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    SetHiveLockWait(std::chrono::milliseconds(0));
    const auto failures = FailureCount();
    apply_gif();
    EXPECT_GT(FailureCount(), failures);
    EXPECT_EQ(gif_of(anna), std::nullopt);
    ::close(fd);
    apply_gif();
    EXPECT_EQ(gif_of(anna), kGif);
}

TEST_F(Profiles, TheDefaultProfilesFolderByVersion) {
    put(HKEY_LOCAL_MACHINE, kProfiles, "Default", "/profiles/Default");
    put(HKEY_LOCAL_MACHINE, kProfiles, "ProfilesDirectory", "/profiles");
    put(HKEY_LOCAL_MACHINE, kProfiles, "DefaultUserProfile", "Default User");
    EXPECT_EQ(DefaultProfileFolder(6), "/profiles/Default");
    EXPECT_EQ(DefaultProfileFolder(5), "/profiles/Default User");
    DeleteValue(HKEY_LOCAL_MACHINE, kProfiles, "DefaultUserProfile");
    EXPECT_EQ(DefaultProfileFolder(5), "");
}

TEST_F(Profiles, TheDefaultProfileGetsItsClassesFolderMadeInsideIt) {
    const auto fallback = make_profile("Default", "");
    put(HKEY_LOCAL_MACHINE, kProfiles, "Default", fallback);
    std::filesystem::remove_all(fallback + "/AppData");
    apply_gif();
    EXPECT_TRUE(std::filesystem::is_directory(fallback + "/AppData/Local/Microsoft/Windows"));
}

}  // namespace
