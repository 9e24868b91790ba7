// Colour-book files, the registry and the colour-book exports.
#include "colour_books.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <pxcore/pxcolour.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <pxcore/pxsettings.h>
#include <vector>

#include "colour_testing.h"
#include "model/px_pixel.h"

namespace {

using colour_test::last_error;

// A colour-book file written field by field, big-endian.
class book_file {
public:
    // High byte first; each writer returns the object so that a record can be written as one
    // chain.
    book_file& u16(uint32_t v) {
        bytes_.push_back(static_cast<uint8_t>(v >> 8));
        bytes_.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    // The high half goes first: 300 is written as 0x0000 and then 0x012C.
    book_file& u32(uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
    book_file& raw(std::initializer_list<uint8_t> b) {
        bytes_.insert(bytes_.end(), b);
        return *this;
    }
    // The length counts characters, not bytes, and each character takes two bytes: "Ink A" is 4 +
    // 10 = 14 bytes. The cast in the loop keeps a character above 0x7F from being sign-extended
    // into the high byte.
    book_file& text(const std::string& s) {
        u32(static_cast<uint32_t>(s.size()));
        for (char c : s) u16(static_cast<uint8_t>(c));
        return *this;
    }
    // The four texts become title, prefix, postfix and description, each in a different form: with
    // a long key, with a short one, with no equals sign, and with both a known and an unknown
    // caret mark. After the colour count come 7 colours per page, key page 3 and the file's colour
    // type.
    book_file& header(uint32_t version, uint32_t vendor, uint32_t count, uint32_t type) {
        raw({'8', 'B', 'C', 'B'}).u16(version).u16(vendor);
        text("$$$/colorbook/title=Blue^R").text("$$$/prefix=PX ").text("no equals sign").text("d=^C 2024^Q");
        return u16(count).u16(7).u16(3).u16(type);
    }
    void save(const std::string& path) const { model_test::write_file(path, bytes_.data(), bytes_.size()); }

private:
    std::vector<uint8_t> bytes_;
};

class ColourBooks : public ::testing::Test {
protected:
    // The registry outlives each test, so a book left behind would hold its vendor ID against the
    // next one. Removing an ID that is not registered does nothing, so the whole list can be run
    // after every test, including one that stopped early.
    void TearDown() override {
        for (int32_t id : {8001, 8002, 8003, 8004}) PX_colorbooks_remove_colorbook(id);
    }
    std::string path(const char* name) const { return dir_.file(name); }
    model_test::temp_dir dir_;
};

TEST_F(ColourBooks, ReadsAFile) {
    book_file f;
    f.header(1, 8001, 2, 2);
    // One whole record: the name, a six-byte ID and four component bytes. The ID bytes 00 00 12 34
    // 56 78 read as 0x12345678.
    f.text("Ink A").raw({0, 0, 0x12, 0x34, 0x56, 0x78}).raw({0, 255, 128, 10});
    f.u32(300).text("Ink B").raw({0xAB, 1, 2, 3, 4, 5}).raw({255, 255, 255, 255});  // length 300: empty name
    f.save(path("cmyk.acb"));

    PXColorBook* book = nullptr;
    ASSERT_EQ(PX_colorbook_create_from_file(path("cmyk.acb").c_str(), &book), 0);
    // A book created from a file is not registered, so the test has to free it.
    std::unique_ptr<PXColorBook> owned(book);
    const char *title = nullptr, *prefix = nullptr, *postfix = nullptr, *description = nullptr, *file = nullptr;
    int32_t vendor = 0, space = 0;
    int64_t count = 0, per_page = 0, key = 0;
    ASSERT_EQ(PX_colorbook_title_get(book, &title), 0);
    PX_colorbook_prefix_get(book, &prefix);
    PX_colorbook_postfix_get(book, &postfix);
    PX_colorbook_description_get(book, &description);
    PX_colorbook_filename_get(book, &file);
    PX_colorbook_vendor_id_get(book, &vendor);
    PX_colorbook_color_type_get(book, &space);
    PX_colorbook_color_count_get(book, &count);
    PX_colorbook_colors_per_page_get(book, &per_page);
    PX_colorbook_key_color_page_get(book, &key);
    // The text up to and including the equals sign is dropped and ^R becomes the single byte 0xAE.
    // In the description ^C becomes 0xA9 while ^Q stays as written; the postfix has no equals sign
    // and comes out empty.
    EXPECT_EQ(std::string(title), "Blue\xAE");
    EXPECT_EQ(std::string(prefix), "PX ");
    EXPECT_EQ(std::string(postfix), "");
    EXPECT_EQ(std::string(description), "\xA9 2024^Q");
    EXPECT_EQ(std::string(file), path("cmyk.acb"));
    EXPECT_EQ(vendor, 8001);
    // Type 2 in the file is reported as colour space 9; the cut file in the next test has type 0
    // and gives 1.
    EXPECT_EQ(space, 9);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(per_page, 7);
    EXPECT_EQ(key, 3);

    PXColorBookColor* color = nullptr;
    ASSERT_EQ(PX_colorbook_color_get(book, 0x12345678, &color), 0);
    ASSERT_NE(color, nullptr);
    const char* name = nullptr;
    PX_colorbookcolor_name_get(color, &name);
    EXPECT_STREQ(name, "Ink A");
    PXPixel* value = nullptr;
    ASSERT_EQ(PX_colorbookcolor_colorvalue_copy_get(color, &value), 0);
    // The copy belongs to the caller, while the colour it came from stays with the book.
    std::unique_ptr<PXPixel> v(value);
    ASSERT_EQ(v->ChannelCount(), 4);
    EXPECT_EQ((std::vector<int64_t>{v->ValueGet(0), v->ValueGet(1), v->ValueGet(2), v->ValueGet(3)}),
              (std::vector<int64_t>{255, 0, 127, 245}));  // CMYK bytes are stored inverted

    // The second record: an over-long name is skipped without reading it, so its characters are
    // taken for the next fields.
    ASSERT_EQ(PX_colorbook_color_by_index_get(book, 1, &color), 0);
    PX_colorbookcolor_name_get(color, &name);
    EXPECT_STREQ(name, "");
    int64_t id = 0;
    PX_colorbookcolor_id_get(color, &id);
    EXPECT_EQ(id, 0x000000050049);  // the length word of "Ink B" and its first character
    // Two colours are held, so index 2 is the first one refused.
    EXPECT_EQ(PX_colorbook_color_by_index_get(book, 2, &color), 1);
    EXPECT_EQ(last_error().text, "nIndex should be smaller than colors count.");
}

TEST_F(ColourBooks, ForeignAndDamagedFiles) {
    book_file v2;
    // The signature and all fields are well formed here; only the version, 2 instead of 1, makes
    // the file foreign.
    v2.header(2, 8002, 0, 0);
    v2.save(path("v2.acb"));
    model_test::write_text(path("text.acb"), "not a colour book at all");
    book_file cut;
    cut.header(1, 8003, 65535, 0);  // promises many records, holds none
    cut.text("only");
    cut.save(path("cut.acb"));

    // Neither a FIFO nor a folder is read (a FIFO without a writer would block the open forever).
    ASSERT_EQ(::mkfifo(path("fifo.acb").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(path("folder.acb").c_str(), 0700), 0);

    // Each file goes through both routines, which treat it differently: creating a book answers 0
    // with an unloaded book, adding to the registry answers 1 with code -1.
    for (const char* name : {"v2.acb", "text.acb", "missing.acb", "fifo.acb", "folder.acb"}) {
        PXColorBook* book = nullptr;
        ASSERT_EQ(PX_colorbook_create_from_file(path(name).c_str(), &book), 0) << name;
        // Even a book that was not loaded is a real object the caller has to free.
        std::unique_ptr<PXColorBook> owned(book);
        EXPECT_FALSE(book->IsLoaded());
        EXPECT_EQ(book->ColorsHeld(), 0);
        EXPECT_EQ(PX_colorbooks_add_colorbook_from_file(path(name).c_str()), 1) << name;
        EXPECT_EQ(last_error().code, -1);
        EXPECT_EQ(last_error().text, "PXColorBooks::AddBookFromFile() could not load the file.");
    }
    // A short file yields records from whatever the reads delivered, and nothing more.
    ASSERT_EQ(PX_colorbooks_add_colorbook_from_file(path("cut.acb").c_str()), 0);
    PXColorBook* book = nullptr;
    ASSERT_EQ(PX_colorbooks_colorbook_get(8003, &book), 0);
    ASSERT_NE(book, nullptr);
    // The number of records follows the count in the header, not the length of the file: all 65535
    // are made, although the file ends after one name.
    EXPECT_EQ(book->ColorsHeld(), 65535);
    // Starts at a value the check below does not expect, so an output that was never written would
    // show.
    int32_t space = -1;
    PX_colorbook_color_type_get(book, &space);
    EXPECT_EQ(space, 1);
}

TEST_F(ColourBooks, CreatedBooksAndColours) {
    PXColorBook* book = nullptr;
    // Not put into a unique_ptr: the registry took the book, and removing it further down deletes
    // it.
    ASSERT_EQ(PX_colorbook_create(8004, "mine", 9, &book), 0);
    PXColorBook* found = nullptr;
    ASSERT_EQ(PX_colorbooks_colorbook_get(8004, &found), 0);
    EXPECT_EQ(found, book);  // registered at once

    PXPixel pixel;
    pixel.Init(4, 16);
    // A 16-bit value whose two bytes differ, so the check on the copy can tell the low byte from a
    // scaled value.
    pixel.ValueSet(0, 0x1234);
    PXColorBookColor *cmyk = nullptr, *rgb = nullptr;
    ASSERT_EQ(PX_colorbookcolor_create("c", 77, &pixel, 9, &cmyk), 0);
    ASSERT_EQ(PX_colorbookcolor_create("r", 78, &pixel, 1, &rgb), 0);
    // No book accepts this colour, so the test frees it. The other one goes to the book and is
    // deleted with it.
    std::unique_ptr<PXColorBookColor> rgb_owned(rgb);
    // All three calls answer 0 whatever happens to the colour, so the outcome is checked through
    // the indexes: 0 must give the first colour and 1 must be refused.
    EXPECT_EQ(PX_colorbook_add_color(book, cmyk), 0);
    EXPECT_EQ(PX_colorbook_add_color(book, rgb), 0);   // another colour space: ignored
    EXPECT_EQ(PX_colorbook_add_color(book, cmyk), 0);  // already held: not added twice
    int64_t count = -1;
    PX_colorbook_color_count_get(book, &count);
    EXPECT_EQ(count, 0);  // the recorded count, not the colours held
    PXColorBookColor* color = nullptr;
    ASSERT_EQ(PX_colorbook_color_by_index_get(book, 0, &color), 0);
    EXPECT_EQ(color, cmyk);
    EXPECT_EQ(PX_colorbook_color_by_index_get(book, 1, &color), 1);
    PXPixel* value = nullptr;
    ASSERT_EQ(PX_colorbookcolor_colorvalue_copy_get(cmyk, &value), 0);
    std::unique_ptr<PXPixel> v(value);
    EXPECT_EQ(v->ValueGet(0), 0x34);  // cut to 8 bits

    // The same vendor ID again keeps the first book.
    PXColorBook* second = nullptr;
    ASSERT_EQ(PX_colorbook_create(8004, "other", 9, &second), 0);
    // Creation succeeded but the vendor ID was taken, so this book stays with the test. The
    // attempt to add it below answers 0 as well and must not take it over, or it would be deleted
    // twice.
    std::unique_ptr<PXColorBook> second_owned(second);
    EXPECT_EQ(PX_colorbooks_add_colorbook(second), 0);
    ASSERT_EQ(PX_colorbooks_colorbook_get(8004, &found), 0);
    EXPECT_EQ(found, book);

    // Compared before and after, not with a fixed number, since the registry is shared by the
    // whole process.
    int64_t books = 0;
    PX_colorbooks_count_get(&books);
    PX_colorbooks_remove_colorbook(8004);
    int64_t after = 0;
    PX_colorbooks_count_get(&after);
    EXPECT_EQ(after, books - 1);
    // The removed book and its colours are gone: their handles are refused.
    int32_t vendor = 0;
    // The pointer is dangling by now and may only be passed to a routine that checks it as a live
    // book first; calling a member on it directly would read freed memory.
    EXPECT_EQ(PX_colorbook_vendor_id_get(book, &vendor), 1);
    EXPECT_EQ(last_error().text, "hColorBookshould not be NULL.");
    EXPECT_EQ(PX_colorbooks_remove_colorbook_by_index(-1), 0);
    // Until this call the variable still holds the address of the deleted book; the routine
    // overwrites it with null and reports success.
    EXPECT_EQ(PX_colorbooks_colorbook_by_index_get(1 << 30, &found), 0);
    EXPECT_EQ(found, nullptr);
}

TEST_F(ColourBooks, NullArgumentsAndSynonyms) {
    struct row {
        int32_t rc;
        const char* text;
    };
    PXColorBook* book = nullptr;
    ASSERT_EQ(PX_colorbook_create(8001, "t", 1, &book), 0);
    // The calls run in order while the array is being filled, so all of them are over before the
    // loop starts. The first row passes null twice to show that the book is named before the
    // output. The last needs a non-null output to reach the index check, and it is refused before
    // anything is written there.
    const row rows[] = {
        {PX_colorbook_title_get(nullptr, nullptr), "hColorBookshould not be NULL."},
        {PX_colorbook_title_get(book, nullptr), "lpTitleshould not be NULL."},
        {PX_colorbook_color_count_get(book, nullptr), "lpuCountshould not be NULL."},
        {PX_colorbook_key_color_page_get(book, nullptr), "lpuKeyColorPageshould not be NULL."},
        {PX_colorbook_color_get(book, 1, nullptr), "lphColorBookColorshould not be NULL."},
        {PX_colorbookcolor_id_get(nullptr, nullptr), "hColorBookColorshould not be NULL."},
        {PX_colorbookcolor_create("x", 1, nullptr, 1, nullptr), "lphColorBookColorshould not be NULL."},
        {PX_colorbook_create(1, "x", 1, nullptr), "lphColorBookshould not be NULL."},
        {PX_colorbooks_add_colorbook_from_file(nullptr), "lpFileNameshould not be NULL."},
        {PX_colorbooks_count_get(nullptr), "lpnCountshould not be NULL."},
        {PX_colorbooks_synonym_get(3, 0, nullptr), "lpSynonymshould not be NULL."},
        {PX_colorbooks_synonym_get(3, 5, reinterpret_cast<int32_t*>(&book)),
         "nIndex should be smaller than synonyms count."},
    };
    for (const row& r : rows) {
        // The text only labels a failing row here; the messages themselves are compared below.
        EXPECT_EQ(r.rc, 1) << r.text;
    }
    // Each export empties the stack first, so only the last refusal is left.
    EXPECT_EQ(KR_err_count_get(), 1);
    EXPECT_EQ(last_error().text, "nIndex should be smaller than synonyms count.");
    EXPECT_EQ(PX_colorbook_title_get(book, nullptr), 1);
    EXPECT_EQ(last_error().text, "lpTitleshould not be NULL.");

    int64_t count = 0;
    std::vector<int32_t> ids;
    // Walks the synonyms as a caller would, by count and then by index. Five are expected, which
    // is why index 5 was the first invalid one in the table above.
    ASSERT_EQ(PX_colorbooks_synonym_count_get(3, &count), 0);
    for (int64_t i = 0; i < count; ++i) {
        int32_t id = 0;
        ASSERT_EQ(PX_colorbooks_synonym_get(3, i, &id), 0);
        ids.push_back(id);
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{3002, 3003, 3004, 3005, 3100}));
    // The lists are not mutual: 3100 is a synonym of book 3, but its own list holds only itself.
    EXPECT_EQ(PXColorBooks::SynonymsGet(3100), (std::vector<int32_t>{3100}));
    EXPECT_EQ(PXColorBooks::SynonymsGet(10).size(), 9u);
}

// Readers look books up while another thread keeps adding and removing books and colours.
TEST_F(ColourBooks, ReadersWhileAnotherThreadAdds) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    std::atomic<int64_t> lookups{0};
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                // The pointer is fetched but never followed, because the other thread may delete
                // this book at any moment after the lookup returns.
                PXColorBook* b = PXColorBooks::BookFind(8002);
                (void)b;
                uint32_t values[4];
                int32_t space = 0;
                // Hands back values instead of a pointer, so a reader keeps nothing that a removal
                // could invalidate. The book may not exist yet in the first rounds, so the result
                // is not checked here.
                PXColorBooks::ColorLookup(8001, 5, values, &space);
                int64_t n = 0;
                PX_colorbooks_count_get(&n);
                lookups.fetch_add(1);
            }
        });
    }
    PXColorBook* book = nullptr;
    ASSERT_EQ(PX_colorbook_create(8001, "grow", 1, &book), 0);
    while (lookups.load() == 0) std::this_thread::yield();
    // The wait above holds the additions back until at least one reader has finished a round;
    // otherwise they could all be over before any reader had started.
    for (int i = 0; i < 500; ++i) {
        const uint8_t rgb[3] = {1, 2, 3};
        // The book takes the colour because both have colour space 1. The loop number serves as
        // the ID, so the lookup of ID 5 has a match from the sixth round on.
        book->AddColor(new PXColorBookColor("c", i, rgb, 3, 1));
        // True for 0, 100, 200, 300 and 400, so a book with the ID the readers ask for comes and
        // goes five times.
        if (i % 100 == 0) {
            PXColorBook* other = nullptr;
            PX_colorbook_create(8002, "churn", 1, &other);
            PX_colorbooks_remove_colorbook(8002);
        }
    }
    // Has to come before the joins, as the readers loop until they see it.
    stop.store(true);
    for (auto& t : readers) t.join();
    EXPECT_EQ(book->ColorsHeld(), 500);
    uint32_t values[4] = {0, 0, 0, 0};
    int32_t space = 0;
    // With the readers gone the result is certain: ID 5 was added with components 1, 2, 3, so the
    // third one is 3.
    EXPECT_TRUE(PXColorBooks::ColorLookup(8001, 5, values, &space));
    EXPECT_EQ(values[2], 3u);
    EXPECT_GT(lookups.load(), 0);
}

}  // namespace

namespace {

// The registry starts and stops with the instances' settings: an instance that comes and goes
// leaves the books registered for the others.
TEST_F(ColourBooks, AnInstanceGoingAwayKeepsTheBooks) {
    PXColorBook* book = nullptr;
    ASSERT_EQ(PX_colorbook_create(8003, "kept", 9, &book), 0);
    // Another thread takes up an instance of its own and gives it back. If that brought the count
    // of users to zero, the registry would be released and the lookup below would find nothing.
    std::thread other([] {
        EXPECT_EQ(PX_thread_data_ID_associate(4242, 0), 0);
        EXPECT_EQ(PX_thread_local_data_cleanup(4242), 1);
    });
    // Waits until the cleanup is complete, so the lookup cannot run ahead of it.
    other.join();
    PXColorBook* found = nullptr;
    ASSERT_EQ(PX_colorbooks_colorbook_get(8003, &found), 0);
    EXPECT_EQ(found, book);
}

}  // namespace
