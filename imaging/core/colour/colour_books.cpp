/*
 * Keeps a process-wide list of colour books, fills books from big-endian files and resolves a
 * vendor and colour ID to at most four 8-bit channel values. One shared mutex guards the list and
 * the colour lists of all books: lookups share it, changes take it exclusively. The registry owns
 * the books it accepts and a book owns its colours, so removing a book deletes both. Pointers
 * handed out by the find methods outlive the lock and hold only until that removal. Loading takes
 * no lock, so a book has to be loaded before it is added.
 */
#include "colour_books.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>

#include "model/px_pixel.h"
#include "runtime/kr_err.h"
#include "runtime/live_objects.h"
#include "runtime/process_global.h"
#include "runtime/px_exception.h"

namespace {

// The two kinds must differ from each other and from other kinds in the live-object table;
// otherwise a colour would pass for a book in IsLive.
constexpr auto kLiveBook = static_cast<KR_object_kind>(0x4342);
constexpr auto kLiveBookColor = static_cast<KR_object_kind>(0x4343);

struct registry {
    std::shared_mutex lock;  // the registry and the colour lists of every book
    std::vector<PXColorBook*> books;
};

process_global<registry> g_registry;

registry& books_registry() { return g_registry.get(); }

// The built-in synonym table, (synonym ID, book ID) in lookup order.
constexpr PXColorBooks::SynonymBook kSynonyms[] = {
    {3002, 3},    {3003, 3},    {3004, 3},    {3005, 3},    {3001, 4},    {3007, 5},    {3006, 6},    {3008, 10},
    {3009, 10},   {3010, 10},   {3011, 10},   {3024, 10},   {3025, 10},   {3026, 10},   {3027, 10},   {3012, 11},
    {3100, 3000}, {3100, 3001}, {3100, 3002}, {3100, 3003}, {3100, 3004}, {3100, 3005}, {3100, 3006}, {3100, 3007},
    {3100, 3008}, {3100, 3009}, {3100, 3010}, {3100, 3011}, {3100, 3012}, {3100, 3013}, {3100, 3020}, {3100, 3021},
    {3100, 3022}, {3100, 3024}, {3100, 3025}, {3100, 3026}, {3100, 3027}, {3100, 3028}, {3100, 3029}, {3100, 3100},
    {3100, 3},    {3100, 4},    {3100, 5},    {3100, 6},    {3100, 10},   {3100, 11},
};

// Big-endian fields of a colour-book file; a short read leaves zeros.
class book_reader {
public:
    explicit book_reader(const char* path) : file_(open_regular(path)) {}
    ~book_reader() {
        if (file_) std::fclose(file_);
    }
    book_reader(const book_reader&) = delete;
    book_reader& operator=(const book_reader&) = delete;

