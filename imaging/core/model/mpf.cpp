// Multi-page files: the file fields of a multi-page image and the page operations on its file,
// all through the load, save, query and filter API roads with the filter's file state.
#include <algorithm>
#include <cstring>
#include <string>

#include "dib_info.h"
#include "io/filter_api.h"
#include "io/fltrm_manager.h"
#include "io/io_context.h"
#include "io/load_roads.h"
#include "io/page_queries.h"
#include "io/save_roads.h"
#include "mpi.h"
#include "px_dib.h"
#include "px_page.h"
#include "runtime/kr_err.h"
#include "runtime/os_platform.h"
#include "runtime/vectman.h"

namespace {

// These two formats form one family: either may be saved as the other, and page saving writes them
// as a whole document instead of page by page.
bool vector_format(uint32_t format) { return format == 56 || format == 102; }

// Records the error and returns the thread's error count, so a caller can return the result
// directly. The next two helpers work the same way.
int32_t not_opened() {
    KR_ERR_TEXT(-5404, 0, 0, "Multipage image is not opened.");
    return KR_error_check();
}
int32_t open_failure(int64_t value1 = 0) {
    KR_ERR_TEXT(-5403, value1, 0, "Multipage image open failure.");
    return KR_error_check();
}
int32_t read_only(const mpi_image* m) {
    KR_ERR_TEXT(-5403, m->file_mode, 0, "Multipage file is opened for reading only.");
    return KR_error_check();
}

// The format the file's first bytes show, or 0; records nothing.
uint32_t detect_file(const char* name) {
    IO_context_scope io;
    if (io.status() != 0 || IO_open(io.get(), name, OS_ACCESS_READ) < 0) return 0;
    // Comes after the open has succeeded, so that a context that never opened is not set to be
    // closed.
    io.close_on_exit();
    int32_t position = -1;
    uint32_t format = 0;
    return ORb_fltrm_filter_detect(io.get(), &position, &format) ? format : 0;
}

// The document field holds the state that the format's filter keeps for the file; file_save_body
// hands the same pointer to a vector filter as its document.
fltrm_file_state* state_of(const mpi_image* m) { return static_cast<fltrm_file_state*>(m->document); }

// The state is freed by the filter of the given format, so an image's old state has to be freed
// before its format field changes. A null state is ignored.
void state_free(uint32_t format, fltrm_file_state* state) {
    if (state) ORb_fltrm_file_state_free(FLTRM_KIND_FORMAT, format, state);
}

// Stores a copy of the name under the image's tag. The stored size includes the terminator, so
// "a.tif" gives 6. On failure the image is unchanged. A previous name is not released here, so
// this is called only while no file is open.
bool name_store(mpi_image* m, const char* name) {
    const size_t size = std::strlen(name) + 1;
    auto* copy = static_cast<char*>(KR_MEMM_ALLOC(m->tag, size));
    if (!copy) {
        KR_ERR(-1000, 0, static_cast<int64_t>(size));
        return false;
    }
    std::memcpy(copy, name, size);
    m->file_name = copy;
    m->file_name_size = size;
    return true;
}

// After the file changed (it was written through a renamed copy): a fresh file state and the
// file's own page count, so that later calls never work from a state of the replaced file.
void state_refresh(mpi_image* m) {
    if (m->file_kind != 1 || !m->file_name) return;
    state_free(m->format, state_of(m));
    // Cleared before the query, so that a failing query leaves no pointer to the freed state. The
    // page count then stays as the caller last set it.
    m->document = nullptr;
    uint32_t pages = 0;
    fltrm_file_state* state = nullptr;
    if (iPX_page_count_get(m->format, m->file_name, &pages, &state) == 0) {
        m->document = state;
        m->file_page_count = pages;
    } else {
        state_free(m->format, state);
    }
}

int32_t close_body(mpi_image* m) {
    // The event goes out first, while the file's name, format and state are still in place.
    mpi_event(m, MPI_EVENT_FILE_CLOSED, 0, 0);
    mpi_file_forget(m);
    return 0;
}

// Saves the whole document under the given name through the native format's filter. The result is
// the thread's error count, so errors from before the call show in it too.
int32_t file_save_body(mpi_image* m, const char* name, int32_t v1, int32_t v2, int32_t v3, uint32_t format,
                       int32_t v4) {
    if (!m->document) {
        KR_ERR_TEXT(-2110, 0, 0, "Use PX_mpf_page_save for the raster documents.");
        return KR_error_check();
    }
    // Vector formats match any of their family, so a 56 document may be saved as 102; every other
    // format must be equal.
    const bool same = vector_format(format) ? vector_format(m->format) : format == m->format;
    if (!same) {
        KR_ERR_TEXT(-2110, m->format, format, "Save format is different to the native document format");
        return KR_error_check();
    }
    // The block a vector filter's document save takes: 48 bytes, little-endian.
    struct save_block {
        void* document;
        int32_t zero1;
        int32_t pad;
        const char* name;
        int32_t zero2;
        int32_t format;
        int32_t values[4];
    };
    // With 8-byte pointers, document lies at 0, name at 16, format at 28 and values at 32. The
    // assertion stops a build with 4-byte pointers, where these places would shift.
    static_assert(sizeof(save_block) == 48);
    save_block block;
    // Also clears the fields that are not set below, so the filter never sees leftover stack bytes
    // in them.
    std::memset(&block, 0, sizeof(block));
    block.document = m->document;
    block.name = name;
    block.format = static_cast<int32_t>(format);
    block.values[0] = v1;
    block.values[1] = v2;
    block.values[2] = v3;
    block.values[3] = v4;
    // The filter is picked by the document's own format, while the block carries the format wanted
    // for the output.
    const int32_t rc = ORb_vectman_SAVEDOC_call(VECTMAN_BY_FORMAT, static_cast<int32_t>(m->format), &block);
    if (rc == -510 || rc == -511) {
        KR_ERR_TEXT(-2110, m->format, format, "Save format is not supported by this function.");
    } else if (rc != 0) {
        KR_ERR(rc, m->format, format);
    }
    return KR_error_check();
}

// Deletes count pages of the file from the zero-based page first; the slots in memory stay as they
// are. It is shared by the delete call and by page saving in replace mode, and runs inside the
// lock its callers already hold.
int32_t page_delete_body(mpi_image* m, uint32_t first, uint32_t count) {
    if (m->file_kind == 0) return not_opened();
    if (m->file_mode != 2) return read_only(m);
    const uint32_t pages = m->file_page_count;
    if (first >= pages) {
        KR_WARN(-5420, first, pages, "Page number is out of range");
        return KR_error_check();
    }
    // The sum is taken in 64 bits so that a huge count cannot wrap. With 5 pages, first 3 and
    // count 4, the warning names page 6 and the count becomes 2.
    if (static_cast<uint64_t>(first) + count > pages) {
        KR_WARN(-5420, static_cast<int64_t>(first) + count - 1, pages, "Page number is out of range");
        count = pages - first;
    }
    if (count == 0) return KR_error_check();
    const int32_t before = KR_error_check();
    const int32_t rc = iPX_fltr_pagedelete_file_UTF8(m->file_name, m->format, state_of(m), static_cast<int32_t>(first),
                                                     static_cast<int32_t>(count));
    if (rc != 0) {
        // A failure the filter has already recorded is not recorded again; one it only returned
        // gets its record here, so it cannot pass unnoticed.
        if (KR_error_check() == before) KR_ERR(rc, first, count);
        return KR_error_check();
    }
    // Set before the refresh, so the count is right even if the file cannot be queried again. The
    // event comes last and finds both up to date.
    m->file_page_count = pages - count;
    state_refresh(m);
    mpi_event(m, MPI_EVENT_FILE_DELETED, first, count);
    return KR_error_check();
}

}  // namespace

