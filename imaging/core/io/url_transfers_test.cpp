// URL loads and saves against servers this test starts on 127.0.0.1: Python's HTTP server (plain,
// and over TLS with certificates made here), and an FTP server (pyftpdlib). Every download must
// leave nothing in the temporary folder.
#include "url_transfers.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "load_roads.h"
#include "pnm_test_filter_testing.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "platform/net/testing.h"
#include "platform/net/wininet.h"
#include "runtime/file_testing.h"
#include "runtime/gctrl.h"
#include "runtime/kr_err.h"
#include "runtime/sync_obj.h"

#include <pxcore/pxnet.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const char kServer[] = R"PY(
import sys, os, ssl, time, datetime, ipaddress, http.server
mode, root = sys.argv[1], sys.argv[2]
if mode == 'cert':
    from cryptography import x509
    from cryptography.x509.oid import NameOID
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    name, days, out = sys.argv[3], int(sys.argv[4]), sys.argv[5]
    key = ec.generate_private_key(ec.SECP256R1())
    now = datetime.datetime.now(datetime.timezone.utc)
    try:
        alt = x509.IPAddress(ipaddress.ip_address(name))
    except ValueError:
        alt = x509.DNSName(name)
    subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, name)])
    start = now - datetime.timedelta(days=30) if days >= 0 else now - datetime.timedelta(days=60)
    end = now + datetime.timedelta(days=days) if days >= 0 else now - datetime.timedelta(days=1)
    cert = (x509.CertificateBuilder().subject_name(subject).issuer_name(subject).public_key(key.public_key())
            .serial_number(x509.random_serial_number()).not_valid_before(start).not_valid_after(end)
            .add_extension(x509.SubjectAlternativeName([alt]), critical=False)
            .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
            .sign(key, hashes.SHA256()))
    open(out + '.crt', 'wb').write(cert.public_bytes(serialization.Encoding.PEM))
    open(out + '.key', 'wb').write(key.private_bytes(serialization.Encoding.PEM,
        serialization.PrivateFormat.PKCS8, serialization.NoEncryption()))
    sys.exit(0)
os.chdir(root)
if mode == 'ftp':
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer
    import logging
    logging.disable(logging.CRITICAL)
    a = DummyAuthorizer()
    a.add_anonymous(root, perm='elradfmw')
    FTPHandler.authorizer = a
    s = FTPServer(('127.0.0.1', 0), FTPHandler)
    print(s.address[1], flush=True)
    s.serve_forever()
class H(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *a):
        pass
    def store(self):
        n = int(self.headers.get('Content-Length') or 0)
        data = self.rfile.read(n)
        if self.path.startswith('/slow'):
            time.sleep(2)
        with open(os.path.join(root, 'uploaded_' + self.command), 'wb') as f:
            f.write(data)
        self.send_response(201)
        self.send_header('Content-Length', '0')
        self.end_headers()
    do_PUT = store
    do_POST = store
srv = http.server.ThreadingHTTPServer(('127.0.0.1', 0), H)
if mode == 'https':
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(sys.argv[3] + '.crt', sys.argv[3] + '.key')
    srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
print(srv.server_address[1], flush=True)
srv.serve_forever()
)PY";

bool have(const char* module) {
    return std::system(("/usr/bin/python3 -c 'import " + std::string(module) + "' 2>/dev/null").c_str()) == 0;
}

