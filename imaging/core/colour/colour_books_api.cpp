// The flat colour-book routines. Each refuses an absent (or deleted) book or colour and an absent
// output with -401 and the argument's name, records every failure and answers 1.
#include <atomic>
#include <memory>
#include <new>

#include "colour_books.h"
#include "model/px_pixel.h"
#include "runtime/kr_err.h"
#include "runtime/px_exception.h"

namespace {

// Runs a routine's body and passes its own result through. A thrown exception ends here instead of
// reaching the caller of a flat routine: the matching catch records the reason and control falls
// to the final return.
template <class Routine>
int32_t guarded(Routine&& routine) {
    try {
        return routine();
    } catch (const PXException& e) {
        e.record();
    } catch (const std::bad_alloc&) {
        // For these last two catches the recorded place is this wrapper, not the routine that
        // failed, so only the code helps: -1000 for exhausted memory, -1005 for an exception of
        // another type.
        KR_err_record_set(__FILE__, __LINE__, -1000, 0, 0, 0, nullptr);
    } catch (...) {
        KR_err_record_set(__FILE__, __LINE__, -1005, 0, 0, 0, nullptr);
    }
    return 1;
}

// Leaves the calling body by exception when the condition is false, so the lines after a call may
// rely on it. The tests compare several of these texts character for character.
void require(bool ok, const char* text) {
    if (!ok) PX_RAISE(-401, text, 0, 0);
}

// Must run before a member of the book is touched. IsLive takes the bare address, so null and the
// handle of a deleted book end in the same refusal.
PXColorBook* book_of(PXColorBook* book) {
    require(PXColorBook::IsLive(book), "hColorBookshould not be NULL.");
    return book;
}

PXColorBookColor* color_of(PXColorBookColor* color) {
    require(PXColorBookColor::IsLive(color), "hColorBookColorshould not be NULL.");
    return color;
}

// A book getter: checks the book, then the output, then stores the value.
template <class T, class Get>
int32_t book_get(PXColorBook* book, T* out, const char* out_text, Get&& get) {
    return guarded([&] {
        // The order decides which argument is named: with both book and output null, the error
        // names the book. The output is written only after the getter has returned, so a getter
        // that raises, such as ColorAt with a bad index, leaves the caller's variable as it was.
        PXColorBook* b = book_of(book);
        require(out != nullptr, out_text);
        *out = get(*b);
        return 0;
    });
}

template <class T, class Get>
int32_t color_get(PXColorBookColor* color, T* out, const char* out_text, Get&& get) {
    // Same order for colours: the colour is checked first, then the output, and the store comes
    // last.
    return guarded([&] {
        PXColorBookColor* c = color_of(color);
        require(out != nullptr, out_text);
        *out = get(*c);
        return 0;
    });
}

}  // namespace

int32_t iPX_colorbookcolor_create(const char* name, int64_t id, PXPixel* value, int32_t colorspace,
                                  PXColorBookColor** color) {
    return guarded([&] {
        require(color != nullptr, "lphColorBookColorshould not be NULL.");
        uint8_t values[4] = {0, 0, 0, 0};
        int64_t channels = 0;
        // A null pixel is accepted and gives a colour of 0 channels.
        if (value) {
            // The limit keeps the loop inside the four-byte array: a pixel of 5 channels gives its
            // first 4, one of 3 leaves the last byte 0.
            channels = value->ChannelCount() < 4 ? value->ChannelCount() : 4;
            // Keeps the low byte and does not scale: a 16-bit component 0x1234 becomes 0x34, not
            // 0x12.
            for (int64_t i = 0; i < channels; ++i) values[i] = static_cast<uint8_t>(value->ValueGet(i) & 0xFF);
        }
        *color = new PXColorBookColor(name, id, values, channels, colorspace);
        return 0;
    });
}

int32_t iPX_colorbookcolor_name_get(PXColorBookColor* color, const char** name) {
    // NameGet returns a reference, so c_str() is taken from the colour's own string and not from a
    // temporary. The caller has nothing to free and must not use the pointer after the colour is
    // deleted.
    return color_get(color, name, "lpNameshould not be NULL.",
                     [](const PXColorBookColor& c) { return c.NameGet().c_str(); });
}

int32_t iPX_colorbookcolor_colorspace_get(PXColorBookColor* color, int32_t* colorspace) {
    return color_get(color, colorspace, "lpColorSpaceshould not be NULL.",
                     [](const PXColorBookColor& c) { return c.ColorSpaceGet(); });
}

int32_t iPX_colorbookcolor_id_get(PXColorBookColor* color, int64_t* id) {
    return color_get(color, id, "lpIDshould not be NULL.", [](const PXColorBookColor& c) { return c.IdGet(); });
}