// Mode 1 opens for reading and mode 2 for writing. Until the name is stored, each failure exit has
// to free the local state itself; afterwards the image holds it.
int32_t iPX_mpi_file_open(const char* name, HMPI mpi, uint32_t format, int32_t mode) {
    return mpi_locked_call(mpi, [&](mpi_image* m) {
        // With a file open, mode 0 closes it and any other mode is an error, so changing the mode
        // takes a close first.
        if (m->file_kind != 0) return mode == 0 ? close_body(m) : open_failure(mode);
        if (mode != 1 && mode != 2) return open_failure(mode);
        if (!name) return static_cast<int32_t>(KR_ERR_TEXT(-3380, 0, 0, "Pointer to file name is NULL"));
        if (mode == 1) m->document = nullptr;
        const uint32_t found = detect_file(name);
        // Only reading needs a recognised format. In write mode an unrecognised file counts as new
        // and takes the caller's format further down.
        if (mode == 1 && found == 0) {
            KR_ERR_TEXT(-2010, 0, 0, "Could not detect the format of this file");
            return KR_error_check();
        }
        uint32_t pages = 0;
        fltrm_file_state* state = nullptr;
        if (found != 0) {
            if (iPX_page_count_get(found, name, &pages, &state) != 0) {
                state_free(found, state);
                return KR_error_check();
            }
        }
        // A new file (write mode, nothing there yet) keeps the pages as the caller put them.
        if ((mode == 1 || state) && mpi_pages_size(m, pages) != 0) {
            state_free(found, state);
            return KR_error_check();
        }
        // This is the last step that can fail, so the kind and mode fields below never describe a
        // half-opened file.
        if (!name_store(m, name)) {
            state_free(found, state);
            return KR_error_check();
        }
        m->document = state;
        m->format = found != 0 ? found : format;
        m->file_kind = 1;
        m->file_mode = mode;
        m->file_page_count = pages;
        mpi_event(m, MPI_EVENT_FILE_OPENED, 0, 0);
        return KR_error_check();
    });
}

