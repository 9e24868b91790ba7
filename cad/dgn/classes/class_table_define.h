// Expands the class table's rows of one home into their runtime members (rx_family.h). A source
// defines DGN_DEFINE_IN_<its home> as ODDG_RX_DEFINE, then includes this file once; the rows of
// every other home expand to nothing.

#include "class_table.h"

#ifndef DGN_DEFINE_IN_RT
// The #ifndef keeps a definition the source made before the include; otherwise this empty body
// swallows the row. The six parameters must stay in the order ODDG_RX_DEFINE takes them, since a
// source puts that macro in this place.
#define DGN_DEFINE_IN_RT(N, P, I, K, T, S)
#endif
#ifndef DGN_DEFINE_IN_HAND
#define DGN_DEFINE_IN_HAND(N, P, I, K, T, S)
#endif
#ifndef DGN_DEFINE_IN_ELT
#define DGN_DEFINE_IN_ELT(N, P, I, K, T, S)
#endif
#ifndef DGN_DEFINE_IN_TBL
#define DGN_DEFINE_IN_TBL(N, P, I, K, T, S)
#endif
#ifndef DGN_DEFINE_IN_DB
#define DGN_DEFINE_IN_DB(N, P, I, K, T, S)
#endif
#ifndef DGN_DEFINE_IN_FILE
#define DGN_DEFINE_IN_FILE(N, P, I, K, T, S)
#endif
#ifndef DGN_DEFINE_IN_LNK
#define DGN_DEFINE_IN_LNK(N, P, I, K, T, S)
#endif
#ifndef DGN_DEFINE_IN_MDL
#define DGN_DEFINE_IN_MDL(N, P, I, K, T, S)
#endif
#ifndef DGN_DEFINE_IN_TXT
#define DGN_DEFINE_IN_TXT(N, P, I, K, T, S)
#endif
#ifndef DGN_DEFINE_IN_VW
#define DGN_DEFINE_IN_VW(N, P, I, K, T, S)
#endif
#ifndef DGN_DEFINE_IN_DRW
#define DGN_DEFINE_IN_DRW(N, P, I, K, T, S)
#endif
#ifndef DGN_DEFINE_IN_GEO
#define DGN_DEFINE_IN_GEO(N, P, I, K, T, S)
#endif
#ifndef DGN_DEFINE_IN_CEL
#define DGN_DEFINE_IN_CEL(N, P, I, K, T, S)
#endif
#ifndef DGN_DEFINE_IN_SOL
#define DGN_DEFINE_IN_SOL(N, P, I, K, T, S)
#endif
#ifndef DGN_DEFINE_IN_REF
#define DGN_DEFINE_IN_REF(N, P, I, K, T, S)
#endif
#ifndef DGN_DEFINE_IN_DIM
#define DGN_DEFINE_IN_DIM(N, P, I, K, T, S)
#endif
#ifndef DGN_DEFINE_IN_RAS
#define DGN_DEFINE_IN_RAS(N, P, I, K, T, S)
#endif
#ifndef DGN_DEFINE_IN_CLN
#define DGN_DEFINE_IN_CLN(N, P, I, K, T, S)
#endif
#ifndef DGN_DEFINE_IN_DET
#define DGN_DEFINE_IN_DET(N, P, I, K, T, S)
#endif
#ifndef DGN_DEFINE_IN_EXP
#define DGN_DEFINE_IN_EXP(N, P, I, K, T, S)
#endif
#ifndef DGN_DEFINE_IN_DSYM
#define DGN_DEFINE_IN_DSYM(N, P, I, K, T, S)
#endif
#ifndef DGN_DEFINE_IN_WAIT
#define DGN_DEFINE_IN_WAIT(N, P, I, K, T, S)
#endif
#ifndef DGN_DEFINE_IN_V7
#define DGN_DEFINE_IN_V7(N, P, I, K, T, S)
#endif
// Pasting H onto the prefix picks the macro, so a row with home ELT becomes DGN_DEFINE_IN_ELT(N,
// P, I, K, T, S); H is used up here and STEP is dropped. A new home needs its own fallback above,
// or its rows break the sources that do not define it.
#define DGN_DEFINE_ROW(N, P, I, K, H, T, S, STEP) DGN_DEFINE_IN_##H(N, P, I, K, T, S)
// The rows become member definitions at namespace scope, so two sources expanding the same home
// would clash at link time.
DGN_CLASS_TABLE(DGN_DEFINE_ROW)
#undef DGN_DEFINE_ROW
