// Metadata values and their text form, and the wrappers through which filters reach the item
// callbacks.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <limits>
#include <locale>
#include <string>
#include <vector>

#include "io_exchange.h"
#include "io_testing.h"
#include "metad_items.h"
#include "runtime/gctrl.h"
#include "runtime/kr_memm.h"

namespace {

using io_test::records;

// Sets "FLTR.METADATA_FORMAT" for one test and puts "binary" back.
struct metadata_form {
    explicit metadata_form(const char* value) { set(value); }
    ~metadata_form() { set("binary"); }
    static void set(const char* value) {
        iPX_gctrl_item_set("FLTR.METADATA_FORMAT", GCTRL_TYPE_TEXT, value, static_cast<int32_t>(std::strlen(value) + 1),
                           nullptr);
    }
};

class MetadItems : public io_test::io_fixture {
protected:
    void SetUp() override {
        io_fixture::SetUp();
        tag_ = KR_memm_unique_tag_get(__FILE__, __LINE__);
    }
    void TearDown() override {
        KR_memm_free_all(tag_, __FILE__, __LINE__);
        io_fixture::TearDown();
    }

    std::string text_of(const void* values, uint32_t count, int32_t type) {
        char* text = nullptr;
        uint32_t length = 0;
        EXPECT_EQ(ORr_IO_metad_value_to_text(tag_, 3, 900, values, count, type, &text, &length), 0);
        if (!text) return "<none>";
        EXPECT_EQ(length, std::strlen(text));
        return std::string(text, length);
    }
    // The parsed block, or empty when the text does not convert.
    std::vector<uint8_t> value_of(const char* text, uint32_t count, int32_t type) {
        void* values = nullptr;
        uint32_t size = 0;
        if (ORr_IO_metad_text_to_value(tag_, 3, 900, text, count, type, &values, &size) != 0) {
            EXPECT_EQ(values, nullptr);
            return {};
        }
        const auto* p = static_cast<const uint8_t*>(values);
        return std::vector<uint8_t>(p, p + size);
    }

    KR_memm_tag tag_ = 0;
};

template <class T>
std::vector<uint8_t> bytes_of(std::initializer_list<T> values) {
    std::vector<uint8_t> out(values.size() * sizeof(T));
    std::size_t k = 0;
    for (T v : values) std::memcpy(out.data() + sizeof(T) * k++, &v, sizeof(T));
    return out;
}

TEST_F(MetadItems, FormIsTextOnlyForTheWordTextInAnyCase) {
    const struct {
        const char* value;
        int32_t binary;
    } cases[] = {{"text", 0}, {"Text", 0}, {"TEXT", 0}, {"text ", 1}, {"binary", 1}, {"", 1}, {"texts", 1}};
    for (const auto& c : cases) {
        metadata_form form(c.value);
        EXPECT_EQ(ORr_IO_metad_format_is_binary(), c.binary) << '"' << c.value << '"';
    }
    EXPECT_EQ(ORr_IO_metad_format_is_binary(), 1);
}

TEST_F(MetadItems, BinaryValuesWriteTheirTextForm) {
    const auto b = bytes_of<int32_t>({0, 1, 7});
    EXPECT_EQ(text_of(b.data(), 3, METAD_BOOL), "FALSE;TRUE;TRUE");
    const auto w = bytes_of<uint16_t>({8, 8, 8});
    EXPECT_EQ(text_of(w.data(), 3, METAD_UINT16), "8;8;8");
    const auto r = bytes_of<uint32_t>({72, 1});
    EXPECT_EQ(text_of(r.data(), 1, METAD_RATIONAL_UINT32), "72/1");
    const auto sr = bytes_of<int32_t>({-5, 3, INT32_MIN, -1});
    EXPECT_EQ(text_of(sr.data(), 2, METAD_RATIONAL_INT32), "-5/3;-2147483648/-1");
    const auto d = bytes_of<double>({0.1, 1e21, -2.5e-7});
    EXPECT_EQ(text_of(d.data(), 3, METAD_DOUBLE), "0.1;1E+21;-2.5E-07");
    const auto f = bytes_of<float>({1.5f});
    EXPECT_EQ(text_of(f.data(), 1, METAD_FLOAT), "1.5");
    const auto u64 = bytes_of<uint64_t>({UINT64_MAX});
    EXPECT_EQ(text_of(u64.data(), 1, METAD_UINT64), "18446744073709551615");
    const auto i64 = bytes_of<int64_t>({INT64_MIN});
    EXPECT_EQ(text_of(i64.data(), 1, METAD_INT64), "-9223372036854775808");
    const auto i8 = bytes_of<int8_t>({-128, 127});
    EXPECT_EQ(text_of(i8.data(), 2, METAD_INT8), "-128;127");
    EXPECT_EQ(text_of("abc", 3, METAD_ASCII), "abc");
    const char raw[] = {'a', '\0', 'b'};
    char* text = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(ORr_IO_metad_value_to_text(tag_, 0, 0, raw, 3, METAD_UNDEFINED, &text, &length), 0);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(std::memcmp(text, raw, 3), 0);

    // Nothing to convert gives no text; an unknown type is refused and recorded.
    EXPECT_EQ(text_of(nullptr, 3, METAD_INT8), "<none>");
    EXPECT_EQ(text_of(w.data(), 0, METAD_INT8), "<none>");
    EXPECT_EQ(ORr_IO_metad_value_to_text(tag_, 3, 900, w.data(), 1, 36, &text, &length), -1);
    const auto recs = records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].text, "Unsupported metadata value type");
    EXPECT_EQ(recs[0].value1, 3);
    EXPECT_EQ(recs[0].value2, 900);
}