int32_t iPX_mpi_close(HMPI mpi) {
    return mpi_locked_call(mpi, [&](mpi_image* m) { return close_body(m); });
}

// Only the name is limited by length. For the other types the buffer must hold the full value: 4
// bytes for types 0, 1 and 5, and 8 for types 6 and 7.
int32_t iPX_mpi_info_get(HMPI mpi, int32_t type, void* buffer, uint64_t length) {
    return mpi_locked_call(mpi, [&](mpi_image* m) {
        if (!buffer) return KR_error_check();
        switch (type) {
            case 0: std::memcpy(buffer, &m->file_kind, 4); break;
            case 1: std::memcpy(buffer, &m->file_mode, 4); break;
            case 2: {
                // A zero length has no room even for the terminator, and length - 1 would wrap
                // round. Otherwise a long name is cut: "scan.tif" with length 5 gives "scan".
                if (length == 0) break;
                const char* text = m->file_name ? m->file_name : "";
                const uint64_t n = std::min<uint64_t>(std::strlen(text), length - 1);
                std::memcpy(buffer, text, n);
                static_cast<char*>(buffer)[n] = '\0';
                break;
            }
            case 5: std::memcpy(buffer, &m->format, 4); break;
            // Copies the pointer, not the state. The state remains the image's and is replaced
            // whenever state_refresh runs.
            case 6: std::memcpy(buffer, &m->document, sizeof(void*)); break;
            // This size includes the terminator, so it is the length that fetches the whole name
            // with type 2.
            case 7: std::memcpy(buffer, &m->file_name_size, 8); break;
            default: break;
        }
        return KR_error_check();
    });
}

int32_t iPX_mpi_file_save(const char* name, HMPI mpi, int32_t value1, int32_t value2, int32_t value3, uint32_t format,
                          int32_t value4) {
    return mpi_locked_call(
        mpi, [&](mpi_image* m) { return file_save_body(m, name, value1, value2, value3, format, value4); });
}

int32_t iPX_mpf_page_count_get(HMPI mpi, uint32_t* count) {
    return mpi_locked_call(mpi, [&](mpi_image* m) {
        if (m->file_kind == 0) return not_opened();
        // These are the pages in the file; page_count is the number of slots in memory. Deleting
        // file pages, for example, changes only the first.
        if (count) *count = m->file_page_count;
        return KR_error_check();
    });
}

int32_t iPX_mpf_info_get(HMPI mpi, uint32_t* format) {
    // Cleared ahead of the locked call, so a failure leaves 0 and not an old value.
    if (format) *format = 0;
    return mpi_locked_call(mpi, [&](mpi_image* m) {
        if (m->file_kind == 0) return not_opened();
        if (format) *format = m->format;
        return KR_error_check();
    });
}

// The info object goes to the caller, who has to delete it; the variant below does that itself
// with DIB_info_delete.
int32_t iPX_mpf_page_info_get_ex(HMPI mpi, uint32_t page, int32_t* compression, PXDIB** info) {
    return mpi_locked_call(mpi, [&](mpi_image* m) {
        if (m->file_kind != 1) return not_opened();
        // A page past the end is not an error here: the call returns 0 and leaves the outputs
        // untouched, so the caller should set them beforehand.
        if (page >= m->file_page_count) return 0;
        iPX_info_get_param(m->format, m->file_name, static_cast<int32_t>(page) + 1, state_of(m), nullptr, compression,
                           info, nullptr);
        return KR_error_check();
    });
}

