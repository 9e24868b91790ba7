// The API table's lock marks against the exports' frames: each export marked L (or W) in
// runtime/exports_table.txt must run its routine in a frame that takes the API lock for reading
// (or writing), and every other export in one that takes none. The frames are read from the
// library's sources: an export's body calls px_frame::run with its options given in place or by
// the name of a px_frame::options constant of the same file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// name -> lock letter ('L', 'W' or '-') of the table.
std::map<std::string, char> table_locks(const std::string& table) {
    std::map<std::string, char> out;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string name, marks;
        fields >> name >> marks;
        if (name.empty() || name[0] == '#' || name == "family") continue;
        out[name] = marks.find('W') != std::string::npos ? 'W' : (marks.find('L') != std::string::npos ? 'L' : '-');
    }
    return out;
}

std::set<std::string> pending_names(const std::string& pending) {
    std::set<std::string> out;
    std::istringstream lines(pending);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        if (!name.empty() && name[0] != '#') out.insert(name);
    }
    return out;
}

char lock_of_options(const std::string& text) {
    if (text.find("lock::write") != std::string::npos) return 'W';
    if (text.find("lock::read") != std::string::npos) return 'L';
    return '-';
}

// The text from an opening brace to its match.
std::string braced(const std::string& s, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < s.size(); ++i) {
        if (s[i] == '{') ++depth;
        if (s[i] == '}' && --depth == 0) return s.substr(open, i - open + 1);
    }
    return s.substr(open);
}

// The position just past the ')' that closes the '(' before position p.
std::size_t past_parentheses(const std::string& s, std::size_t p) {
    for (int depth = 1; p < s.size() && depth > 0; ++p) {
        if (s[p] == '(') ++depth;
        if (s[p] == ')') --depth;
    }
    return p;
}

struct frame_info {
    char lock = '-';
    std::string alias;  // the function whose frame this one shares
};

// Every function definition (or alias) of a source file with the lock its frame takes.
void scan_source(const std::string& s, std::map<std::string, std::vector<frame_info>>* out) {
    std::map<std::string, char> constants;
    static const std::regex constant(R"(px_frame::options\s+(\w+)\s*\{([^}]*)\})");
    for (std::sregex_iterator i(s.begin(), s.end(), constant), end; i != end; ++i)
        constants[(*i)[1].str()] = lock_of_options((*i)[2].str());

    // A definition starts a line (return type first) and its parameter list is followed by '{'.
    static const std::regex head(R"((^|\n)[A-Za-z_][\w:<>\*\s]*?\b([A-Za-z_]\w*)\s*\()");
    for (std::sregex_iterator i(s.begin(), s.end(), head), end; i != end; ++i) {
        const std::string name = (*i)[2].str();
        const std::size_t p = past_parentheses(s, static_cast<std::size_t>(i->position(0) + i->length(0)));
        const std::size_t next = s.find_first_not_of(" \t\r\n", p);
        if (next == std::string::npos) continue;
        frame_info info;
        if (s.compare(next, 13, "__attribute__") == 0) {
            static const std::regex alias(R"(^__attribute__\s*\(\(\s*alias\s*\(\s*"(\w+)\")");
            std::smatch m;
            const std::string rest = s.substr(next, 80);
            if (!std::regex_search(rest, m, alias)) continue;
            info.alias = m[1].str();
        } else if (s[next] == '{') {
            const std::string body = braced(s, next);
            static const std::regex run(R"(px_frame::run\s*\(\s*(\{[^}]*\}|\w+))");
            std::smatch m;
            if (std::regex_search(body, m, run)) {
                const std::string arg = m[1].str();
                if (arg[0] == '{')
                    info.lock = lock_of_options(arg);
                else if (constants.count(arg))
                    info.lock = constants[arg];
                else
                    info.lock = '?';
            }
        } else {
            continue;
        }
        (*out)[name].push_back(info);
    }
}

