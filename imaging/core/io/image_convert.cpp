#include "batch_convert.h"
#include "format_ids.h"
#include "optional_calls.h"
#include "runtime/kr_err.h"
#include "runtime/vectman.h"

// A second word the vector filter's file conversion answers, addressed to the PDF filter too.
constexpr uint32_t kVectorFileWord = 102;

int32_t iPX_image_convert(const char* source, const char* destination, uint32_t format_word, uint32_t value1,
                          int32_t value2) {
    const uint32_t format = format_word & 0xFFFFu;
    if ((format == 0 || format == FMT_JPG || format == FMT_EXIF_JPEG) && JPG_convert_file) {
        JPG_convert_file(source, destination, static_cast<int32_t>(format_word), static_cast<int32_t>(value1), value2);
    } else if (format == VECTMAN_FORMAT_PDF || format == kVectorFileWord) {
        if (!source || !destination) {
            KR_ERR(-3380, 0, 0);
            return KR_error_check();
        }
        vectman_file_convert_params params{source, destination, static_cast<int32_t>(format_word)};
        // -510 when no vector filter is attached, -511 when it cannot convert files, else its own code.
        const int32_t rc = ORb_vectman_FILECONVERT_call(VECTMAN_BY_FORMAT, VECTMAN_FORMAT_PDF, &params);
        if (rc != 0) KR_ERR(rc, VECTMAN_FORMAT_PDF, format_word);
    } else {
        KR_ERR(-2110, 0, format_word);
    }
    return KR_error_check();
}
