/*
 * Sets up databases for tests and passes an element's body through an in-memory stream, so that
 * the bytes writeBody returns can be given back to readBody.
 */
#pragma once
// What the view tests share: a new design, and an element body read from or written to bytes.

#include <vector>

#include "cadkit/stream_buf.h"
#include "database/database.h"
#include "file/filer.h"

namespace dgn::viewtest {

using Bytes = std::vector<OdUInt8>;

inline OdDgDatabasePtr newDesign(bool is3d) {
    // Static because the database is given its address and goes on existing after this function
    // returns.
    static OdStaticRxObject<OdDgHostAppServices> services;
    OdDgDatabasePtr db = OdDgDatabase::create();
    db->setHostAppServices(&services);
    db->initialize(is3d);
    return db;
}

inline OdResult readBody(OdDgElementImpl& impl, const Bytes& body) {
    OdStreamBufPtr in = OdMemoryStream::createNew();
    if (!body.empty()) in->putBytes(body.data(), static_cast<OdUInt32>(body.size()));
    // Reading has to start at the first byte, not where putBytes stopped.
    in->rewind();
    return impl.readData(OdDgFileFiler::createFor(in.get()).get());
}

inline Bytes writeBody(const OdDgElementImpl& impl) {
    OdStreamBufPtr out = OdMemoryStream::createNew();
    impl.writeData(OdDgFileFiler::createFor(out.get()).get());
    Bytes bytes(static_cast<std::size_t>(out->length()));
    out->rewind();
    if (!bytes.empty()) out->getBytes(bytes.data(), static_cast<OdUInt32>(bytes.size()));
    return bytes;
}

}  // namespace dgn::viewtest