// One line per export whose table mark and frame disagree (or whose definition is not found).
std::vector<std::string> frame_mark_errors(const std::string& table, const std::string& pending,
                                           const std::vector<std::string>& sources) {
    std::map<std::string, std::vector<frame_info>> frames;
    for (const std::string& s : sources) scan_source(s, &frames);
    const std::set<std::string> waiting = pending_names(pending);
    std::vector<std::string> errors;
    for (const auto& [name, want] : table_locks(table)) {
        if (waiting.count(name)) continue;
        std::string target = name;
        for (int hops = 0; hops < 4 && frames.count(target) && !frames[target].front().alias.empty(); ++hops)
            target = frames[target].front().alias;
        const auto found = frames.find(target);
        if (found == frames.end()) {
            errors.push_back(name + ": no definition found");
            continue;
        }
        for (const frame_info& f : found->second) {
            if (f.lock != want)
                errors.push_back(name + ": table mark " + std::string(1, want) + ", frame takes " +
                                 (f.lock == '-' ? std::string("no lock") : std::string(1, f.lock)));
        }
    }
    return errors;
}

// Every function body of the sources by name (a name defined twice keeps both bodies).
std::map<std::string, std::vector<std::string>> bodies_of(const std::vector<std::string>& sources) {
    std::map<std::string, std::vector<std::string>> out;
    static const std::regex head(R"((^|\n)[A-Za-z_][\w:<>\*&,\s]*?\b([A-Za-z_]\w*)\s*\()");
    for (const std::string& s : sources) {
        for (std::sregex_iterator i(s.begin(), s.end(), head), end; i != end; ++i) {
            const std::size_t p = past_parentheses(s, static_cast<std::size_t>(i->position(0) + i->length(0)));
            std::size_t next = s.find_first_not_of(" \t\r\n", p);
            if (next != std::string::npos && s.compare(next, 8, "noexcept") == 0)
                next = s.find_first_not_of(" \t\r\n", next + 8);
            if (next == std::string::npos) continue;
            if (s.compare(next, 13, "__attribute__") == 0) {
                // An alias stands for the function it names.
                static const std::regex alias(R"(^__attribute__\s*\(\(\s*alias\s*\(\s*"(\w+)\")");
                std::smatch m;
                const std::string rest = s.substr(next, 80);
                if (std::regex_search(rest, m, alias)) out[(*i)[2].str()].push_back(m[1].str() + "();");
            } else if (s[next] == '{') {
                out[(*i)[2].str()].push_back(braced(s, next));
            }
        }
    }
    return out;
}

// True when the call at position at of body hands the callee a routine to run: a lambda, or the
// caller's own routine passed on.
bool passes_routine(const std::string& body, std::size_t at) {
    const std::size_t open = body.find('(', at);
    if (open == std::string::npos) return false;
    static const std::regex routine(R"(\[[&=]?\]\s*[({]|\b[Rr]outine\b)");
    const std::string arguments = body.substr(open, past_parentheses(body, open + 1) - open);
    return std::regex_search(arguments, routine);
}