// A server process for the length of a test; its port is the first line it prints.
class server {
public:
    server(const std::string& script, const std::vector<std::string>& args) {
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> all = {"/usr/bin/python3", script};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        FILE* f = ::fdopen(out[0], "r");
        if (f && pid_ > 0 && std::fscanf(f, "%d", &port_) != 1) port_ = 0;
        if (f) std::fclose(f);
    }
    ~server() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

int64_t first_code() {
    int64_t code = 0;
    KR_err_error_get(0, 0, nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, 0);
    return KR_error_check() ? code : 0;
}

class UrlTransfers : public ::testing::Test {
protected:
    void SetUp() override {
        if (!net::bind()) GTEST_SKIP() << "libcurl is not installed";
        if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
        root_ = dir_.file("www");
        tmp_ = dir_.file("tmp");
        fs::create_directories(root_);
        fs::create_directories(tmp_);
        script_ = dir_.file("serve.py");
        pxcore_testing::write_file(script_, kServer, sizeof kServer - 1);
        ASSERT_EQ(std::system(("convert rose: " + root_ + "/rose.ppm").c_str()), 0);
        old_tmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
        ::setenv("TMPDIR", tmp_.c_str(), 1);
        IO_page_hooks_ensure();
        KR_error_clear();
    }
    void TearDown() override {
        if (old_tmp_.empty()) {
            ::unsetenv("TMPDIR");
        } else {
            ::setenv("TMPDIR", old_tmp_.c_str(), 1);
        }
        net::testing::set_ca_file("");
        KR_error_clear();
    }
    // The load's result: 0 and the rose's size, or the first error code.
    int64_t load(const std::string& url, int32_t type = 0) {
        KR_error_clear();
        HIORRA image = nullptr;
        const int32_t status = iPX_load_file_url(url.c_str(), type, &image, 1);
        EXPECT_TRUE(fs::is_empty(tmp_)) << "a temporary file was left behind by " << url;
        if (status != 0) {
            EXPECT_EQ(image, nullptr);
            return first_code();
        }
        EXPECT_EQ(page_dib(image)->WidthGet(), 70);
        EXPECT_EQ(page_dib(image)->HeightGet(), 46);
        iPX_image_delete(image);
        return 0;
    }
    std::string cert(const std::string& name, int days) {
        const std::string base = dir_.file(name + std::to_string(days));
        EXPECT_EQ(
            std::system(
                ("/usr/bin/python3 " + script_ + " cert x " + name + " " + std::to_string(days) + " " + base).c_str()),
            0);
        return base;
    }

