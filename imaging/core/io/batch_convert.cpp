#include "batch_convert.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fltr_scopes.h"
#include "fltrm_manager.h"
#include "io/format_ids.h"
#include "io_instance.h"
#include "load_roads.h"
#include "model/px_page.h"
#include "page_queries.h"
#include "platform/fs/fs.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"
#include "save_roads.h"

// ---- the instance's callbacks ---------------------------------------------------------------------

void* batch_callbacks_create() {
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    auto* record = static_cast<batch_callbacks*>(KR_memm_alloc(tag, sizeof(batch_callbacks), __FILE__, __LINE__));
    if (!record) {
        KR_memm_free_all(tag, __FILE__, __LINE__);
        return nullptr;
    }
    std::memset(record, 0, sizeof(*record));
    record->tag = tag;
    return record;
}

int32_t batch_callbacks_destroy(void* data) {
    if (!data) return 0;
    const KR_memm_tag tag = static_cast<batch_callbacks*>(data)->tag;
    KR_memm_free(tag, data, __FILE__, __LINE__);
    return KR_memm_free_all(tag, __FILE__, __LINE__) >= 0 ? 1 : 0;
}

int32_t iPX_batch_CB_register(PX_batch_CB callback, int32_t type, void* user_data) {
    if (type != PX_BATCH_CB_FILE && type != PX_BATCH_CB_PAGE) {
        KR_ERR(-3500, type, 0);
        return KR_error_check();
    }
    void* data = nullptr;
    const int32_t rc = IO_inst_data_lookup(IO_INST_SLOT_BATCH, &data);
    if (rc != 0) return rc;
    auto* record = static_cast<batch_callbacks*>(data);
    if (type == PX_BATCH_CB_FILE) {
        record->file = reinterpret_cast<PX_batch_file_CB>(callback);
        record->file_user = callback ? user_data : nullptr;
    } else {
        record->page = reinterpret_cast<PX_batch_page_CB>(callback);
        record->page_user = callback ? user_data : nullptr;
    }
    return KR_error_check();
}

// ---- the batch --------------------------------------------------------------------------------------

