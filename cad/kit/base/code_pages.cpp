/*
 * Converts text between code-page bytes and UTF-16, and holds the process-wide configuration that
 * supplies a code page where an id names none. Both conversions resolve the id through
 * windowsCodePage and leave the mapping itself to platform::text. The configured page is mirrored
 * in an atomic so that conversions take no lock, while the rest of the configuration is read and
 * written under the mutex. Each accepted configure call also raises a generation number, by which
 * a caller can tell that the configuration has changed.
 */
#include "cadkit/code_pages.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>

#include "cadkit/config.h"
#include "cadkit/errors.h"
#include "platform/text/code_page.h"

namespace cadkit {
namespace {

struct Entry {
    OdCodePageId id;
    int windows;
};

constexpr Entry kTable[] = {
    {CP_ANSI_1250, 1250}, {CP_ANSI_1251, 1251}, {CP_ANSI_1252, 1252}, {CP_ANSI_1253, 1253}, {CP_ANSI_1254, 1254},
    {CP_ANSI_1255, 1255}, {CP_ANSI_1256, 1256}, {CP_ANSI_1257, 1257}, {CP_ANSI_874, 874},   {CP_ANSI_932, 932},
    {CP_ANSI_936, 936},   {CP_ANSI_949, 949},   {CP_ANSI_950, 950},   {CP_ANSI_1361, 1361}, {CP_UTF16LE, 1200},
};

// Set before conversions start; atomic so that a test may change it between runs.
std::atomic<int> gSystemCodePage{1252};
// Starts at 1: 0 stands for no configuration seen.
std::atomic<std::uint64_t> gConfigGeneration{1};

// The rest of the configuration, copied whole under the lock.
std::mutex gConfigMutex;
Config gConfig;

// Only s is folded, so prefix must be given in upper case. The folding covers ASCII and does not
// depend on the locale.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != prefix[i]) return false;
    }
    return true;
}

OdString fromUnits(const std::u16string& units) {
    if (units.size() > INT_MAX) throw std::bad_alloc();
    return OdString(units.data(), static_cast<int>(units.size()));
}

}  // namespace

void configure(const Config& config) {
    // Tested before anything is stored, so a refused configuration leaves the old one in force.
    // 1200 is refused although kTable maps it.
    if (config.systemCodePage == 1200 || !platform::text::is_supported_code_page(config.systemCodePage))
        throw OdError(eInvalidInput);
    std::lock_guard lock(gConfigMutex);
    gConfig = config;
    gSystemCodePage.store(config.systemCodePage, std::memory_order_relaxed);
    // Raised after the store above: a reader whose acquire load sees the new number also sees the
    // new code page.
    gConfigGeneration.fetch_add(1, std::memory_order_release);
}

Config config() {
    std::lock_guard lock(gConfigMutex);
    return gConfig;
}

std::uint64_t configGeneration() { return gConfigGeneration.load(std::memory_order_acquire); }

bool environmentVariable(const OdString& name, OdString& value) {
    const std::string key = name.toUtf8();
    std::lock_guard lock(gConfigMutex);
    const auto it = gConfig.environment.find(key);
    if (it == gConfig.environment.end()) return false;
    value = OdString::fromUtf8(it->second);
    return true;
}

// An id outside kTable resolves to the configured page, so its result can change after configure.
int windowsCodePage(OdCodePageId id) noexcept {
    for (const Entry& e : kTable)
        if (e.id == id) return e.windows;
    return gSystemCodePage.load(std::memory_order_relaxed);
}

OdCodePageId codePageIdForWindowsCodePage(int windowsCodePage) noexcept {
    for (const Entry& e : kTable)
        if (e.windows == windowsCodePage) return e.id;
    return CP_UNDEFINED;
}

OdCodePageId codePageIdByName(const OdString& name) {
    OdString trimmed(name);
    trimmed.trimLeft().trimRight();
    const std::string utf8 = trimmed.toUtf8();
    std::string_view s(utf8);
    // At most one prefix goes: "ANSI_CP1252" leaves "CP1252", which then fails at the 'C'.
    for (std::string_view prefix : {"WINDOWS-", "ANSI_", "CP"}) {
        if (startsWithNoCase(s, prefix)) {
            s.remove_prefix(prefix.size());
            break;
        }
    }
    // Five digits give at most 99999, so number cannot overflow below. A bare "CP" is empty by
    // now.
    if (s.empty() || s.size() > 5) return CP_UNDEFINED;
    int number = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return CP_UNDEFINED;
        number = number * 10 + (c - '0');
    }
    return codePageIdForWindowsCodePage(number);
}

OdString multiByteToWide(const char* bytes, std::size_t n, OdCodePageId id) {
    if (!bytes || n == 0) return OdString();
    const int cp = windowsCodePage(id);
    std::size_t end = 0;
    // A zero byte is half of an ordinary unit here ('A' is 41 00), so the scan goes by pairs: 61
    // 00 00 00 62 00 ends at 2.
    if (cp == platform::text::cp_utf16le) {
        while (end + 1 < n && (bytes[end] || bytes[end + 1])) end += 2;
        if (end + 1 >= n) end = n;  // no zero unit: an odd last byte stays, and becomes U+FFFD
    } else {
        const void* zero = std::memchr(bytes, 0, n);
        end = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - bytes) : n;
    }
    const auto wide = platform::text::from_code_page(std::string_view(bytes, end), static_cast<unsigned>(cp),
                                                     platform::text::bad_input::replace);
    // Every code page the kit maps to is one platform::text converts.
    return wide ? fromUnits(*wide) : OdString();
}

// The result is tagged with the id as passed, not with the page it resolved to.
OdAnsiString wideToMultiByte(const OdString& text, OdCodePageId id, bool* lossy) {
    const int cp = windowsCodePage(id);
    bool exact = true;
    const auto bytes =
        platform::text::to_code_page(std::u16string_view(text.c_str(), static_cast<std::size_t>(text.getLength())),
                                     static_cast<unsigned>(cp), &exact);
    // A conversion that yields nothing counts as lossy too; the caller then gets an empty string.
    if (lossy) *lossy = !exact || !bytes;
    OdAnsiString out;
    if (bytes) {
        if (bytes->size() > INT_MAX) throw std::bad_alloc();
        out = OdAnsiString(bytes->data(), static_cast<int>(bytes->size()));
    }
    out.setCodepage(id);
    return out;
}

}  // namespace cadkit
