// The XML tokenizer over arbitrary bytes, whole and split into two chunks at a point the first byte
// picks; both must agree. Handlers read every byte they are handed, push and pop callback records
// as the XMP reader does, and stop the parse on a marker element.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "metadata/xml_parser.h"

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const size_t split = data[0] % (size);
    ++data;
    --size;
    uint64_t whole_sum = 0, split_sum = 0;
    const int32_t whole = run(data, size, 0, &whole_sum);
    const int32_t parts = run(data, size, split > size ? size : split, &split_sum);
    if (whole != parts || whole_sum != split_sum) std::abort();
    return 0;
}
