/*
 * Turns a stream of metadata items into one XMP packet in a single pass. Write puts out the
 * packet's frame and descends through nested readers, which fetch items with Next until their own
 * group ends, so the nesting of the calls mirrors that of the items. Output is only ever appended
 * to out_, so whatever belongs in a start tag has to be known before that tag is finished.
 * Failures travel as PXException up to ORr_PX_XMP_write, which records them, returns the code and
 * drops the partial packet.
 */
#include "xmp_writer.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "io/io_context.h"
#include "io/metad_items.h"
#include "metadata/xmp_reader.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "runtime/px_exception.h"

namespace {

constexpr const char* kSource = "XMPFormat";
// BadTreesFail compares the recorded text with this message and the next one, so a change of
// wording has to be made there too.
constexpr const char* kUnknownId = "Unknown tag ID for XMP Metadata Writer.";
constexpr const char* kIllegalKind = "Illegal value type for XMP Metadata Writer.";
// The kind of an item: it opens a group, carries a value or closes a group. The test helpers use
// the same numbers as levels.
constexpr int32_t kStart = 1, kValue = 2, kEnd = 3;

using name_value = std::pair<std::string, std::string>;

// One fetched item with strings of its own, so it stays usable after its value buffer is freed and
// after further fetches.
struct fetched {
    std::string name;
    int32_t id = 0;
    int32_t kind = 0;
    std::string value;
};

// XML names: a letter, '_' or a byte of a multi-byte character first, then also digits, '-', '.';
// at most one ':' and not at either end.
bool valid_name(const std::string& name) {
    if (name.empty() || name.size() > 255) return false;
    int colons = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const bool start = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
        // The part after the colon starts afresh: dc:t passes, while in dc:1t the digit stands
        // right behind the colon and is refused.
        const bool first = i == 0 || name[i - 1] == ':';
        if (c == ':') {
            // Here first catches a leading colon as well as two in a row; a:b:c fails at its
            // second colon through the count.
            if (first || i + 1 == name.size() || ++colons > 1) return false;
            continue;
        }
        if (first ? !start : !(start || (c >= '0' && c <= '9') || c == '-' || c == '.')) return false;
    }
    return true;
}

class PXXMPMetadataFormatWriter {
public:
    PXXMPMetadataFormatWriter(IO_context* io, KR_memm_tag tag) : io_(io), tag_(tag) {}

    void Write() {
        if (!io_)
            PX_RAISE(KR_E_INTERNAL_ERROR_OCCURRED, "Invalid parameter in PXXMPMetadataFormatWriter::Write call.", 0, 0);
        out_ += "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>";
        out_ += "<x:xmpmeta xmlns:x='adobe:ns:meta/'>";
        out_ += "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n";
        fetched it;
        bool have = Next(it);
        while (have) {
            // The group's end stops the loop without another fetch, so items behind it stay with
            // the callback.
            if (it.id == XMP_ID_XMP) {
                if (it.kind != kEnd) Fail(kIllegalKind, it);
                break;
            }
            if (it.id != XMP_ID_DESCRIPTION || it.kind != kStart)
                Fail(it.id == XMP_ID_DESCRIPTION ? kIllegalKind : kUnknownId, it);
            // On true, it already holds the next group's start, and the short circuit keeps Next
            // from overwriting it.
            have = WriteDescription(it) || Next(it);
        }
        out_ += "</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
    }

    int64_t total() const { return total_; }
    const std::string& text() const { return out_; }

private:
    [[noreturn]] void Fail(const char* message, const fetched& it) {
        PX_RAISE(KR_E_INTERNAL_ERROR_OCCURRED, message, it.id, it.kind);
    }

    // Returns false, with it unchanged, when no item came. A nested reader that runs out simply
    // returns and its caller asks again, so the callback has to keep answering that there are no
    // more.
    bool Next(fetched& it) {
        const char* name = nullptr;
        int32_t id = 0, kind = 0, type = 0, count = 0, flag = 0, answer = 0;
        void* value = nullptr;
        uint32_t size = 0;
        // The result of a fetch is added up but not tested; answer alone decides whether there is
        // an item.
        total_ += ORr_IO_metad_item_convert_add(io_, tag_, "XMP", &name, &id, &kind, &value, &type, &count, &flag,
                                                &size, &answer);
        if (!answer) {
            if (value) KR_memm_free(tag_, value, __FILE__, __LINE__);
            return false;
        }
        it.name = name ? name : "";
        it.id = id;
        it.kind = kind;
        it.value.clear();
        if (value) {
            const char* text = static_cast<const char*>(value);
            // The text ends at the first NUL or after size bytes, whichever comes first: a, b and
            // NUL with size 3 give ab, and a buffer without a NUL is not read past its size.
            it.value.assign(text, strnlen(text, size));
            KR_memm_free(tag_, value, __FILE__, __LINE__);
        }
        return true;
    }

