#include "platform/net/wininet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/net/testing.h"

namespace {

struct cracked {
    bool ok;
    std::string scheme, host, user, password, path;
    int port;
};

cracked crack(const std::string& url, win::DWORD flags = win::ICU_ESCAPE) {
    const win::InternetApi* api = net::bind();
    char scheme[260], host[260], user[260], password[260], path[260];
    win::URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszScheme = scheme, parts.dwSchemeLength = sizeof scheme;
    parts.lpszHostName = host, parts.dwHostNameLength = sizeof host;
    parts.lpszUserName = user, parts.dwUserNameLength = sizeof user;
    parts.lpszPassword = password, parts.dwPasswordLength = sizeof password;
    parts.lpszUrlPath = path, parts.dwUrlPathLength = sizeof path;
    const bool ok = api->InternetCrackUrlA(url.c_str(), 0, flags, &parts) != 0;
    if (!ok) return {false, "", "", "", "", "", 0};
    return {true, scheme, host, user, password, path, parts.nPort};
}

TEST(NetUrl, SplitsIntoItsParts) {
    if (!net::bind()) GTEST_SKIP() << "libcurl is not installed";
    struct Row {
        const char* url;
        cracked expected;
    };
    const Row rows[] = {
        {"http://example.org/a/b.png", {true, "http", "example.org", "", "", "/a/b.png", 80}},
        {"HTTPS://Host:8443/x?y=1", {true, "https", "Host", "", "", "/x?y=1", 8443}},
        {"ftp://me:secret@127.0.0.1:2121/dir/f.tif", {true, "ftp", "127.0.0.1", "me", "secret", "/dir/f.tif", 2121}},
        {"gopher://g.example/1/menu", {true, "gopher", "g.example", "", "", "/1/menu", 70}},
        {"http://[::1]:8080/p q.png", {true, "http", "::1", "", "", "/p%20q.png", 8080}},
        {"http://host", {true, "http", "host", "", "", "/", 80}},
        {"http://host:0/x", {false, "", "", "", "", "", 0}},
        {"http://host:99999/x", {false, "", "", "", "", "", 0}},
        {"no scheme here", {false, "", "", "", "", "", 0}},
        {"http:///nohost", {false, "", "", "", "", "", 0}},
    };
    for (const Row& r : rows) {
        const cracked got = crack(r.url);
        EXPECT_EQ(got.ok, r.expected.ok) << r.url;
        if (!got.ok || !r.expected.ok) continue;
        EXPECT_EQ(got.scheme, r.expected.scheme) << r.url;
        EXPECT_EQ(got.host, r.expected.host) << r.url;
        EXPECT_EQ(got.user, r.expected.user) << r.url;
        EXPECT_EQ(got.password, r.expected.password) << r.url;
        EXPECT_EQ(got.path, r.expected.path) << r.url;
        EXPECT_EQ(got.port, r.expected.port) << r.url;
    }
    // A part longer than its buffer fails the split instead of being cut.
    EXPECT_FALSE(crack("http://host/" + std::string(300, 'a')).ok);
}

TEST(NetUrl, HiddenLibraryBindsNothing) {
    net::testing::hide_library(true);
    EXPECT_EQ(net::bind(), nullptr);
    net::testing::hide_library(false);
}

}  // namespace
