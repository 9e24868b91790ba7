// The file update: a DICOM file rewritten with an image's data set around the source's own image
// pixel module and Pixel Data bytes. The destination is written under a temporary name beside it
// and renamed into place only when complete, so a failed or cut-short update leaves whatever was
// there; a destination that is the source, under any name or link, is refused.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dcm_read.h"
#include "dcm_write.h"
#include "detection.h"
#include "encoding.h"
#include "file_header.h"
#include "image_dataset.h"
#include "med_core.h"
#include "tagutils.h"

namespace med {

namespace {

// The error count once a record has been made.
int32_t count_after(int64_t) { return error_count(); }

constexpr uint32_t kPixelData = 0x7FE00010u;
constexpr uint32_t kTransferSyntaxUid = 0x00020010u;
constexpr uint32_t kImageAttributes[] = {0x00280010u, 0x00280011u, 0x00280100u, 0x00280101u, 0x00280102u,
                                         0x00280002u, 0x00280004u, 0x00280008u, 0x00280103u, 0x00280006u};
constexpr const char* kNoPart10 =
    "No part10 in a source file. Part10 will be \xC3\xB1reated and could has invalid Transfr Syntax value.";

// An I/O context of the instance on a named file, closed and cleaned up with the scope.
class file_stream {
public:
    file_stream() { ready_ = p_IO_inst_lookup(&io_) == 0; }
    ~file_stream() {
        if (open_) p_IO_close(&io_);
        if (ready_) p_IO_inst_cleanup(&io_);
    }
    file_stream(const file_stream&) = delete;
    file_stream& operator=(const file_stream&) = delete;
    bool open(const char* name, uint32_t access) {
        open_ = ready_ && p_IO_open(&io_, name, access) >= 0;
        return open_;
    }
    void close() {
        if (open_) p_IO_close(&io_);
        open_ = false;
    }
    IO_context* get() { return &io_; }

private:
    IO_context io_{};
    bool ready_ = false;
    bool open_ = false;
};

bool same_file(const char* a, const char* b) {
    struct stat sa {
    }, sb{};
    return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The file a destination stands for: the target of a symbolic link, so the update replaces the
// file and keeps the link.
std::string target_of(const char* name) {
    struct stat st {};
    if (::lstat(name, &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(name, resolved)) return resolved;
    }
    return name;
}

// A new empty file beside target, ".<name>.pxmed-<unique>", never one that exists already.
bool temporary_create(const std::string& target, std::string* name) {
    static std::atomic<uint32_t> counter{0};
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.size() > 200) base.resize(200);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char unique[48];
        std::snprintf(unique, sizeof(unique), "%d-%u-%u", static_cast<int>(::getpid()), counter.fetch_add(1),
                      static_cast<uint32_t>(::time(nullptr)));
        *name = folder + "/." + base + ".pxmed-" + unique;
        const int fd = ::open(name->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// The top-level element of tag made current; false when absent.
bool top_level_current(ElemList* list, uint32_t tag) {
    for (uint32_t i = 0; i < list->count; ++i) {
        if (list->entries[i].tag == tag && list->entries[i].level == 0) {
            list->current = i;
            return true;
        }
    }
    return false;
}

// Copies count bytes (to the end of the stream when negative) from one stream to the other.
bool stream_copy(IO_context* from, IO_context* to, int64_t count) {
    uint8_t chunk[65536];
    while (count != 0) {
        const int32_t want =
            count < 0 || count > int64_t{sizeof(chunk)} ? int32_t{sizeof(chunk)} : static_cast<int32_t>(count);
        const int32_t got = p_IO_read(from, chunk, want);
        if (got <= 0) return count < 0;
        if (p_IO_write(to, chunk, got) != got) return false;
        if (count > 0) count -= got;
    }
    return true;
}

}  // namespace

int32_t DCM_DS_image_attributes_copy(DCM_DS* destination, DCM_DS* source) {
    for (const uint32_t tag : kImageAttributes) {
        while (top_level_current(&destination->main, tag)) DCM_list_remove_current(&destination->main);
        if (!top_level_current(&source->main, tag)) continue;
        const DCM_DE& e = source->main.entries[source->main.current];
        iMED_DCM_DS_DE_insert(destination, tag, e.vr, DCM_DE_value(e), e.length);
        if (error_count() != 0) return error_count();
    }
    // The pixel data itself is copied from the source stream as it stands (see below).
    while (top_level_current(&destination->main, kPixelData)) DCM_list_remove_current(&destination->main);
    return error_count();
}

int32_t DCM_DS_update_file_stream(DCM_DS* ds, IO_context* source, IO_context* destination, dcm_controls* controls) {
    const KR_memm_tag tag = p_KR_memm_unique_tag_get(__FILE__, __LINE__);
    dcm_image_params record;
    DCM_image_params_init(&record);
    DCM_DS* from = DCM_DS_new();
    DCM_DS* copy = nullptr;
    if (!from) MED_ERR_TEXT(-1000, 0, 0, "Global memory has been depleted");
    // The pixel data stays in the stream, to be copied from there.
    dcm_controls read_controls = *controls;
    read_controls.load_save_pixdata_tag = 0;
    if (error_count() == 0) DCM_read_data_set(source, from, tag, &record, &read_controls);
    const uint32_t ts_id = static_cast<uint32_t>(record.detection.ts_id);
    if (error_count() == 0) {
        copy = DCM_DS_duplicate(ds);
        if (!copy) MED_ERR_TEXT(-1000, 0, 0, "Global memory has been depleted");
    }
    if (error_count() == 0) DCM_DS_image_attributes_copy(copy, from);
    if (error_count() == 0 && from->file_meta_present) {
        bool has_ts = false;
        for (uint32_t i = 0; i < from->file_meta.count; ++i)
            has_ts = has_ts || from->file_meta.entries[i].tag == kTransferSyntaxUid;
        if (has_ts) {
            char uid[65] = {};
            DCM_util_id_to_UID(static_cast<int32_t>(ts_id), uid, sizeof(uid));
            uint32_t length = static_cast<uint32_t>(std::strlen(uid));
            if (length & 1u) ++length;
            iMED_DCM_DS_DE_insert(copy, kTransferSyntaxUid, DCM_VR_UI, uid, length);
        }
    }
    uint32_t explicit_vr = 0;
    if (error_count() == 0) DCM_TS_write_props(ts_id, &explicit_vr, nullptr, nullptr, nullptr);
    if (error_count() == 0 && controls->save_as_part10) {
        if (record.detection.kind != DCM_KIND_PART10) {
            MED_WARN(22095, 0, ts_id, kNoPart10);
            const uint8_t version[2] = {0x00, 0x01};
            char uid[65] = {};
            DCM_util_id_to_UID(static_cast<int32_t>(ts_id), uid, sizeof(uid));
            uint32_t length = static_cast<uint32_t>(std::strlen(uid));
            if (length & 1u) ++length;
            for (DCM_DS* d : {ds, copy}) {
                DCM_DS_part10_set(d, 1, version, 2);
                DCM_DS_part10_set(d, 10, uid, length);
            }
        }
        if (error_count() == 0) DCM_write_part10_header(destination, copy, ts_id, tag);
    }
    if (error_count() == 0) {
        dcm_controls local = *controls;
        local.save_syntax = static_cast<int32_t>(ts_id);
        local.load_save_pixdata_tag = 0;
        DCM_DS_write(destination, &local, copy, static_cast<uint32_t>(controls->save_group_lengths));
    }
    // The source's Pixel Data element, header and value, byte for byte; an undefined length (the
    // fragments) runs to the end of the stream.
    if (error_count() == 0 && record.pixel_position > 0) {
        const int64_t header = record.pixel_position - (explicit_vr ? 12 : 8);
        const int64_t length = record.pixel_length == DCM_UNDEFINED_LENGTH ? -1 : int64_t{record.pixel_length};
        const int64_t count = length < 0 ? -1 : length + (record.pixel_position - header);
        if (p_IO_seek(source, header, 0) < 0 || !stream_copy(source, destination, count))
            MED_ERR_TEXT(-2393, header, count, "Can't write file");
    }
    if (copy) DCM_DS_free(copy);
    if (from) DCM_DS_free(from);
    p_KR_memm_free_all(tag, __FILE__, __LINE__);
    return error_count();
}

int32_t iMED_DCM_DS_update_file(HIORRA image, const char* source, const char* destination) {
    if (!source || !destination)
        return count_after(MED_ERR_TEXT(
            -3380, 0, 0, "Pointer passed to a function parameter is NULL. A valid pointer to an object is expected."));
    DCM_DS* ds = DCM_DS_of_image(image);
    if (!ds) return error_count();
    if (!DCM_DS_is_valid(ds)) return count_after(MED_ERR(22035, 0, 0));
    if (std::strcmp(source, destination) == 0 || same_file(source, destination))
        return count_after(MED_ERR_TEXT(-401, 0, 0, "Source and destination file names must be different."));
    file_stream in;
    if (!in.open(source, OS_ACCESS_READ)) return count_after(MED_ERR_TEXT(-2030, 0, 0, "File open failed"));
    if (DCM_filter_detect(in.get(), nullptr, 0) != 1)
        return count_after(MED_ERR_TEXT(-2110, 0, 0, "Invalid image format"));
    p_IO_seek(in.get(), 0, 0);
    void* block = nullptr;
    if (p_ORb_fltrm_local_ctrl_create(FLTRM_KIND_FORMAT, kDicomFormat, &block) != 0 || !block) return error_count();
    // The temporary file beside the destination, made exclusively; the mode of a new file.
    const std::string target = target_of(destination);
    std::string temporary;
    if (!temporary_create(target, &temporary)) {
        p_ORb_fltrm_local_ctrl_delete(block);
        return count_after(MED_ERR_TEXT(-2030, 0, 0, "File open failed"));
    }
    {
        file_stream out;
        if (!out.open(temporary.c_str(), OS_ACCESS_READ | OS_ACCESS_WRITE)) {
            MED_ERR_TEXT(-2030, 0, 0, "File open failed");
        } else {
            DCM_DS_update_file_stream(ds, in.get(), out.get(), static_cast<dcm_controls*>(block));
            out.close();
        }
    }
    in.close();
    p_ORb_fltrm_local_ctrl_delete(block);
    if (error_count() == 0 && std::rename(temporary.c_str(), target.c_str()) != 0)
        MED_ERR_TEXT(-2393, 0, 0, "Can't write file");
    if (error_count() != 0) std::remove(temporary.c_str());
    return error_count();
}

int32_t MED_DCM_DS_update_file(HIORRA image, const char* source, const char* destination) {
    return entry_ready(image) ? iMED_DCM_DS_update_file(image, source, destination) : 0;
}

}  // namespace med