// The exports (not pending, not in frameless) whose definition runs nothing in a frame: no body
// of theirs calls px_frame::run, px_frame::value or px_frame::detail::guarded, directly or
// through helpers of the sources that run the routine handed to them in one.
std::vector<std::string> unframed_exports(const std::string& table, const std::string& pending,
                                          const std::vector<std::string>& sources,
                                          const std::set<std::string>& frameless) {
    const auto bodies = bodies_of(sources);
    std::set<std::string> framed;
    static const std::regex frame(R"(px_frame::(run|value|detail::guarded)\b)");
    static const std::regex call(R"(\b([A-Za-z_]\w*)\s*[<(])");
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [name, texts] : bodies) {
            if (framed.count(name)) continue;
            for (const std::string& body : texts) {
                // A body that only hands its arguments on to a framed function is framed by it.
                static const std::regex forward(R"(^\{\s*return\s+(\w+)\s*\([^;()]*\);\s*\}$)");
                std::smatch only;
                bool in_frame =
                    std::regex_search(body, frame) ||
                    (std::regex_match(body, only, forward) && only[1].str() != name && framed.count(only[1].str()));
                for (std::sregex_iterator c(body.begin(), body.end(), call), end; c != end && !in_frame; ++c) {
                    in_frame = (*c)[1].str() != name && framed.count((*c)[1].str()) &&
                               passes_routine(body, static_cast<std::size_t>(c->position(0)));
                }
                if (in_frame) {
                    framed.insert(name);
                    grew = true;
                    break;
                }
            }
        }
    }
    const std::set<std::string> waiting = pending_names(pending);
    std::vector<std::string> out;
    for (const auto& [name, mark] : table_locks(table)) {
        if (!waiting.count(name) && !frameless.count(name) && !framed.count(name)) out.push_back(name);
    }
    return out;
}

// The library's sources (and, with headers, the helpers its headers define).
std::vector<std::string> library_sources(bool headers = false) {
    std::vector<std::string> out;
    const fs::path root = fs::path(QVX_SOURCE_DIR) / "imaging";
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const fs::path extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".cpp" && (!headers || extension != ".h"))) continue;
        const std::string file = entry.path().filename().string();
        const std::string folder = entry.path().parent_path().string();
        if (file.find("_test") != std::string::npos || file.find("_sotest") != std::string::npos ||
            folder.find("testcomponent") != std::string::npos)
            continue;
        out.push_back(read_text(entry.path()));
    }
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += "\n  " + l;
    return out;
}

TEST(ExportFrameMarks, EveryExportTakesTheLockItsMarkSays) {
    const fs::path core = fs::path(QVX_SOURCE_DIR) / "imaging" / "core";
    const std::string table = read_text(core / "runtime" / "exports_table.txt");
    ASSERT_FALSE(table.empty());
    const std::vector<std::string> errors =
        frame_mark_errors(table, read_text(core / "exports_pending.txt"), library_sources());
    EXPECT_TRUE(errors.empty()) << joined(errors);
}

// Exports that run nothing that could throw: they read or write the calling thread's error stack
// (which must not be emptied by a frame), compute from their arguments, or look a handle up.
const std::set<std::string> kFrameless = {
    // the error stack and its callbacks
    "PX_error_get", "PX_warning_get", "PX_error_set", "PX_warning_set", "PX_error_clear", "PX_warning_clear",
    "PX_error_check", "PX_warning_check", "PX_errmngr_callback_set", "PX_errmngr_callback_get", "PX_err_count_get",
    "PX_err_record_get", "PX_err_error_set", "PX_err_stack_clear", "PX_err_error_check", "PX_err_error_get",
    "PX_err_callback_set", "PX_err_callback_get", "ORb_image_alloc", "ORb_image_associate",
    // texts and numbers from the arguments alone
    "PX_util_version_get", "PX_version_compile_date", "PX_convert_PPM_to_DPI", "PX_convert_DPI_to_PPM",
    "PX_util_colorspace_is_valid", "PX_util_colorspace_contains_alpha", "PX_util_colorspace_is_premultiplied",
    "PX_util_colorspace_contains_extra", "PX_util_colorspace_color_count_get", "PX_util_colorspace_alpha_count_get",
    "PX_util_colorspace_extra_count_get", "PX_util_colorspace_value_to_ids",
    // the memory manager's C allocation and tags
    "KR_memm_unique_tag_get", "KR_memm_alloc",
    // handle look-ups
    "PX_image_is_valid", "PX_image_is_raster", "PX_image_is_vector", "PX_image_is_PDF", "PX_image_is_CAD",
    "PX_image_is_XPS", "PX_mpi_is_valid", "PX_mpi_page_is_valid", "PX_double_matrix_column_count_get",
    "PX_double_matrix_row_count_get"};