    pnm_test::registration filter_{pnm_test::info, pnm_test::kFormat};
    pxcore_testing::temp_dir dir_{"pxurl"};
    std::string root_, tmp_, script_, old_tmp_;
};

TEST_F(UrlTransfers, HttpLoadsAndItsFailures) {
    server http(script_, {"http", root_});
    ASSERT_GT(http.port(), 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(http.port());
    EXPECT_EQ(load(base + "/rose.ppm"), 0);
    // The pixels are those of the file loaded from disk.
    HIORRA remote = nullptr, local = nullptr;
    ASSERT_EQ(iPX_load_file_url((base + "/rose.ppm").c_str(), 0, &remote, 1), 0);
    ASSERT_EQ(iPX_load_file_param(0, (root_ + "/rose.ppm").c_str(), 1, &local, nullptr, nullptr), 0);
    std::vector<uint8_t> a(70 * 3), b(70 * 3);
    for (int64_t r = 0; r < 46; ++r) {
        page_dib(remote)->RowSegmentGet(0, r, 70, a.data(), 210, PX_PIXEL_UNPACKED);
        page_dib(local)->RowSegmentGet(0, r, 70, b.data(), 210, PX_PIXEL_UNPACKED);
        ASSERT_EQ(a, b) << "row " << r;
    }
    iPX_image_delete(remote);
    iPX_image_delete(local);

    EXPECT_EQ(load(base + "/missing.png"), -2560);               // a 404 is an error
    EXPECT_NE(load("http://no-such-host.invalid/rose.ppm"), 0);  // so is a host that is not there
    EXPECT_EQ(load("not a url"), -2560);
    // User names and passwords are not sent in the clear unless a control allows it.
    EXPECT_EQ(load("http://me:secret@127.0.0.1:" + std::to_string(http.port()) + "/rose.ppm"), -2560);
    const int32_t on = 1, off = 0;
    ASSERT_EQ(iPX_gctrl_item_set("NET.ALLOW_PLAIN_CREDENTIALS", 5, &on, sizeof on, nullptr), 0);
    EXPECT_EQ(load("http://me:secret@127.0.0.1:" + std::to_string(http.port()) + "/rose.ppm"), 0);
    iPX_gctrl_item_set("NET.ALLOW_PLAIN_CREDENTIALS", 5, &off, sizeof off, nullptr);
    // An unknown type is refused.
    EXPECT_EQ(load(base + "/rose.ppm", 7), -1005);
    // Without libcurl nothing is attempted.
    net::testing::hide_library(true);
    EXPECT_EQ(load(base + "/rose.ppm"), -900);
    net::testing::hide_library(false);
}

TEST_F(UrlTransfers, HttpsVerifiesTheServer) {
    if (!have("cryptography")) GTEST_SKIP() << "python3-cryptography is not installed";
    struct Case {
        const char* what;
        const char* name;  // the name the certificate is made for
        int days;          // negative: expired yesterday
        bool trusted;
        int64_t expected;
    };
    const Case cases[] = {
        {"untrusted", "127.0.0.1", 30, false, -2560},
        {"trusted", "127.0.0.1", 30, true, 0},
        {"expired", "127.0.0.1", -1, true, -2560},
        {"another host", "images.example", 30, true, -2560},
    };
    for (const Case& c : cases) {
        const std::string base_name = cert(c.name, c.days);
        server https(script_, {"https", root_, base_name});
        ASSERT_GT(https.port(), 0) << c.what;
        net::testing::set_ca_file(c.trusted ? base_name + ".crt" : "");
        EXPECT_EQ(load("https://127.0.0.1:" + std::to_string(https.port()) + "/rose.ppm"), c.expected) << c.what;
    }
}

TEST_F(UrlTransfers, FtpLoadAndUpload) {
    if (!have("pyftpdlib")) GTEST_SKIP() << "python3-pyftpdlib is not installed";
    server ftp(script_, {"ftp", root_});
    ASSERT_GT(ftp.port(), 0);
    const std::string base = "ftp://127.0.0.1:" + std::to_string(ftp.port());
    EXPECT_EQ(load(base + "/rose.ppm", 1), 0);
    EXPECT_EQ(load(base + "/missing.png", 1), -2550);
    KR_error_clear();
    EXPECT_EQ(iPX_save_file_url((base + "/copy.ppm").c_str(), 1, nullptr, 0, (root_ + "/rose.ppm").c_str()), 0);
    EXPECT_EQ(pxcore_testing::read_file(root_ + "/copy.ppm"), pxcore_testing::read_file(root_ + "/rose.ppm"));
}

TEST_F(UrlTransfers, UploadsAndTheLock) {
    server http(script_, {"http", root_});
    ASSERT_GT(http.port(), 0);
    url_connection c;
    c.server = "127.0.0.1";
    c.port = static_cast<uint16_t>(http.port());
    c.service = URL_SERVICE_HTTP;
    const std::string data = "bytes of a saved image";
    c.object = "/put";
    EXPECT_EQ(iPX_save_internet(c, URL_METHOD_PUT, data.data(), static_cast<int64_t>(data.size()), nullptr), 0);
    const auto put = pxcore_testing::read_file(root_ + "/uploaded_PUT");
    EXPECT_EQ(std::string(put.begin(), put.end()), data);
    c.object = "/post";
    EXPECT_EQ(iPX_save_internet(c, URL_METHOD_POST, data.data(), static_cast<int64_t>(data.size()), nullptr), 0);
    EXPECT_TRUE(fs::exists(root_ + "/uploaded_POST"));
    // Method 1 is neither: refused, nothing sent.
    fs::remove(root_ + "/uploaded_PUT");
    EXPECT_NE(iPX_save_internet(c, 1, data.data(), static_cast<int64_t>(data.size()), nullptr), 0);
    EXPECT_EQ(first_code(), -2560);
    EXPECT_FALSE(fs::exists(root_ + "/uploaded_PUT"));
    KR_error_clear();
    // Gopher uploads send nothing and report nothing.
    url_connection g = c;
    g.service = URL_SERVICE_GOPHER;
    EXPECT_EQ(iPX_save_internet(g, URL_METHOD_PUT, data.data(), 4, nullptr), 0);

    // A slow upload through the export holds no lock: another thread takes the library's write lock
    // meanwhile and is done before the upload.
    HIORRA image = nullptr;
    ASSERT_EQ(iPX_load_file_param(0, (root_ + "/rose.ppm").c_str(), 1, &image, nullptr, nullptr), 0);
    std::atomic<int> order{0};
    int upload_done = 0, writer_done = 0;
    std::thread upload([&] {
        EXPECT_EQ(PX_save_internet("127.0.0.1", "/slow", nullptr, nullptr, static_cast<uint16_t>(http.port()), 3,
                                   URL_METHOD_PUT, 1, nullptr, nullptr, 0, image, pnm_test::kFormat),
                  0);
        upload_done = ++order;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::thread writer([&] {
        if (ORr_lock_ext(1)) ORr_unlock_ext(1);
        writer_done = ++order;
    });
    writer.join();
    upload.join();
    EXPECT_LT(writer_done, upload_done);
    EXPECT_TRUE(fs::exists(root_ + "/uploaded_PUT"));
    iPX_image_delete(image);
}

}  // namespace
