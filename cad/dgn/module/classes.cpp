/*
 * Turns the class table into code twice: first the runtime definitions of the classes homed in RT
 * and HAND, then a constant array with one row per class. Lookups by name and walks by index both
 * read that array, so its order is the table's order. The copying of a proxy class descriptor is
 * also here.
 */
#include "module/classes.h"

#include <cstring>

#define DGN_DEFINE_IN_RT(N, P, I, K, T, S) ODDG_RX_DEFINE(N, P, I, K, T, S)
#define DGN_DEFINE_IN_HAND(N, P, I, K, T, S) ODDG_RX_DEFINE(N, P, I, K, T, S)
#include "classes/class_table_define.h"

void OdDgProxyClass::copyFrom(const OdRxObject* source) {
    const OdRxClass* cls = source ? dynamic_cast<const OdRxClass*>(source) : nullptr;
    if (!cls) throw OdError(eObjectHasWrongType);
    // A proxy source passes on the class it stands for, not its own descriptor name, so a copy of
    // a copy still names the original class.
    if (const auto* proxy = dynamic_cast<const OdDgProxyClass*>(cls)) {
        proxyName_ = proxy->proxyName_;
        appName_ = proxy->appName_;
        proxyFlags_ = proxy->proxyFlags_;
        return;
    }
    // An ordinary descriptor supplies only a name; text and flags left from an earlier copy are
    // cleared.
    proxyName_ = cls->name();
    appName_ = OdString();
    proxyFlags_ = 0;
}

namespace dgn {
namespace {

#define DGN_MEMBERS_RT(N) &N::registerClass, &N::unregisterClass, &N::desc
#define DGN_MEMBERS_HAND(N) DGN_MEMBERS_RT(N)
#define DGN_MEMBERS_ELT(N) DGN_MEMBERS_RT(N)
#define DGN_MEMBERS_TBL(N) DGN_MEMBERS_RT(N)
#define DGN_MEMBERS_DB(N) DGN_MEMBERS_RT(N)
#define DGN_MEMBERS_FILE(N) DGN_MEMBERS_RT(N)
#define DGN_MEMBERS_LNK(N) DGN_MEMBERS_RT(N)
#define DGN_MEMBERS_MDL(N) DGN_MEMBERS_RT(N)
#define DGN_MEMBERS_TXT(N) DGN_MEMBERS_RT(N)
#define DGN_MEMBERS_VW(N) DGN_MEMBERS_RT(N)
#define DGN_MEMBERS_DRW(N) DGN_MEMBERS_RT(N)
#define DGN_MEMBERS_GEO(N) DGN_MEMBERS_RT(N)
#define DGN_MEMBERS_CEL(N) DGN_MEMBERS_RT(N)
#define DGN_MEMBERS_SOL(N) DGN_MEMBERS_RT(N)
#define DGN_MEMBERS_REF(N) DGN_MEMBERS_RT(N)
#define DGN_MEMBERS_DIM(N) DGN_MEMBERS_RT(N)
#define DGN_MEMBERS_RAS(N) DGN_MEMBERS_RT(N)
#define DGN_MEMBERS_EXP(N) DGN_MEMBERS_RT(N)
#define DGN_MEMBERS_CLN(N) DGN_MEMBERS_RT(N)
#define DGN_MEMBERS_DET(N) DGN_MEMBERS_RT(N)
#define DGN_MEMBERS_DSYM(N) DGN_MEMBERS_RT(N)
// Rows with these homes have no descriptor function, so check moduleRegisters before calling desc
// through a row.
#define DGN_MEMBERS_WAIT(N) nullptr, nullptr, nullptr
#define DGN_MEMBERS_V7(N) nullptr, nullptr, nullptr
#define DGN_ROW(N, P, I, K, H, T, S, STEP) {#N, #P, #I, ClassKind::K, ClassHome::H, T, S, STEP, DGN_MEMBERS_##H(N)},
const ClassRow kRows[] = {DGN_CLASS_TABLE(DGN_ROW)};
#undef DGN_ROW

}  // namespace

const ClassRow* classRows() { return kRows; }
std::size_t classRowCount() { return sizeof(kRows) / sizeof(kRows[0]); }

const ClassRow* findClassRow(const char* name) {
    // The match is exact and case-sensitive, and name must not be null because strcmp reads it.
    for (const ClassRow& row : kRows)
        if (std::strcmp(row.name, name) == 0) return &row;
    return nullptr;
}

}  // namespace dgn
