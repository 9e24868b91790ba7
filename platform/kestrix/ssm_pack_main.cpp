// Build-time packer: ssm_pack <module file> <packed output>.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/kestrix/ssm.h"

int main(int argc, char** argv) {
    // Exit code 2 means wrong usage, 1 a file that cannot be read, packed or written.
    if (argc != 3) {
        std::fputs("usage: ssm_pack <module> <output>\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "ssm_pack: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<std::uint8_t> packed = platform::kestrix::ssm_pack(image);
    // An empty module file still packs to a header and an end mark, so an empty result means the
    // size limit.
    if (packed.empty()) {
        std::fprintf(stderr, "ssm_pack: %s is too large\n", argv[1]);
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
    // Closed before the test, so that a failure while the last buffered bytes are written counts
    // as well.
    out.close();
    if (!out) {
        std::fprintf(stderr, "ssm_pack: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
