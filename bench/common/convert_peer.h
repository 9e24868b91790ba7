// The two sides of the effect benchmarks on the photo-like picture: ours through an export on the
// shared page of that picture, the peer as ImageMagick's convert on one thread (-limit thread 1)
// reading the same pixels from a PPM file and writing its result to another (the peer's times
// include that file work; an empty operation times it alone).
#pragma once

#include <benchmark/benchmark.h>
#include <pxcore/pximage.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "photo_like_dib.h"
#include "quiet_run.h"
#include "scratch_folder.h"

namespace bench_picture {

class convert_peer {
public:
    // folder names the scratch folder's start.
    convert_peer(const char* folder, int64_t width, int64_t height)
        : scratch_(folder), width_(width), height_(height) {}

    // Runs effect(page) once an iteration; a non-zero answer stops with the message.
    template <class Effect>
    void ours(benchmark::State& state, const char* message, Effect&& effect) const {
        for (auto _ : state) {
            if (effect(photo_like_page(width_, height_)) != 0) {
                state.SkipWithError(message);
                return;
            }
        }
        state.SetBytesProcessed(state.iterations() * bytes());
    }

    // convert -limit thread 1 <picture> <operation...> <scratch>/out.ppm.
    void peer(benchmark::State& state, const std::vector<std::string>& operation) const {
        static constexpr const char* kConvert = "/usr/bin/convert";
        if (!std::filesystem::exists(kConvert)) {
            state.SkipWithError("ImageMagick is not installed");
            return;
        }
        std::vector<std::string> argv = {kConvert, "-limit", "thread", "1", source_ppm()};
        argv.insert(argv.end(), operation.begin(), operation.end());
        argv.push_back(scratch_.path() + "/out.ppm");
        time_peer(state, argv);
        state.SetBytesProcessed(state.iterations() * bytes());
    }

    const std::string& source_ppm() const {
        if (ppm_.empty()) {
            PXDIB* dib = photo_like_dib(width_, height_);
            ppm_ = scratch_.write_ppm("photo.ppm", width_, height_,
                                      [&](int64_t y) { return static_cast<const uint8_t*>(dib->RowPtrGet(y)); });
        }
        return ppm_;
    }

private:
    int64_t bytes() const { return width_ * height_ * 3; }
    scratch_folder scratch_;
    int64_t width_, height_;
    mutable std::string ppm_;
};

}  // namespace bench_picture
