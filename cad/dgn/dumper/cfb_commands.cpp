// cfb list and cfb cat: the compound file as its reader sees it.

#include <cstdio>
#include <ctime>

#include "commands.h"
#include "dgn/dgn.h"

namespace dgn::inspect {

// Lists the entries of a compound file or copies chosen streams to stdout as raw bytes. Entry
// names are UTF-16, so utf8 converts them for printing and fromUtf8 turns command-line paths back
// for the lookup; an unpaired surrogate prints as U+FFFD. Both commands start with openFile and
// the root storage: cfbList then recurses through listStorage, while cfbCat follows each
// slash-separated path down to its stream. Library result codes travel up to the command, which
// prints them on stderr and answers 2.
std::string utf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the extra step of
            // i then skips the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // U+00E9 becomes C3 A9: the top bits 0xE9 >> 6 = 3 go into the lead byte, the low six
            // bits 0x29 into the next.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

namespace {

// The lead byte decides the sequence length n and how many of its own bits count; each following
// byte adds six more.
std::u16string fromUtf8(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        int n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c >> 5) == 6) {
            cp = c & 0x1F;
            n = 2;
        } else if ((c >> 4) == 14) {
            cp = c & 0x0F;
            n = 3;
        } else {
            cp = c & 0x07;
            n = 4;
        }
        // The size check keeps a sequence cut off at the end of the string from reading past it; i
        // then lands beyond the size and the outer loop ends.
        for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += n;
        if (cp >= 0x10000) {
            // A code point above 0xFFFF needs two units: 0x1F600 leaves 0xF600, whose upper bits
            // 0x3D give D83D and lower ten bits 0x200 give DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

// On failure the message is already printed, so callers just return the code; on success the
// caller has to close the file.
int openFile(const std::string& path, CfFile** file) {
    CfResult rc = CfFile::openForReading(path, 0, file);
    if (rc != cfOk) {
        std::fprintf(stderr, "dgn-inspect: %s: compound file error %d\n", path.c_str(), static_cast<int>(rc));
        return 2;
    }
    return 0;
}

// Kind 1 is a stream, shown as f with its size and time. Anything else is shown as d with size 0
// and a blank time, as is a stream whose time is 0; the 19-wide column keeps the paths aligned.
void printEntry(const CfEntryInfo& e, const std::string& path) {
    char when[32] = "";
    if (e.kind == 1 && e.modificationTime != 0) {
        std::time_t t = static_cast<std::time_t>(e.modificationTime);
        std::tm tm{};
        // UTC, so the listing is the same whatever time zone the machine is set to.
        gmtime_r(&t, &tm);
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
    }
    std::printf("%c  %19s %11llu %s\n", e.kind == 1 ? 'f' : 'd', when,
                static_cast<unsigned long long>(e.kind == 1 ? e.size : 0), path.c_str());
}

// Prints a storage's own line before its children, each with its full path from the root. The
// first error ends the whole listing, but lines already printed stay.
CfResult listStorage(CfStorage* storage, const std::string& prefix) {
    std::vector<CfEntryInfo> children;
    if (CfResult rc = CfStorage::list(storage, &children); rc != cfOk) return rc;
    for (const CfEntryInfo& e : children) {
        const std::string path = prefix + utf8(e.name);
        printEntry(e, path);
        if (e.kind == 0) {
            CfStorage* sub = nullptr;
            // Opened by its entry number from the listing, so no name has to be looked up again.
            if (CfResult rc = CfStorage::openStorageAt(storage, e.entry, &sub); rc != cfOk) return rc;
            CfResult rc = listStorage(sub, path + "/");
            // Closed before rc is tested, so a failed sublisting releases the storage too.
            CfStorage::close(sub);
            if (rc != cfOk) return rc;
        }
    }
    return cfOk;
}

}  // namespace

int cfbList(const Args& args) {
    if (args.size() != 1) return 1;
    CfFile* file = nullptr;
    if (int rc = openFile(args[0], &file)) return rc;
    CfStorage* root = nullptr;
    CfFile::rootStorage(file, &root);
    std::printf("%s:\n", args[0].c_str());
    // The root gets its line here because listStorage prints only what lies inside the storage it
    // is given.
    std::printf("d  %19s %11d %s\n", "", 0, "*root*");
    CfResult rc = listStorage(root, "");
    CfFile::close(file);
    if (rc != cfOk) {
        std::fprintf(stderr, "dgn-inspect: %s: compound file error %d\n", args[0].c_str(), static_cast<int>(rc));
        return 2;
    }
    return 0;
}

int cfbCat(const Args& args) {
    if (args.size() < 2) return 1;
    CfFile* file = nullptr;
    if (int rc = openFile(args[0], &file)) return rc;
    int status = 0;
    // The first path that fails ends the loop; bytes of the streams before it have already gone
    // out.
    for (size_t a = 1; a < args.size() && status == 0; ++a) {
        CfStorage* storage = nullptr;
        CfFile::rootStorage(file, &storage);
        std::string path = args[a];
        CfResult rc = cfOk;
        size_t start = 0;
        // For A/B/C this opens A, then B inside it, and leaves start at C, the stream's name. A
        // path with no slash is looked up directly in the root.
        for (size_t slash; rc == cfOk && (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
            CfStorage* sub = nullptr;
            rc = CfStorage::openStorage(storage, fromUtf8(path.substr(start, slash - start)), &sub);
            // After a failed open sub is not used: rc ends the loop and skips openStream.
            storage = sub;
        }
        CfStream* stream = nullptr;
        if (rc == cfOk) rc = CfStorage::openStream(storage, fromUtf8(path.substr(start)), &stream);
        std::vector<char> buffer(1 << 16);
        while (rc == cfOk) {
            // n carries the buffer's capacity in and the byte count out, so it has to be set again
            // before every read.
            uint32_t n = static_cast<uint32_t>(buffer.size());
            rc = CfStream::read(stream, buffer.data(), &n);
            // Written before rc is looked at, so bytes that arrive together with the end-of-stream
            // code are kept.
            if (n) std::fwrite(buffer.data(), 1, n, stdout);
        }
        // The read loop stops only on a code other than cfOk, so the end of the stream is the
        // normal finish; a failed open skips the loop and is reported here as well.
        if (rc != cfEndOfStream) {
            std::fprintf(stderr, "dgn-inspect: %s: %s: compound file error %d\n", args[0].c_str(), path.c_str(),
                         static_cast<int>(rc));
            status = 2;
        }
    }
    CfFile::close(file);
    return status;
}

}  // namespace dgn::inspect
