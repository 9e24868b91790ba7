// The hive stores: JSON in, JSON out, each file replaced in one step under its lock.
//
// A store is {"format": "qvx-registry 1", "root": KEY}, KEY being {"name": text, "values": [VALUE],
// "keys": [KEY]} and VALUE {"name": text, "type": "REG_SZ" | "REG_EXPAND_SZ" | "REG_DWORD",
// "data": text or number}. The parser is event-driven and gives up at the first thing out of
// place, so a deep or huge document costs no more than the bytes read before it is refused.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "platform/fs/fs.h"
#include "platform/fs/staged_file.h"
#include "platform/registry/testing.h"
#include "platform/text/text.h"
#include "store_pvt.h"

namespace platform::registry::detail {

namespace {

// Reads a hive from its JSON store into a tree of keys and values, and writes the tree back as a
// whole new file. store_file::open takes the file's lock, reads the bytes and hands them to
// parse_store, whose event handler builds the tree while checking it. The caller changes the tree
// through root(), and save() turns it into text and swaps it in, all while the lock is held. Name
// comparison, order and hash share one ASCII case fold, so they agree on which names are twins.
// The test hooks at the end share one mutex with the code that reads them.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr const char* kFormat = "qvx-registry 1";

// SAX handler: a stack of what is open, checked against the store's shape at every event.
class store_handler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, store_handler> {
public:
    std::unique_ptr<key> root;

