// The vips program as a bench's peer: an RGB picture written once into a scratch folder in vips's
// own format (so the program's runs read no foreign file), with an output beside it.
#pragma once

#include <string>

#include "model/px_dib.h"
#include "quiet_run.h"
#include "scratch_folder.h"

namespace bench_picture {

class vips_program_files {
public:
    // `rgb`: a 24-bit DIB of width x height (rows from the top through RowPtrGet).
    vips_program_files(const std::string& folder_name, PXDIB* rgb, int64_t width, int64_t height)
        : folder_(folder_name) {
        if (folder_.path().empty()) return;
        const std::string ppm = folder_.write_ppm(
            "photo.ppm", width, height, [&](int64_t y) { return static_cast<const uint8_t*>(rgb->RowPtrGet(y)); });
        in_ = folder_.path() + "/photo.v";
        out_ = folder_.path() + "/out.v";
        run_quiet({"/usr/bin/vips", "copy", ppm, in_});
    }
    const std::string& in() const { return in_; }
    const std::string& out() const { return out_; }
    // The program's copy of the picture: its start and I/O, to take from an operation's time.
    void time_copy(benchmark::State& state) const { time_peer(state, {"/usr/bin/vips", "copy", in_, out_}); }

private:
    scratch_folder folder_;
    std::string in_, out_;
};

}  // namespace bench_picture
