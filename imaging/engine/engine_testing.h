#pragma once
// Helpers of the engine's tests: blocks, the scripted module's parameters, module files.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "imaging/engine/kxm.h"

namespace engine_test {

inline std::string module_path(const std::string& file) { return std::string(QVX_KESTRIX_MODULE_DIR) + "/" + file; }

inline std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

constexpr int kScriptedOpcode = 99010;  // module "kxmx9920"

// The scripted module's parameters (in) and record (out).
namespace script {
constexpr std::size_t action = 0, count = 4, response = 8, style = 12, status = 16, sleep_ms = 20, join = 24,
                      rows_width = 40, rows_height = 44, seek = 56, init_action = 64;
constexpr std::size_t calls = 100, last_request = 104, responses = 108, last_answer = 112, ended = 116,
                      global_address = 120, inits_in_image = 132, input_bytes = 136;
enum : int32_t { complete = 0, respond_n = 1, fail_status = 2, raise = 3, wrong_thread = 4, threads = 5, rows = 6 };
enum : int32_t { return_response = 0, call_callback = 1 };
}  // namespace script

template <class T>
T get(const KxmRequestBlock& b, std::size_t offset) {
    T v;
    std::memcpy(&v, b.opcode_parameters + offset, sizeof v);
    return v;
}
template <class T>
void set(KxmRequestBlock& b, std::size_t offset, T v) {
    std::memcpy(b.opcode_parameters + offset, &v, sizeof v);
}

// A module list holding one module under one name; the bytes live as long as the list.
struct module_list {
    std::string name;
    std::vector<uint8_t> bytes;
    KxmSsmEntry entry{};
    KxmSsmList list{};
    std::string next_folder;

    module_list(std::string module_name, std::vector<uint8_t> image)
        : name(std::move(module_name)), bytes(std::move(image)) {
        entry = {name.c_str(), bytes.data(), static_cast<int32_t>(bytes.size())};
        std::memcpy(list.marker, "\\..\\KxmSsmList", 14);
        list.count = 1;
        list.entries = &entry;
        list.next = nullptr;
    }
    const void* location() const { return &list; }
};

inline const module_list& scripted_list() {
    static const module_list list("kxmx9920", read_file(module_path("scripted.so")));
    return list;
}

inline std::unique_ptr<KxmRequestBlock> make_block(int opcode = kScriptedOpcode,
                                                   const void* location = scripted_list().location()) {
    auto b = std::make_unique<KxmRequestBlock>();
    std::memset(b.get(), 0, sizeof *b);
    b->block_size = kxm::kBlockSize;
    b->version = kxm::kVersion;
    b->version_minor = kxm::kVersionMinor;
    b->opcode = opcode;
    b->module_location = reinterpret_cast<uint64_t>(location);
    return b;
}

}  // namespace engine_test