    bool is_open() const { return file_ != nullptr; }
    // True when all n bytes were read.
    bool bytes(uint8_t* out, std::size_t n) {
        // Cleared first, so after a partial read the bytes that did arrive are kept and the rest
        // are zero.
        std::memset(out, 0, n);
        return std::fread(out, 1, n, file_) == n;
    }
    uint32_t u16() {
        uint8_t b[2];
        bytes(b, 2);
        return (uint32_t{b[0]} << 8) | b[1];
    }
    // A 32-bit length and that many 16-bit characters, of which the low byte is kept. A length
    // above 256 gives an empty string and leaves the characters unread; so does a string that
    // cannot be read whole.
    std::string text() {
        uint8_t b[4];
        if (!bytes(b, 4)) return {};
        const uint32_t length = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
        // 256 characters of two bytes each are exactly what the 512-byte buffer below holds.
        if (length > 256) return {};
        uint8_t chars[512];
        if (!bytes(chars, std::size_t{length} * 2)) return {};
        std::string s;
        // The second byte of each big-endian pair is the low one: 00 41 gives "A".
        for (uint32_t i = 0; i < length; ++i) s.push_back(static_cast<char>(chars[i * 2 + 1]));
        // Strings may carry a terminating zero character.
        while (!s.empty() && s.back() == '\0') s.pop_back();
        return s;
    }

private:
    // Regular files only: the open never blocks on a FIFO and a device is never read.
    static std::FILE* open_regular(const char* path) {
        int fd = -1;
        do {
            // O_NONBLOCK lets the open return at once on a FIFO without a writer; the file type is
            // only known after fstat.
            fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return nullptr;
        struct stat st {};
        std::FILE* f = nullptr;
        // The flags are reset to 0 so that later reads block normally. Once fdopen succeeds the
        // stream owns the descriptor, so it is closed by hand only when no stream was made.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fcntl(fd, F_SETFL, 0) == 0) f = ::fdopen(fd, "rb");
        if (!f) ::close(fd);
        return f;
    }

    std::FILE* file_;
};

// The part after the last "=", with "^R" and "^C" turned into the Latin-1 registered and
// copyright signs.
std::string display_string(const std::string& raw) {
    // Text without any "=" gives an empty string. "a=b=Red^R" gives "Red" and the byte 174.
    const std::size_t eq = raw.rfind('=');
    if (eq == std::string::npos) return {};
    const std::string text = raw.substr(eq + 1);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A caret at the end, or before any other letter, is copied as it stands.
        if (text[i] == '^' && i + 1 < text.size() && (text[i + 1] == 'R' || text[i + 1] == 'C')) {
            out.push_back(static_cast<char>(text[i + 1] == 'R' ? 174 : 169));
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The caller must hold the registry lock, shared or exclusive. BookAdd refuses a second book with
// the same ID, so the first match is enough.
PXColorBook* find_unlocked(const registry& r, int32_t vendor_id) {
    for (PXColorBook* b : r.books)
        if (b->VendorIdGet() == vendor_id) return b;
    return nullptr;
}

}  // namespace

// The channel count is clamped to 0 to 4 before the copy, so a larger count cannot write past the
// four stored values.
PXColorBookColor::PXColorBookColor(const char* name, int64_t id, const uint8_t* values, int64_t channels,
                                   int32_t colorspace)
    : name_(name),
      id_(id),
      channels_(channels < 0   ? 0
                : channels > 4 ? 4
                               : channels),
      colorspace_(colorspace) {
    if (values) std::memcpy(values_, values, static_cast<std::size_t>(channels_));
    KR_live_insert(this, kLiveBookColor);
}

PXColorBookColor::~PXColorBookColor() { KR_live_erase(this); }

bool PXColorBookColor::IsLive(const void* color) { return color && KR_live_check(color, kLiveBookColor); }

// The caller owns the result. The smart pointer holds it until the end, so an exception while it
// is being filled does not leak it.
PXPixel* PXColorBookColor::ValueCopy() const {
    std::unique_ptr<PXPixel> p(new PXPixel());
    p->Init(channels_, 8);
    for (int64_t i = 0; i < channels_; ++i) p->ValueSet(i, values_[i]);
    return p.release();
}

PXColorBook::PXColorBook() { KR_live_insert(this, kLiveBook); }

// A book built in memory counts as loaded at once; one made by the default constructor is marked
// by LoadFromFile.
PXColorBook::PXColorBook(int32_t vendor_id, const char* title, int32_t colorspace)
    : vendor_id_(vendor_id), title_(title), colorspace_(colorspace), loaded_(true) {
    KR_live_insert(this, kLiveBook);
}

// Also deletes colours handed over through AddColor, so callers must not delete those themselves.
PXColorBook::~PXColorBook() {
    for (PXColorBookColor* c : colors_) delete c;
    KR_live_erase(this);
}

bool PXColorBook::IsLive(const void* book) { return book && KR_live_check(book, kLiveBook); }

// Returns without an error when the file cannot be opened or its signature or the number after it
// does not match. Nothing in the book has changed by then, and loaded_ is set only at the very
// end, so it is what tells success.
void PXColorBook::LoadFromFile(const char* file_name) {
    book_reader in(file_name);
    if (!in.is_open()) return;
    uint8_t signature[4];
    in.bytes(signature, 4);
    if (std::memcmp(signature, "8BCB", 4) != 0) return;
    if (in.u16() != 1) return;
    file_name_.assign_cstr(file_name);
    vendor_id_ = static_cast<int32_t>(in.u16());
    // Each call consumes the next field, so the order of these statements is the file layout and
    // cannot be changed.
    title_.assign_cstr(display_string(in.text()).c_str());
    prefix_.assign_cstr(display_string(in.text()).c_str());
    postfix_.assign_cstr(display_string(in.text()).c_str());
    description_.assign_cstr(display_string(in.text()).c_str());
    color_count_ = in.u16();
    colors_per_page_ = in.u16();
    key_color_page_ = in.u16();
    int64_t components = 3;
    bool inverted = false;
    // Translates the file's colour model number to a colour-space ID. An unknown number gives ID 0
    // but still reads three components per colour, the default set above.
    switch (in.u16()) {
        case 0: colorspace_ = 1; break;
        case 2:
            colorspace_ = 9;
            components = 4;
            inverted = true;
            break;
        case 7: colorspace_ = 6; break;
        default: colorspace_ = 0; break;
    }
    colors_.reserve(static_cast<std::size_t>(color_count_));
    for (int64_t i = 0; i < color_count_; ++i) {
        const std::string name = in.text();
        uint8_t code[6];
        in.bytes(code, 6);
        int64_t id = 0;
        // Packs the six code bytes, first byte highest, into a 48-bit number, which always fits a
        // positive int64_t. Bytes 0, 0, 0, 0, 1, 2 give 258.
        for (uint8_t byte : code) id = (id << 8) | byte;
        uint8_t values[4];
        in.bytes(values, static_cast<std::size_t>(components));
        // Four-component files store inverted values: a stored 255 becomes 0 and a stored 0
        // becomes 255.
        if (inverted)
            for (int64_t c = 0; c < components; ++c) values[c] = static_cast<uint8_t>(255 - values[c]);
        auto* color = new PXColorBookColor(name.c_str(), id, values, components, colorspace_);
        // Marks the colour as taken, so AddColor refuses to put it into a second book.
        color->owned_by_book_ = true;
        colors_.push_back(color);
    }
    loaded_ = true;
}

// On true the book owns the colour and will delete it; on false it stays with the caller. A colour
// must have the book's colour space and belong to no book yet. The exclusive lock covers test and
// insert, so two threads cannot both add the same colour.
bool PXColorBook::AddColor(PXColorBookColor* color) {
    std::unique_lock lock(books_registry().lock);
    if (color->colorspace_ != colorspace_ || color->owned_by_book_) return false;
    colors_.push_back(color);
    color->owned_by_book_ = true;
    return true;
}

// The caller must hold the registry lock. ColorLookup calls this and not ColorFind because a
// std::shared_mutex must not be locked again by a thread that already holds it. Among duplicate
// IDs the first colour wins.
PXColorBookColor* PXColorBook::FindUnlocked(int64_t id) const {
    for (PXColorBookColor* c : colors_)
        if (c->id_ == id) return c;
    return nullptr;
}

PXColorBookColor* PXColorBook::ColorFind(int64_t id) const {
    std::shared_lock lock(books_registry().lock);
    return FindUnlocked(id);
}

// A bad index raises here, unlike BookAt, which returns null.
PXColorBookColor* PXColorBook::ColorAt(int64_t index) const {
    std::shared_lock lock(books_registry().lock);
    if (index < 0 || index >= static_cast<int64_t>(colors_.size()))
        PX_RAISE(-401, "nIndex should be smaller than colors count.", index, static_cast<int64_t>(colors_.size()));
    return colors_[static_cast<std::size_t>(index)];
}

// Counts the colours actually in the list, including those from AddColor, which leaves
// color_count_ as it was.
int64_t PXColorBook::ColorsHeld() const {
    std::shared_lock lock(books_registry().lock);
    return static_cast<int64_t>(colors_.size());
}

// Refuses a book already present or one whose vendor ID is taken; the caller then still owns it.
// On true the registry does, and removal deletes it.
bool PXColorBooks::BookAdd(PXColorBook* book) {
    registry& r = books_registry();
    std::unique_lock lock(r.lock);
    for (PXColorBook* b : r.books)
        if (b == book || b->VendorIdGet() == book->VendorIdGet()) return false;
    r.books.push_back(book);
    return true;
}

PXColorBook* PXColorBooks::BookFind(int32_t vendor_id) {
    registry& r = books_registry();
    std::shared_lock lock(r.lock);
    return find_unlocked(r, vendor_id);
}

PXColorBook* PXColorBooks::BookAt(int64_t index) {
    registry& r = books_registry();
    std::shared_lock lock(r.lock);
    if (index < 0 || index >= static_cast<int64_t>(r.books.size())) return nullptr;
    return r.books[static_cast<std::size_t>(index)];
}

int64_t PXColorBooks::BookCount() {
    registry& r = books_registry();
    std::shared_lock lock(r.lock);
    return static_cast<int64_t>(r.books.size());
}

// The book is unlinked under the lock but deleted after it, so lookups do not wait while its
// colours are freed. An unknown ID leaves the pointer null and the delete does nothing.
void PXColorBooks::BookRemove(int32_t vendor_id) {
    registry& r = books_registry();
    PXColorBook* gone = nullptr;
    {
        std::unique_lock lock(r.lock);
        for (auto it = r.books.begin(); it != r.books.end(); ++it) {
            if ((*it)->VendorIdGet() == vendor_id) {
                gone = *it;
                r.books.erase(it);
                break;
            }
        }
    }
    delete gone;
}

void PXColorBooks::BookRemoveAt(int64_t index) {
    registry& r = books_registry();
    PXColorBook* gone = nullptr;
    {
        std::unique_lock lock(r.lock);
        if (index < 0 || index >= static_cast<int64_t>(r.books.size())) return;
        gone = r.books[static_cast<std::size_t>(index)];
        r.books.erase(r.books.begin() + index);
    }
    delete gone;
}

void PXColorBooks::Clear() {
    registry& r = books_registry();
    std::vector<PXColorBook*> gone;
    {
        std::unique_lock lock(r.lock);
        // The swap empties the registry in one step under the lock; the books are then deleted
        // outside it.
        gone.swap(r.books);
    }
    for (PXColorBook* b : gone) delete b;
}

void PXColorBooks::Release() {
    // Has to come first: the registry holds plain pointers, so releasing it would not delete the
    // books.
    Clear();
    g_registry.release();
}

// Returns the IDs in table order, which is the order ColorLookup tries them in: book 3 gives 3002,
// 3003, 3004, 3005, 3100.
std::vector<int32_t> PXColorBooks::SynonymsGet(int32_t book_id) {
    std::vector<int32_t> ids;
    for (const SynonymBook& s : kSynonyms)
        if (s.book_id == book_id) ids.push_back(s.synonym_id);
    return ids;
}

// Synonyms are tried only when no book with the vendor's own ID is registered; if that book exists
// but lacks the colour, the lookup fails. On false the outputs are untouched.
bool PXColorBooks::ColorLookup(int32_t vendor_id, int64_t color_id, uint32_t values[4], int32_t* colorspace) {
    registry& r = books_registry();
    // Held to the end, so no candidate book can be removed while its colours are searched and
    // copied.
    std::shared_lock lock(r.lock);
    std::vector<const PXColorBook*> candidates;
    if (const PXColorBook* book = find_unlocked(r, vendor_id)) {
        candidates.push_back(book);
    } else {
        for (int32_t id : SynonymsGet(vendor_id))
            if (const PXColorBook* book = find_unlocked(r, id)) candidates.push_back(book);
    }
    for (const PXColorBook* book : candidates) {
        if (const PXColorBookColor* color = book->FindUnlocked(color_id)) {
            // All four values are written, the unused ones as 0, so a three-channel colour gives
            // values[3] = 0.
            for (int64_t i = 0; i < 4; ++i) values[i] = i < color->ChannelCount() ? color->ValueGet(i) : 0;
            *colorspace = color->ColorSpaceGet();
            return true;
        }
    }
    return false;
}
