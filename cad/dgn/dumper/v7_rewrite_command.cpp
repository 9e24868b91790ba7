// dgn-inspect's "v7 rewrite IN OUT": the records the V7 read loop builds from IN, written back as a
// V7 design file at OUT through the record library's writer, with what was written on one line.
// 0 written, 4 written after repairs of damage in IN, 2 IN unreadable, 5 the write failed (OUT is
// then left as it was), 1 usage.

#include <filesystem>
#include <memory>
#include <new>
#include <ostream>
#include <string>

#include "../v7/library.h"
#include "../v7/read_loop.h"
#include "dgn/dgn.h"

int inspectV7Rewrite(const std::string& input, const std::string& output, std::ostream& out, std::ostream& err) {
    if (input.empty() || output.empty()) return 1;
    // Both files are named on the command line: their folders are the roots the kit may use; the
    // writer writes beside OUT and renames, so that IN may be OUT too.
    const std::filesystem::path in = std::filesystem::absolute(input);
    const std::filesystem::path to = std::filesystem::absolute(output);
    cadkit::FileAccessScope scope({in.parent_path().string(), to.parent_path().string()});
    const OdString name = OdString::fromUtf8(in.string());
    CIsffRecordsList list;
    unsigned repairs = 0;
    try {
        std::unique_ptr<CIsffInStream> stream;
        try {
            stream = std::make_unique<CIsffInStream>(name);
        } catch (const OdError&) {
            throw OdError(eInvalidInput, OdString(OD_T("not found: ")) + name);
        }
        readDesign(*stream, name, list);
        repairs = stream->repairs;
    } catch (const OdError& e) {
        err << "dgn-inspect: " << e.description().toUtf8() << '\n';
        return 2;
    } catch (const std::bad_alloc&) {
        err << "dgn-inspect: " << input << ": out of memory\n";
        return 2;
    }
    try {
        dgLibrary().writeFile(OdString::fromUtf8(to.string()), &list);
    } catch (const OdError& e) {
        err << "dgn-inspect: " << output << ": " << e.description().toUtf8() << '\n';
        out << "error=" << int(e.code()) << '\n';
        return 5;
    } catch (const std::bad_alloc&) {
        err << "dgn-inspect: " << output << ": out of memory\n";
        return 5;
    }
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(to, ec);
    out << "rewrite " << output << " records=" << list.count() << " bytes=" << (ec ? 0 : bytes) << '\n';
    return repairs ? 4 : 0;
}