TEST_F(MetadItems, TextConvertsToValuesOrFailsWithTheTypesText) {
    EXPECT_EQ(value_of("0x1F", 1, METAD_UINT8), bytes_of<uint8_t>({31}));
    EXPECT_EQ(value_of("+0X1f", 1, METAD_UINT32), bytes_of<uint32_t>({31}));
    EXPECT_EQ(value_of("+7", 1, METAD_UINT16), bytes_of<uint16_t>({7}));
    EXPECT_EQ(value_of("-1", 1, METAD_INT16), bytes_of<int16_t>({-1}));
    EXPECT_EQ(value_of("1;2;3;4", 3, METAD_INT32), bytes_of<int32_t>({1, 2, 3}));
    EXPECT_EQ(value_of("72/1", 1, METAD_RATIONAL_UINT32), bytes_of<uint32_t>({72, 1}));
    EXPECT_EQ(value_of("-3/+4", 1, METAD_RATIONAL_INT32), bytes_of<int32_t>({-3, 4}));
    EXPECT_EQ(value_of("TRUE;false", 2, METAD_BOOL), bytes_of<int32_t>({1, 0}));
    EXPECT_EQ(value_of("+1.5e3;-.25;7", 3, METAD_DOUBLE), bytes_of<double>({1500.0, -0.25, 7.0}));
    EXPECT_EQ(value_of("0x10", 1, METAD_UINT64), bytes_of<uint64_t>({16}));
    EXPECT_EQ(value_of("hi", 2, METAD_ASCII), (std::vector<uint8_t>{'h', 'i', 0}));
    // A text shorter than its count is not read past its end.
    EXPECT_EQ(value_of("h", 4, METAD_ASCII), (std::vector<uint8_t>{'h', 0, 0, 0, 0}));

    const struct {
        const char* text;
        uint32_t count;
        int32_t type;
        const char* failure;  // null: -1 without a text of its own
    } failures[] = {
        {"-1", 1, METAD_UINT16, "Can't convert text to UINT16"},
        {"300", 1, METAD_UINT8, "Can't convert text to UINT8"},
        {"128", 1, METAD_INT8, "Can't convert text to INT8"},
        {"40000", 1, METAD_INT16, "Can't convert text to INT16"},
        {"2147483648", 1, METAD_INT32, "Can't convert text to INT32"},
        {"1;2", 3, METAD_INT32, nullptr},
        {"72", 1, METAD_RATIONAL_UINT32, "Can't convert text to RATIONAL_UINT32"},
        {"72", 1, METAD_RATIONAL_INT32, "Can't convert text to RATIONAL_INT32"},
        {"72/x", 1, METAD_RATIONAL_UINT32, "Can't convert text to UINT32"},
        {"yes", 1, METAD_BOOL, "Can't convert text to BOOL"},
        {"True", 1, METAD_BOOL, "Can't convert text to BOOL"},
        {"1,5", 1, METAD_FLOAT, "Can't convert text to FLOAT"},
        {"1e", 1, METAD_DOUBLE, "Can't convert text to DOUBLE"},
        {"", 1, METAD_DOUBLE, "Can't convert text to DOUBLE"},
        {"0X10", 1, METAD_UINT64, "Can't convert text to UINT64"},
        {"+1", 1, METAD_UINT64, "Can't convert text to UINT64"},
        {"18446744073709551616", 1, METAD_UINT64, "Can't convert text to UINT64"},
        {"9223372036854775808", 1, METAD_INT64, "Can't convert text to INT64"},
        {"1;;3", 3, METAD_INT8, "Can't convert text to INT8"},
        {"1", 1, 20, "Unsupported metadata value type"},
    };
    for (const auto& f : failures) {
        KR_error_clear();
        EXPECT_TRUE(value_of(f.text, f.count, f.type).empty()) << f.text;
        const auto recs = records();
        ASSERT_EQ(recs.size(), 1u) << f.text;
        EXPECT_EQ(recs[0].code, -1);
        if (f.failure) {
            EXPECT_EQ(recs[0].text, f.failure) << f.text;
        }
    }
}

