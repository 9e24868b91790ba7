// Colour books: vendors' catalogues of named spot colours, read from colour-book files ("8BCB",
// big-endian), and the process-wide registry of the books known to the library with its built-in
// table of book synonyms. The registry may be read from several threads while another adds to
// it: one reader/writer lock guards the registry and the colour lists of every book.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/px_string.h"
#include "runtime/px_optional.h"

class PXPixel;

class PXColorBookColor {
public:
    // At most 4 channels are kept; the values are 8-bit components.
    PXColorBookColor(const char* name, int64_t id, const uint8_t* values, int64_t channels, int32_t colorspace);
    PXColorBookColor(const PXColorBookColor&) = delete;
    PXColorBookColor& operator=(const PXColorBookColor&) = delete;
    ~PXColorBookColor();

    const PXString& NameGet() const { return name_; }
    int64_t IdGet() const { return id_; }
    int32_t ColorSpaceGet() const { return colorspace_; }
    int64_t ChannelCount() const { return channels_; }
    uint8_t ValueGet(int64_t i) const { return values_[i]; }
    // A new 8-bit pixel of the colour's channel count, owned by the caller.
    PXPixel* ValueCopy() const;

    static bool IsLive(const void* color);

private:
    friend class PXColorBook;
    PXString name_;
    int64_t id_;
    uint8_t values_[4] = {0, 0, 0, 0};
    int64_t channels_;
    int32_t colorspace_;
    bool owned_by_book_ = false;
};

class PXColorBook {
public:
    // An empty book, not loaded.
    PXColorBook();
    // A created book: loaded, colour count 0.
    PXColorBook(int32_t vendor_id, const char* title, int32_t colorspace);
    PXColorBook(const PXColorBook&) = delete;
    PXColorBook& operator=(const PXColorBook&) = delete;
    ~PXColorBook();

    // Reads a colour-book file into this (empty) book. A file that cannot be opened or is not a
    // colour book leaves the book not loaded; that is not an error.
    void LoadFromFile(const char* file_name);
    // Appends the colour (the book then owns it) when its colour space is the book's and no book
    // owns it yet; false otherwise.
    bool AddColor(PXColorBookColor* color);
    // The first colour with the ID, null when absent.
    PXColorBookColor* ColorFind(int64_t id) const;
    // -401 "nIndex should be smaller than colors count." outside the colours held.
    PXColorBookColor* ColorAt(int64_t index) const;
    int64_t ColorsHeld() const;

    int32_t VendorIdGet() const { return vendor_id_; }
    const PXString& FileNameGet() const { return file_name_; }
    const PXString& TitleGet() const { return title_; }
    const PXString& PrefixGet() const { return prefix_; }
    const PXString& PostfixGet() const { return postfix_; }
    const PXString& DescriptionGet() const { return description_; }
    int64_t ColorCountGet() const { return color_count_; }
    int64_t ColorsPerPageGet() const { return colors_per_page_; }
    int64_t KeyColorPageGet() const { return key_color_page_; }
    int32_t ColorSpaceGet() const { return colorspace_; }
    bool IsLoaded() const { return loaded_; }

    static bool IsLive(const void* book);

private:
    friend class PXColorBooks;
    PXColorBookColor* FindUnlocked(int64_t id) const;

    int32_t vendor_id_ = 0;
    PXString file_name_, title_, prefix_, postfix_, description_;
    int64_t color_count_ = 0;
    int64_t colors_per_page_ = 0;
    int64_t key_color_page_ = 0;
    int32_t colorspace_ = 0;
    std::vector<PXColorBookColor*> colors_;
    bool loaded_ = false;
};

// The process-wide registry.
class PXColorBooks {
public:
    struct SynonymBook {
        int32_t synonym_id;
        int32_t book_id;
    };