int32_t iPX_mpf_page_info_get(HMPI mpi, uint32_t page, int32_t* compression, YTDIB* header) {
    return mpi_locked_call(mpi, [&](mpi_image* m) {
        if (m->file_kind != 1) return not_opened();
        if (page >= m->file_page_count) return 0;
        PXDIB* info = nullptr;
        iPX_info_get_param(m->format, m->file_name, static_cast<int32_t>(page) + 1, state_of(m), nullptr, compression,
                           &info, nullptr);
        if (info) {
            // The header is filled from the info, so this has to come before the delete.
            if (header) DIB_old_core_compatible_YT_DIB_init(info, header);
            DIB_info_delete(info);
        }
        return KR_error_check();
    });
}

int32_t iPX_mpf_tile_count_get(HMPI mpi, uint32_t page, uint32_t* across, uint32_t* down) {
    return mpi_locked_call(mpi, [&](mpi_image* m) {
        if (m->file_kind != 1) return not_opened();
        iPX_tile_count_get(m->file_name, static_cast<int32_t>(page) + 1, across, down, state_of(m));
        return KR_error_check();
    });
}

int32_t iPX_mpf_page_load(HMPI mpi, uint32_t first, uint32_t count) {
    return mpi_locked_call(mpi, [&](mpi_image* m) {
        if (m->file_kind != 1) return open_failure();
        const uint32_t pages = m->file_page_count;
        // A count reaching past the end means up to the last page: with 10 pages, first 8 and
        // count 5 load 2. A first page at or past the end loads nothing.
        if (static_cast<uint64_t>(first) + count >= pages) count = first < pages ? pages - first : 0;
        if (count == 0) return KR_error_check();
        const uint32_t old = m->page_count;
        if (old < first + count) {
            if (mpi_pages_size(m, first + count) != 0) return KR_error_check();
            // With 4 slots and a range ending at 10, the event reports 6 pages added from index 4.
            mpi_event(m, MPI_EVENT_PAGES_ADDED, old, first + count - old);
        }
        for (uint32_t i = 0; i < count && first + i < pages; ++i) {
            HIORRA image = nullptr;
            // A page that failed before must not stop the pages after it: the road reads nothing
            // while errors are counted.
            KR_err_errors_set_aside();
            iPX_load_file_param_UTF8(m->format, m->file_name, static_cast<int32_t>(first + i) + 1, &image, state_of(m),
                                     nullptr);
            KR_err_errors_take_back();
            // The image starts as null for each page, so a load that gives none empties the slot
            // instead of leaving the old page in it.
            mpi_slot_replace(m, first + i, image);
        }
        mpi_event(m, MPI_EVENT_PAGES_SET, first, count);
        return KR_error_check();
    });
}

// Reads the page from the file without touching the slots in memory. The image belongs to the
// caller.
int32_t iPX_mpf_page_get(HMPI mpi, uint32_t page, HIORRA* image) {
    if (image) *image = nullptr;
    return mpi_locked_call(mpi, [&](mpi_image* m) {
        if (m->file_kind != 1) return open_failure();
        if (page >= m->file_page_count) {
            KR_ERR_TEXT(-5401, page, m->file_page_count, "Invalid page number.");
            return KR_error_check();
        }
        HIORRA loaded = nullptr;
        iPX_load_file_param_UTF8(m->format, m->file_name, static_cast<int32_t>(page) + 1, &loaded, state_of(m),
                                 nullptr);
        // Without an output pointer nobody would own the loaded image, so it is deleted at once.
        if (image) {
            *image = loaded;
        } else if (loaded) {
            iPX_image_delete(loaded);
        }
        return KR_error_check();
    });
}

int32_t iPX_mpf_page_unload(HMPI mpi, uint32_t first, uint32_t count) {
    mpi_locked_call(mpi, [&](mpi_image* m) {
        if (first >= m->page_count) return 0;
        // Because first is below page_count here, the subtraction cannot wrap.
        count = std::min(count, m->page_count - first);
        for (uint32_t i = 0; i < count; ++i) mpi_slot_replace(m, first + i, nullptr);
        mpi_event(m, MPI_EVENT_PAGES_SET, first, count);
        return 0;
    });
    // The locked call's result is dropped: unloading reports 0 whatever the error count is.
    return 0;
}