// Every type's values come back unchanged from their text, whatever the process locale: with a
// comma as the decimal point the text still uses '.'.
TEST_F(MetadItems, ValuesSurviveTheTripThroughTextUnderAnyLocale) {
    struct comma_decimal : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    const std::locale before = std::locale::global(std::locale(std::locale::classic(), new comma_decimal));
    const std::string c_before = std::setlocale(LC_ALL, nullptr);
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;

    const struct {
        int32_t type;
        std::vector<uint8_t> values;
        uint32_t count;
    } cases[] = {
        {METAD_INT8, bytes_of<int8_t>({-128, 0, 127}), 3},
        {METAD_UINT8, bytes_of<uint8_t>({0, 255}), 2},
        {METAD_INT16, bytes_of<int16_t>({-32768, 32767}), 2},
        {METAD_UINT16, bytes_of<uint16_t>({0, 65535}), 2},
        {METAD_INT32, bytes_of<int32_t>({INT32_MIN, INT32_MAX}), 2},
        {METAD_UINT32, bytes_of<uint32_t>({0, UINT32_MAX}), 2},
        {METAD_BOOL, bytes_of<int32_t>({0, 1}), 2},
        {METAD_ASCII, {'H', 'i', ' ', ';', '1'}, 5},
        {METAD_RATIONAL_UINT32, bytes_of<uint32_t>({UINT32_MAX, 1, 300, 7}), 2},
        {METAD_RATIONAL_INT32, bytes_of<int32_t>({INT32_MIN, -1, 5, INT32_MAX}), 2},
        {METAD_FLOAT,
         bytes_of<float>({1.5f, 0.1f, 16777217.0f, std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::denorm_min(), -0.0f, 1.00000012f}),
         7},
        {METAD_DOUBLE,
         bytes_of<double>({0.1, 0.1 + 0.2, 1e300, -123456.789, std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(), 2.0 / 3.0}),
         8},
        {METAD_UNDEFINED, {0, 1, 0xFF, ';', 0}, 5},
        {METAD_INT64, bytes_of<int64_t>({INT64_MIN, INT64_MAX, 0}), 3},
        {METAD_UINT64, bytes_of<uint64_t>({UINT64_MAX, 0}), 2},
    };
    for (const auto& c : cases) {
        char* text = nullptr;
        uint32_t length = 0;
        ASSERT_EQ(ORr_IO_metad_value_to_text(tag_, 0, 0, c.values.data(), c.count, c.type, &text, &length), 0)
            << c.type;
        if (c.type == METAD_FLOAT || c.type == METAD_DOUBLE) {
            EXPECT_EQ(std::strchr(text, ','), nullptr) << text;
        }
        void* back = nullptr;
        uint32_t size = 0;
        ASSERT_EQ(ORr_IO_metad_text_to_value(tag_, 0, 0, text, c.count, c.type, &back, &size), 0)
            << c.type << ' ' << text;
        ASSERT_GE(size, c.values.size());
        EXPECT_EQ(std::memcmp(back, c.values.data(), c.values.size()), 0) << c.type << ' ' << text;
    }
    EXPECT_EQ(records().size(), 0u);

    if (german) std::setlocale(LC_ALL, c_before.c_str());
    std::locale::global(before);
    if (!german) GTEST_LOG_(INFO) << "de_DE.UTF-8 is not installed: only the C++ locale had a decimal comma";
}

// A recording item callback: what it saw, and an answer to give.
struct callbacks {
    std::vector<std::string> seen;  // "name=value/type/count"
    int32_t answer = 0;
    const void* reply = nullptr;
    int32_t reply_type = 0;
    int32_t reply_count = 0;
    std::vector<IO_metad_item> to_add;

