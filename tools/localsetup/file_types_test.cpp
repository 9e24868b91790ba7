#include "file_types.h"

#include <stdexcept>

#include "test_support.h"

using namespace win;
using namespace localsetup;

namespace {

class FileTypes : public localsetup_testing::registry_test {
protected:
    FileTypeList& build(const std::string& ini = "") {
        associations_.BuildFileTypeList(CFileAssociations::ListA, ini);
        return associations_.List(CFileAssociations::ListA);
    }
    static const CFileTypeEntry* row(const FileTypeList& list, const std::string& description) {
        for (const auto& e : list)
            if (e.description == description) return &e;
        return nullptr;
    }
    CFileAssociations associations_;
};

TEST_F(FileTypes, TheDefaultDataGiveSixteenRows) {
    const auto& list = build();
    const std::vector<std::pair<std::string, std::string>> want = {
        {"Adobe PDF", ".pdf"},
        {"TIFF", ".tiff, .tif"},
        {"Tevra-Associated PDF", ".tpdf"},
        {"JPG", ".jpg"},
        {"GIF", ".gif"},
        {"PNG", ".png"},
        {"AutoCAD", ".dwg, .dxf"},
        {"Photoshop Document", ".psd"},
        {"CMU Image", ".ras"},
        {"Email Message", ".eml, .msg"},
        {"Microsoft Word", ".doc, .docx"},
        {"Microsoft PowerPoint", ".ppt, .pptx"},
        {"Microsoft Excel", ".xls, .xlsx"},
        {"JP2", ".jp2"},
        {"DCM", ".dcm"},
        {"DGN", ".dgn"},
    };
    ASSERT_EQ(list.size(), want.size());
    std::size_t pairs = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(list[i].description, want[i].first);
        EXPECT_EQ(list[i].extensions_text, want[i].second);
        EXPECT_FALSE(list[i].mime.default_on || list[i].extension.default_on) << want[i].first;
        EXPECT_EQ(list[i].mime_types.size(), list[i].extensions.size());
        pairs += list[i].mime_types.size();
    }
    EXPECT_EQ(pairs, 28u);
    EXPECT_EQ(row(list, "AutoCAD")->mime_types.size(), 6u);
    EXPECT_EQ(row(list, "JPG")->mime_types, (std::vector<std::string>{"image/jpeg", "image/pjpeg"}));
    EXPECT_EQ(row(list, "JPG")->extensions, (std::vector<std::string>{".jpg", ".jpg"}));
    EXPECT_EQ(row(list, "Email Message")->mime_types.size(), 3u);
}

TEST_F(FileTypes, IniDefaults) {
    struct Case {
        const char* value;
        bool on;
    } cases[] = {{"1", true}, {"11", true}, {"2", false}, {"0", false}, {"10", false}, {"", false}};
    for (const auto& c : cases) {
        const auto ini = write_file("local.ini", std::string("[fileAssociation]\nTIFF=") + c.value + "\n");
        const auto& list = build(ini);
        const auto* tiff = row(list, "TIFF");
        ASSERT_NE(tiff, nullptr);
        EXPECT_EQ(tiff->mime.default_on, c.on) << c.value;
        EXPECT_EQ(tiff->extension.default_on, c.on) << c.value;
        EXPECT_FALSE(row(list, "PNG")->mime.default_on);
    }
}

TEST_F(FileTypes, MachineListsReplaceTheTablesOnlyWhenTheyHoldText) {
    // A first state "10": only the MIME default of the first row.
    put(HKEY_LOCAL_MACHINE, "", "Supported MIME Type States",
        "10|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0");
    {
        const auto& list = build();
        EXPECT_TRUE(list[0].mime.default_on);
        EXPECT_FALSE(list[0].extension.default_on);
    }
    // Shorter lists end the list; separators in runs count once; an item whose MIME type and
    // extension belong to two other rows is skipped.
    put(HKEY_LOCAL_MACHINE, "", "Supported MIME Types", "||a/one|a/two||a/one|b/x|a/three");
    put(HKEY_LOCAL_MACHINE, "", "Supported MIME Type Extensions", "one|two|TWO|one|three|x");
    put(HKEY_LOCAL_MACHINE, "", "Supported MIME Type Descriptions", "One|Two|Three|Four|Five");
    put(HKEY_LOCAL_MACHINE, "", "Supported MIME Type States", "0|11|0|0|0|0|0|0");
    {
        const auto& list = build();
        // "a/one" with ".two" for "Three": both belong to other rows, skipped; "b/x" with ".one" for
        // "Four": only the extension is known, so the pair joins the extension's row.
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[0].description, "One");
        EXPECT_EQ(list[0].mime_types, (std::vector<std::string>{"a/one", "b/x"}));
        EXPECT_EQ(list[0].extensions_text, ".one");
        EXPECT_EQ(list[1].description, "Two");
        EXPECT_TRUE(list[1].extension.default_on);
        EXPECT_EQ(list[2].description, "Five");  // the descriptions ran out after it
        EXPECT_EQ(list[2].extensions_text, ".three");
    }
    // An empty or non-text machine value leaves the string table's list in force.
    put(HKEY_LOCAL_MACHINE, "", "Supported MIME Types", "");
    put(HKEY_LOCAL_MACHINE, "", "Supported MIME Type Extensions", "5", REG_DWORD);
    put(HKEY_LOCAL_MACHINE, "", "Supported MIME Type Descriptions", "x|y", REG_EXPAND_SZ);
    win::HKEY root = HKEY_LOCAL_MACHINE;
    ASSERT_EQ(RegDeleteValueA(root, "Supported MIME Type States"), ERROR_SUCCESS);
    EXPECT_EQ(build().size(), 16u);
}

TEST_F(FileTypes, StateOperations) {
    auto& a = build();
    a[0].mime.default_on = a[0].extension.default_on = true;  // on by default, current off
    a[1].extension.current = true;                            // owned
    a[2].extension.current = true;
    a[2].extension.mixed = true;  // mixed: not cleared as owned, restored
    RestoreDefaults(a);
    EXPECT_TRUE(a[0].extension.changed && a[0].extension.new_state);
    EXPECT_TRUE(a[1].extension.changed && !a[1].extension.new_state);
    EXPECT_TRUE(a[2].extension.changed && !a[2].extension.new_state);
    EXPECT_FALSE(a[3].extension.changed);

    auto& fresh = build();
    fresh[1].extension.current = true;
    fresh[2].extension.current = true;
    fresh[2].extension.mixed = true;
    ClearOwned(fresh);
    EXPECT_TRUE(fresh[1].extension.changed && !fresh[1].extension.new_state);
    EXPECT_FALSE(fresh[2].extension.changed);
    EXPECT_FALSE(fresh[0].extension.changed);

    associations_.BuildFileTypeList(CFileAssociations::ListB, "");
    auto& b = associations_.List(CFileAssociations::ListB);
    b[1].extension.current = true;
    b[3].mime.mixed = true;
    CopyChoices(fresh, b);
    EXPECT_TRUE(b[1].extension.changed && !b[1].extension.new_state);
    EXPECT_TRUE(b[2].extension.changed && b[2].extension.new_state);  // A's current on (mixed there)
    EXPECT_TRUE(b[3].mime.changed && !b[3].mime.new_state);
    EXPECT_FALSE(b[4].extension.changed);
    b.pop_back();
    EXPECT_THROW(CopyChoices(fresh, b), std::out_of_range);
}

}  // namespace
