/*
 * Turns a name into a canonical path in three stages: the name's form is judged as text, the
 * calling thread's allowed roots are gathered, and the components are looked up on disk below one
 * root after another until one accepts. resolve and find share these stages and differ in how they
 * treat absolute and climbing names. The thread's innermost scope supplies the first roots and
 * remembers what it refused; outside a scope a process-wide set behind a mutex does the
 * remembering. Roots are gathered afresh for each lookup, so a changed configuration counts from
 * the next call on.
 */
#include "cadkit/path_policy.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string_view>

#include "cadkit/config.h"
#include "platform/fs/fs.h"

namespace cadkit {
namespace {

std::mutex gSinkMutex;
// Shared, so that a thread in the middle of warning() keeps its sink alive while another thread
// installs a new one.
std::shared_ptr<const WarningSink> gSink;

// Refusals outside any scope warn once per name for the process (bounded).
std::mutex gUnscopedMutex;
std::set<OdString> gUnscopedRefused;
constexpr std::size_t kUnscopedLimit = 4096;

// The innermost scope of this thread, not owned; null outside any scope. Work handed to another
// thread does not inherit it.
thread_local FileAccessScope* tScope = nullptr;

// foreign covers drive, UNC and URL names, which no root can hold.
enum class Kind { relative, absolute, foreign };

// Replacing single bytes is sound in UTF-8: the byte of "\" does not occur inside a multi-byte
// character.
std::string withSlashes(const OdString& name) {
    std::string s = name.toUtf8();
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The length of a URL scheme with its colon ("file:"), 0 when there is none. One letter before the
// colon is a drive, not a scheme.
std::size_t schemeLength(std::string_view s) {
    if (s.empty() || !isAlpha(s[0])) return 0;
    std::size_t i = 1;
    while (i < s.size() && (isAlpha(s[i]) || (s[i] >= '0' && s[i] <= '9') || s[i] == '+' || s[i] == '-' || s[i] == '.'))
        ++i;
    return i >= 2 && i < s.size() && s[i] == ':' ? i + 1 : 0;
}

// The order matters: "//host/a" also begins with "/", so the UNC test comes before the absolute
// one. A relative name with a colon after its first word, such as "notes:1.dgn", reads as a URL
// and is foreign.
Kind classify(std::string_view s) {
    if (s.size() >= 2 && isAlpha(s[0]) && s[1] == ':') return Kind::foreign;  // drive
    if (s.rfind("//", 0) == 0 || schemeLength(s) != 0) return Kind::foreign;  // UNC, URL
    if (!s.empty() && s[0] == '/') return Kind::absolute;
    return Kind::relative;
}

// The components of a path with "." and empty ones dropped and ".." applied; false when ".."
// climbs above the start.
bool normalise(std::string_view s, std::vector<std::string>& parts) {
    parts.clear();
    std::size_t at = 0;
    // "<=" lets a name that ends in "/" yield one last empty part, which is dropped.
    // "./sub/x/../ref" goes through [sub], [sub, x], [sub] to [sub, ref]. The work is on text
    // alone, so "x" need not exist and a link before ".." is not followed.
    while (at <= s.size()) {
        std::size_t end = s.find('/', at);
        if (end == std::string_view::npos) end = s.size();
        const std::string_view part = s.substr(at, end - at);
        if (part == "..") {
            // In "sub/../../x.dgn" the first ".." removes "sub" and the second finds nothing left.
            // "/../x" fails in the same way. The parts are then incomplete and must not be used.
            if (parts.empty()) return false;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        at = end + 1;
    }
    return true;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string s;
    for (const auto& p : parts) s += "/" + p;
    return s.empty() ? "/" : s;
}

// The slash after the prefix keeps "/data/refs2/a" out of the root "/data/refs". A root other than
// "/" is not inside itself, so callers that accept the root folder compare for equality as well.
bool inside(const std::string& path, const std::string& root) {
    if (root == "/") return true;
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

// lstat does not follow links, so a link whose target is gone still counts as existing.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of `folder` named `name`: exactly, else the first (in byte order) that matches
// without regard to case; empty when there is none.
std::string matchEntry(const std::string& folder, const std::string& name) {
    if (exists(folder + "/" + name)) return name;
    auto entries = platform::fs::folder_entries(folder);
    if (!entries) return {};
    // Sorted so that the choice does not depend on the folder's own order: for "REF.DGN",
    // "Ref.dgn" wins over "ref.dgn" because "R" sorts before "r".
    std::sort(entries->begin(), entries->end());
    const OdString wanted = OdString::fromUtf8(name);
    for (const auto& entry : *entries)
        if (OdString::fromUtf8(entry).iCompare(wanted) == 0) return entry;
    return {};
}

// missing stays quiet, refused leads to a warning; in both cases the callers go on to the next
// root.
enum class Outcome { accepted, missing, refused };

// Looks for `parts` below the canonical `root`, component by component.
Outcome locate(const std::string& root, const std::vector<std::string>& parts, PathPolicy::Access access,
               std::string& result) {
    // A name that reduces to nothing, such as "." or "sub/..", means the root itself, which is not
    // a file.
    if (parts.empty()) return Outcome::missing;
    // The root "/" is held as an empty string, so that appending "/" and an entry gives "/a" and
    // not "//a".
    std::string at = root == "/" ? std::string() : root;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string entry = matchEntry(at.empty() ? "/" : at, parts[i]);
        if (entry.empty()) {
            // Just the last component may be new. For "nofolder/made.dgn" the first one already
            // fails, and no folder is created.
            if (access == PathPolicy::Access::write && i + 1 == parts.size()) {
                // A new file: its folder must be a real folder inside the root.
                auto folder = platform::fs::real_path(at.empty() ? "/" : at);
                if (!folder) return Outcome::missing;
                if (*folder != root && !inside(*folder, root)) return Outcome::refused;
                if (!isFolder(*folder)) return Outcome::missing;
                // Nothing on disk matched, so the new file takes the spelling that was asked for.
                result = (*folder == "/" ? std::string() : *folder) + "/" + parts[i];
                return Outcome::accepted;
            }
            return Outcome::missing;
        }
        at += "/" + entry;
    }
    auto canonical = platform::fs::real_path(at);
    // matchEntry takes a dangling link for an existing entry, so a write through one ends here and
    // does not pass for a new file.
    if (!canonical) return exists(at) ? Outcome::refused : Outcome::missing;  // a dangling link
    // Links were followed freely up to here; this test on the canonical path is what holds the
    // result within the root.
    if (!inside(*canonical, root)) return Outcome::refused;
    const auto mode = access == PathPolicy::Access::read ? platform::fs::access::read : platform::fs::access::write;
    // The open tests the file's kind and permissions; the answer is just the path. A file that
    // vanished since the lookup is missing, any other failure a refusal.
    auto file = platform::fs::open_regular_file(*canonical, mode);
    if (!file) return file.err() == platform::posix_error(ENOENT) ? Outcome::missing : Outcome::refused;
    result = *canonical;
    return Outcome::accepted;
}

// Two spellings, because an absolute name may be written through a link: with "/data/refs" linked
// to "/mnt/refs", names that start with either are recognised.
struct Root {
    std::string given;      // lexically normalised, as configured
    std::string canonical;  // realpath
};

std::vector<Root> currentRoots() {
    std::vector<Root> roots;
    auto add = [&roots](const std::string& folder) {
        if (folder.empty() || folder[0] != '/') return;  // relative folders would follow the working folder
        auto canonical = platform::fs::real_path(folder);
        if (!canonical || !isFolder(*canonical)) return;
        for (const Root& r : roots)
            if (r.canonical == *canonical) return;
        std::vector<std::string> parts;
        normalise(folder, parts);
        roots.push_back({joined(parts), *canonical});
    };
    // The order is the priority, since the first root that accepts a name wins: the scope's
    // folders go before the configured ones.
    if (tScope)
        for (const auto& r : tScope->roots()) add(r);
    const Config c = config();
    for (const auto* list : {&c.fonts.fontFolders, &c.folders.resources, &c.folders.references, &c.folders.palettes,
                             &c.folders.materials, &c.folders.modules})
        for (const auto& f : *list) add(f);
    return roots;
}

void refuse(const OdString& name) {
    bool first;
    if (tScope) {
        first = tScope->firstRefusal(name);
    } else {
        std::lock_guard lock(gUnscopedMutex);
        // At the limit the set starts again from empty, so a name refused earlier may warn once
        // more.
        if (gUnscopedRefused.size() >= kUnscopedLimit) gUnscopedRefused.clear();
        first = gUnscopedRefused.insert(name).second;
    }
    // The lock is already released here, so a sink may itself cause a refusal.
    if (first) warning(OdString(u"File name refused: ") + name);
}

}  // namespace

// An empty sink is stored as null, which warning() skips. A replaced sink may still be running on
// another thread when this returns, so what it refers to must outlive such calls.
void setWarningSink(WarningSink sink) {
    auto shared = sink ? std::make_shared<const WarningSink>(std::move(sink)) : nullptr;
    std::lock_guard lock(gSinkMutex);
    gSink = std::move(shared);
}

void warning(const OdString& text) {
    std::shared_ptr<const WarningSink> sink;
    {
        // The lock covers the copy alone; the sink runs without it and may be slow or call
        // setWarningSink.
        std::lock_guard lock(gSinkMutex);
        sink = gSink;
    }
    if (sink) (*sink)(text);
}

// A scope whose folders were all left out is still in force and does not fall back on the outer
// scope's roots.
FileAccessScope::FileAccessScope(const std::vector<std::string>& roots) : outer_(tScope) {
    for (const auto& folder : roots) {
        if (folder.empty() || folder[0] != '/') continue;
        auto canonical = platform::fs::real_path(folder);
        if (canonical && isFolder(*canonical) && std::find(roots_.begin(), roots_.end(), *canonical) == roots_.end())
            roots_.push_back(*canonical);
    }
    // Set last: if the constructor throws earlier, the destructor does not run and the outer scope
    // simply stays in force.
    tScope = this;
}

// Scopes must end on the thread that made them and in reverse order of creation, or tScope would
// be left pointing at the wrong one.
FileAccessScope::~FileAccessScope() { tScope = outer_; }

FileAccessScope* FileAccessScope::current() { return tScope; }

// Needs no lock, as a scope serves one thread. Names are compared as given, so "a\b" and "a/b"
// warn separately.
bool FileAccessScope::firstRefusal(const OdString& name) {
    if (std::find(refused_.begin(), refused_.end(), name) != refused_.end()) return false;
    refused_.push_back(name);
    return true;
}

std::string PathPolicy::resolve(const OdString& name, Access access) {
    const std::string s = withSlashes(name);
    if (s.empty()) return {};
    // C file calls stop at a zero character, so the file looked up would differ from the name that
    // was checked.
    if (s.find('\0') != std::string::npos) {
        refuse(name);
        return {};
    }
    const Kind kind = classify(s);
    std::vector<std::string> parts;
    if (kind == Kind::foreign || !normalise(s, parts)) {
        refuse(name);
        return {};
    }
    const std::vector<Root> roots = currentRoots();
    bool refused = false;
    std::string result;
    if (kind == Kind::absolute) {
        // Rebuilt from the normalised parts, so ".." cannot carry a name out after its prefix has
        // matched.
        const std::string path = joined(parts);
        bool under = false;
        for (const Root& r : roots) {
            for (const std::string* prefix : {&r.canonical, &r.given}) {
                if (prefix == &r.given && r.given == r.canonical) continue;
                if (!inside(path, *prefix)) continue;
                under = true;
                std::vector<std::string> rest;
                // For the root "/tmp/r", "/tmp/r/SUB/Ref" leaves [SUB, Ref]. The prefix must match
                // exactly; case is ignored in the rest alone.
                normalise(std::string_view(path).substr(*prefix == "/" ? 0 : prefix->size()), rest);
                switch (locate(r.canonical, rest, access, result)) {
                    case Outcome::accepted: return result;
                    case Outcome::refused: refused = true; break;
                    case Outcome::missing: break;
                }
            }
        }
        // An absolute name outside all roots is refused, whereas one under a root that does not
        // exist there is quietly not found.
        if (!under) refused = true;
    } else {
        for (const Root& r : roots) {
            switch (locate(r.canonical, parts, access, result)) {
                case Outcome::accepted: return result;
                case Outcome::refused: refused = true; break;
                case Outcome::missing: break;
            }
        }
    }
    // Decided after all roots were tried, so a refusal in one root does not warn when a later root
    // accepts the name.
    if (refused) refuse(name);
    return {};
}

OdString PathPolicy::lastComponent(const OdString& name) {
    std::string s = withSlashes(name);
    // The drive goes first because "c:arial.ttf" has no slash to cut at; it gives "arial.ttf". A
    // name that ends in a slash gives an empty result.
    if (s.size() >= 2 && isAlpha(s[0]) && s[1] == ':')
        s.erase(0, 2);
    else
        s.erase(0, schemeLength(s));
    const std::size_t slash = s.find_last_of('/');
    return OdString::fromUtf8(slash == std::string::npos ? s : s.substr(slash + 1));
}

bool PathPolicy::refusesByForm(const OdString& name) {
    const std::string s = withSlashes(name);
    if (s.empty()) return false;
    std::vector<std::string> parts;
    return s.find('\0') != std::string::npos || classify(s) == Kind::foreign || !normalise(s, parts);
}

OdString PathPolicy::find(const OdString& name) {
    const std::string s = withSlashes(name);
    if (s.empty()) return OdString();
    std::vector<std::string> parts;
    // Even an absolute name inside a root is reduced: "/root/sub/a.dgn" is looked for as "a.dgn".
    // Plain relative names keep their folders and go through resolve.
    const bool reduce = classify(s) != Kind::relative || !normalise(s, parts);
    if (!reduce) return OdString::fromUtf8(resolve(name));
    // Found only by its last component inside the roots; a miss is the refusal of the name given.
    const OdString leaf = lastComponent(name);
    const std::string leafUtf8 = leaf.toUtf8();
    // The leaf does not pass through normalise, so the forms that are no file name are turned away
    // here; "C:\windows\" leaves an empty leaf.
    if (leafUtf8.empty() || leafUtf8 == "." || leafUtf8 == ".." || leafUtf8.find('\0') != std::string::npos) {
        refuse(name);
        return OdString();
    }
    // The leaf is looked for directly in each root, not in its subfolders.
    for (const Root& r : currentRoots()) {
        std::string result;
        if (locate(r.canonical, {leafUtf8}, Access::read, result) == Outcome::accepted)
            return OdString::fromUtf8(result);
    }
    refuse(name);
    return OdString();
}

std::vector<std::string> PathPolicy::roots() {
    std::vector<std::string> out;
    for (const Root& r : currentRoots()) out.push_back(r.canonical);
    return out;
}

}  // namespace cadkit
