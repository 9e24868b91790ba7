#include "store_check.h"

#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cerrno>

#include "platform/fs/fs.h"

namespace localsetup {

void LineAndColumn(const std::string& text, std::size_t offset, std::size_t* line, std::size_t* column) {
    std::size_t l = 1, c = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++l;
            c = 1;
        } else {
            ++c;
        }
    }
    *line = l;
    *column = c;
}

std::optional<std::string> DamagedStore(win::HKEY root) {
    win::HKEY k = nullptr;
    const win::LSTATUS status = win::RegOpenKeyExA(root, "", 0, win::KEY_READ, &k);
    if (status == win::ERROR_SUCCESS) win::RegCloseKey(k);
    if (status != win::ERROR_BADDB) return std::nullopt;
    const std::string path = platform::registry::store_path(root);
    const std::string head = "the registry store " + path + " is damaged: ";
    const std::string tail = "; it is left as it is";
    auto fd = platform::fs::open_regular_file(path, platform::fs::access::read);
    if (!fd) {
        // A store the user may not read is a matter of rights, which the access probe answers.
        if (fd.err().code == EACCES || fd.err().code == EPERM) return std::nullopt;
        return head + "it cannot be read (errno " + std::to_string(fd.err().code) + ")" + tail;
    }
    auto size = platform::fs::file_size(fd->get());
    if (!size || *size > platform::registry::kMaxStoreSize)
        return head + "it is larger than " + std::to_string(platform::registry::kMaxStoreSize) + " bytes" + tail;
    std::string text(static_cast<std::size_t>(*size), '\0');
    auto n = platform::fs::read_at(fd->get(), 0, text.data(), text.size());
    if (!n || *n != text.size()) return head + "it cannot be read whole" + tail;
    rapidjson::BaseReaderHandler<> any;
    rapidjson::Reader reader;
    rapidjson::MemoryStream ms(text.data(), text.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> in(ms);
    const auto ok = reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag |
                                 rapidjson::kParseStopWhenDoneFlag>(in, any);
    std::size_t offset = 0;
    std::string reason;
    if (ok.IsError()) {
        offset = ok.Offset();
        reason = rapidjson::GetParseError_En(ok.Code());
    } else {
        offset = in.Tell();
        while (offset < text.size() &&
               (text[offset] == ' ' || text[offset] == '\n' || text[offset] == '\r' || text[offset] == '\t'))
            ++offset;
        if (offset >= text.size()) return head + "it is no registry store of the expected shape" + tail;
        reason = "text after the document";
    }
    std::size_t line = 0, column = 0;
    LineAndColumn(text, offset, &line, &column);
    return head + reason + " (line " + std::to_string(line) + ", column " + std::to_string(column) + ")" + tail;
}

}  // namespace localsetup
