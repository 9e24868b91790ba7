// The localsetup program as an installer or a user runs it: switches on the command line, the
// registry stores in the folder QVX_REGISTRY_DIR names, the exit code as the result.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "detection.h"
#include "main_dialog.h"
#include "profiles.h"
#include "test_support.h"

using namespace win;
using namespace localsetup;

namespace {

const std::string kPdf = "Zentrova.Docopener.pdf.1";
// Stores compared without the tool's own state keys, with keys and values in name order and
// missing lists read as empty ones.
const char* kNormalise =
    R"(walk(if type == "object" and has("name") and (has("type") | not) then )"
    R"(.values = ((.values // []) | sort_by(.name | ascii_downcase)) | )"
    R"(.keys = ((.keys // []) | map(select(.name != "QVX Local File Viewer v1.00")) | sort_by(.name | ascii_downcase)) )"
    R"(else . end))";

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Outcome {
    int code = -1;
    std::string out;
    std::string err;
};

class Program : public localsetup_testing::registry_test {
protected:
    void SetUp() override {
        registry_test::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "loading user hives needs the backup and restore privileges (root)";
        // The viewer is installed for this user; the machine has the keys a real one has.
        register_viewer(HKEY_CURRENT_USER);
        put(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\Zentrova.Docopener.1\\DefaultIcon", "", "/opt/viewer/viewer.ico");
        make_key(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zentrova");
        make_key(HKEY_CURRENT_USER, "Software\\Classes\\MIME\\Database\\Content Type");
        make_key(HKEY_CURRENT_USER, "Software\\AppDataLow\\Software\\Zentrova");
        put(HKEY_CURRENT_USER, "Software\\Classes\\.pdf", "", "Other.Pdf");
        put(HKEY_CURRENT_USER, "Software\\Classes\\.pdf", "Content Type", "application/x-other");
        anna_ = make_profile("anna", "S-1-5-21-1001");
        bert_ = make_profile("bert", "S-1-5-21-1002");
        for (const auto& p : {anna_, bert_}) {
            in_hive(classes_of(p),
                    [&](const std::string& k) { make_key(HKEY_USERS, k + "\\MIME\\Database\\Content Type"); });
            in_hive(p + "/NTUSER.DAT", [&](const std::string& k) {
                make_key(HKEY_USERS, k + "\\Software\\AppDataLow\\Software\\Zentrova");
            });
        }
        in_hive(classes_of(anna_), [&](const std::string& k) {
            put(HKEY_USERS, k + "\\.pdf", "", "Other.Pdf");
            put(HKEY_USERS, k + "\\.pdf", "Content Type", "application/pdf");
            put(HKEY_USERS, k + "\\.pdf", "PerceivedType", "document");
        });
        ini_ = write_file("x.ini", "[fileAssociation]\nAdobe PDF=11\nTIFF=1\n");
    }
    static std::string classes_of(const std::string& profile) {
        return profile + "/AppData/Local/Microsoft/Windows/UsrClass.dat";
    }
    std::string command(const std::vector<std::string>& args, const std::string& tag, bool exec = false,
                        const std::string& program = LOCALSETUP) const {
        std::string cmd =
            "QVX_REGISTRY_DIR='" + dir_.string() + "' " + (exec ? "exec " : "") + as_user_ + "'" + program + "'";
        for (const auto& a : args) cmd += " '" + a + "'";
        const std::string base = (dir_ / tag).string();
        return cmd + " < '" + base + ".in' > '" + base + ".out' 2> '" + base + ".err'";
    }
    Outcome run(const std::vector<std::string>& args, const std::string& input = "",
                const std::string& program = LOCALSETUP) const {
        std::ofstream((dir_ / "run.in").string()) << input;
        Outcome r;
        const int status = std::system(command(args, "run", false, program).c_str());
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = slurp((dir_ / "run.out").string());
        r.err = slurp((dir_ / "run.err").string());
        return r;
    }
    // Starts the program in the background; its output goes to files named by `tag`.
    pid_t start(const std::vector<std::string>& args, const std::string& tag) const {
        std::ofstream((dir_ / (tag + ".in")).string()) << "";
        const std::string cmd = command(args, tag, true);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid;
    }
    static int wait_for(pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Every store of the machine exported through jq into `folder`.
    void export_stores(const std::string& folder) const {
        std::filesystem::create_directories(dir_ / folder);
        const std::vector<std::pair<std::string, std::string>> stores = {
            {"HKCU", (dir_ / "HKCU.json").string()}, {"HKLM", (dir_ / "HKLM.json").string()},
            {"anna-user", anna_ + "/NTUSER.DAT"},    {"anna-classes", classes_of(anna_)},
            {"bert-user", bert_ + "/NTUSER.DAT"},    {"bert-classes", classes_of(bert_)},
        };
        for (const auto& [name, file] : stores) {
            const std::string cmd = "jq -S '" + std::string(kNormalise) + "' '" + file + "' > '" +
                                    (dir_ / folder / (name + ".json")).string() + "'";
            ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        }
    }
    void export_stores_without_bert_classes(const std::string& folder) const {
        const std::string bert = classes_of(bert_);
        const bool had = std::filesystem::exists(bert);
        if (!had) std::ofstream(bert) << kEmptyHive;
        export_stores(folder);
        if (!had) std::filesystem::remove(bert);
    }
    std::string diff(const std::string& a, const std::string& b) const {
        const std::string cmd =
            "diff -r '" + (dir_ / a).string() + "' '" + (dir_ / b).string() + "' 2>&1 | head -c 3000";
        FILE* p = ::popen(cmd.c_str(), "r");
        std::string out;
        char buffer[512];
        while (p && ::fgets(buffer, sizeof buffer, p)) out += buffer;
        if (p) ::pclose(p);
        return out;
    }
    std::optional<std::string> pdf_of(const std::string& profile) const {
        return hive_value(classes_of(profile), ".pdf", "");
    }

    std::string anna_, bert_, ini_;
    std::string as_user_;  // a command that runs the program as another user, with its trailing blank
};

TEST_F(Program, SilentInstallReachesEveryProfileAndUninstallRestoresTheStores) {
    export_stores("before");
    const Outcome install = run({"/si", "/ini=" + ini_});
    ASSERT_EQ(install.code, kExitDone) << install.err;
    EXPECT_EQ(install.err.find("message box"), std::string::npos);
    for (const auto& p : {anna_, bert_}) {
        EXPECT_EQ(pdf_of(p), kPdf) << p;
        EXPECT_EQ(hive_value(classes_of(p), ".tif", ""), "Zentrova.Docopener.tif.1") << p;
        EXPECT_EQ(hive_value(p + "/NTUSER.DAT", std::string(kToolStateKey) + "\\Ext-.pdf", "State"), "1") << p;
        const auto states = hive_value(p + "/NTUSER.DAT", kToolBaseKey, "Info File Association State");
        ASSERT_TRUE(states) << p;
        EXPECT_EQ(states->substr(0, 15), "11|11|11|00|00|") << p;
    }
    EXPECT_EQ(hive_value(anna_ + "/NTUSER.DAT", std::string(kToolStateKey) + "\\Ext-.pdf", "Previous PROGID"),
              "Other.Pdf");
    EXPECT_EQ(value(HKEY_CURRENT_USER, "Software\\Classes\\.pdf", ""), kPdf);
    int progids = 0;
    for (const char* e : {".pdf", ".tiff", ".tif", ".tpdf", ".jpg", ".gif",  ".png", ".dwg",  ".dxf", ".psd", ".ras",
                          ".eml", ".msg",  ".doc", ".docx", ".ppt", ".pptx", ".xls", ".xlsx", ".jp2", ".dcm", ".dgn"})
        progids += key_exists(HKEY_LOCAL_MACHINE, std::string("SOFTWARE\\Classes\\Zentrova.Docopener") + e + ".1");
    EXPECT_EQ(progids, 22);
    EXPECT_EQ(value(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zentrova\\QVX Local Viewer v3.00\\ServiceEndpoint", ""),
              kLocalEndpoint);

    const Outcome uninstall = run({"/u"});
    ASSERT_EQ(uninstall.code, kExitDone) << uninstall.err;
    EXPECT_EQ(uninstall.err.find("message box"), std::string::npos);
    export_stores("after");
    EXPECT_EQ(diff("before", "after"), "");
}

// The viewer's own installation wrote machine-wide classes under the names the tool's ProgIDs use;
// an install and an uninstall leave them, and whatever another component added in between, as
// they were. A profile without a classes hive is no failure.
TEST_F(Program, UninstallRemovesOnlyWhatTheInstallWrote) {
    register_viewer(HKEY_LOCAL_MACHINE);
    put(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\Zentrova.Docopener.pdf.1\\CLSID", "", localsetup_testing::kViewerClass);
    put(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\Zentrova.Docopener.pdf.1", "FriendlyTypeName", "PDF document");
    put(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\Zentrova.Docopener.tif.1\\shell\\open", "MultiSelectModel", "Single");
    std::filesystem::remove(classes_of(bert_));
    export_stores_without_bert_classes("before");
    const Outcome install = run({"/si", "/ini=" + ini_});
    ASSERT_EQ(install.code, kExitDone) << install.err;
    EXPECT_EQ(install.err, "");
    // Another component adds a verb to one of the tool's ProgIDs.
    const std::string print = "SOFTWARE\\Classes\\Zentrova.Docopener.gif.1\\shell\\print\\command";
    put(HKEY_LOCAL_MACHINE, print, "", "printer.exe %1");
    const Outcome uninstall = run({"/u"});
    ASSERT_EQ(uninstall.code, kExitDone) << uninstall.err;
    EXPECT_EQ(value(HKEY_LOCAL_MACHINE, print, ""), "printer.exe %1");
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\Zentrova.Docopener.gif.1\\shell\\open"));
    ASSERT_TRUE(DeleteKeyTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes", "Zentrova.Docopener.gif.1"));
    export_stores_without_bert_classes("after");
    EXPECT_EQ(diff("before", "after"), "");
}

TEST_F(Program, TurningOffGivesBackEarlierChoicesAndKeepsExplorerChoicesOfOtherPrograms) {
    ASSERT_EQ(run({"/si", "/ini=" + ini_}).code, kExitDone);
    // Later bert picks another program for .pdf in Explorer.
    in_hive(bert_ + "/NTUSER.DAT", [&](const std::string& k) {
        put(HKEY_USERS, k + "\\" + kExplorerFileExtsKey + ".pdf\\UserChoice", "Progid", "Other.Pdf");
    });
    const Outcome uninstall = run({"uninstalling"});
    ASSERT_EQ(uninstall.code, kExitDone) << uninstall.err;
    EXPECT_EQ(pdf_of(anna_), "Other.Pdf");
    EXPECT_EQ(hive_value(classes_of(anna_), ".pdf", "Content Type"), "application/pdf");
    EXPECT_EQ(hive_value(classes_of(anna_), ".pdf", "PerceivedType"), "document");
    EXPECT_EQ(hive_value(bert_ + "/NTUSER.DAT", std::string(kExplorerFileExtsKey) + ".pdf\\UserChoice", "Progid"),
              "Other.Pdf");
    EXPECT_EQ(pdf_of(bert_), std::nullopt);
    EXPECT_EQ(value(HKEY_CURRENT_USER, "Software\\Classes\\.pdf", ""), "Other.Pdf");
}

TEST_F(Program, ExitCodes) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        std::string machine_store;  // replaces HKLM.json when not empty
        bool damage_anna;
        int code;
        bool message_box;
    } cases[] = {
        {"silent install", {"/si"}, "", "", false, kExitDone, false},
        {"uninstall", {"/u"}, "", "", false, kExitDone, false},
        {"OK", {}, "click 5\nok\n", "", false, kExitOk, false},
        {"Cancel", {}, "click 5\ncancel\n", "", false, kExitCancel, false},
        {"closing the dialog", {"/i"}, "", "", false, kExitCancel, false},
        {"a damaged machine store, silent", {"/si"}, "", "not a store", false, kExitStepFailed, false},
        {"a damaged machine store, uninstall", {"/u"}, "", "not a store", false, kExitStepFailed, false},
        {"a damaged machine store, dialog", {"/i"}, "", "not a store", false, kExitStepFailed, false},
        {"an INI file that cannot be read",
         {"/si", "/ini=" + dir_.string() + "/missing.ini"},
         "",
         "",
         false,
         kExitIniUnreadable,
         false},
        {"a damaged profile hive", {"/si", "/ini=" + ini_}, "", "", true, kExitStepFailed, false},
    };
    const std::string machine = slurp((dir_ / "HKLM.json").string());
    const std::string anna_hive = slurp(anna_ + "/NTUSER.DAT");
    for (const auto& c : cases) {
        write_file("HKLM.json", c.machine_store.empty() ? machine : c.machine_store);
        std::ofstream(anna_ + "/NTUSER.DAT", std::ios::trunc) << (c.damage_anna ? anna_hive.substr(0, 20) : anna_hive);
        const Outcome r = run(c.args, c.input);
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.err;
        EXPECT_EQ(r.err.find("message box") != std::string::npos, c.message_box) << c.what << "\n" << r.err;
        if (c.damage_anna) {
            EXPECT_NE(r.err.find(anna_ + "/NTUSER.DAT"), std::string::npos) << r.err;
            EXPECT_EQ(pdf_of(bert_), kPdf);  // the other profile is still done
        }
        if (c.code == kExitOk) {
            EXPECT_EQ(value(HKEY_CURRENT_USER, "Software\\Classes\\.gif", ""), "Zentrova.Docopener.gif.1");
        }
    }
}

// The names and bytes of every file in the store folder but the test's own run files (and, unless
// asked, the runs' empty lock files), and the profile hives.
std::map<std::string, std::string> folder_files(const std::filesystem::path& dir, const std::vector<std::string>& more,
                                                bool locks = false) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (!e.is_regular_file() || name.rfind("run.", 0) == 0) continue;
        if (!locks && e.path().extension() == ".lock" && e.file_size() == 0) continue;
        files[e.path().string()] = slurp(e.path().string());
    }
    for (const auto& f : more) files[f] = slurp(f);
    return files;
}

// Damaged stores are named with where their text goes wrong, the run fails with its code, and the
// store is left as it was; the dry run answers as the run does.
TEST_F(Program, DamagedStoresAreNamedAndLeftAlone) {
    const std::string states = LOCALSETUP_STATES;
    struct Case {
        const char* what;
        const char* store;  // the store file replaced
        std::string text;
        std::string program;
        std::vector<std::string> args;
        std::string reason;  // in the message, after the store's name
    } cases[] = {
        {"a cut user store, dry run",
         "HKCU.json",
         "{\"format\": \"qvx-registry 1\",\n  \"root\": {\"name\": \"\", \"ke",
         states,
         {},
         "is damaged: Missing a closing quotation mark in string. (line 2, column 27)"},
        {"a cut user store, silent install",
         "HKCU.json",
         "{\"format\": \"qvx-registry 1\",\n  \"root\": {\"name\": \"\", \"ke",
         LOCALSETUP,
         {"/si", "/ini=" + ini_},
         "is damaged: Missing a closing quotation mark in string. (line 2, column 27)"},
        {"a garbage user store, dry run",
         "HKCU.json",
         "{\"format\": \"qvx-registry 1\",\n\n \"root\": nothing}",
         states,
         {"--install"},
         "is damaged: Invalid value. (line 3, column 11)"},
        {"a machine store of another shape, silent install",
         "HKLM.json",
         "[1, 2, 3]\n",
         LOCALSETUP,
         {"/si"},
         "is damaged: it is no registry store of the expected shape"},
        {"a machine store with text after it, uninstall",
         "HKLM.json",
         "{\"format\": \"qvx-registry 1\", \"root\": {\"name\": \"\"}}\nx",
         LOCALSETUP,
         {"/u"},
         "is damaged: text after the document (line 2, column 1)"},
        {"a machine store of another shape, dry run",
         "HKLM.json",
         "{\"format\": 2}",
         states,
         {"--install"},
         "is damaged: it is no registry store of the expected shape"},
    };
    const std::string user = slurp((dir_ / "HKCU.json").string()), machine = slurp((dir_ / "HKLM.json").string());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("HKCU.json", user);
        write_file("HKLM.json", machine);
        write_file(c.store, c.text);
        const auto before = folder_files(dir_, {anna_ + "/NTUSER.DAT", classes_of(bert_)});
        const Outcome r = run(c.args, "", c.program);
        EXPECT_EQ(r.code, kExitStepFailed) << r.err;
        const std::string named = "the registry store " + (dir_ / c.store).string() + " " + c.reason;
        EXPECT_NE(r.err.find(named), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("creating key"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Administrator"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find(": off"), std::string::npos) << "no rows are shown for a store that cannot be read";
        EXPECT_EQ(folder_files(dir_, {anna_ + "/NTUSER.DAT", classes_of(bert_)}), before) << "nothing was written";
    }
}

// The dry run and the silent install give an INI file that cannot be read the same message and code.
TEST_F(Program, TheDryRunRefusesAnIniFileAsTheInstallDoes) {
    for (const std::string& ini : {(dir_ / "missing.ini").string(), dir_.string()}) {
        SCOPED_TRACE(ini);
        const Outcome install = run({"/si", "/ini=" + ini});
        const Outcome dry = run({"--ini", ini, "--install"}, "", LOCALSETUP_STATES);
        EXPECT_EQ(install.code, kExitIniUnreadable);
        EXPECT_EQ(dry.code, kExitIniUnreadable);
        const std::string message = "localsetup: the settings file " + ini + " cannot be read\n";
        EXPECT_NE(install.err.find(message), std::string::npos) << install.err;
        EXPECT_EQ(dry.err, message);
        EXPECT_EQ(dry.out, "");
    }
}

// A user who may not write the machine's store (the folder and files are root's): the modes that
// change it answer 3 with the README's text, the dry run shows the rows, and nothing in the store
// folder changes, whether or not a root run has made the tool's lock files before.
TEST_F(Program, AUserWhoMayNotWriteTheStoreIsToldSo) {
    if (std::system("setpriv --reuid=nobody --regid=nogroup --clear-groups true") != 0)
        GTEST_SKIP() << "setpriv cannot run a program as nobody";
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec);
    for (const auto& e : std::filesystem::directory_iterator(dir_))
        if (e.is_regular_file()) ::chmod(e.path().c_str(), 0644);
    struct Case {
        const char* what;
        bool root_ran_before;
        std::vector<std::string> args;
        std::string program;
        int code;
    } cases[] = {
        {"silent install", false, {"/si", "/ini=" + ini_}, LOCALSETUP, kExitNoRegistryAccess},
        {"uninstall", false, {"/u"}, LOCALSETUP, kExitNoRegistryAccess},
        {"install dialog", false, {"/i"}, LOCALSETUP, kExitNoRegistryAccess},
        {"silent install after a root run", true, {"/si", "/ini=" + ini_}, LOCALSETUP, kExitNoRegistryAccess},
        {"uninstall after a root run", true, {"uninstalling"}, LOCALSETUP, kExitNoRegistryAccess},
        {"dry run", true, {"--install"}, LOCALSETUP_STATES, kExitDone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.root_ran_before) {
            as_user_.clear();
            ASSERT_EQ(run({"/si", "/ini=" + ini_}).code, kExitDone);
            for (const char* lock : {"localsetup.lock", "QVX Local Viewer Test.lock"}) {
                struct stat st {};
                ASSERT_EQ(::stat((dir_ / lock).c_str(), &st), 0) << lock;
                EXPECT_EQ(st.st_mode & 0644, 0644u) << lock << ": every reader of the store may take the lock";
            }
            for (const auto& e : std::filesystem::recursive_directory_iterator(dir_))
                if (e.is_regular_file()) ::chmod(e.path().c_str(), 0644);
        }
        as_user_ = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
        const auto before = folder_files(dir_, {anna_ + "/NTUSER.DAT", classes_of(anna_)}, true);
        const Outcome r = run(c.args, "", c.program);
        as_user_.clear();
        EXPECT_EQ(r.code, c.code) << r.err;
        if (c.code == kExitNoRegistryAccess) {
            EXPECT_NE(r.err.find(kRegistryAccessText), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("did not finish in time"), std::string::npos) << r.err;
        } else {
            EXPECT_NE(r.out.find("Adobe PDF"), std::string::npos) << r.out;
        }
        EXPECT_EQ(folder_files(dir_, {anna_ + "/NTUSER.DAT", classes_of(anna_)}, true), before)
            << "nothing was written";
    }
}

TEST_F(Program, ARunWaitsForTheHivesAnotherRunHolds) {
    const std::string lock = (dir_ / (std::string(kUserHiveName) + ".lock")).string();
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const std::string before = slurp(classes_of(anna_));
    const pid_t pid = start({"/si", "/ini=" + ini_}, "waiting");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0);  // still waiting
    EXPECT_EQ(slurp(classes_of(anna_)), before);
    ::close(fd);
    EXPECT_EQ(wait_for(pid), kExitDone) << slurp((dir_ / "waiting.err").string());
    EXPECT_EQ(pdf_of(anna_), kPdf);
}

TEST_F(Program, TwoRunsAtOnceEndAsOneRunDoes) {
    ASSERT_EQ(run({"/si", "/ini=" + ini_}).code, kExitDone);
    export_stores("one");
    ASSERT_EQ(run({"/u"}).code, kExitDone);
    const pid_t a = start({"/si", "/ini=" + ini_}, "a");
    const pid_t b = start({"/si", "/ini=" + ini_}, "b");
    EXPECT_EQ(wait_for(a), kExitDone) << slurp((dir_ / "a.err").string());
    EXPECT_EQ(wait_for(b), kExitDone) << slurp((dir_ / "b.err").string());
    export_stores("two");
    EXPECT_EQ(diff("one", "two"), "");
}

class Readme : public localsetup_testing::registry_test {};

// The top README's example of the tool, run as a user would run it.
TEST_F(Readme, TheToolsExampleRuns) {
    const auto r = run_readme_example(1);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, r.expected);
    EXPECT_NE(r.out.find("(default) = Zentrova.Docopener.pdf.1\n"), std::string::npos) << r.out;
}

TEST_F(Program, TheDialogTakesItsCommandsFromTheInput) {
    const Outcome r = run({}, "select 7\nremote img.example:8080\nok\n");
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_NE(r.out.find("7 [ ] AutoCAD\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("File extensions: .dwg, .dxf\n"), std::string::npos) << r.out;
    EXPECT_EQ(value(HKEY_CURRENT_USER, kEndpointKey, ""), "http://img.example:8080/QVXIS/V1");
    const Outcome help = run({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("usage: localsetup"), std::string::npos);
}

}  // namespace
