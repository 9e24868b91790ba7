// A Python peer's files in a private scratch folder: its script, the input the benchmark writes for
// it, and the file the peer writes its own best time to.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "scratch_folder.h"

namespace bench_picture {

struct python_peer_files {
    scratch_folder dir;
    std::string script, data, result;
    bool ok = false;  // the script and the whole input were written

    python_peer_files(const std::string& folder, const std::string& scriptName, const std::string& dataName,
                      const char* scriptText, const std::function<void(std::FILE*)>& writeData)
        : dir(folder),
          script(dir.path() + "/" + scriptName),
          data(dir.path() + "/" + dataName),
          result(dir.path() + "/out.txt") {
        if (dir.path().empty()) return;
        std::FILE* f = std::fopen(script.c_str(), "wb");
        if (!f) return;
        std::fputs(scriptText, f);
        if (std::fclose(f) != 0) return;
        f = std::fopen(data.c_str(), "wb");
        if (!f) return;
        writeData(f);
        ok = std::fclose(f) == 0;
    }
};

}  // namespace bench_picture