namespace {

// The patterns in list order; an empty one ends the list.
std::vector<std::string> patterns_split(const char* list) {
    std::vector<std::string> patterns;
    std::string_view rest(list ? list : "");
    while (!rest.empty()) {
        const size_t semicolon = rest.find(';');
        const std::string_view pattern = rest.substr(0, semicolon);
        if (pattern.empty()) break;
        patterns.emplace_back(pattern);
        if (semicolon == std::string_view::npos) break;
        rest.remove_prefix(semicolon + 1);
    }
    return patterns;
}

bool is_directory(const char* path, bool follow) {
    struct stat st {};
    return (follow ? ::stat(path, &st) : ::lstat(path, &st)) == 0 && S_ISDIR(st.st_mode);
}

bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// One folder's entries, sorted by name so that runs and logs come out the same every time.
enum class entry_kind { file, folder, link_to_folder, other };
struct folder_entry {
    std::string name;
    entry_kind kind;
};

// What an entry is, a symbolic link taken as what it points to (a link to a folder is told apart:
// the walk does not follow it). Pipes and devices are "other": opening one could block forever.
entry_kind kind_of(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return entry_kind::other;
    if (S_ISDIR(st.st_mode)) return entry_kind::folder;
    const bool link = S_ISLNK(st.st_mode);
    if (link && ::stat(path.c_str(), &st) != 0) return entry_kind::other;
    if (S_ISDIR(st.st_mode)) return entry_kind::link_to_folder;
    return S_ISREG(st.st_mode) ? entry_kind::file : entry_kind::other;
}

bool folder_read(const std::string& path, std::vector<folder_entry>* entries) {
    auto names = platform::fs::folder_entries(path);
    if (!names) {
        errno = names.err().code;
        return false;
    }
    for (std::string& name : *names) {
        const entry_kind kind = kind_of(path + name);
        entries->push_back({std::move(name), kind});
    }
    std::sort(entries->begin(), entries->end(),
              [](const folder_entry& a, const folder_entry& b) { return a.name < b.name; });
    return true;
}

// Makes a folder unless it exists; follow: whether an existing symbolic link to a folder counts.
bool folder_make(const std::string& path, bool follow) {
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    return errno == EEXIST && is_directory(path.c_str(), follow);
}

// One of the caller's folders joined with a sub-path, ending in '/'.
std::string folder_join(const char* root, const std::string& sub) {
    std::string path(root);
    if (path.empty() || path.back() != '/') path += '/';
    if (!sub.empty()) path += sub + '/';
    return path;
}

// A failure the batch keeps: the newest error of the step that failed (the one its log line
// names). Every step starts on an empty stack, as the load and save roads expect; at the end the
// kept records go back on the stack, so the batch's result counts the files and pages that failed.
struct kept_record {
    std::string file;
    int32_t line;
    int64_t code;
    int64_t value1;
    int64_t value2;
    std::string text;
};

struct batch_state {
    const PX_batch_source* source = nullptr;
    const PX_batch_options* options = nullptr;
    const batch_callbacks* callbacks = nullptr;
    std::vector<std::string> patterns;
    std::string extension;
    bool can_append = false;
    std::FILE* log = nullptr;
    bool log_failed = false;
    struct stat log_stat {};  // the log is not converted when the walk meets it
    std::vector<kept_record> failures;
    std::vector<kept_record> warnings;  // of the pages that loaded damaged, back on the stack at the end
    // Outputs written by this batch and their sources: "a.jpg" and "a.png" both name "a.png", and
    // the second must not replace (or add its pages to) the first one's output.
    std::unordered_map<std::string, std::string> written;
    std::string source_real;       // the source folder, resolved
    std::string destination_real;  // the destination folder, resolved once made
    // The log lines of a file whose pages go into one staged output, held until it is renamed
    // into place: its pages are "Converted" only then.
    struct held_line {
        bool converted;
        std::string text;  // the line up to its outcome
        std::string outcome;
    };
    std::vector<held_line> held;
    bool holding = false;
};

// Pages deeper than 8 bits go to JPEG as 8-bit baseline frames, which every decoder opens, unless
// the caller set the JPEG writer's 12-bit switch itself: its default allows 12-bit frames, which
// few decoders read. The JPEG and EXIF JPEG writers both take the switch from the JPEG filter.
constexpr const char* kTwelveBits = "SAVE_ALLOW_LOSSY12BPCSAVING";

bool jpeg_eight_bits(uint32_t word) {
    if (word != FMT_JPG && word != FMT_EXIF_JPEG) return false;
    int32_t type = 0, size = 0, allowed = 0;
    return ORb_fltrm_ctrl_get(FLTRM_KIND_FORMAT, FMT_JPG, kTwelveBits, 0, &type, &size, &allowed, sizeof(allowed)) ==
               0 &&
           allowed != 0 && !fltrm_ctrl_set_by_caller(FLTRM_KIND_FORMAT, FMT_JPG, kTwelveBits);
}

// The JPEG writer's controls for one save to that format word: a block of the batch's own, copied
// from the stored controls, with the 12-bit switch off when jpeg_eight_bits asks for it (decided at
// each save: a page callback may have set the switch). The stored controls, which other threads
// save with, stay as the caller left them. An EXIF-JPEG save reaches the JPEG writer through a
// block of the EXIF writer's: the template makes that block start from this one.
class jpeg_save_controls {
public:
    explicit jpeg_save_controls(uint32_t word) {
        if (!jpeg_eight_bits(word)) return;
        block_.emplace(FMT_JPG);
        if (!block_->set(kTwelveBits, 0)) return;
        template_.emplace(FMT_JPG, block_->get());
        if (word == FMT_JPG) jpeg_block_ = block_->get();
    }
    // The block for the save's own filter: the JPEG writer's, or none (the stored controls).
    void* get() const { return jpeg_block_; }

private:
    std::optional<fltr_local_controls> block_;
    std::optional<fltrm_local_template> template_;
    void* jpeg_block_ = nullptr;
};

// The newest record of that level on the stack (0 errors, 1 warnings), if any.
std::optional<kept_record> newest_record(int32_t wanted) {
    char file[260] = {};
    char text[1024] = {};
    int32_t line = 0, level = 0;
    int64_t code = 0, value1 = 0, value2 = 0;
    for (int32_t i = KR_err_count_get() - 1; i >= 0; --i) {
        if (KR_err_record_get(static_cast<uint32_t>(i), file, sizeof(file), &line, &code, &level, &value1, &value2,
                              text, sizeof(text)) == 1 &&
            level == wanted) {
            return kept_record{file, line, code, value1, value2, text};
        }
    }
    return std::nullopt;
}

// Ends a failed step: it keeps its newest error (an internal error when it recorded none, so that
// it is still counted); the stack is emptied.
int64_t step_end(batch_state& b) {
    std::optional<kept_record> error = newest_record(0);
    KR_error_clear();
    b.failures.push_back(error ? std::move(*error) : kept_record{__FILE__, __LINE__, -1005, 0, 0, {}});
    return b.failures.back().code;
}

// Records code as the failure of a step and ends it.
int64_t step_fail(batch_state& b, int32_t line, int64_t code, int64_t value1, int64_t value2,
                  const char* text = nullptr) {
    KR_err_record_set(__FILE__, line, code, 0, value1, value2, text);
    return step_end(b);
}

// A name or text as the log shows it: control characters (tab, line feed and carriage return
// included) as escapes, so that every line of the log stays one line of tab-separated fields
// whatever the file names hold; a backslash is doubled, so the escapes read back unambiguously.
std::string log_escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\\': out += "\\\\"; break;
            default:
                if (u < 0x20 || u == 0x7f) {
                    char escape[5];
                    std::snprintf(escape, sizeof(escape), "\\x%02x", u);
                    out += escape;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

// Log lines: "Image: <source>\t<format,compression>\t" and the outcome.
void log_write(batch_state& b, const std::string& source, uint32_t format, int32_t compression,
               const std::string& outcome, bool converted = false) {
    if (!b.log) return;
    std::string text = "Image: " + log_escaped(source) + "\t<" + std::to_string(static_cast<int32_t>(format)) + "," +
                       std::to_string(compression) + ">\t";
    if (b.holding) {
        b.held.push_back({converted, std::move(text), outcome});
    } else if (std::fprintf(b.log, "%s%s\n", text.c_str(), outcome.c_str()) < 0) {
        b.log_failed = true;
    }
}

std::string failure_outcome(const char* kind, int64_t code) {
    return std::string(kind) + "\t<" + std::to_string(code) + ">";
}

void log_failure(batch_state& b, const std::string& source, uint32_t format, int32_t compression, const char* kind,
                 int64_t code) {
    log_write(b, source, format, compression, failure_outcome(kind, code));
}

// A page written from a damaged source names the load's warning between the output and its format:
// "Damaged: <code> text".
void log_converted(batch_state& b, const std::string& source, uint32_t format, int32_t compression,
                   const std::string& output, const kept_record* damage) {
    const std::string note =
        damage ? "Damaged: <" + std::to_string(damage->code) + "> " + log_escaped(damage->text) : std::string();
    log_write(b, source, format, compression,
              "Converted: " + log_escaped(output) + "\t" + note + "\t<" +
                  std::to_string(b.options->format_word & 0xFFu) + ",0>",
              true);
}

// The load road for one file's pages: a tiled page is loaded whole (its tiles stitched), whatever
// the filter's stored STITCH_TILES says, so that every page converts to all of its pixels.
struct page_loader {
    uint32_t format = 0;
    std::optional<fltr_local_controls> controls;

    explicit page_loader(uint32_t detected) {
        if (!ORr_format_has_stitch_control(detected)) return;
        controls.emplace(detected);
        if (controls->set("STITCH_TILES", 1)) {
            format = detected;
        } else {
            controls.reset();
        }
    }
    void load(int source, int32_t page, HIORRA* image) const {
        if (controls) {
            iPX_load_FD_param(format, source, 0, page, 0, image, nullptr, controls->get());
        } else {
            iPX_load_FD(source, 0, page, 0, image, nullptr);
        }
    }
};

constexpr const char* kLoadError = "File Load Error: ";
constexpr const char* kSaveError = "File Save Error: ";

// Makes the destination folder of a level: the caller's folder with its parents, then the
// sub-path's folders, none of which may be a symbolic link (outputs stay inside the caller's
// folder).
bool destination_make(const char* root, const std::string& sub) {
    std::string path(root);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (!folder_make(path.substr(0, slash), true)) return false;
    }
    if (!path.empty() && !folder_make(path, true)) return false;
    size_t start = 0;
    while (start < sub.size()) {
        size_t slash = sub.find('/', start);
        if (slash == std::string::npos) slash = sub.size();
        if (!folder_make(path + '/' + sub.substr(0, slash), false)) return false;
        start = slash + 1;
    }
    return true;
}

bool path_inside(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// Whether an existing output would replace or add to a file this batch takes as a source: the
// page's own source, or a file of the source tree that a pattern matches (the destination being
// the source folder, or a folder above it). A destination inside the source tree is not walked,
// so what lies there is output, not source.
bool output_is_source(const batch_state& b, const std::string& output, const struct stat& source_stat) {
    struct stat output_stat {};
    if (::stat(output.c_str(), &output_stat) != 0) return false;
    if (same_inode(output_stat, source_stat)) return true;
    const std::string name = output.substr(output.rfind('/') + 1);
    if (std::none_of(b.patterns.begin(), b.patterns.end(),
                     [&](const std::string& pattern) { return platform::fs::name_matches(pattern, name); })) {
        return false;
    }
    const auto resolved = platform::fs::real_path(output);
    if (!resolved || !path_inside(*resolved, b.source_real)) return false;
    const bool destination_in_source = path_inside(b.destination_real, b.source_real);
    return !(destination_in_source && path_inside(*resolved, b.destination_real));
}

struct source_file {
    std::string path;
    std::string output_base;
    uint32_t format = 0;
    int32_t compression = 0;
    uint32_t pages = 0;
};

// Every page of one file, or its failure recorded and logged.
void file_convert(batch_state& b, source_file& f, const std::string& sub, bool* destination_made) {
    iPX_info_get_param(0, f.path.c_str(), 1, nullptr, &f.format, &f.compression, nullptr, nullptr);
    if (KR_error_check() == 0) iPX_page_count_get(0, f.path.c_str(), &f.pages, nullptr);
    if (KR_error_check() != 0) {
        log_failure(b, f.path, 0, 0, kLoadError, step_end(b));
        return;
    }
    KR_error_clear();
    // A file whose page count reads 0 is tried at page 1: its load says what is wrong with it.
    f.pages = std::clamp<uint32_t>(f.pages, 1, INT32_MAX);
    if (!*destination_made) {
        if (!destination_make(b.options->destination_folder, sub)) {
            log_failure(b, f.path, f.format, f.compression, kSaveError, step_fail(b, __LINE__, -2414, errno, 0));
            return;
        }
        *destination_made = true;
        if (b.destination_real.empty()) {
            if (auto resolved = platform::fs::real_path(b.options->destination_folder)) b.destination_real = *resolved;
        }
    }
    if (b.callbacks && b.callbacks->file) b.callbacks->file(b.callbacks->file_user, f.path.c_str());

    auto opened = platform::fs::open_file(f.path, platform::fs::access::read);
    if (!opened) {
        log_failure(b, f.path, f.format, f.compression, kLoadError,
                    step_fail(b, __LINE__, -2030, opened.err().code, 0));
        return;
    }
    struct stat source_stat {};
    const int source = opened->get();
    ::fstat(source, &source_stat);
    const bool one_file = (b.options->flags & PX_BATCH_ONE_FILE_PER_SOURCE) != 0;
    // The pages of one output file go into one temporary file, renamed into place after the
    // last page: the output is copied once, not once a page.
    const bool staged_pages = one_file && b.can_append;
    IO_staged_file staged;
    b.holding = staged_pages;
    bool loaded_one = false;
    const page_loader loader(f.format);
    KR_error_clear();  // a control block that could not be made loads without it
    for (uint32_t p = 1; p <= f.pages; ++p) {
        if (loaded_one && one_file && !b.can_append) {
            log_failure(b, f.path, f.format, f.compression, kSaveError, step_fail(b, __LINE__, -5401, p, f.pages));
            break;
        }
        HIORRA image = nullptr;
        KR_error_clear();  // what the file callback may have left
        loader.load(source, static_cast<int32_t>(p), &image);
        if (!image || KR_error_check() != 0) {
            if (image) iPX_image_delete(image);
            log_failure(b, f.path, 0, 0, kLoadError, step_end(b));
            continue;
        }
        loaded_one = true;
        // A damaged source that still gave the page leaves a warning.
        const std::optional<kept_record> damage = newest_record(1);
        if (b.callbacks && b.callbacks->page) b.callbacks->page(b.callbacks->page_user, image, static_cast<int32_t>(p));
        std::string output = f.output_base;
        if (!one_file && f.pages > 1) {
            char number[16];
            std::snprintf(number, sizeof(number), "_%.4u", p);
            output += number;
        }
        output += b.extension;
        KR_error_clear();  // the load's warnings, what the page callback left
        const auto earlier = b.written.find(output);
        struct stat output_entry {};
        if (::lstat(output.c_str(), &output_entry) == 0 && !S_ISREG(output_entry.st_mode)) {
            // A link would be written through (the save replaces what a link names), and a pipe
            // or device would be written in place: neither stays inside the destination.
            KR_ERR_TEXT(-3443, 0, 0, "The output name is not a regular file.");
        } else if (output_is_source(b, output, source_stat)) {
            KR_ERR_TEXT(-401, 0, 0, "Source and destination file names must be different.");
        } else if (b.log && ::stat(output.c_str(), &output_entry) == 0 && same_inode(output_entry, b.log_stat)) {
            KR_ERR_TEXT(-401, 0, 0, "The output name is the batch's log file.");
        } else if (earlier != b.written.end() && earlier->second != f.path) {
            KR_ERR_TEXT(-401, 0, 0, "Another source file of this batch was written under this name.");
        } else {
            if (!staged_pages) {
                const jpeg_save_controls jpeg(b.options->format_word);
                iPX_save_file_param(image, output.c_str(), b.options->format_word, nullptr, 0, 0, jpeg.get());
            } else if (staged.handle() >= 0 || staged.open(output.c_str(), true)) {
                staged.page_add(image, b.options->format_word);
            }
            if (KR_error_check() == 0) b.written.emplace(output, f.path);
        }
        iPX_image_delete(image);
        if (KR_error_check() != 0) {
            log_failure(b, f.path, f.format, f.compression, kSaveError, step_end(b));
        } else {
            KR_error_clear();
            log_converted(b, f.path, f.format, f.compression, output, damage ? &*damage : nullptr);
            if (damage) b.warnings.push_back(*damage);
        }
    }
    b.holding = false;
    int64_t lost = 0;  // the code of a staged output that could not be put in place
    if (staged.added() > 0 && staged.finish() != 0) {
        lost = step_end(b);
        // The pages it held failed with it: one record each, as for any failed page.
        for (int32_t i = 1; i < staged.added(); ++i) b.failures.push_back(b.failures.back());
        const auto mine = b.written.find(f.output_base + b.extension);
        if (mine != b.written.end() && mine->second == f.path) b.written.erase(mine);
    }
    for (batch_state::held_line& line : b.held) {
        if (lost != 0 && line.converted) line.outcome = failure_outcome(kSaveError, lost);
        if (std::fprintf(b.log, "%s%s\n", line.text.c_str(), line.outcome.c_str()) < 0) b.log_failed = true;
    }
    b.held.clear();
}

// One folder: its matching files in pattern order (a file that several patterns match is
// converted once), then its subfolders, depth first.
void folder_walk(batch_state& b, const std::string& sub) {
    const std::string source_dir = folder_join(b.source->source_folder, sub);
    const std::string destination_dir = folder_join(b.options->destination_folder, sub);
    std::vector<folder_entry> entries;
    const bool too_long = source_dir.size() >= PATH_MAX || destination_dir.size() >= PATH_MAX;
    if (too_long || !folder_read(source_dir, &entries)) {
        log_failure(b, source_dir, 0, 0, kLoadError, step_fail(b, __LINE__, -3450, too_long ? ENAMETOOLONG : errno, 0));
        return;
    }
    bool destination_made = false;
    std::vector<bool> done(entries.size(), false);
    for (const std::string& pattern : b.patterns) {
        for (size_t i = 0; i < entries.size(); ++i) {
            const folder_entry& e = entries[i];
            if (done[i] || e.kind == entry_kind::folder || e.kind == entry_kind::link_to_folder ||
                !platform::fs::name_matches(pattern, e.name))
                continue;
            done[i] = true;
            source_file f;
            f.path = source_dir + e.name;
            if (e.kind == entry_kind::other) {
                log_failure(b, f.path, 0, 0, kLoadError, step_fail(b, __LINE__, -2030, 0, 0, "Not a regular file"));
                continue;
            }
            struct stat st {};
            if (b.log && ::stat(f.path.c_str(), &st) == 0 && same_inode(st, b.log_stat)) continue;
            const size_t dot = e.name.rfind('.');
            f.output_base = destination_dir + e.name.substr(0, dot);
            file_convert(b, f, sub, &destination_made);
        }
    }
    if (!(b.options->flags & PX_BATCH_SUBFOLDERS)) return;
    // The destination tree inside the source tree is output, not input.
    struct stat destination_root {};
    const bool root_known = ::stat(b.options->destination_folder, &destination_root) == 0;
    for (const folder_entry& e : entries) {
        if (e.kind != entry_kind::folder || e.name[0] == '.') continue;
        struct stat st {};
        if (root_known && ::stat((source_dir + e.name).c_str(), &st) == 0 && same_inode(st, destination_root)) continue;
        folder_walk(b, sub.empty() ? e.name : sub + '/' + e.name);
    }
}

}  // namespace

int32_t iPX_image_batch_convert(const PX_batch_source* source, const PX_batch_options* options, const char* log_file) {
    if (!source || !options || !source->source_folder || !options->destination_folder) {
        KR_ERR(-3380, 0, 0);
        return KR_error_check();
    }
    // An empty folder would be joined into the file system's root.
    if (!source->source_folder[0] || !options->destination_folder[0]) {
        KR_ERR(-3450, 0, 0);
        return KR_error_check();
    }
    void* data = nullptr;
    IO_inst_data_lookup(IO_INST_SLOT_BATCH, &data);
    if (KR_error_check() != 0) return KR_error_check();

    batch_state b;
    b.source = source;
    b.options = options;
    b.callbacks = static_cast<const batch_callbacks*>(data);
    uint32_t capabilities = 0;
    char extensions[256] = {};
    if (!ORb_fltrm_filter_info_get(0, options->format_word, &capabilities, nullptr, 0, nullptr, 0, extensions,
                                   sizeof(extensions))) {
        KR_ERR(-2391, options->format_word, 0);
        return KR_error_check();
    }
    // "*.tif;*.tiff" gives ".tif".
    std::string_view first(extensions);
    first = first.substr(0, first.find(';'));
    if (!first.empty() && first.front() == '*') first.remove_prefix(1);
    b.extension = first;
    b.can_append = (capabilities & FLTRM_CAP_APPEND) != 0;
    b.patterns = patterns_split(source->patterns);

    if (log_file) {
        b.log = std::fopen(log_file, "w");
        if (!b.log) {
            KR_ERR(-2415, errno, 0);
            return KR_error_check();
        }
        ::fstat(::fileno(b.log), &b.log_stat);
    }
    if (auto resolved = platform::fs::real_path(source->source_folder)) b.source_real = *resolved;
    IO_page_hooks_ensure();
    KR_error_clear();
    folder_walk(b, {});
    KR_error_clear();
    for (const kept_record& r : b.failures) {
        KR_err_record_set(r.file.c_str(), r.line, r.code, 0, r.value1, r.value2,
                          r.text.empty() ? nullptr : r.text.c_str());
    }
    // The damaged pages that were still converted stay visible without a log, as warnings.
    for (const kept_record& r : b.warnings) {
        KR_err_record_set(r.file.c_str(), r.line, r.code, 1, r.value1, r.value2,
                          r.text.empty() ? nullptr : r.text.c_str());
    }
    if (b.log && (std::fclose(b.log) != 0 || b.log_failed)) KR_ERR(-2415, 0, 1);
    return KR_error_check();
}