    bool StartObject() {
        if (state_ == state::start) return set(state::document);
        if (state_ == state::root_value || state_ == state::keys_array) return open_key();
        if (state_ == state::values_array) {
            current_value_ = value{};
            // data_is_number_ needs no reset here: it is read only once have_data_ is true, and
            // whatever sets that sets both.
            have_type_ = have_data_ = have_name_ = false;
            return set(state::value_object);
        }
        return false;
    }
    bool EndObject(rapidjson::SizeType) {
        switch (state_) {
            case state::document: return format_ok_ && root && set(state::done);
            case state::key_object: {
                // "name" can come last or be left out, so a nameless child shows only when it
                // closes. The root, alone on the stack, may be nameless.
                if (stack_.size() > 1 && stack_.back()->name.empty()) return false;
                stack_.pop_back();
                levels_.pop_back();
                // An empty stack means the root has just closed, so the document object goes on;
                // otherwise the parent's "keys" array does.
                return set(stack_.empty() ? state::document : state::keys_array);
            }
            case state::value_object: {
                // A value may have an empty name but must state it, hence a flag and not a test
                // for empty text.
                if (!have_type_ || !have_data_ || !have_name_) return false;
                // The name is copied into the set before the value is moved away. "Path" and
                // "PATH" under one key count as twins, and the second is refused.
                if (!levels_.back().value_names.insert(current_value_.name).second) return false;
                stack_.back()->values.push_back(std::move(current_value_));
                return set(state::values_array);
            }
            default: return false;
        }
    }
    bool StartArray() {
        if (state_ == state::key_values) return set(state::values_array);
        if (state_ == state::key_keys) return set(state::keys_array);
        return false;
    }
    bool EndArray(rapidjson::SizeType) {
        if (state_ == state::values_array || state_ == state::keys_array) return set(state::key_object);
        return false;
    }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        const std::string_view name(s, n);
        if (state_ == state::document) {
            if (name == "format") return set(state::format_value);
            if (name == "root" && !root) return set(state::root_value);
            return false;
        }
        if (state_ == state::key_object) {
            if (name == "name") return set(state::key_name);
            if (name == "values") return set(state::key_values);
            if (name == "keys") return set(state::key_keys);
            return false;
        }
        if (state_ == state::value_object) {
            if (name == "name") return set(state::value_name);
            if (name == "type") return set(state::value_type);
            if (name == "data") return set(state::value_data);
        }
        return false;
    }
    bool String(const char* s, rapidjson::SizeType n, bool) {
        const std::string_view text(s, n);
        // Escapes can spell lone surrogates, which the encoding check of the raw bytes lets through.
        if (!valid_text(text)) return false;
        switch (state_) {
            // Any other format text ends the parse at once. If "format" is left out, format_ok_
            // stays false and the document is refused at its end.
            case state::format_value: format_ok_ = text == kFormat; return format_ok_ && set(state::document);
            case state::key_name: {
                // A backslash is refused in key names only; value names may hold one.
                if (text.find('\0') != text.npos || text.find('\\') != text.npos) return false;
                key* k = stack_.back();
                // The root has no name; another key needs one, unique among its siblings.
                if (stack_.size() == 1 ? !text.empty() : (text.empty() || text.size() > 255)) return false;
                if (stack_.size() > 1) {
                    // The siblings' names are kept in a set: a wide key is checked in one pass, not
                    // against every sibling for each of them.
                    auto& siblings = levels_[levels_.size() - 2].child_names;
                    // The set holds a view into k->name, so the old entry must go before the
                    // string is assigned, or the view would point at changed bytes.
                    if (!k->name.empty()) siblings.erase(k->name);  // a repeated "name" replaces the first
                    if (siblings.count(text)) return false;
                    k->name = std::string(text);
                    siblings.insert(k->name);  // the key's name is not changed again: the view stays
                } else {
                    k->name = std::string(text);
                }
                return set(state::key_object);
            }
            case state::value_name:
                if (text.find('\0') != text.npos) return false;
                current_value_.name = std::string(text);
                have_name_ = true;
                return set(state::value_object);
            case state::value_type:
                if (text == "REG_SZ")
                    current_value_.type = win::REG_SZ;
                else if (text == "REG_EXPAND_SZ")
                    current_value_.type = win::REG_EXPAND_SZ;
                else if (text == "REG_DWORD")
                    current_value_.type = win::REG_DWORD;
                else
                    return false;
                // "data" came first here, so its kind is compared with the type only now: {"data":
                // 5, "type": "REG_SZ"} fails on this line, and with the two swapped it fails in
                // Uint.
                if (have_data_ && (current_value_.type == win::REG_DWORD) != data_is_number_) return false;
                have_type_ = true;
                return set(state::value_object);
            case state::value_data:
                if (have_type_ && current_value_.type == win::REG_DWORD) return false;
                // With no zero in the text, find gives npos, the largest size, and min keeps the
                // full length. For 'ab', a zero and 'cd', find gives 2 and 'ab' remains.
                current_value_.text = std::string(text);
                // A text value ends at its first zero, as written through the calls.
                current_value_.text.resize(std::min(current_value_.text.size(), current_value_.text.find('\0')));
                have_data_ = true;
                data_is_number_ = false;
                return set(state::value_object);
            default: return false;
        }
    }
    bool Uint(unsigned n) {
        // With the type still unknown the number is taken, and the "type" member checks it later.
        if (state_ != state::value_data || (have_type_ && current_value_.type != win::REG_DWORD)) return false;
        current_value_.number = n;
        have_data_ = true;
        data_is_number_ = true;
        return set(state::value_object);
    }
    bool Int(int n) { return n >= 0 && Uint(static_cast<unsigned>(n)); }
    // Numbers too big for 32 bits come here: 4294967296 is one over the limit and is refused, not
    // cut to 0.
    bool Uint64(std::uint64_t n) { return n <= 0xFFFFFFFFu && Uint(static_cast<unsigned>(n)); }
    // Events with no method of their own end here, so null, true, false and fractions such as 1.5
    // are refused wherever they stand.
    bool Default() { return false; }

private:
    enum class state {
        start,
        document,
        format_value,
        root_value,
        key_object,
        key_name,
        key_values,
        key_keys,
        values_array,
        keys_array,
        value_object,
        value_name,
        value_type,
        value_data,
        done,
    };
    // Returns true so that an event can change state and accept in one expression.
    bool set(state s) {
        state_ = s;
        return true;
    }
    bool open_key() {
        // The test runs before the push, so the root and kMaxDepth levels below it fit. With a
        // limit of 2, stacks of 0, 1 and 2 pass and a fourth nested key is refused.
        if (static_cast<int>(stack_.size()) > kMaxDepth) return false;
        if (stack_.empty()) {
            root = std::make_unique<key>();
            stack_.push_back(root.get());
        } else {
            auto& siblings = stack_.back()->keys;
            siblings.push_back(std::make_unique<key>());
            // The stack holds plain pointers. They stay good when the vector of siblings grows,
            // because each key is its own heap object and only the unique_ptr moves.
            stack_.push_back(siblings.back().get());
        }
        levels_.emplace_back();
        return set(state::key_object);
    }

    // The names met so far among an open key's children (views of their names) and values.
    struct level {
        std::unordered_set<std::string_view, name_hash, name_equal> child_names;
        std::unordered_set<std::string, name_hash, name_equal> value_names;
    };

