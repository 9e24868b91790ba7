// The XML tokenizer over arbitrary bytes, whole and split into two chunks at a point the first byte
// picks; both must agree. Handlers read every byte they are handed, push and pop callback records
// as the XMP reader does, and stop the parse on a marker element. Then the XMP reader turns the
// same bytes into metadata items (it may fail but must record why), and a whole item tree goes
// through the XMP writer and back through the reader, which must give the same tree.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/io_context.h"
#include "io/io_exchange.h"
#include "metadata/xml_parser.h"
#include "metadata/xmp_reader.h"
#include "metadata/xmp_testing.h"
#include "metadata/xmp_writer.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"
#include "runtime/lib_startup.h"

namespace {

struct sink {
    uint64_t sum = 0;
    tag_PXXMLCallbacks record{};
};

void touch(sink* s, const char* text, int32_t n) {
    for (int32_t i = 0; i < n; ++i) s->sum += static_cast<uint8_t>(text[i]);
}

tag_PXXMLCallbacks callbacks(sink* s) {
    tag_PXXMLCallbacks c{};
    c.startElement = [](PXXMLParser* p, void* u, const char* name, const char** atts) {
        auto* s = static_cast<sink*>(u);
        touch(s, name, static_cast<int32_t>(std::strlen(name)));
        for (int i = 0; atts[i]; i += 2) {
            if (!atts[i + 1]) std::abort();
            touch(s, atts[i + 1], static_cast<int32_t>(std::strlen(atts[i + 1])));
        }
        if (std::strcmp(name, "push") == 0) p->callbackStack.Push(s->record);
        if (std::strcmp(name, "stop") == 0) p->status = PXXML_STOPPED;
    };
    c.characterData = [](PXXMLParser*, void* u, const char* t, int32_t n) { touch(static_cast<sink*>(u), t, n); };
    c.endElement = [](PXXMLParser* p, void* u, const char* name) {
        touch(static_cast<sink*>(u), name, static_cast<int32_t>(std::strlen(name)));
        if (std::strcmp(name, "push") == 0 && p->callbackStack.Count() > 1) p->callbackStack.Pop();
    };
    c.cdataText = [](PXXMLParser*, void* u, const char* t, int32_t n) { touch(static_cast<sink*>(u), t, n); };
    c.doctypeText = [](PXXMLParser*, void* u, const char* t, int32_t n) { touch(static_cast<sink*>(u), t, n); };
    c.userData = s;
    return c;
}

int32_t run(const uint8_t* data, size_t size, size_t split, uint64_t* sum) {
    sink s;
    s.record = callbacks(&s);
    PXXMPXMLParser parser;
    parser.callbackStack.Push(s.record);
    int32_t r = parser.Parse(data, static_cast<int32_t>(split), 0);
    if (r == 0) r = parser.Parse(data + split, static_cast<int32_t>(size - split), 1);
    *sum = s.sum;
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (iPX_library_startup() != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const size_t split = data[0] % (size);
    ++data;
    --size;
    uint64_t whole_sum = 0, split_sum = 0;
    const int32_t whole = run(data, size, 0, &whole_sum);
    const int32_t parts = run(data, size, split > size ? size : split, &split_sum);
    if (whole != parts || whole_sum != split_sum) std::abort();

    // The reader; when it gives one whole tree, the writer, whose packet must read back to the same
    // tree.
    KR_error_clear();
    IO_context io{};
    if (IO_inst_lookup(&io) != 0) std::abort();
    static const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    xmp_test::tree_sink first;
    IO_inst_metad_callback_set(&io, &first, nullptr, nullptr, xmp_test::tree_sink::get);
    const int64_t r = ORr_PX_XMP_read(&io, tag, data, static_cast<int32_t>(size));
    if (r != 0 && KR_err_count_get() == 0) std::abort();
    KR_error_clear();
    size_t packets = 0;
    for (const auto& item : first.items) packets += item.id == XMP_ID_XMP && item.level == 1;
    // The writer takes one "XMP" group.
    if (r == 0 && packets == 1 && first.open == 0) {
        xmp_test::item_source source;
        source.items.assign(first.items.begin() + 1, first.items.end());
        IO_inst_metad_callback_set(&io, &source, nullptr, xmp_test::item_source::add, nullptr);
        char* packet = nullptr;
        uint32_t length = 0;
        const int64_t w = ORr_PX_XMP_write(&io, tag, 0, &packet, &length);
        if (w == 0) {
            xmp_test::tree_sink second;
            IO_inst_metad_callback_set(&io, &second, nullptr, nullptr, xmp_test::tree_sink::get);
            if (ORr_PX_XMP_read(&io, tag, packet, static_cast<int32_t>(length)) != 0) {
                char text[1100] = "", file[256] = "";
                int32_t line = 0, level = 0;
                int64_t code = 0, v1 = 0, v2 = 0;
                KR_err_record_get(0, file, sizeof file, &line, &code, &level, &v1, &v2, text, sizeof text);
                std::fprintf(stderr, "written: %.*s\nnot read back: %s (%lld, %lld)\n", static_cast<int>(length),
                             packet, text, static_cast<long long>(v1), static_cast<long long>(v2));
                std::abort();
            }
            if (second.text != first.text) {
                std::fprintf(stderr, "read:    %s\nwritten: %.*s\nre-read: %s\n", first.text.c_str(),
                             static_cast<int>(length), packet, second.text.c_str());
                std::abort();
            }
        } else if (KR_err_count_get() == 0) {
            std::abort();
        }
        ORr_PX_XMP_write_delete_buffer(packet);
    }
    KR_memm_free_all(tag, __FILE__, __LINE__);
    KR_error_clear();
    return 0;
}