    // The item only supplies the error values. No escaping is needed, because valid_name admits no
    // markup character.
    void Name(const std::string& name, const fetched& it) {
        if (!valid_name(name))
            PX_RAISE(KR_E_INTERNAL_ERROR_OCCURRED, "Invalid XML name for XMP Metadata Writer.", it.id, it.kind);
        out_ += name;
    }
    // Text and attribute values alike: the five markup characters as references, CR kept as a
    // reference (a parser would turn it into LF), other control characters refused.
    void Escaped(const std::string& text) {
        // Unsigned, so that bytes of multi-byte characters (0x80 and up) pass through; as negative
        // chars they would fall below 0x20 and be refused as control characters.
        for (unsigned char c : text) {
            switch (c) {
                case '&': out_ += "&amp;"; break;
                case '<': out_ += "&lt;"; break;
                case '>': out_ += "&gt;"; break;
                case '"': out_ += "&quot;"; break;
                case '\'': out_ += "&apos;"; break;
                case '\r': out_ += "&#xD;"; break;
                default:
                    if (c < 0x20 && c != '\t' && c != '\n') {
                        PX_RAISE(KR_E_INTERNAL_ERROR_OCCURRED, "A value of the XMP metadata holds a control character.",
                                 c, 0);
                    }
                    out_.push_back(static_cast<char>(c));
            }
        }
    }
    // Writes an attribute, so the caller's start tag must not have its closing bracket yet.
    void Namespace(const name_value& ns, const fetched& it) {
        out_ += " xmlns:";
        Name(ns.first, it);
        out_ += "='";
        Escaped(ns.second);
        out_ += "'";
    }
    // After a "Namespace" start: its prefix and URI, up to its end.
    name_value ReadNamespace() {
        // Prefix and URI may come in either order, and a repeated one replaces the earlier. A
        // prefix that never came stays empty and is refused by Name when the declaration is
        // written.
        name_value ns;
        fetched it;
        while (Next(it)) {
            if (it.id == XMP_ID_NAMESPACE) {
                if (it.kind != kEnd) Fail(kIllegalKind, it);
                return ns;
            }
            if (it.id == XMP_ID_PREFIX)
                ns.first = it.value;
            else if (it.id == XMP_ID_URI)
                ns.second = it.value;
            else
                Fail(kUnknownId, it);
        }
        return ns;
    }

    // The group's start has been fetched. Returns whether *it holds a following item not yet used
    // (the next group's start).
    bool WriteDescription(fetched& it) {
        out_ += "<rdf:Description";
        declared_.clear();
        // While open is true the start tag is unfinished, since namespaces and rdf:about are
        // attributes of it. The first Properties group or the end of the description finishes it.
        bool open = true, about = false;
        auto close_start = [&] {
            if (open) out_ += ">";
            open = false;
        };
        while (Next(it)) {
            switch (it.id) {
                case XMP_ID_NAMESPACE: {
                    if (it.kind != kStart) Fail(kIllegalKind, it);
                    const name_value ns = ReadNamespace();
                    // Once the tag is finished, a namespace is still read to its end but not
                    // declared, so a later property using it must declare the prefix itself or
                    // fail in CheckPrefix.
                    if (open) {
                        Namespace(ns, it);
                        declared_.push_back(ns.first);
                    }
                    break;
                }
                case XMP_ID_ABOUT:
                    // XML allows an attribute once per element, so the first about is kept and
                    // later ones are passed over.
                    if (open && !about) {
                        out_ += " rdf:about='";
                        Escaped(it.value);
                        out_ += "'";
                        about = true;
                    }
                    break;
                case XMP_ID_PROPERTIES:
                    if (it.kind != kStart) Fail(kIllegalKind, it);
                    close_start();
                    out_ += "\n";
                    WriteProperties();
                    break;
                case XMP_ID_DESCRIPTION:
                    close_start();
                    out_ += "</rdf:Description>\n";
                    return it.kind == kStart;  // the next group started without this one ending
                default: Fail(kUnknownId, it);
            }
        }
        // The items ran out inside the group; it is closed all the same, so the tags stay
        // balanced.
        close_start();
        out_ += "</rdf:Description>\n";
        return false;
    }

    void WriteProperties() {
        fetched it;
        while (Next(it)) {
            if (it.id == XMP_ID_PROPERTIES) {
                if (it.kind != kEnd) Fail(kIllegalKind, it);
                return;
            }
            if (it.id != XMP_ID_PROPERTY) Fail(kUnknownId, it);
            if (it.kind != kStart) Fail(kIllegalKind, it);
            WriteProperty(it);
        }
    }