    state state_ = state::start;
    // The open keys from the root down to the innermost; root owns them all, directly or through
    // its tree.
    std::vector<key*> stack_;
    std::vector<level> levels_;  // one for each key of stack_
    value current_value_;
    bool have_type_ = false, have_data_ = false, have_name_ = false, data_is_number_ = false;
    bool format_ok_ = false;
};

// Writes the members the handler expects and calls itself for each child, so the call depth
// follows the depth of the tree. It checks nothing: names, depth and uniqueness must already meet
// the parser's rules for the store to read back.
void write_key(rapidjson::Writer<rapidjson::StringBuffer>& w, const key& k) {
    w.StartObject();
    w.Key("name");
    w.String(k.name.data(), static_cast<rapidjson::SizeType>(k.name.size()));
    w.Key("values");
    w.StartArray();
    for (const auto& v : k.values) {
        w.StartObject();
        w.Key("name");
        w.String(v.name.data(), static_cast<rapidjson::SizeType>(v.name.size()));
        w.Key("type");
        // A type other than the two tested is written as REG_SZ, with its text as data.
        w.String(v.type == win::REG_DWORD ? "REG_DWORD" : v.type == win::REG_EXPAND_SZ ? "REG_EXPAND_SZ" : "REG_SZ");
        w.Key("data");
        if (v.type == win::REG_DWORD)
            w.Uint(v.number);
        else
            w.String(v.text.data(), static_cast<rapidjson::SizeType>(v.text.size()));
        w.EndObject();
    }
    w.EndArray();
    w.Key("keys");
    w.StartArray();
    for (const auto& c : k.keys) write_key(w, *c);
    w.EndArray();
    w.EndObject();
}

// Guards both write_hook() and privilege_override(); hold it for every access to either.
std::mutex& hook_lock() {
    static std::mutex m;
    return m;
}
std::function<bool(int, const std::string&)>& write_hook() {
    static std::function<bool(int, const std::string&)> hook;
    return hook;
}
// Empty means no override, which differs from an override of false.
std::optional<bool>& privilege_override() {
    static std::optional<bool> held;
    return held;
}

}  // namespace

// Pure ASCII is accepted without a conversion. The first byte of 0x80 or more sends the whole text
// through the UTF-16 conversion, whose success is the answer.
bool valid_text(std::string_view text) {
    for (unsigned char c : text) {
        if (c >= 0x80) return platform::text::utf8_to_utf16(text).has_value();
    }
    return true;
}

// Sizes can be compared first because the fold maps one byte to one byte. Bytes outside A to Z
// must match exactly, so accented letters differ by case.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Hashes the folded bytes, since names that same_name calls equal must land in the same bucket:
// "Run" and "RUN" give one hash. The cast keeps bytes of 0x80 and above from being sign-extended,
// and the product wraps around as unsigned arithmetic does.
std::size_t name_hash::operator()(std::string_view name) const {
    std::size_t h = 14695981039346656037ull;
    for (char c : name) h = (h ^ static_cast<unsigned char>(lower(c))) * 1099511628211ull;
    return h;
}

// Two names of which neither is less are those same_name calls equal. A prefix comes first: "Run"
// before "RunOnce".
bool name_less(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return lower(x) < lower(y); });
}

key* key::child(std::string_view n) const {
    for (const auto& k : keys)
        if (same_name(k->name, n)) return k.get();
    return nullptr;
}

// The pointer goes into the vector itself, so adding or removing a value of this key can make it
// stale. A pointer from child() survives growth of keys.
value* key::find_value(std::string_view n) {
    for (auto& v : values)
        if (same_name(v.name, n)) return &v;
    return nullptr;
}

