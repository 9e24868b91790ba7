#pragma once
// The finished libpxcore.so opened by path, as an outside program reaches it: the *_sotest.cpp
// files use nothing of the library but what this hands them by exported name.

#include <dlfcn.h>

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

}  // namespace pxcore_testing