    static std::string show(const IO_metad_item* it) {
        std::string v;
        if (!it->value) {
            v = "-";
        } else if (ORr_IO_metad_format_is_binary()) {
            v = "bin";
        } else {
            v = static_cast<const char*>(it->value);
        }
        return std::string(it->name ? it->name : "?") + "=" + v + "/" + std::to_string(it->type) + "/" +
               std::to_string(it->count);
    }
    static int32_t get(void* user, IO_metad_item* it) {
        static_cast<callbacks*>(user)->seen.push_back(show(it));
        return 0;
    }
    static int32_t set(void* user, IO_metad_item* it) {
        auto* self = static_cast<callbacks*>(user);
        self->seen.push_back(show(it));
        if (self->answer) {
            it->value = self->reply;
            it->type = self->reply_type;
            it->count = self->reply_count;
        }
        return self->answer;
    }
    static int32_t add(void* user, IO_metad_item* it) {
        auto* self = static_cast<callbacks*>(user);
        if (self->to_add.empty()) return 0;
        *it = self->to_add.front();
        self->to_add.erase(self->to_add.begin());
        return 1;
    }
};

TEST_F(MetadItems, ReadersReportItemsInTheChosenForm) {
    callbacks cb;
    IO_context io{};
    IO_inst_metad_callback_set(&io, &cb, callbacks::set, callbacks::add, callbacks::get);
    const auto w = bytes_of<uint16_t>({8, 8, 8});
    EXPECT_EQ(ORr_IO_metad_item_convert_get(&io, tag_, "BTR", "BTR", 3, 1, nullptr, 0, 0, 1), 0);
    EXPECT_EQ(ORr_IO_metad_item_convert_get(&io, tag_, "BTR", "Bits", 258, 2, w.data(), METAD_UINT16, 3, 0), 0);
    {
        metadata_form form("text");
        EXPECT_EQ(ORr_IO_metad_item_convert_get(&io, tag_, "BTR", "Bits", 258, 2, w.data(), METAD_UINT16, 3, 0), 0);
        // A value that does not convert is not reported.
        EXPECT_EQ(ORr_IO_metad_item_convert_get(&io, tag_, "BTR", "Odd", 1, 2, w.data(), 99, 1, 0), -1);
    }
    EXPECT_EQ(cb.seen, (std::vector<std::string>{"BTR=-/0/0", "Bits=bin/24/3", "Bits=8;8;8/24/3"}));
    // Nothing is reported while an error is pending.
    EXPECT_EQ(ORr_IO_metad_item_convert_get(&io, tag_, "BTR", "Bits", 258, 2, w.data(), METAD_UINT16, 3, 0), 0);
    EXPECT_EQ(cb.seen.size(), 3u);
}

TEST_F(MetadItems, WritersTakeTheApplicationsValuesInBinary) {
    callbacks cb;
    IO_context io{};
    IO_inst_metad_callback_set(&io, &cb, callbacks::set, callbacks::add, callbacks::get);
    const auto offered = bytes_of<uint32_t>({300, 1});
    void* value = nullptr;
    int32_t type = -1, count = -1, answer = -1;
    uint32_t size = 0;

    // Binary form: the application's block is copied; type and count 0 keep the offered ones.
    const auto reply = bytes_of<uint32_t>({72, 1});
    cb.answer = 1;
    cb.reply = reply.data();
    ASSERT_EQ(ORr_IO_metad_item_convert_set(&io, tag_, "BTR", "XRes", 282, 2, offered.data(), METAD_RATIONAL_UINT32, 1,
                                            0, &value, &type, &count, &size, &answer),
              0);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(type, METAD_RATIONAL_UINT32);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(std::memcmp(value, reply.data(), 8), 0);

    // Text form: the offer is text, the answer is text read back into values.
    metadata_form form("TEXT");
    cb.reply = "7;9";
    cb.reply_type = METAD_UINT16;
    cb.reply_count = 2;
    ASSERT_EQ(ORr_IO_metad_item_convert_set(&io, tag_, "BTR", "XRes", 282, 2, offered.data(), METAD_RATIONAL_UINT32, 1,
                                            0, &value, &type, &count, &size, &answer),
              0);
    EXPECT_EQ(cb.seen.back(), "XRes=300/1/29/1");
    EXPECT_EQ(type, METAD_UINT16);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(std::memcmp(value, bytes_of<uint16_t>({7, 9}).data(), 4), 0);

    // An answer that does not convert is a failure, and no value is handed on.
    cb.reply = "7";
    EXPECT_EQ(ORr_IO_metad_item_convert_set(&io, tag_, "BTR", "XRes", 282, 2, offered.data(), METAD_RATIONAL_UINT32, 1,
                                            0, &value, &type, &count, &size, &answer),
              -1);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(answer, 0);
    KR_error_clear();

    // No answer: nothing comes back.
    cb.answer = 0;
    ASSERT_EQ(ORr_IO_metad_item_convert_set(&io, tag_, "BTR", "XRes", 282, 2, offered.data(), METAD_RATIONAL_UINT32, 1,
                                            0, &value, &type, &count, &size, &answer),
              0);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(value, nullptr);
}

