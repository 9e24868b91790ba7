// Reads the design a command names into a database, as a user's program reads it.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <new>

#include "cadkit/path_policy.h"
#include "commands.h"
#include "dgn/dgn.h"

namespace dgn::inspect {

// Writes the message to stderr and the bare code to stdout, then picks the exit status: 2 for a
// file that was not found, 3 for any other read error.
int tellReadError(const std::string& name, const std::string& path, const OdError& e) {
    (void)path;
    std::fprintf(stderr, "dgn-inspect: %s: %s\n", name.c_str(), e.description().toUtf8().c_str());
    std::printf("error=%d\n", static_cast<int>(e.code()));
    return e.code() == eFileNotFound ? 2 : 3;
}

// Returns 0 on success or the status from tellReadError. db is replaced before the read starts, so
// after a failure it holds a new database and callers must go by the code, not by the pointer.
int readDesign(const std::string& name, OdDgHostAppServices& services, OdDgDatabasePtr& db) {
    // The file is named on the command line, so its own folder is the one root the kit may read.
    const std::filesystem::path path = std::filesystem::absolute(name);
    // The name is made absolute first because a bare "b.dgn" has an empty parent path; run from
    // /w, it yields the root /w.
    cadkit::FileAccessScope scope({path.parent_path().string()});
    db = OdDgDatabase::create();
    db->setHostAppServices(&services);
    try {
        db->readFile(OdString::fromUtf8(path.string()));
    } catch (const OdError& e) {
        return tellReadError(name, path.string(), e);
    }
    return 0;
}

// Takes decimal, or hexadecimal after 0x: "0x1F" gives 31 and "010" gives 10, not octal 8. A word
// that fails to parse leaves handle untouched; "0" stores 0 but still returns false.
bool parseHandle(const std::string& word, unsigned long long& handle) {
    if (word.empty() || word[0] == '-' || word[0] == '+') return false;
    // A lone "0x" does not count as hexadecimal; it is parsed as decimal, stops at the x and is
    // refused.
    const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    const char* start = word.c_str() + (hex ? 2 : 0);
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old value would make
    // a good handle look bad.
    errno = 0;
    const unsigned long long value = std::strtoull(start, &end, hex ? 16 : 10);
    if (errno || end == start || *end) return false;
    handle = value;
    return handle != 0;
}

int readStatus(const OdDgDatabase* db) { return db->isPartiallyLoaded() || db->recordsRepaired() ? 4 : 0; }

// Runs one step and turns a failure into a warning with the element's handle, so a caller's loop
// can go on. What the step printed before it threw stays in the output.
bool forElement(const OdDgElementId& id, const char* what, const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const OdError& e) {
        std::fprintf(stderr, "dgn-inspect: warning: element h=%llX: %s failed: %s\n",
                     static_cast<unsigned long long>(OdUInt64(id.getHandle())), what, e.description().toUtf8().c_str());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "dgn-inspect: warning: element h=%llX: %s failed: out of memory\n",
                     static_cast<unsigned long long>(OdUInt64(id.getHandle())), what);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dgn-inspect: warning: element h=%llX: %s failed: %s\n",
                     static_cast<unsigned long long>(OdUInt64(id.getHandle())), what, e.what());
    }
    return false;
}

}  // namespace dgn::inspect

namespace dgn::inspect {

// An empty name means the active model, or the default one when no active model is set. Otherwise
// the first model in table order whose name or decimal number equals the text wins: "2" matches
// number 2, "02" only a model so named. No match gives a null pointer, which callers must test.
OdDgModelPtr findModel(OdDgDatabase* db, const std::string& wanted) {
    if (wanted.empty()) {
        OdDgElementId id = db->getActiveModelId();
        if (id.isNull()) id = db->getDefaultModelId();
        return OdDgModel::queryPtr(id.openElement(OdDg::kForRead).get());
    }
    OdDgModelTablePtr table = db->getModelTable();
    if (!table) return OdDgModelPtr();
    for (OdDgElementIteratorPtr it = table->createIterator(); !it->isDone(); it->advance()) {
        OdDgModelPtr model = OdDgModel::queryPtr(it->currentId().openElement(OdDg::kForRead).get());
        if (model && (model->getName().toUtf8() == wanted || std::to_string(model->getModelNumber()) == wanted))
            return model;
    }
    return OdDgModelPtr();
}

}  // namespace dgn::inspect