    void WriteProperty(const fetched& start) {
        const std::string name = start.name;
        out_ += "<";
        Name(name, start);
        // Collected until a value or container arrives, because they are attributes of the
        // property's own start tag.
        std::vector<name_value> namespaces;
        bool open = true;
        // Finishes the start tag on the first call and does nothing afterwards. local_ has to be
        // filled before CheckPrefix runs, since a property may declare the very prefix its own
        // name uses.
        auto close_start = [&](const fetched& at) {
            if (!open) return;
            local_.clear();
            for (const auto& ns : namespaces) {
                Namespace(ns, at);
                local_.push_back(ns.first);
            }
            CheckPrefix(name, start);
            out_ += ">";
            open = false;
        };
        fetched it;
        while (Next(it)) {
            if (it.id == XMP_ID_PROPERTY) {
                if (it.kind != kEnd) Fail(kIllegalKind, it);
                break;
            }
            switch (it.id) {
                case XMP_ID_NAMESPACE:
                    if (it.kind != kStart) Fail(kIllegalKind, it);
                    namespaces.push_back(ReadNamespace());
                    break;
                case XMP_ID_VALUE:
                    // Several values of one property are pieces of one text.
                    close_start(it);
                    Escaped(it.value);
                    break;
                case XMP_ID_BAG:
                case XMP_ID_ALT:
                case XMP_ID_SEQ:
                    if (it.kind != kStart) Fail(kIllegalKind, it);
                    close_start(it);
                    WriteArray(it.id);
                    break;
                case XMP_ID_STRUCT:
                    if (it.kind != kStart) Fail(kIllegalKind, it);
                    // This has to come before close_start, which ends the tag that the attribute
                    // belongs to.
                    out_ += " rdf:parseType='Resource'";
                    close_start(it);
                    out_ += "\n";
                    WriteFields(ReadFields());
                    break;
                default: Fail(kUnknownId, it);
            }
        }
        // Takes effect only when no value or container came: an empty dc:e still gets a complete
        // start tag and passes the prefix check.
        close_start(start);
        out_ += "</" + name + ">\n";
        // These prefixes are in scope inside this element only; if they stayed, a later property
        // could use one that is not declared for it.
        local_.clear();
    }

    // After a "Struct" start: its fields, up to its end.
    std::vector<name_value> ReadFields() {
        std::vector<name_value> fields;
        fetched it;
        while (Next(it)) {
            if (it.id == XMP_ID_STRUCT) {
                if (it.kind != kEnd) Fail(kIllegalKind, it);
                break;
            }
            if (it.id != XMP_ID_PROPERTY) Fail(kUnknownId, it);
            if (it.kind != kStart) Fail(kIllegalKind, it);
            // Name is called here just to raise the error. WriteFields writes the names without
            // this check, so it has to happen while reading.
            if (!valid_name(it.name)) Name(it.name, it);
            name_value field{it.name, ""};
            fetched v;
            for (;;) {
                if (!Next(v)) return fields;
                if (v.id == XMP_ID_PROPERTY && v.kind == kEnd) break;
                // A field holds plain values alone: another Property start counts as an illegal
                // kind, a nested struct or array as an unknown id.
                if (v.id != XMP_ID_VALUE) Fail(v.id == XMP_ID_PROPERTY ? kIllegalKind : kUnknownId, v);
                field.second += v.value;
            }
            fields.push_back(std::move(field));
        }
        return fields;
    }
    void WriteFields(const std::vector<name_value>& fields) {
        for (const auto& f : fields) {
            // The item is made up from the field, to give CheckPrefix an id and a kind for its
            // error.
            CheckPrefix(f.first, fetched{f.first, XMP_ID_PROPERTY, kStart, {}});
            out_ += "<" + f.first + ">";
            Escaped(f.second);
            out_ += "</" + f.first + ">\n";
        }
    }

    void WriteArray(int32_t id) {
        const char* container = id == XMP_ID_BAG ? "rdf:Bag" : id == XMP_ID_ALT ? "rdf:Alt" : "rdf:Seq";
        out_ += std::string("\n<") + container + ">\n";
        fetched it;
        while (Next(it)) {
            if (it.id == XMP_ID_BAG || it.id == XMP_ID_ALT || it.id == XMP_ID_SEQ) {
                if (it.kind != kEnd) Fail(kIllegalKind, it);
                break;
            }
            if (it.id != XMP_ID_PROPERTY) Fail(kUnknownId, it);
            WriteItem();
        }
        out_ += std::string("</") + container + ">\n";
    }