TEST_F(MetadItems, WritersAddItemsUntilTheApplicationHasNoMore) {
    callbacks cb;
    IO_context io{};
    IO_inst_metad_callback_set(&io, &cb, callbacks::set, callbacks::add, callbacks::get);
    metadata_form form("text");
    cb.to_add.push_back(IO_metad_item{"BTR", "Artist", 315, 2, "Jo", METAD_ASCII, 2, 5});
    cb.to_add.push_back(IO_metad_item{"BTR", "Gamma", 42, 2, "2.2", METAD_DOUBLE, 1, 0});
    std::vector<std::string> added;
    for (;;) {
        const char* name = nullptr;
        int32_t id = 0, level = 0, type = 0, count = 0, flag = 0, answer = 0;
        void* value = nullptr;
        uint32_t size = 0;
        ASSERT_EQ(ORr_IO_metad_item_convert_add(&io, tag_, "BTR", &name, &id, &level, &value, &type, &count, &flag,
                                                &size, &answer),
                  0);
        if (!answer) break;
        ASSERT_NE(value, nullptr);
        if (type == METAD_ASCII) {
            added.push_back(std::string(name) + ":" + static_cast<const char*>(value) + ":" + std::to_string(size) +
                            ":" + std::to_string(flag));
        } else {
            double d = 0;
            std::memcpy(&d, value, 8);
            added.push_back(std::string(name) + ":" + std::to_string(d) + ":" + std::to_string(size));
        }
    }
    EXPECT_EQ(added, (std::vector<std::string>{"Artist:Jo:3:5", "Gamma:2.200000:8"}));
}

}  // namespace

// The first value of an integer metadata item, whatever its integer type, signed ones sign
// extended; other types, missing values and short values give none.
namespace {

TEST(MetadValueInteger, EveryIntegerTypeDecodes) {
    struct row {
        int32_t type;
        std::vector<uint8_t> bytes;  // host order
        int32_t count;
        bool decoded;
        int64_t value;
    };
    const auto of = [](auto v) {
        std::vector<uint8_t> b(sizeof v);
        std::memcpy(b.data(), &v, sizeof v);
        return b;
    };
    const row rows[] = {
        {METAD_UINT8, of(uint8_t{200}), 1, true, 200},
        {METAD_INT8, of(int8_t{-56}), 1, true, -56},
        {METAD_UINT16, of(uint16_t{65535}), 1, true, 65535},
        {METAD_INT16, of(int16_t{-1}), 1, true, -1},
        {METAD_UINT32, of(uint32_t{4000000000u}), 1, true, 4000000000},
        {METAD_INT32, of(int32_t{-7}), 1, true, -7},
        {METAD_BOOL, of(uint32_t{1}), 1, true, 1},
        {METAD_INT64, of(int64_t{-5000000000}), 1, true, -5000000000},
        {METAD_UINT64, of(uint64_t{UINT64_MAX}), 1, true, INT64_MAX},
        {METAD_UINT16, of(uint8_t{1}), 1, false, 0},   // one byte of a two-byte value
        {METAD_UINT16, of(uint16_t{9}), 0, false, 0},  // no values
        {METAD_DOUBLE, of(double{3}), 1, false, 0},
        {METAD_ASCII, {'7', 0}, 2, false, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "type " << r.type << " value " << r.value);
        int64_t v = 12345;
        EXPECT_EQ(metad_value_integer(r.type, r.bytes.data(), r.count, static_cast<uint32_t>(r.bytes.size()), &v),
                  r.decoded);
        EXPECT_EQ(v, r.decoded ? r.value : 12345);
    }
    int64_t v = 0;
    EXPECT_FALSE(metad_value_integer(METAD_UINT8, nullptr, 1, 1, &v));
}

}  // namespace
