#pragma once
// The finished libpxcore.so opened by path, as an outside program reaches it: the *_sotest.cpp
// files use nothing of the library but what this hands them by exported name.

#include <dlfcn.h>
#include <pxcore/pxcore.h>

#include <cstdint>
#include <functional>
#include <string>

namespace pxcore_testing {

inline const std::string kLibraryPath = std::string(QVX_BINARY_DIR) + "/lib/libpxcore.so";

struct shared_library {
    void* handle = dlopen(kLibraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    shared_library() = default;
    shared_library(const shared_library&) = delete;
    shared_library& operator=(const shared_library&) = delete;
    ~shared_library() {
        if (handle) dlclose(handle);
    }
    template <class F>
    F* get(const char* name) const {
        return reinterpret_cast<F*>(dlsym(handle, name));
    }
};

// The load, save and delete entry points every test of the finished library needs; a test adds the
// ones it exercises.
struct pxcore_api {
    shared_library lib;
    decltype(&PX_load_file) load = lib.get<decltype(PX_load_file)>("PX_load_file");
    decltype(&PX_save_file) save = lib.get<decltype(PX_save_file)>("PX_save_file");
    decltype(&PX_image_delete) destroy = lib.get<decltype(PX_image_delete)>("PX_image_delete");

    // Loads src, applies op, saves dest (in the format its name gives); the first failing status.
    int32_t apply(const std::string& src, const std::string& dest, const std::function<int32_t(HIORRA)>& op) {
        HIORRA image = nullptr;
        if (load(src.c_str(), &image) != 0) return -1;
        int32_t status = op(image);
        if (status == 0) status = save(image, dest.c_str(), 0);
        destroy(image);
        return status;
    }
};

}  // namespace pxcore_testing
