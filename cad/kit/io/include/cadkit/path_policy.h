#pragma once
// Where names taken from drawings (references, rasters, fonts, resource, palette and material
// files) may lead. Every such name reaches the file system only through cadkit::systemServices()
// and the host services' findFile, and both ask this policy:
//  1. "\" is read as "/". A drive ("C:"), UNC ("//host/"), URL ("file:", "http:") or leading "/"
//     makes a name absolute; a name from a drawing is never opened as given, and a relative name
//     never resolves against the working folder.
//  2. A candidate is canonicalised and accepted only as a readable regular file inside an allowed
//     root: the folders of cadkit::Config or of the thread's FileAccessScope.
//  3. A component that does not exist exactly is matched without regard to case ("REF.DGN").
//  4. A refusal warns once per name and conversion and answers "not found", never an error.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cadkit/wide_string.h"

namespace cadkit {

// Warnings of the kit and of the host services' warning(): the CAD service's task log, a capture
// in tests. Installed before conversions start; empty drops warnings.
typedef std::function<void(const OdString& text)> WarningSink;
void setWarningSink(WarningSink sink);
void warning(const OdString& text);

// The allowed roots of one conversion on this thread (the source file's folder, the request's
// temporary folder), for as long as the object lives. Scopes nest: the innermost one is in force.
// Folders that do not exist are left out.
class FileAccessScope {
public:
    explicit FileAccessScope(const std::vector<std::string>& roots);
    ~FileAccessScope();
    FileAccessScope(const FileAccessScope&) = delete;
    FileAccessScope& operator=(const FileAccessScope&) = delete;

    // Canonical, in the order given.
    const std::vector<std::string>& roots() const { return roots_; }
    static FileAccessScope* current();

    // True the first time a name is refused in this scope.
    bool firstRefusal(const OdString& name);

private:
    std::vector<std::string> roots_;
    std::vector<OdString> refused_;
    FileAccessScope* outer_;
};

class PathPolicy {
public:
    enum class Access { read, write };

    // The canonical UTF-8 path that `name` leads to, or empty (refusals warn):
    // - an absolute POSIX name must lie inside a root;
    // - a relative name is tried inside each root in turn (the scope's, then the configured ones);
    // - drive, UNC and URL names and relative names that climb above their start are refused.
    // For writing the file may be missing; its folder must then exist inside a root.
    static std::string resolve(const OdString& name, Access access = Access::read);

    // The search for a name from a drawing: an absolute or climbing name is reduced to its last
    // component, which is then looked for in the roots. The canonical path, or empty.
    static OdString find(const OdString& name);
    // True for a name `resolve` refuses by its form alone, whatever the roots: drive, UNC and URL
    // names, climbing ones and names holding a zero character.
    static bool refusesByForm(const OdString& name);

    // The allowed roots now in force on this thread: the scope's, then the configured folders
    // (fonts, resources, references, palettes, materials, modules), canonical, without repeats.
    static std::vector<std::string> roots();

    // The last component of a name, "\" read as "/"; a URL's path included.
    static OdString lastComponent(const OdString& name);
};

}  // namespace cadkit