int32_t iPX_colorbookcolor_colorvalue_copy_get(PXColorBookColor* color, PXPixel** value) {
    return color_get(color, value, "lphPixelshould not be NULL.",
                     [](const PXColorBookColor& c) { return c.ValueCopy(); });
}

int32_t iPX_colorbook_create_from_file(const char* file_name, PXColorBook** book) {
    // Answers 0 even for a file that is missing or not a colour book; the caller then holds a book
    // whose IsLoaded is false. The book is not registered, so the caller owns it.
    return guarded([&] {
        require(book != nullptr, "lphColorBookshould not be NULL.");
        require(file_name != nullptr, "lpFileNameshould not be NULL.");
        auto* b = new PXColorBook();
        try {
            b->LoadFromFile(file_name);
        } catch (...) {
            // No one else has the pointer yet, as the output is set only after the load. The
            // rethrow lets the wrapper record the original reason.
            delete b;
            throw;
        }
        *book = b;
        return 0;
    });
}

int32_t iPX_colorbook_create(int32_t vendor_id, const char* title, int32_t colorspace, PXColorBook** book) {
    return guarded([&] {
        require(book != nullptr, "lphColorBookshould not be NULL.");
        // The answer is 0 whether or not the registry takes the book. A caller that needs to know
        // who owns it can look the vendor ID up and compare the pointers.
        auto* b = new PXColorBook(vendor_id, title, colorspace);
        // A book whose vendor ID is taken stays the caller's.
        PXColorBooks::BookAdd(b);
        *book = b;
        return 0;
    });
}

int32_t iPX_colorbook_add_color(PXColorBook* book, PXColorBookColor* color) {
    return guarded([&] {
        PXColorBook* b = book_of(book);
        // The false from AddColor is dropped, so a colour of another colour space, or one a book
        // already owns, also gives 0. A colour refused for its colour space still belongs to the
        // caller.
        b->AddColor(color_of(color));
        return 0;
    });
}

int32_t iPX_colorbook_color_get(PXColorBook* book, int64_t color_id, PXColorBookColor** color) {
    // An absent ID is no failure: the output becomes null and the answer is 0. The routine by
    // index below raises instead.
    return book_get(book, color, "lphColorBookColorshould not be NULL.",
                    [&](const PXColorBook& b) { return b.ColorFind(color_id); });
}

int32_t iPX_colorbook_color_by_index_get(PXColorBook* book, int64_t index, PXColorBookColor** color) {
    return book_get(book, color, "lphColorBookColorshould not be NULL.",
                    [&](const PXColorBook& b) { return b.ColorAt(index); });
}

int32_t iPX_colorbook_colors_count_get(PXColorBook* book, int64_t* count) {
    // Gives the recorded count, which AddColor does not change: a created book with one added
    // colour still reports 0, though index 0 is valid. It is therefore no bound for a loop over
    // the indexes.
    return book_get(book, count, "lpuCountshould not be NULL.", [](const PXColorBook& b) { return b.ColorCountGet(); });
}

int32_t iPX_colorbook_vendor_id_get(PXColorBook* book, int32_t* vendor_id) {
    return book_get(book, vendor_id, "lpVendorIdshould not be NULL.",
                    [](const PXColorBook& b) { return b.VendorIdGet(); });
}

int32_t iPX_colorbook_filename_get(PXColorBook* book, const char** file_name) {
    return book_get(book, file_name, "lpFileNameshould not be NULL.",
                    [](const PXColorBook& b) { return b.FileNameGet().c_str(); });
}

int32_t iPX_colorbook_title_get(PXColorBook* book, const char** title) {
    return book_get(book, title, "lpTitleshould not be NULL.",
                    [](const PXColorBook& b) { return b.TitleGet().c_str(); });
}

int32_t iPX_colorbook_prefix_get(PXColorBook* book, const char** prefix) {
    return book_get(book, prefix, "lpPrefixshould not be NULL.",
                    [](const PXColorBook& b) { return b.PrefixGet().c_str(); });
}

int32_t iPX_colorbook_postfix_get(PXColorBook* book, const char** postfix) {
    return book_get(book, postfix, "lpPostfixshould not be NULL.",
                    [](const PXColorBook& b) { return b.PostfixGet().c_str(); });
}

int32_t iPX_colorbook_description_get(PXColorBook* book, const char** description) {
    return book_get(book, description, "lpDescriptionshould not be NULL.",
                    [](const PXColorBook& b) { return b.DescriptionGet().c_str(); });
}

int32_t iPX_colorbook_colors_per_page_count_get(PXColorBook* book, int64_t* count) {
    return book_get(book, count, "lpuCountshould not be NULL.",
                    [](const PXColorBook& b) { return b.ColorsPerPageGet(); });
}