    // Gathers the whole item before writing anything, because the language belongs in the start
    // tag and may be fetched after the value.
    void WriteItem() {
        std::string value;
        std::vector<name_value> qualifiers;
        std::vector<name_value> fields;
        bool is_struct = false;
        fetched it;
        while (Next(it)) {
            if (it.id == XMP_ID_PROPERTY) {
                if (it.kind != kEnd) Fail(kIllegalKind, it);
                break;
            }
            if (it.id == XMP_ID_VALUE) {
                value += it.value;
            } else if (it.id == XMP_ID_LANG) {
                qualifiers.emplace_back(it.name, it.value);
            } else if (it.id == XMP_ID_STRUCT && it.kind == kStart) {
                is_struct = true;
                for (auto& f : ReadFields()) fields.push_back(std::move(f));
            } else {
                Fail(kUnknownId, it);
            }
        }
        // A single qualifier named Lang, in any letter case, becomes an attribute: Lang fr with
        // the value Bonjour gives an rdf:li with xml:lang='fr' around Bonjour.
        const bool lang = qualifiers.size() == 1 && strcasecmp(qualifiers[0].first.c_str(), "Lang") == 0;
        out_ += "<rdf:li";
        if (lang) {
            out_ += " xml:lang='";
            Escaped(qualifiers[0].second);
            out_ += "'";
        }
        if (is_struct) {
            out_ += " rdf:parseType='Resource'>\n";
            WriteFields(fields);
        } else if (lang || qualifiers.empty()) {
            out_ += ">";
            Escaped(value);
        } else {
            // Other qualifiers need the long RDF form, where they are elements beside an rdf:value
            // that holds the item's text.
            out_ += "><rdf:Description>";
            for (const auto& q : qualifiers) {
                fetched at{q.first, XMP_ID_LANG, kValue, {}};
                out_ += "<";
                Name(q.first, at);
                CheckPrefix(q.first, at);
                out_ += ">";
                Escaped(q.second);
                out_ += "</" + q.first + ">\n";
            }
            out_ += "<rdf:value>";
            Escaped(value);
            out_ += "</rdf:value>\n</rdf:Description>";
        }
        out_ += "</rdf:li>\n";
    }

    // An element name's prefix must be declared: on the description, on the property, or one of
    // the packet's own (rdf, x, xml); a name without prefix needs nothing.
    void CheckPrefix(const std::string& name, const fetched& at) {
        const size_t colon = name.find(':');
        if (colon == std::string::npos) return;
        const std::string prefix = name.substr(0, colon);
        if (prefix == "rdf" || prefix == "x" || prefix == "xml") return;
        for (const auto* list : {&declared_, &local_}) {
            for (const std::string& p : *list) {
                if (p == prefix) return;
            }
        }
        PX_RAISE(KR_E_INTERNAL_ERROR_OCCURRED, "Undeclared namespace prefix for XMP Metadata Writer.", at.id, at.kind);
    }

    IO_context* io_;
    KR_memm_tag tag_;
    int64_t total_ = 0;
    // Prefixes declared on the current rdf:Description; cleared when the next one starts.
    std::vector<std::string> declared_;
    // Prefixes declared on the current property; CheckPrefix also consults them for its struct
    // fields and array items.
    std::vector<std::string> local_;
    std::string out_;
};

}  // namespace

// No exception of the two kinds caught below leaves this function. *buffer is assigned only after
// the last step that can fail, and length is filled only along with it.
int64_t ORr_PX_XMP_write(IO_context* io, KR_memm_tag tag, int32_t /*reserved*/, char** buffer, uint32_t* length) {
    try {
        PXXMPMetadataFormatWriter writer(io, tag);
        writer.Write();
        const std::string& text = writer.text();
        // Keeps the length, and the length plus its NUL, within 32 bits.
        if (text.size() >= UINT32_MAX) PX_RAISE(KR_E_GLOBAL_MEMORY_DEPLETED, nullptr, 0, 0);
        if (buffer) {
            // The packet must outlive the writer and its string; malloc matches the free in
            // ORr_PX_XMP_write_delete_buffer.
            auto* out = static_cast<char*>(std::malloc(text.size() + 1));
            if (!out) PX_RAISE(KR_E_GLOBAL_MEMORY_DEPLETED, nullptr, static_cast<int64_t>(text.size()), 0);
            std::memcpy(out, text.c_str(), text.size() + 1);
            *buffer = out;
            if (length) *length = static_cast<uint32_t>(text.size());
        }
        return writer.total();
    } catch (const PXException& e) {
        KR_err_record_set(kSource, 0, e.code_get(), 0, e.value1_get(), e.value2_get(), e.description_get());
        return e.code_get();
    } catch (const std::bad_alloc&) {
        // Thrown when a string or vector of the writer cannot grow.
        KR_err_record_set(kSource, 0, KR_E_GLOBAL_MEMORY_DEPLETED, 0, 0, 0, nullptr);
        return KR_E_GLOBAL_MEMORY_DEPLETED;
    }
}

void ORr_PX_XMP_write_delete_buffer(char* buffer) { std::free(buffer); }