    // Registers the book (the registry then owns it) unless its vendor ID is taken; true when
    // registered.
    static bool BookAdd(PXColorBook* book);
    static PXColorBook* BookFind(int32_t vendor_id);
    // Null outside the registry.
    static PXColorBook* BookAt(int64_t index);
    static int64_t BookCount();
    // Delete a registered book; nothing for an absent ID or an index outside the registry.
    static void BookRemove(int32_t vendor_id);
    static void BookRemoveAt(int64_t index);
    // Deletes every registered book.
    static void Clear();
    // Clear, and the registry itself freed (made again on next use): the library is stopping.
    static void Release();

    // The synonym IDs listed for the book ID, in table order.
    static std::vector<int32_t> SynonymsGet(int32_t book_id);

    // The colour's 8-bit components (up to 4) and colour space, looked up in the book with that
    // vendor ID, or, when no book has it, in the registered synonym books in their order.
    static bool ColorLookup(int32_t vendor_id, int64_t color_id, uint32_t values[4], int32_t* colorspace);
};

// The flat routines behind the exports and the "colorbooks" interface table: 0, or 1 with the
// reason recorded (-1 for a file the registry could not load).
int32_t iPX_colorbookcolor_create(const char* name, int64_t id, PXPixel* value, int32_t colorspace,
                                  PXColorBookColor** color);
int32_t iPX_colorbookcolor_name_get(PXColorBookColor* color, const char** name);
int32_t iPX_colorbookcolor_colorspace_get(PXColorBookColor* color, int32_t* colorspace);
int32_t iPX_colorbookcolor_id_get(PXColorBookColor* color, int64_t* id);
int32_t iPX_colorbookcolor_colorvalue_copy_get(PXColorBookColor* color, PXPixel** value);
int32_t iPX_colorbook_create_from_file(const char* file_name, PXColorBook** book);
int32_t iPX_colorbook_create(int32_t vendor_id, const char* title, int32_t colorspace, PXColorBook** book);
int32_t iPX_colorbook_add_color(PXColorBook* book, PXColorBookColor* color);
int32_t iPX_colorbook_color_get(PXColorBook* book, int64_t color_id, PXColorBookColor** color);
int32_t iPX_colorbook_color_by_index_get(PXColorBook* book, int64_t index, PXColorBookColor** color);
int32_t iPX_colorbook_colors_count_get(PXColorBook* book, int64_t* count);
int32_t iPX_colorbook_vendor_id_get(PXColorBook* book, int32_t* vendor_id);
int32_t iPX_colorbook_filename_get(PXColorBook* book, const char** file_name);
int32_t iPX_colorbook_title_get(PXColorBook* book, const char** title);
int32_t iPX_colorbook_prefix_get(PXColorBook* book, const char** prefix);
int32_t iPX_colorbook_postfix_get(PXColorBook* book, const char** postfix);
int32_t iPX_colorbook_description_get(PXColorBook* book, const char** description);
int32_t iPX_colorbook_colors_per_page_count_get(PXColorBook* book, int64_t* count);
int32_t iPX_colorbook_key_color_page_get(PXColorBook* book, int64_t* page);
int32_t iPX_colorbook_color_space_get(PXColorBook* book, int32_t* colorspace);
int32_t iPX_colorbooks_add_colorbook_from_file(const char* file_name);
int32_t iPX_colorbooks_add_colorbook(PXColorBook* book);
int32_t iPX_colorbooks_colorbook_get(int32_t vendor_id, PXColorBook** book);
int32_t iPX_colorbooks_colorbook_by_index_get(int64_t index, PXColorBook** book);
int32_t iPX_colorbooks_count_get(int64_t* count);
int32_t iPX_colorbooks_remove_colorbook(int32_t vendor_id);
int32_t iPX_colorbooks_remove_colorbook_by_index(int64_t index);
int32_t iPX_colorbooks_synonyms_count_get(int32_t book_id, int64_t* count);
int32_t iPX_colorbooks_colorbook_synonym_get(int32_t book_id, int64_t index, int32_t* synonym_id);
// Start and stop with each instance's settings record. The registry is one for the process, so
// stopping removes the registered books only when the last instance's settings go.
PX_OPTIONAL int32_t iPX_colorbooks_init();
PX_OPTIONAL int32_t iPX_colorbooks_done();