std::unique_ptr<key> parse_store(std::string_view text) {
    if (text.size() > kMaxStoreSize) return nullptr;
    store_handler handler;
    rapidjson::Reader reader;
    rapidjson::MemoryStream ms(text.data(), text.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> in(ms);
    // The iterative mode keeps nesting off the call stack. Stopping when done leaves the bytes
    // after the closing brace unread, and the loop below checks them from in.Tell() on.
    const auto ok = reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag |
                                 rapidjson::kParseStopWhenDoneFlag>(in, handler);
    if (ok.IsError()) return nullptr;
    // Nothing but blanks may follow the document.
    for (std::size_t i = in.Tell(); i < text.size(); ++i)
        if (text[i] != ' ' && text[i] != '\n' && text[i] != '\r' && text[i] != '\t') return nullptr;
    // The parse succeeds only if the document's EndObject accepted, which requires a root, so this
    // is never null.
    return std::move(handler.root);
}

std::string format_store(const key& root) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("format");
    w.String(kFormat);
    w.Key("root");
    write_key(w, root);
    w.EndObject();
    // The line end is one of the blanks parse_store allows after the document.
    return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

std::unique_ptr<store_file> store_file::open(const std::string& path, bool for_change, win::LSTATUS& status) {
    // Set first, so that each plain return of null below reports a bad store unless it sets
    // another status.
    status = win::ERROR_BADDB;
    std::unique_ptr<store_file> f(new store_file);
    f->path_ = path;
    if (for_change) {
        std::error_code ec;
        // The error is not looked at here: if the directory is missing, opening the lock file
        // fails and gives ERROR_CANTWRITE.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    }
    // The lock lives in a file of its own: the store itself is replaced by each change.
    const std::string lock_path = path + ".lock";
    f->lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // A reader who may not write the lock file can still take a shared lock through a read-only
    // descriptor.
    if (f->lock_fd_ < 0 && !for_change) f->lock_fd_ = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (f->lock_fd_ >= 0) {
        // Waits until the lock is free and starts again after a signal. The lock belongs to this
        // open descriptor, so a second store_file on the same path in one process waits too: close
        // the first before opening another for a change.
        while (::flock(f->lock_fd_, for_change ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
        }
    } else if (for_change) {
        status = win::ERROR_CANTWRITE;
        return nullptr;
    }
    // Opened only after the lock is taken, so that the file read is the one the last finished
    // change left.
    auto fd = fs::open_regular_file(path, fs::access::read);
    if (!fd) {
        // Only a missing file counts as an empty hive. An existing file of zero bytes goes to the
        // parser and is refused as a bad store.
        if (fd.err().code != ENOENT) return nullptr;
        f->root_ = std::make_unique<key>();
        status = win::ERROR_SUCCESS;
        return f;
    }
    auto size = fs::file_size(fd->get());
    // Checked before the buffer is made, so an oversized file costs no memory.
    if (!size || *size > kMaxStoreSize) return nullptr;
    std::string text(static_cast<std::size_t>(*size), '\0');
    auto n = fs::read_at(fd->get(), 0, text.data(), text.size());
    if (!n || *n != text.size()) return nullptr;
    f->root_ = parse_store(text);
    if (!f->root_) return nullptr;
    status = win::ERROR_SUCCESS;
    return f;
}

store_file::~store_file() {
    if (lock_fd_ >= 0) ::close(lock_fd_);  // releases the lock
}

// Call it on an object opened for a change: only then is the lock exclusive, and it is held from
// the read until the object is destroyed, so no other change can fall between.
win::LSTATUS store_file::save() {
    const std::string text = format_store(*root_);
    fs::staging options;
    options.tag = "registry";
    options.mode = 0600;
    auto staged = fs::staged_file::create(path_, options);
    if (!staged) return win::ERROR_CANTWRITE;
    std::function<bool(int, const std::string&)> hook;
    {
        std::lock_guard lock(hook_lock());
        // Copied under the mutex and called outside it, so that a hook may call set_write_hook
        // itself without a deadlock.
        hook = write_hook();
    }
    // A hook that returns false makes the save fail before any of the text is written by the line
    // below.
    if (hook && !hook(staged->fd(), text)) return win::ERROR_CANTWRITE;  // abandoned with the object
    if (!fs::write_at(staged->fd(), 0, text.data(), text.size())) return win::ERROR_CANTWRITE;
    if (!staged->commit()) return win::ERROR_CANTWRITE;
    return win::ERROR_SUCCESS;
}

bool privileges_held() {
    std::lock_guard lock(hook_lock());
    // An override wins in both directions: false denies even a process running as root.
    if (privilege_override()) return *privilege_override();
    return ::geteuid() == 0;
}

}  // namespace platform::registry::detail

namespace platform::registry::testing {

// std::nullopt removes the override, and privileges_held() goes back to the effective user id.
void grant_privileges(std::optional<bool> held) {
    std::lock_guard lock(detail::hook_lock());
    detail::privilege_override() = held;
}

// An empty function removes the hook.
void set_write_hook(std::function<bool(int fd, const std::string& bytes)> hook) {
    std::lock_guard lock(detail::hook_lock());
    detail::write_hook() = std::move(hook);
}

}  // namespace platform::registry::testing
