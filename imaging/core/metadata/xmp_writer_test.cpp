// The XMP writer: items read from exiftool's packets and hand-made item trees become packets that
// xmllint accepts and exiftool and our reader read back with the same values.
#include "xmp_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/io_context.h"
#include "io/io_exchange.h"
#include "io/io_testing.h"
#include "metadata/xmp_reader.h"
#include "metadata/xmp_testing.h"
#include "runtime/kr_memm.h"

namespace {

using xmp_test::item_copy;
using xmp_test::item_source;
using xmp_test::tree_sink;

// Feeds the writer from source_ and collects the reader's output in a tree_sink. Both callbacks
// share one user pointer but cast it to different types, so the pointer registered must suit the
// direction in use: source_ for writing, a sink for reading.
class XmpWriter : public io_test::io_fixture {
protected:
    void SetUp() override {
        io_fixture::SetUp();
        tag_ = KR_memm_unique_tag_get(__FILE__, __LINE__);
        ASSERT_EQ(IO_inst_lookup(&io_), 0);
        IO_inst_metad_callback_set(&io_, &source_, nullptr, item_source::add, tree_sink::get);
    }
    void TearDown() override {
        KR_memm_free_all(tag_, __FILE__, __LINE__);
        io_fixture::TearDown();
    }
    // The packet for the items (the "XMP" start left out, as a filter consumes it), or the failure.
    int64_t write(const std::vector<item_copy>& items, std::string* packet) {
        // Resets next as well as the items, so that a second write in the same test starts at the
        // first item again.
        source_ = {};
        // Trees from the reader begin with the XMP start and hand-made ones do not; the size test
        // keeps items[0] from being touched in an empty list.
        source_.items.assign(items.begin() + (items.size() && items[0].id == XMP_ID_XMP ? 1 : 0), items.end());
        char* buffer = nullptr;
        uint32_t length = 0;
        const int64_t r = ORr_PX_XMP_write(&io_, tag_, 0, &buffer, &length);
        // On failure buffer stays null and *packet keeps its old content.
        if (buffer) {
            packet->assign(buffer, length);
            ORr_PX_XMP_write_delete_buffer(buffer);
        }
        return r;
    }
    tree_sink read(const std::string& packet) {
        tree_sink sink;
        IO_inst_metad_callback_set(&io_, &sink, nullptr, item_source::add, tree_sink::get);
        EXPECT_EQ(ORr_PX_XMP_read(&io_, tag_, packet.data(), static_cast<int32_t>(packet.size())), 0);
        // Points the callbacks back at source_. Without this the next write would treat the local
        // sink, gone by then, as an item_source.
        IO_inst_metad_callback_set(&io_, &source_, nullptr, item_source::add, tree_sink::get);
        return sink;
    }
    bool xmllint_accepts(const std::string& packet) {
        // Without xmllint this check is skipped and counts as passed.
        if (!io_test::tool_available("xmllint")) return true;
        const std::string path = dir_.file("w.xmp");
        io_test::write_file(path, packet.data(), packet.size());
        // Namespace errors leave the exit status at 0: nothing at all may be said.
        return xmp_test::output_of("xmllint --noout " + path + " 2>&1 && echo ok") == "ok\n";
    }
    IO_context io_{};
    item_source source_;
    KR_memm_tag tag_ = 0;
    io_test::temp_dir dir_;
};

// Short makers for a group start, a group end and a value, at levels 1, 3 and 2.
item_copy S(const std::string& n, int32_t id) { return {n, id, 1, ""}; }
item_copy E(const std::string& n, int32_t id) { return {n, id, 3, ""}; }
item_copy V(const std::string& n, int32_t id, const std::string& v) { return {n, id, 2, v}; }

// One description of prefix dc holding the given properties.
std::vector<item_copy> tree(const std::vector<item_copy>& properties, const std::string& about = "") {
    // The list starts at the description, without an XMP start, but does end with the XMP end that
    // stops the writer.
    std::vector<item_copy> t = {S("U", 1),
                                V("about", 5, about),
                                S("Namespace", 2),
                                V("Prefix", 3, "dc"),
                                V("URI", 4, "http://purl.org/dc/elements/1.1/"),
                                E("Namespace", 2),
                                S("Properties", 6)};
    t.insert(t.end(), properties.begin(), properties.end());
    for (const auto& i : {E("Properties", 6), E("U", 1), E("XMP", 113)}) t.push_back(i);
    return t;
}

// Compares three ways: the trees before and after writing, the packets of two successive writes,
// and the values exiftool reads from both files.
TEST_F(XmpWriter, ExiftoolPacketsRoundTrip) {
    if (!io_test::tool_available("exiftool")) GTEST_SKIP() << "exiftool missing";
    const std::string source = dir_.file("p.xmp");
    // The tags cover markup characters, a language alternative, a list of two, both kinds of
    // quote, a line break, a struct and a list of structs.
    const std::string cmd =
        "exiftool -q -o " + source +
        " '-XMP-dc:Title=A & B <c>' -XMP-dc:Title-fr=Bonjour -XMP-dc:Subject=one -XMP-dc:Subject=two"
        " \"-XMP-dc:Rights=say \\\"hi\\\" it's\" '-XMP-xmp:Label=line1\nline2'"
        " -XMP-iptcCore:CreatorCity=Paris -XMP-iptcCore:CreatorWorkEmail=a@b"
        " -XMP-xmpMM:HistoryAction=saved '-XMP-xmpMM:HistoryWhen=2020:01:02 03:04:05'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const auto bytes = io_test::read_file(source);
    const tree_sink first = read(std::string(bytes.begin(), bytes.end()));
    std::string packet;
    ASSERT_EQ(write(first.items, &packet), 0);
    EXPECT_TRUE(xmllint_accepts(packet)) << packet;
    const tree_sink second = read(packet);
    // The tree text leaves ids out, so this compares names, values and nesting.
    EXPECT_EQ(second.text, first.text);
    std::string again;
    ASSERT_EQ(write(second.items, &again), 0);
    // Writing what was read from our own packet must change nothing, byte for byte.
    EXPECT_EQ(again, packet);

    // exiftool reads our packet back with the values it wrote.
    const std::string ours = dir_.file("ours.xmp");
    io_test::write_file(ours, packet.data(), packet.size());
    const char* tags =
        " -XMP-dc:Title -XMP-dc:Title-fr -XMP-dc:Subject -XMP-dc:Rights -XMP-xmp:Label"
        " -XMP-iptcCore:CreatorCity -XMP-xmpMM:HistoryWhen ";
    // The JSON names the file it came from, and the two paths differ; the comparison therefore
    // starts at the line break after SourceFile.
    auto values = [&](const std::string& path) {
        const std::string json = xmp_test::output_of(std::string("exiftool -j") + tags + path);
        return json.substr(json.find('\n', json.find("SourceFile")));  // past the file's name
    };
    EXPECT_EQ(values(ours), values(source));
    EXPECT_NE(xmp_test::output_of("exiftool -s3 -XMP-dc:Title -XMP-xmpMM:HistoryWhen " + ours)
                  .find("A & B <c>\n2020:01:02 03:04:05"),
              std::string::npos);
}

TEST_F(XmpWriter, ValuesAndNamesAreSafe) {
    // Holds all five markup characters and a CR LF pair. A bare CR would come back from the parser
    // as LF, so the comparison below fails unless it is written as a reference.
    const std::string awkward = "a & b <c> \"q\" it's\r\nx";
    const auto items =
        tree({S("dc:t", 7), V("Value", 8, awkward), E("dc:t", 7), S("dc:l", 7), S("Alt", 12), S("Item", 7),
              V("Lang", 10, "x-'y"), V("Value", 8, awkward), E("Item", 7), E("Alt", 12), E("dc:l", 7)},
             "it's <about>");
    std::string packet;
    ASSERT_EQ(write(items, &packet), 0);
    EXPECT_TRUE(xmllint_accepts(packet)) << packet;
    // Attributes stand in apostrophes, so an unescaped one in the value would end rdf:about early.
    EXPECT_NE(packet.find("rdf:about='it&apos;s &lt;about&gt;'"), std::string::npos);
    const tree_sink back = read(packet);
    EXPECT_NE(back.text.find("about=it's <about>;"), std::string::npos) << back.text;
    EXPECT_NE(back.text.find("dc:t{Value=" + awkward + ";}"), std::string::npos) << back.text;
    EXPECT_NE(back.text.find("Item{Lang=x-'y;Value=" + awkward + ";}"), std::string::npos) << back.text;

    // An empty tree, a property without values, several values of one property.
    ASSERT_EQ(write({E("XMP", 113)}, &packet), 0);
    EXPECT_TRUE(xmllint_accepts(packet));
    ASSERT_EQ(
        write(tree({S("dc:e", 7), E("dc:e", 7), S("dc:m", 7), V("Value", 8, "a\n"), V("Value", 8, "b"), E("dc:m", 7)}),
              &packet),
        0);
    EXPECT_TRUE(xmllint_accepts(packet)) << packet;
    // Two Value items, a with a line break and b, are written as one text and so read back as a
    // single value.
    EXPECT_NE(read(packet).text.find("dc:m{Value=a\nb;}"), std::string::npos);
    // Without a buffer the items are consumed and nothing is handed back.
    source_ = {};
    source_.items = tree({S("dc:a", 7), V("Value", 8, "1"), E("dc:a", 7)});
    // Called directly, because write() always passes a buffer.
    EXPECT_EQ(ORr_PX_XMP_write(&io_, tag_, 0, nullptr, nullptr), 0);
    // The XMP end is the last item, so the writer must have fetched the whole list to stop there.
    EXPECT_EQ(source_.next, source_.items.size());
}

// Empty values, however the packet spelt them, and namespaces with odd URIs come back unchanged.
TEST_F(XmpWriter, EmptyValuesRoundTrip) {
    const std::string head =
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
        "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>";
    const std::string tail = "</rdf:RDF></x:xmpmeta>";
    // The rows spell empty values as an attribute, as a start and end tag pair and as a
    // self-closing element.
    const std::vector<std::string> descriptions = {
        "<rdf:Description rdf:about='' xmlns:p='u:v/' p:t='' p:d='a'/>",
        "<rdf:Description rdf:about='' xmlns:p='u:v/'><p:t></p:t><p:d>a</p:d></rdf:Description>",
        "<rdf:Description rdf:about='' xmlns:p='u:v/'><p:t/></rdf:Description>",
        "<rdf:Description rdf:about='' xmlns:p=''  p:t=''/>",
        "<rdf:Description rdf:about='' xmlns:p=''><p:t>b</p:t></rdf:Description>",
    };
    for (const std::string& d : descriptions) {
        const tree_sink first = read(head + d + tail);
        std::string packet;
        ASSERT_EQ(write(first.items, &packet), 0) << d;
        // The expected text is what the reader made of the original, so the test checks that
        // writing preserves it and not how the reader treats each spelling.
        EXPECT_EQ(read(packet).text, first.text) << d << "\n" << packet;
    }
}

TEST_F(XmpWriter, BadTreesFail) {
    struct row {
        std::vector<item_copy> items;
        const char* message;
    };
    // Each row breaks one rule and names the message it must cause: name syntax, an id out of
    // place, an undeclared prefix on a property or a struct field, a wrong kind, or a control
    // character.
    const std::vector<row> rows = {
        {tree({S("dc:bad name", 7), V("Value", 8, "x"), E("dc:bad name", 7)}),
         "Invalid XML name for XMP Metadata Writer."},
        {tree({S("dc:<x", 7), E("dc:<x", 7)}), "Invalid XML name for XMP Metadata Writer."},
        {{S("U", 1), S("Namespace", 2), V("Prefix", 3, "a'b"), E("Namespace", 2), E("U", 1), E("XMP", 113)},
         "Invalid XML name for XMP Metadata Writer."},
        {tree({S("dc:a", 7), V("x", 9, "1"), E("dc:a", 7)}), "Unknown tag ID for XMP Metadata Writer."},
        {tree({S("zz:a", 7), V("Value", 8, "1"), E("zz:a", 7)}),
         "Undeclared namespace prefix for XMP Metadata Writer."},
        {tree({S("dc:s", 7), S("Struct", 14), S("zz:f", 7), V("Value", 8, "1"), E("zz:f", 7), E("Struct", 14),
               E("dc:s", 7)}),
         "Undeclared namespace prefix for XMP Metadata Writer."},
        {{S("U", 1), V("Value", 8, "x"), E("U", 1)}, "Unknown tag ID for XMP Metadata Writer."},
        {tree({S("dc:a", 7), V("Bag", 11, ""), E("dc:a", 7)}), "Illegal value type for XMP Metadata Writer."},
        {{S("XMP", 113)}, "Illegal value type for XMP Metadata Writer."},
        {tree({S("dc:a", 7), V("Value", 8, std::string("a\x01", 2)), E("dc:a", 7)}),
         "A value of the XMP metadata holds a control character."},
    };
    for (const row& r : rows) {
        // Clears earlier records, so that exactly one is expected for each row.
        KR_error_clear();
        std::string packet = "untouched";
        source_ = {};
        // Set directly instead of through write(), which would drop the leading XMP start that one
        // of the rows consists of.
        source_.items = r.items;
        char* buffer = nullptr;
        EXPECT_EQ(ORr_PX_XMP_write(&io_, tag_, 0, &buffer, nullptr), -1005) << r.message;
        EXPECT_EQ(buffer, nullptr);
        const auto recs = io_test::records();
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_EQ(recs[0].level, 0);
        EXPECT_EQ(recs[0].text, r.message);
    }
    KR_error_clear();
    // A null context is refused before any item is fetched, with the same code as a bad tree.
    EXPECT_EQ(ORr_PX_XMP_write(nullptr, tag_, 0, nullptr, nullptr), -1005);
    KR_error_clear();
}

}  // namespace
