#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <barrier>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine_testing.h"
#include "imaging/engine/kxm.h"
#include "imaging/engine/testing.h"
#include "platform/dynlib/dynlib.h"
#include "platform/kestrix/ssm.h"

using namespace engine_test;
namespace fs = std::filesystem;

namespace {

struct temp_folder {
    fs::path path;
    temp_folder() {
        std::string pattern = (fs::temp_directory_path() / "kxmtest.XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~temp_folder() { fs::remove_all(path); }
    void put(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream(path / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

struct trace_capture {
    std::vector<std::string> lines;
    trace_capture() {
        kxm::testing::set_trace_sink([this](const char* t) { lines.emplace_back(t); });
    }
    ~trace_capture() { kxm::testing::set_trace_sink(nullptr); }
};

const std::vector<uint8_t>& scripted_bytes() { return scripted_list().bytes; }

// Runs request 1 and returns its status; ends the request when it started.
int32_t initialise_status(const void* location, void* resource = nullptr, int opcode = kScriptedOpcode) {
    auto b = make_block(opcode, location);
    b->resource_module = reinterpret_cast<uint64_t>(resource);
    const int answer = KxmRequest(b.get(), 1);
    if (answer == 1) {
        KxmRequest(b.get(), 4);
        return 0;
    }
    return b->status;
}

void* own_module() {
    static const int here = 0;
    return platform::dynlib::module_of(&here);
}

TEST(Loader, TwoThreadsGetTwoImagesOneThreadReusesItsOwn) {
    std::barrier both(2);
    uint64_t globals[2] = {};
    int32_t inits[2][2] = {};
    auto worker = [&](int i) {
        for (int round = 0; round < 2; ++round) {
            auto b = make_block();
            ASSERT_EQ(KxmRequest(b.get(), 1), 1) << b->status;
            inits[i][round] = get<int32_t>(*b, script::inits_in_image);
            if (round == 0) {
                globals[i] = get<uint64_t>(*b, script::global_address);
                both.arrive_and_wait();  // both hold their image at once
            }
            EXPECT_EQ(KxmRequest(b.get(), 4), 1);
        }
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    EXPECT_NE(globals[0], globals[1]) << "each thread has its own copy of the module's data";
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(inits[i][0] + 1, inits[i][1]) << "the second request of a thread runs on its image";
    }
}

TEST(Loader, AReusedDescriptorNumberNeverYieldsAnOldCopy) {
    std::thread([] {
        auto b = make_block();
        ASSERT_EQ(KxmRequest(b.get(), 1), 1);
        const uint64_t first_global = get<uint64_t>(*b, script::global_address);
        // Keep this copy mapped after its unload, as GNU unique symbols would.
        Dl_info info{};
        ASSERT_NE(dladdr(kxm::testing::module_of(b.get()).entry, &info), 0);
        const std::string linker_name = info.dli_fname;
        ASSERT_EQ(linker_name.rfind("/proc/self/fd/", 0), 0u) << linker_name;
        void* pin = dlopen(linker_name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        ASSERT_NE(pin, nullptr);
        dlclose(pin);
        const std::size_t images = kxm::testing::loaded_images();
        EXPECT_EQ(KxmRequest(b.get(), 4), 1);
        HalvornUnload(kScriptedOpcode, 20);  // the thread's cached reference: the image is unloaded
        EXPECT_EQ(kxm::testing::loaded_images(), images - 1);

        auto again = make_block();
        ASSERT_EQ(KxmRequest(again.get(), 1), 1);
        EXPECT_EQ(get<int32_t>(*again, script::inits_in_image), 1) << "a fresh copy";
        ASSERT_NE(dladdr(kxm::testing::module_of(again.get()).entry, &info), 0);
        EXPECT_NE(std::string(info.dli_fname), linker_name);
        EXPECT_NE(get<uint64_t>(*again, script::global_address), first_global);
        KxmRequest(again.get(), 4);
        HalvornUnload(kScriptedOpcode, 20);
    }).join();
}

TEST(Loader, SearchPlacesAndFailures) {
    temp_folder plain, packed, no_entry, windows;
    plain.put("kxmx9920.so", scripted_bytes());
    packed.put("kxmx9920.SSM", platform::kestrix::ssm_pack(scripted_bytes()));
    no_entry.put("kxmx9920.so", read_file("/lib/x86_64-linux-gnu/libz.so.1"));
    std::vector<uint8_t> mz = scripted_bytes();
    mz[0] = 'M';
    mz[1] = 'Z';
    windows.put("kxmx9920.so", mz);
    const temp_folder empty;
    const std::string plain_dir = plain.path.string(), packed_dir = packed.path.string(),
                      no_entry_dir = no_entry.path.string(), windows_dir = windows.path.string(),
                      empty_dir = empty.path.string();

    // Module list whose name differs in case, then falls through to its next record (a folder).
    module_list upper("KXMX9920", scripted_bytes());
    module_list other("kxmx1111", scripted_bytes());
    other.list.next = plain_dir.c_str();
    module_list other_nowhere("kxmx1111", scripted_bytes());

    struct row {
        const char* what;
        const void* location;
        void* resource;
        int opcode;
        int32_t status;
    };
    const row rows[] = {
        {"folder record, plain module", plain_dir.c_str(), nullptr, kScriptedOpcode, 0},
        {"folder record, packed module", packed_dir.c_str(), nullptr, kScriptedOpcode, 0},
        {"module list, name without case", upper.location(), nullptr, kScriptedOpcode, 0},
        {"module list, then its next record", other.location(), nullptr, kScriptedOpcode, 0},
        {"packed resource, no location", nullptr, own_module(), kScriptedOpcode, 0},
        {"resource missing, no location: no folder searched", nullptr, own_module(), 98010, -2101},
        {"resource missing, folder record", plain_dir.c_str(), own_module(), 98010, -2101},
        {"folder without the module", empty_dir.c_str(), nullptr, kScriptedOpcode, -2101},
        {"module list without it, nothing next", other_nowhere.location(), nullptr, kScriptedOpcode, -2101},
        {"no entry point", no_entry_dir.c_str(), nullptr, kScriptedOpcode, -2102},
        {"Windows code image", windows_dir.c_str(), nullptr, kScriptedOpcode, -2101},
        {"relative folder record", ".", nullptr, kScriptedOpcode, -2101},
        {"opcode 10", plain_dir.c_str(), nullptr, 10, -1506},
    };
    for (const row& r : rows) {
        // Each on its own thread, so no image cached by an earlier row answers.
        int32_t status = 1;
        std::thread([&] { status = initialise_status(r.location, r.resource, r.opcode); }).join();
        EXPECT_EQ(status, r.status) << r.what;
    }
    // A version other than 20.
    EXPECT_EQ(HalvornLoadFromRes(kScriptedOpcode, 21, plain_dir.c_str(), nullptr), -2105);
}

TEST(Loader, NeverLoadsFromTheCurrentFolder) {
    temp_folder cwd;
    cwd.put("kxmx9920.so", scripted_bytes());
    cwd.put("kxmx9920.SSM", platform::kestrix::ssm_pack(scripted_bytes()));
    const fs::path before = fs::current_path();
    fs::current_path(cwd.path);
    int32_t by_search = 1, by_dot = 1, by_relative = 1;
    std::thread([&] {
        by_search = initialise_status(nullptr);
        by_dot = initialise_status(".");
        by_relative = initialise_status("./");
    }).join();
    fs::current_path(before);
    EXPECT_EQ(by_search, -2101);
    EXPECT_EQ(by_dot, -2101);
    EXPECT_EQ(by_relative, -2101);
}

TEST(Loader, ImagesAreNeverWritableAndExecutable) {
    auto b = make_block();
    ASSERT_EQ(KxmRequest(b.get(), 1), 1);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int module_mappings = 0;
    while (std::getline(maps, line)) {
        if (line.find("kxmx9920") == std::string::npos) continue;
        ++module_mappings;
        const std::string perms = line.substr(line.find(' ') + 1, 4);
        EXPECT_FALSE(perms[1] == 'w' && perms[2] == 'x') << line;
    }
    EXPECT_GT(module_mappings, 0);
    KxmRequest(b.get(), 4);
}

TEST(Loader, TracesTheLoadErrorWithoutExpandingModuleText) {
    trace_capture trace;
    temp_folder windows;
    std::vector<uint8_t> mz(512, 0);
    mz[0] = 'M';
    mz[1] = 'Z';
    windows.put("kxmx9920.so", mz);
    int32_t status = 0;
    const std::string dir = windows.path.string();
    std::thread([&] { status = initialise_status(dir.c_str()); }).join();
    EXPECT_EQ(status, -2101);
    EXPECT_NE(std::find(trace.lines.begin(), trace.lines.end(), "PELD:kxmx9920:peLoadLibrary:error 5"),
              trace.lines.end());
    // A module's trace format is never formatted: "%s%n" reaches the sink as written.
    auto b = make_block();
    ASSERT_EQ(KxmRequest(b.get(), 1), 1);
    reinterpret_cast<const KxmServices*>(b->services)->trace("%s%s%n%999999999d");
    EXPECT_EQ(trace.lines.back(), "%s%s%n%999999999d");
    KxmRequest(b.get(), 4);
}

std::vector<uint8_t> unpack(const std::vector<uint8_t>& packed, bool& ok) {
    uint32_t size = 0;
    if (packed.size() >= 24) std::memcpy(&size, packed.data() + 20, 4);
    std::vector<uint8_t> out(size + 4);
    ok = KxmSsmUnpack(packed.data(), static_cast<uint32_t>(packed.size()), out.data()) == 1;
    out.resize(size);
    return out;
}

TEST(SsmUnpack, RoundTripAndDamagedStreams) {
    const std::vector<uint8_t> image = scripted_bytes();
    const std::vector<uint8_t> packed = platform::kestrix::ssm_pack(image);
    ASSERT_LT(packed.size(), image.size());
    bool ok = false;
    EXPECT_EQ(unpack(packed, ok), image);
    EXPECT_TRUE(ok);

    auto with_size = [&](uint32_t size) {
        auto p = packed;
        std::memcpy(p.data() + 20, &size, 4);
        return p;
    };
    auto cut = [&](std::size_t n) {
        return std::vector<uint8_t>(packed.begin(), packed.end() - static_cast<std::ptrdiff_t>(n));
    };
    auto second_ff_changed = [&] {
        auto p = packed;
        p.back() = 0xFE;
        return p;
    };
    auto bad_signature = [&] {
        auto p = packed;
        p[2] = 'X';
        return p;
    };
    struct row {
        const char* what;
        std::vector<uint8_t> stream;
    };
    const row rows[] = {
        {"end marker comes early (size too large)", with_size(static_cast<uint32_t>(image.size() + 1))},
        {"end marker comes late (size too small)", with_size(static_cast<uint32_t>(image.size() - 1))},
        {"without the second 0xFF", cut(1)},
        {"second byte not 0xFF", second_ff_changed()},
        {"no end marker", cut(2)},
        {"stream cut in the middle", cut(packed.size() / 2)},
        {"header only", std::vector<uint8_t>(packed.begin(), packed.begin() + 28)},
        {"signature", bad_signature()},
    };
    for (const row& r : rows) {
        unpack(r.stream, ok);
        EXPECT_FALSE(ok) << r.what;
    }
    // A copy reaching before the output's start.
    std::vector<uint8_t> early(28, 0);
    std::memcpy(early.data(), "SSM", 4);
    const uint32_t three = 3;
    std::memcpy(early.data() + 20, &three, 4);
    for (uint8_t b : {0xC0, 0x00, 0xFF, 0xFF}) early.push_back(b);
    unpack(early, ok);
    EXPECT_FALSE(ok);

    // Through the loader: a damaged packed module gives no image.
    module_list damaged("kxmx9920", cut(1));
    int32_t status = 0;
    std::thread([&] { status = initialise_status(damaged.location()); }).join();
    EXPECT_EQ(status, -2101);
}

}  // namespace

namespace {

TEST(Loader, ThreadDetachLeavesTheImageIdleForAnotherThread) {
    const void* image = nullptr;
    int32_t first = 0, second = 0;
    std::thread([&] {
        auto b = make_block();
        ASSERT_EQ(KxmRequest(b.get(), 1), 1);
        image = kxm::testing::module_of(b.get()).image;
        first = get<int32_t>(*b, script::inits_in_image);
        KxmRequest(b.get(), 4);
        KxmThreadDetach();
    }).join();
    std::thread([&] {
        KxmThreadAttach();
        auto b = make_block();
        ASSERT_EQ(KxmRequest(b.get(), 1), 1);
        EXPECT_EQ(kxm::testing::module_of(b.get()).image, image) << "the idle image is taken, not a new one";
        second = get<int32_t>(*b, script::inits_in_image);
        KxmRequest(b.get(), 4);
        KxmThreadDetach();
    }).join();
    EXPECT_EQ(second, first + 1);
    // Process detach unloads every image; the next request starts the dispatcher again.
    KxmProcessDetach();
    EXPECT_EQ(kxm::testing::loaded_images(), 0u);
    auto b = make_block();
    ASSERT_EQ(KxmRequest(b.get(), 1), 1);
    EXPECT_EQ(get<int32_t>(*b, script::inits_in_image), 1);
    KxmRequest(b.get(), 4);
}

}  // namespace

namespace {

TEST(Loader, PrivateFileRouteWhereMemfdsCannotExecute) {
    kxm::testing::set_memfd_unavailable(true);
    std::thread([] {
        auto b = make_block();
        EXPECT_EQ(KxmRequest(b.get(), 1), 1) << b->status;
        EXPECT_EQ(get<int32_t>(*b, script::inits_in_image), 1);
        KxmRequest(b.get(), 4);
    }).join();
    kxm::testing::set_memfd_unavailable(false);
}

}  // namespace

namespace {

TEST(Loader, Opcode24010SharesOneImageBetweenThreads) {
    static const module_list shared("kxmx2420", scripted_bytes());
    std::barrier both(2);
    const void* images[2] = {};
    auto worker = [&](int i) {
        auto b = make_block(24010, shared.location());
        ASSERT_EQ(KxmRequest(b.get(), 1), 1) << b->status;
        images[i] = kxm::testing::module_of(b.get()).image;
        both.arrive_and_wait();  // both hold it at once
        EXPECT_EQ(KxmRequest(b.get(), 4), 1);
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    EXPECT_NE(images[0], nullptr);
    EXPECT_EQ(images[0], images[1]);
}

}  // namespace
