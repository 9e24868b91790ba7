#include "references/reference_resolve.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <set>

#include "cadkit/path_policy.h"
#include "cadkit/rx_dictionary.h"
#include "cadkit/rx_module.h"
#include "cadkit/system_services.h"
#include "references/reference_classes.h"
#include "references/reference_dwg.h"
#include "../database/database_impl.h"

namespace dgn::refs {
namespace {

std::mutex gLimitsMutex;
ReferenceLimits gLimits;

const OdString kSessionKey(u"dgn.referenceSession");

struct Session {
    OdDgDatabase* root = nullptr;
    std::string rootFolder;
    ReferenceLimits limits;
    // Designs by canonical path; null records a file that did not load.
    std::map<std::string, OdDgDatabasePtr> byPath;
    // One load of the DWG module while the session holds what it read (declared first, so that
    // it goes last).
    struct ModuleHold {
        OdRxModulePtr module;
        ModuleHold() = default;
        ModuleHold(const ModuleHold&) = delete;
        ModuleHold& operator=(const ModuleHold&) = delete;
        ~ModuleHold() {
            if (!module) return;
            module = OdRxModulePtr();
            cadkit::dynamicLinker().unloadModule(OdString(kDwgModuleName));
        }
    } dwgModule;
    // What the DWG module read, by canonical path.
    std::map<std::string, OdRxObjectPtr> dwgByPath;
    // Names already looked for, by the folder that named them: the canonical path found, or the
    // reason there is none.
    std::map<std::string, Resolution> byName;
    std::uint32_t files = 0;
    std::uint64_t bytes = 0;
    std::vector<DrawStep> drawPath;
    std::set<std::string> told;
};

// The session a design holds: its own (the design that opened the request) or a link to the one
// that loaded it, which it must not keep alive.
class SessionHolder : public OdRxObject {
public:
    std::shared_ptr<Session> owned;
    std::weak_ptr<Session> linked;
    std::shared_ptr<Session> get() const { return owned ? owned : linked.lock(); }
};
typedef OdRxObjectImpl<SessionHolder> SessionHolderImpl;

SessionHolder* holderOf(OdDgDatabase* db) {
    if (!db || !db->impl()) return nullptr;
    auto& map = db->impl()->objectMap;
    const auto found = map.find(kSessionKey);
    return found == map.end() ? nullptr : dynamic_cast<SessionHolder*>(found->second.get());
}

// The canonical form of a design's own file name, so that it compares with what the search found.
std::string canonicalName(const OdString& file) {
    if (file.isEmpty()) return std::string();
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::weakly_canonical(file.toUtf8(), ec);
    return ec ? file.toUtf8() : p.string();
}

std::string folderOf(const OdString& file) {
    if (file.isEmpty()) return std::string();
    return std::filesystem::path(canonicalName(file)).parent_path().string();
}

std::shared_ptr<Session> sessionOf(OdDgDatabase* db, bool create) {
    if (SessionHolder* holder = holderOf(db)) return holder->get();
    if (!create || !db || !db->impl()) return nullptr;
    auto session = std::make_shared<Session>();
    session->root = db;
    session->rootFolder = folderOf(db->getFilename());
    session->limits = referenceLimits();
    OdSmartPtr<SessionHolder> holder = SessionHolderImpl::createObject();
    holder->owned = session;
    db->impl()->objectMap[kSessionKey] = OdRxObjectPtr(holder.get());
    return session;
}

void link(OdDgDatabase* db, const std::shared_ptr<Session>& session) {
    OdSmartPtr<SessionHolder> holder = SessionHolderImpl::createObject();
    holder->linked = session;
    db->impl()->objectMap[kSessionKey] = OdRxObjectPtr(holder.get());
}

void warnOnce(Session& s, const std::string& key, const std::string& text) {
    if (s.told.insert(key).second) cadkit::warning(OdString::fromUtf8(text));
}

enum class FileKind { design, dwg, unreadable };

FileKind kindOfFile(const OdString& path) {
    try {
        OdStreamBufPtr stream = cadkit::systemServices().createFile(path);
        OdUInt8 head[8] = {};
        const OdUInt64 n = std::min<OdUInt64>(stream->length(), 8);
        if (n) stream->getBytes(head, static_cast<OdUInt32>(n));
        if (n >= 4 && std::memcmp(head, "AC10", 4) == 0) return FileKind::dwg;
        return FileKind::design;
    } catch (const OdError&) {
        return FileKind::unreadable;
    }
}

// The name the attachment is looked for by: a name with a drive keeps what follows its last "\".
OdString lookupName(const OdString& fileName) {
    std::u16string name(fileName.c_str(), fileName.getLength());
    if (name.find(u':') != std::u16string::npos) {
        const auto cut = name.rfind(u'\\');
        if (cut != std::u16string::npos) name = name.substr(cut + 1);
    }
    return OdString(name.c_str(), static_cast<int>(name.size()));
}

// A DWG file goes to the DWG database module: without it, or when the module does not read the
// file, the attachment shows nothing (one warning); a module that offers no DWG databases is
// told apart, as the attachment's database is then asked of the wrong module.
OdRxObjectPtr readDwg(Session& s, OdDgDatabase* host, const std::string& path, Resolution& out) {
    out.reason = "DWG";
    cadkit::DynamicLinker& linker = cadkit::dynamicLinker();
    const OdString name(kDwgModuleName);
    // The module goes when its last load does, so the reference to it goes first.
    struct Loaded {
        cadkit::DynamicLinker& linker;
        OdString name;
        OdRxModulePtr module;
        ~Loaded() {
            if (!module) return;
            module = OdRxModulePtr();
            linker.unloadModule(name);
        }
    } loaded{linker, name, linker.loadModule(name, true)};
    if (!loaded.module) {
        warnOnce(s, "dwg:" + path,
                 "reference " + path + " is a DWG file and no DWG database module is available: not drawn");
        return OdRxObjectPtr();
    }
    auto* dwg = dynamic_cast<OdDwgDbModule*>(loaded.module.get());
    if (!dwg) {
        out.reason = "DWG module";
        warnOnce(s, "dwg:" + path, "reference " + path + ": the DWG database module offers no DWG databases");
        return OdRxObjectPtr();
    }
    try {
        OdRxObjectPtr read = dwg->readDwgFile(OdString::fromUtf8(path), host, 32);
        if (read) {
            out.reason.clear();
            if (!s.dwgModule.module) s.dwgModule.module = linker.loadModule(name, true);
            s.dwgByPath[path] = read;
            return read;
        }
    } catch (const OdError& e) {
        warnOnce(s, "dwg:" + path, "reference " + path + " could not be read as DWG: " + e.description().toUtf8());
        return OdRxObjectPtr();
    }
    warnOnce(s, "dwg:" + path, "reference " + path + " could not be read as DWG");
    return OdRxObjectPtr();
}

OdDgDatabasePtr readDesign(const std::shared_ptr<Session>& shared, OdDgDatabase* host, const std::string& path,
                           Resolution& out) {
    Session& s = *shared;
    OdDgHostAppServices* services = host->hostAppServices();
    if (!services) {
        out.reason = "not read";
        return OdDgDatabasePtr();
    }
    const OdString wide = OdString::fromUtf8(path);
    const FileKind kind = kindOfFile(wide);
    if (kind == FileKind::unreadable) {
        out.reason = "not read";
        return OdDgDatabasePtr();
    }
    const OdInt64 size = cadkit::systemServices().fileSize(wide);
    if (s.files >= s.limits.files || size < 0 || s.bytes + std::uint64_t(size) > s.limits.bytes) {
        out.reason = "capped";
        warnOnce(s, "cap",
                 "reference files past the request's cap of " + std::to_string(s.limits.files) + " files or " +
                     std::to_string(s.limits.bytes >> 20) + " MiB are not loaded");
        return OdDgDatabasePtr();
    }
    ++s.files;
    s.bytes += std::uint64_t(size);
    if (kind == FileKind::dwg) {
        out.dwg = readDwg(s, host, path, out);
        return OdDgDatabasePtr();
    }
    try {
        OdDgDatabasePtr db = services->createDatabase(0);
        link(db.get(), shared);
        db->readFile(wide);
        return db;
    } catch (const OdError& e) {
        out.reason = "not read";
        warnOnce(s, "read:" + path, "reference " + path + " could not be read: " + e.description().toUtf8());
    } catch (const std::bad_alloc&) {
        out.reason = "not read";
        warnOnce(s, "read:" + path, "reference " + path + " could not be read: out of memory");
    }
    return OdDgDatabasePtr();
}

// Looks the name up and loads what it finds, remembering both. `warnMissing` false holds back the
// warning for a plain name that is not there (the caller has another name to try).
Resolution resolveName(const std::shared_ptr<Session>& shared, OdDgDatabase* host, const OdString& name,
                       bool warnMissing = true) {
    Session& s = *shared;
    const std::string hostFolder = folderOf(host->getFilename());
    const std::string key = hostFolder + '\n' + name.toUtf8();
    const auto known = s.byName.find(key);
    if (known != s.byName.end()) {
        // The host's own design and the request's first are remembered without a reference,
        // which would keep them alive through their own session.
        Resolution again = known->second;
        if (again.reason == "own design") again.database = host;
        if (again.reason == "first design") {
            again.database = s.root;
            again.reason.clear();
        }
        return again;
    }

    Resolution out;
    std::string path;
    {
        std::vector<std::string> roots;
        if (!s.rootFolder.empty()) roots.push_back(s.rootFolder);
        if (!hostFolder.empty() && hostFolder != s.rootFolder) roots.push_back(hostFolder);
        if (const cadkit::FileAccessScope* outer = cadkit::FileAccessScope::current())
            for (const std::string& r : outer->roots()) roots.push_back(r);
        cadkit::FileAccessScope scope(roots);
        if (OdDgHostAppServices* services = host->hostAppServices())
            path = services->locateFile(name, host, cadkit::kDesignFile).toUtf8();
        if (!path.empty()) {
            if (path == canonicalName(host->getFilename())) {
                out.database = host;
                out.reason = "own design";
            } else if (s.root && path == canonicalName(s.root->getFilename())) {
                out.database = s.root;
                out.path = path;
            } else {
                out.path = path;
                const auto loaded = s.byPath.find(path);
                const auto dwg = s.dwgByPath.find(path);
                if (dwg != s.dwgByPath.end()) {
                    out.dwg = dwg->second;
                } else if (loaded != s.byPath.end()) {
                    out.database = loaded->second;
                    if (!out.database) out.reason = "not read";
                } else {
                    out.database = readDesign(shared, host, path, out);
                    // A cap leaves the name free for a later request; a read failure is kept.
                    if (out.reason != "capped") s.byPath[path] = out.database;
                }
            }
        } else {
            out.reason = "unresolved";
            // Names the path policy refuses (absolute, drive, UNC, URL or climbing ones) have had
            // its warning; a plain name that is not there gets this one.
            const std::string text = name.toUtf8();
            if (warnMissing && text.find_first_of("/\\:") == std::string::npos)
                warnOnce(s, "missing:" + key, "reference " + text + " not found");
        }
    }
    if (out.reason != "capped") {
        Resolution kept = out;
        if (kept.database.get() == host) {
            kept.database = OdDgDatabasePtr();
        } else if (kept.database.get() == s.root) {
            kept.database = OdDgDatabasePtr();
            kept.reason = "first design";
        }
        s.byName[key] = kept;
    }
    return out;
}

}  // namespace

const OdChar* const kDwgModuleName = u"TG_DwgDb";

void setReferenceLimits(const ReferenceLimits& limits) {
    std::lock_guard<std::mutex> lock(gLimitsMutex);
    gLimits = limits;
}

ReferenceLimits referenceLimits() {
    std::lock_guard<std::mutex> lock(gLimitsMutex);
    return gLimits;
}

Resolution resolveAttachment(const OdDgReferenceAttachmentHeader* attachment) {
    Resolution out;
    OdDgDatabase* host = attachment ? attachment->database() : nullptr;
    if (!host) {
        out.reason = "unresolved";
        return out;
    }
    const OdString modelName = attachment->getModelName();
    if (!modelName.isEmpty()) {
        OdDgModelTablePtr models = host->getModelTable(OdDg::kForRead);
        if (models && !models->getAt(modelName).isNull()) {
            out.database = host;
            out.reason = "own design";
            return out;
        }
    }
    const OdString name = lookupName(attachment->getFileName());
    if (name.isEmpty()) {
        out.database = host;
        out.reason = "own design";
        return out;
    }
    const std::shared_ptr<Session> session = sessionOf(host, true);
    if (!session) {
        out.reason = "unresolved";
        return out;
    }
    const OdString full = attachment->getFullFileName();
    const bool fullToTry = !full.isEmpty() && full != attachment->getFileName();
    out = resolveName(session, host, name, !fullToTry);
    if (out.database || out.dwg || out.reason == "capped" || out.reason.rfind("DWG", 0) == 0) return out;
    if (!fullToTry) return out;
    const Resolution second = resolveName(session, host, full);
    if (second.database || second.dwg || second.reason != "unresolved") return second;
    // Neither name found: one warning. A full name of a refused form has had the policy's; else
    // the plain name's own is given now.
    const std::string text = name.toUtf8();
    if (!cadkit::PathPolicy::refusesByForm(full) && text.find_first_of("/\\:") == std::string::npos)
        warnOnce(*session, "missing:" + folderOf(host->getFilename()) + '\n' + text,
                 "reference " + text + " not found");
    return out;
}

std::vector<DrawStep>* drawPathOf(OdDgDatabase* database) {
    const std::shared_ptr<Session> s = sessionOf(database, true);
    // The session outlives this call: its design (the caller's) holds it.
    return s ? &s->drawPath : nullptr;
}

bool firstTimeInRequest(OdDgDatabase* database, const std::string& key) {
    const std::shared_ptr<Session> s = sessionOf(database, true);
    return s ? s->told.insert(key).second : true;
}

}  // namespace dgn::refs