int32_t iPX_mpf_page_save(HMPI mpi, uint32_t first, uint32_t count, uint32_t compression, int32_t replace) {
    return mpi_locked_call(mpi, [&](mpi_image* m) {
        if (m->file_kind == 0) return open_failure();
        const uint32_t pages = m->file_page_count;
        if (first > static_cast<uint64_t>(pages) + 1) {
            KR_ERR_TEXT(-5420, first, pages, "Page is out of valid range");
            return KR_error_check();
        }
        const int32_t errors = KR_error_check();
        // Errors left from before end the call before the file is touched.
        if (errors != 0) return errors;
        std::string name;
        try {
            name = m->file_name;
        } catch (const std::bad_alloc&) {
            KR_ERR(-1000, 0, static_cast<int64_t>(m->file_name_size));
            return 1;
        }
        if (vector_format(m->format)) {
            // A vector document is written whole, so first, count and compression play no part,
            // and the file then has as many pages as there are slots.
            if (file_save_body(m, name.c_str(), 0, 0, static_cast<int32_t>(m->page_count), m->format, 4) == 0) {
                m->file_page_count = m->page_count;
            }
        } else {
            // Compression goes into the high 16 bits and the format into the low 16: compression 5
            // with format 56 gives 0x00050038.
            const uint32_t word = (compression << 16) | (m->format & 0xFFFFu);
            for (uint32_t i = 0; i < count && first + i < m->page_count; ++i) {
                HIORRA image = m->pages[first + i];
                // Empty slots and images no longer valid are passed over. Once an error is
                // recorded, this test also skips the pages that remain.
                if (!image || !iPX_image_is_valid(image) || m->file_kind != 1 || KR_error_check() != 0) continue;
                if (IO_save_file_road(image, name.c_str(), word, state_of(m), static_cast<int32_t>(first + i) + 1, 0,
                                      nullptr) != 0) {
                    continue;
                }
                if (m->file_page_count != 0) {
                    ++m->file_page_count;
                    state_refresh(m);
                } else {
                    // The file was new: its format and pages as the filter now sees them.
                    const uint32_t found = detect_file(name.c_str());
                    // Freed under the old format, because the format may change a few lines below.
                    state_free(m->format, state_of(m));
                    m->document = nullptr;
                    uint32_t n = 0;
                    fltrm_file_state* state = nullptr;
                    if (iPX_page_count_get(found != 0 ? found : m->format, name.c_str(), &n, &state) == 0) {
                        m->file_page_count = n;
                        m->document = state;
                        if (state && found != 0) m->format = found;
                    } else {
                        state_free(found, state);
                    }
                }
            }
            if (replace == 1 && KR_error_check() == 0) {
                // The saved pages went in ahead of the old ones, which now start at first + count.
                // With 5 pages, first 1 and count 2, the file grows to 7, 4 pages follow the new
                // ones, and pages 3 and 4 are deleted, which gives 5 again. When nothing follows,
                // as after appending, nothing is deleted.
                const int64_t after = static_cast<int64_t>(m->file_page_count) - first - count;
                const int64_t n = std::min<int64_t>(count, after);
                if (n > 0) page_delete_body(m, first + count, static_cast<uint32_t>(n));
            }
        }
        mpi_event(m, replace == 1 ? MPI_EVENT_FILE_REPLACED : MPI_EVENT_FILE_SAVED, first, count);
        return KR_error_check();
    });
}

int32_t iPX_mpf_page_delete(HMPI mpi, uint32_t first, uint32_t count) {
    return mpi_locked_call(mpi, [&](mpi_image* m) { return page_delete_body(m, first, count); });
}

int32_t iPX_mpf_page_swap(HMPI mpi, uint32_t page, uint32_t other) {
    return mpi_locked_call(mpi, [&](mpi_image* m) {
        if (m->file_kind == 0) return open_failure();
        if (m->file_mode != 2) return read_only(m);
        if (page >= m->file_page_count || other >= m->file_page_count) {
            // If either number is out of range, the larger one is, so that is the one reported.
            KR_ERR_TEXT(-5401, std::max(page, other), m->file_page_count, "Invalid page number.");
            return KR_error_check();
        }
        const int32_t before = KR_error_check();
        // Page numbers are passed zero-based, as for deleting, while the load, save and info calls
        // take them from 1.
        iPX_fltr_pageswap_file_UTF8(m->file_name, m->format, state_of(m), static_cast<int32_t>(page),
                                    static_cast<int32_t>(other));
        // The state is renewed only if the swap added no error; otherwise the current one is kept.
        if (KR_error_check() == before) state_refresh(m);
        mpi_event(m, MPI_EVENT_FILE_REPLACED, page, 1);
        mpi_event(m, MPI_EVENT_FILE_REPLACED, other, 1);
        return KR_error_check();
    });
}