// No exception leaves the library: every export of the table runs its routine in the frame,
// which turns std::bad_alloc into -1000 and any other exception into a failure code, unless it
// is one of the few that run nothing that could throw.
TEST(ExportFrameMarks, EveryExportRunsItsRoutineInAFrame) {
    const fs::path core = fs::path(QVX_SOURCE_DIR) / "imaging" / "core";
    const std::string table = read_text(core / "runtime" / "exports_table.txt");
    ASSERT_FALSE(table.empty());
    const std::vector<std::string> unframed =
        unframed_exports(table, read_text(core / "exports_pending.txt"), library_sources(true), kFrameless);
    EXPECT_TRUE(unframed.empty()) << "exports whose routine runs outside a frame:" << joined(unframed);
}

TEST(ExportFrameMarks, AnExportOutsideAFrameIsReported) {
    const std::string table = "family 1 8 Test\nPX_a -\nPX_b -\nPX_c -\nPX_d -\nPX_e -\nPX_f -\nPX_g -\nPX_h -\n";
    const std::string source = R"(
namespace {
template <class Routine>
int32_t helper(HIORRA image, Routine&& routine) {
    if (!image) return 0;
    return px_frame::run(kCounted, std::forward<Routine>(routine));
}
template <class Routine>
int32_t outer(Routine&& routine) {
    return helper(nullptr, routine);
}
}
extern "C" {
PX_status PX_a(int x) {
    return px_frame::run(kPlain, [&] { return x; });
}
PX_status PX_b(HIORRA image) {
    return outer([&] { return 0; });
}
int64_t PX_c(void) {
    return px_frame::value<int64_t>(true, 0, [] { return iPX_c(); });
}
int32_t PX_d(void) {
    KR_error_clear();
    return iPX_d();
}
int32_t PX_e(void) __attribute__((alias("PX_d")));
int32_t PX_f(void) { return 0; }
int32_t PX_g(const char* name) {
    return iPX_g(name);
}
PX_status PX_h(HIORRA image) { return PX_b(image); }
}
int32_t iPX_g(const char* name) {
    return PX_a(1) + helper(nullptr, 0);
}
)";
    const std::vector<std::string> unframed = unframed_exports(table, "PX_pending\n", {source}, {"PX_f"});
    EXPECT_EQ(unframed, (std::vector<std::string>{"PX_d", "PX_e", "PX_g"})) << joined(unframed);
}

TEST(ExportFrameMarks, AMarkThatDisagreesWithItsFrameIsReported) {
    const std::string table = "family 1 6 Test\nPX_a L\nPX_b -\nPX_c W\nPX_d Lh\nPX_e u\nPX_f L\nPX_g -\n";
    const std::string source = R"(
namespace {
constexpr px_frame::options kLocked{.lock_mode = px_frame::lock::read};
constexpr px_frame::options kPlain{true, px_frame::lock::none, px_frame::result::error_count};
}
extern "C" {
PX_status PX_a(int x) {
    return px_frame::run(kPlain, [&] { return x; });
}
PX_status PX_b(int x) {
    return px_frame::run(kLocked, [&] { return x; });
}
PX_status PX_c(int x) {
    return px_frame::run({.lock_mode = px_frame::lock::read}, [&] { return x; });
}
PX_status PX_d(HIORRA image) {
    if (!image) return 0;
    return px_frame::run(kLocked, [&] { return 0; });
}
int32_t PX_e(void) { return 0; }
int32_t PX_f(void) __attribute__((alias("PX_d")));
}
)";
    const std::vector<std::string> errors = frame_mark_errors(table, "PX_pending\n", {source});
    const std::vector<std::string> expected = {
        "PX_a: table mark L, frame takes no lock",
        "PX_b: table mark -, frame takes L",
        "PX_c: table mark W, frame takes L",
        "PX_g: no definition found",
    };
    EXPECT_EQ(errors, expected) << joined(errors);
}

}  // namespace