int32_t iPX_colorbook_key_color_page_get(PXColorBook* book, int64_t* page) {
    return book_get(book, page, "lpuKeyColorPageshould not be NULL.",
                    [](const PXColorBook& b) { return b.KeyColorPageGet(); });
}

int32_t iPX_colorbook_color_space_get(PXColorBook* book, int32_t* colorspace) {
    return book_get(book, colorspace, "lpColorSpaceshould not be NULL.",
                    [](const PXColorBook& b) { return b.ColorSpaceGet(); });
}

int32_t iPX_colorbooks_add_colorbook_from_file(const char* file_name) {
    return guarded([&] {
        require(file_name != nullptr, "lpFileNameshould not be NULL.");
        // The holder frees the book on each path that does not hand it over: a throwing load, the
        // raise below and a refused registration. It lets go only once BookAdd has answered true.
        std::unique_ptr<PXColorBook> b(new PXColorBook());
        b->LoadFromFile(file_name);
        // This caller gets no handle to inspect, so a book that stayed unloaded has to be turned
        // into an error here.
        if (!b->IsLoaded()) PX_RAISE(-1, "PXColorBooks::AddBookFromFile() could not load the file.", 0, 0);
        // A book whose vendor ID is taken is discarded.
        if (PXColorBooks::BookAdd(b.get())) b.release();
        return 0;
    });
}

int32_t iPX_colorbooks_add_colorbook(PXColorBook* book) {
    return guarded([&] {
        // Ownership passes only when the vendor ID was free; the answer is 0 either way. Adding a
        // registered book again changes nothing, because its own entry already holds the ID.
        PXColorBooks::BookAdd(book_of(book));
        return 0;
    });
}

int32_t iPX_colorbooks_colorbook_get(int32_t vendor_id, PXColorBook** book) {
    return guarded([&] {
        require(book != nullptr, "lphColorBookshould not be NULL.");
        *book = PXColorBooks::BookFind(vendor_id);
        return 0;
    });
}

int32_t iPX_colorbooks_colorbook_by_index_get(int64_t index, PXColorBook** book) {
    // An index outside the registry stores null and answers 0, unlike the colour and synonym
    // indexes, which raise.
    return guarded([&] {
        require(book != nullptr, "lphColorBookshould not be NULL.");
        *book = PXColorBooks::BookAt(index);
        return 0;
    });
}

int32_t iPX_colorbooks_count_get(int64_t* count) {
    return guarded([&] {
        require(count != nullptr, "lpnCountshould not be NULL.");
        *count = PXColorBooks::BookCount();
        return 0;
    });
}

int32_t iPX_colorbooks_remove_colorbook(int32_t vendor_id) {
    return guarded([&] {
        // Deletes the book, so handles to it that callers still keep are refused from then on by
        // the live check.
        PXColorBooks::BookRemove(vendor_id);
        return 0;
    });
}

int32_t iPX_colorbooks_remove_colorbook_by_index(int64_t index) {
    return guarded([&] {
        PXColorBooks::BookRemoveAt(index);
        return 0;
    });
}

int32_t iPX_colorbooks_synonyms_count_get(int32_t book_id, int64_t* count) {
    return guarded([&] {
        require(count != nullptr, "lpnCountshould not be NULL.");
        *count = static_cast<int64_t>(PXColorBooks::SynonymsGet(book_id).size());
        return 0;
    });
}

int32_t iPX_colorbooks_colorbook_synonym_get(int32_t book_id, int64_t index, int32_t* synonym_id) {
    return guarded([&] {
        require(synonym_id != nullptr, "lpSynonymshould not be NULL.");
        // The list is built anew for each call, and the index is checked against the very list it
        // then reads. Book 3 has five synonyms, so index 4 is the last valid one and 5 raises.
        const std::vector<int32_t> ids = PXColorBooks::SynonymsGet(book_id);
        if (index < 0 || index >= static_cast<int64_t>(ids.size()))
            PX_RAISE(-401, "nIndex should be smaller than synonyms count.", index, static_cast<int64_t>(ids.size()));
        *synonym_id = ids[static_cast<std::size_t>(index)];
        return 0;
    });
}

namespace {

// Instances whose settings have started the registry (the synonym table is built in, so starting
// needs nothing more).
std::atomic<int64_t> g_book_users{0};

}  // namespace

int32_t iPX_colorbooks_init() {
    return guarded([&] {
        g_book_users.fetch_add(1);
        return 0;
    });
}

int32_t iPX_colorbooks_done() {
    return guarded([&] {
        // fetch_sub gives the count before the subtraction, so 1 means this call took it to zero.
        // With two instances the first stop sees 2 and leaves the books, the second sees 1 and
        // releases them. Each stop must match one earlier start.
        if (g_book_users.fetch_sub(1) != 1) return 0;
        PXColorBooks::Release();
        return 0;
    });
}
