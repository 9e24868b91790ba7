/*
 * Checks the endpoint dialog from stored URL to controls and back to the registry. Most tests
 * store a URL, open a new CMainDlg on it, look at the choice and the two edits, then confirm and
 * read the registry again. New dialog objects stand for new starts of the tool, so what they show
 * can come only from storage. Host validation is tested both directly and through a confirmation
 * that must be refused.
 */
#include "main_dialog.h"

#include <fstream>
#include <sstream>

#include "registry_routines.h"
#include "test_support.h"

using namespace win;
using namespace localsetup;

namespace {

class Endpoint : public localsetup_testing::registry_test {
protected:
    // The text "(none)" survives when there is no value to read, so a missing endpoint can be told
    // from one stored as an empty string.
    static std::string stored(HKEY root) {
        std::string url = "(none)";
        ReadStringValue(root, kEndpointKey, "", url);
        return url;
    }
    // Asks in the same order as ComposeEndpoint, so the answer names the choice a confirmation
    // would use.
    static std::string choice(CMainDlg& d) {
        if (d.Item(IDC_ENDPOINT_LOCAL).checked) return "local";
        if (d.Item(IDC_ENDPOINT_REMOTE).checked) return "remote";
        if (d.Item(IDC_ENDPOINT_CUSTOM).checked) return "custom";
        return "none";
    }
};

TEST_F(Endpoint, StoredUrlsSelectTheirChoice) {
    // 23 characters and 1100 more make 1123, past the 1023 that an edit text may hold.
    const std::string long_url = "https://viewer.example/" + std::string(1100, 'p');
    struct Case {
        const char* what;
        std::string stored;
        std::string choice;
        std::string host;   // edit 1007
        std::string shown;  // edit 1010
        bool host_enabled;
        bool custom_enabled;
        std::string saved_again;  // what confirming stores
    } cases[] = {
        {"nothing", "", "local", "", kLocalEndpoint, false, false, kLocalEndpoint},
        {"the local default", kLocalEndpoint, "local", "", kLocalEndpoint, false, false, kLocalEndpoint},
        {"remote", "http://imaging.example:8080/QVXIS/V1", "remote", "imaging.example:8080",
         "http://imaging.example:8080/QVXIS/V1", true, false, "http://imaging.example:8080/QVXIS/V1"},
        {"remote with a closing slash", "http://10.1.2.3/QVXIS/V1/", "remote", "10.1.2.3", "http://10.1.2.3/QVXIS/V1",
         true, false, "http://10.1.2.3/QVXIS/V1"},
        {"capitals are custom", "HTTP://imaging.example/QVXIS/V1", "custom", "", "HTTP://imaging.example/QVXIS/V1",
         false, true, "HTTP://imaging.example/QVXIS/V1"},
        {"the earlier local sample", kLocalSampleEndpoint, "none", "", "", false, false, ""},
        {"an earlier sample URL", "http://old.example/Vantrel_Samples_Flash_CS/x", "none", "", "", false, false, ""},
        {"custom", "https://imaging.example/api", "custom", "", "https://imaging.example/api", false, true,
         "https://imaging.example/api"},
        {"a long custom URL", long_url, "custom", "", long_url.substr(0, 1023), false, true, long_url.substr(0, 1023)},
    };
    for (const auto& c : cases) {
        // Removes the URL confirmed by the case before, which would otherwise be found by the case
        // named "nothing".
        DeleteKeyTree(HKEY_CURRENT_USER, "", "SOFTWARE");
        // An empty entry writes nothing at all, so that case tests a missing value and not an
        // empty one.
        if (!c.stored.empty()) {
            CMainDlg writer;
            writer.SaveEndpoint(c.stored);
            // Confirms that SaveEndpoint itself stores the long URL in full; the shortening seen
            // later comes from reading the edit.
            ASSERT_EQ(stored(HKEY_CURRENT_USER), c.stored);
        }
        CMainDlg d;
        d.ShowEndpoint("");
        EXPECT_EQ(choice(d), c.choice) << c.what;
        EXPECT_EQ(d.Item(IDC_REMOTE_HOST).text, c.host) << c.what;
        EXPECT_EQ(d.Item(IDC_CUSTOM_URL).text.substr(0, 1023), c.shown) << c.what;
        EXPECT_EQ(d.Item(IDC_REMOTE_HOST).enabled, c.host_enabled) << c.what;
        EXPECT_EQ(d.Item(IDC_CUSTOM_URL).enabled, c.custom_enabled) << c.what;
        EXPECT_TRUE(d.ConfirmEndpoint()) << c.what;
        // Confirming may change the text: the remote URL with a closing slash comes back without
        // it, and the long one ends after 1023 characters.
        EXPECT_EQ(stored(HKEY_CURRENT_USER), c.saved_again) << c.what;
        // What was stored selects the same choice at the next start, except that an empty one
        // (confirmed from an earlier form) is the local choice.
        CMainDlg next;
        next.ShowEndpoint("");
        EXPECT_EQ(choice(next), c.choice == "none" ? "local" : c.choice) << c.what;
    }
}

// The steps build on each other: the machine's copy is written first and read as a fallback, then
// the user's copy is added and takes its place.
TEST_F(Endpoint, UserCopyWinsAndInstallModeUsesTheMachineAndTheIni) {
    CMainDlg machine(true);
    machine.SaveEndpoint("http://machine.example/QVXIS/V1");
    EXPECT_EQ(stored(HKEY_LOCAL_MACHINE), "http://machine.example/QVXIS/V1");
    EXPECT_EQ(stored(HKEY_CURRENT_USER), "(none)");
    CMainDlg user;
    // The user has no copy of their own yet, so the host shown comes from the machine.
    user.ShowEndpoint("");
    EXPECT_EQ(user.Item(IDC_REMOTE_HOST).text, "machine.example");
    user.SaveEndpoint("http://user.example/QVXIS/V1");
    CMainDlg again;
    again.ShowEndpoint("");
    EXPECT_EQ(again.Item(IDC_REMOTE_HOST).text, "user.example");

    // Install mode reads the INI file's endpoint first.
    const auto ini = write_file("local.ini", "[service]\nendPoint=https://from.ini/x\n");
    CMainDlg install(true);
    // Both registry copies exist by now, so showing the INI's URL proves that it is asked before
    // either.
    install.ShowEndpoint(ini);
    EXPECT_EQ(choice(install), "custom");
    EXPECT_EQ(install.Item(IDC_CUSTOM_URL).text, "https://from.ini/x");
    CMainDlg not_install(false);
    // The same INI path is passed outside install mode, where it must be ignored in favour of the
    // user's copy.
    not_install.ShowEndpoint(ini);
    EXPECT_EQ(not_install.Item(IDC_REMOTE_HOST).text, "user.example");
}

TEST_F(Endpoint, ARemoteHostMustBeAHostOrAnAddress) {
    struct Case {
        const char* host;
        bool valid;
    } cases[] = {
        {"imaging.example", true},
        {"imaging", true},
        {"a-b.c9.example:65535", true},
        {"192.168.0.10", true},
        {"192.168.0.10:1", true},
        {"[::1]", true},
        {"[2001:db8::2]:18681", true},
        {"", false},
        {"a b", false},
        {"host/path", false},
        {"host:0", false},
        {"host:65536", false},
        {"host:", false},
        {"-host.example", false},
        {"host..example", false},
        {"999.1.1.1", false},
        {"[::1", false},
        {"[zz::1]", false},
        {"user@host", false},
        {"host\"; rm -rf /", false},
        {"host:80:80", false},
        {"[::1]x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidRemoteHost(c.host), c.valid) << c.host;

    // A refused host stores nothing.
    CMainDlg d;
    d.SaveEndpoint("https://kept.example/");
    d.ShowEndpoint("");
    // The controls are plain flags that do not switch each other off, so the custom choice set by
    // ShowEndpoint has to be cleared before remote is checked.
    d.ClearEndpointChoices();
    d.Item(IDC_ENDPOINT_REMOTE).checked = true;
    d.Item(IDC_REMOTE_HOST).text = "evil host/../x";
    EXPECT_FALSE(d.ConfirmEndpoint());
    // The URL saved at the start must still be there, not an empty or partly built one.
    EXPECT_EQ(stored(HKEY_CURRENT_USER), "https://kept.example/");
    // The same dialog goes on to accept a good host, so a refusal leaves no lasting mark on it.
    d.Item(IDC_REMOTE_HOST).text = "good.example";
    EXPECT_TRUE(d.ConfirmEndpoint());
    EXPECT_EQ(stored(HKEY_CURRENT_USER), "http://good.example/QVXIS/V1");
}

// The top README's example, run as a user would run it.
TEST_F(Endpoint, TheReadmeExampleRuns) {
    const auto r = run_readme_example(0);
    // Fatal, with the output as its message: after a failed run the comparisons below would say
    // nothing useful.
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, r.expected);
    // The comparison above would accept any text that agrees with the README. These two lines pin
    // down a mixed row and a remote endpoint that the example has to show.
    EXPECT_NE(r.out.find("TIFF (.tiff, .tif): mixed\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("endpoint: remote http://imaging.example:8080/QVXIS/V1\n"), std::string::npos) << r.out;
}

}  // namespace
