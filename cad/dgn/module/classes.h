#pragma once
// Every DGN class the runtime declares, expanded from the class table: the element classes and the
// non-element classes of the module. Classes declared by other areas (the V8 container's) come from
// their headers (the element base, the tables, the database, the V8 container's, the linkage and
// X-attribute families); their rows here only name them.

#include <cstdint>

#include "cadkit/db_extensions.h"
#include "cadkit/gi_drawable.h"
#include "cadkit/host_services.h"
#include "cadkit/rx_init.h"
#include "cadkit/rx_module.h"
#include "cadkit/rx_overrule.h"
#include "../file/blocks.h"
#include "../file/filer.h"
#include "../database/database.h"
#include "../database/design_file_header.h"
#include "../database/v7_io_module.h"
#include "../draw/context.h"
#include "../draw/graphics_extension.h"
#include "../draw/plot_style.h"
#include "../elements/linkages.h"
#include "../elements/proxy.h"
#include "../elements/text_node.h"
#include "../elements/xattributes.h"
#include "../linkages/bin_xml_xattribute.h"
#include "../linkages/linkage_classes.h"
#include "../linkages/typed_xattributes.h"
#include "../linkages/xml_xattributes.h"
#include "../models/model_classes.h"
#include "../tables/collection.h"
#include "../tables/table.h"
#include "../text/font_table.h"
#include "../text/rsc_font.h"
#include "../views/level_mask.h"
#include "../views/view_group.h"
#include "../text/text_element.h"
#include "../text/text_nodes.h"
#include "../geometry/elements.h"
#include "../geometry/bspline_components.h"
#include "../solids/bspline.h"
#include "../solids/bspline_surface.h"
#include "../solids/cone.h"
#include "../solids/solid.h"
#include "../solids/light.h"
#include "../geometry/chains.h"
#include "../geometry/meshes.h"
#include "../geometry/multiline.h"
#include "../cells/brep.h"
#include "../cells/cell_classes.h"
#include "../references/reference_classes.h"
#include "../raster/raster_classes.h"
#include "../dimensions/dimension_classes.h"
#include "../cells/shared_cells.h"
#include "../cells/tags.h"
#include "../cells/templates.h"
#include "../clone/clone_filers.h"
#include "../detailing/section_clip.h"
#include "../detailing/detailing_symbol.h"
#include "../export/layout_helper.h"
#include "../classes/class_table.h"
#include "element.h"

// Element classes with a pair of their own report it; the others report the stored numbers.
#define DGN_PAIR_MEMBERS(T, S)                                                       \
    OdUInt32 getElementType() const override {                                       \
        return (T) < 0 ? OdDgElement::getElementType() : static_cast<OdUInt32>(T);   \
    }                                                                                \
    OdUInt8 getElementSubType() const override {                                     \
        return (T) < 0 ? OdDgElement::getElementSubType() : static_cast<OdUInt8>(S); \
    }
#define DGN_PAIR_ELEM(T, S) DGN_PAIR_MEMBERS(T, S)
#define DGN_PAIR_ABST(T, S) DGN_PAIR_MEMBERS(T, S)
#define DGN_PAIR_COUNTED(T, S)
#define DGN_PAIR_STATIC(T, S)
#define DGN_PAIR_IFACE(T, S)
#define DGN_PAIR_OWN(T, S)

#define DGN_DECLARE_IN_RT(N, P, K, T, S) \
    class N : public P {                 \
        ODDG_RX_FAMILY(N, K)             \
        DGN_PAIR_##K(T, S)               \
    };                                   \
    typedef OdSmartPtr<N> N##Ptr;
#define DGN_DECLARE_IN_HAND(N, P, K, T, S)
#define DGN_DECLARE_IN_ELT(N, P, K, T, S)
#define DGN_DECLARE_IN_TBL(N, P, K, T, S)
#define DGN_DECLARE_IN_DB(N, P, K, T, S)
#define DGN_DECLARE_IN_FILE(N, P, K, T, S)
#define DGN_DECLARE_IN_LNK(N, P, K, T, S)
#define DGN_DECLARE_IN_MDL(N, P, K, T, S)
#define DGN_DECLARE_IN_TXT(N, P, K, T, S)
#define DGN_DECLARE_IN_VW(N, P, K, T, S)
#define DGN_DECLARE_IN_DRW(N, P, K, T, S)
#define DGN_DECLARE_IN_GEO(N, P, K, T, S)
#define DGN_DECLARE_IN_CEL(N, P, K, T, S)
#define DGN_DECLARE_IN_SOL(N, P, K, T, S)
#define DGN_DECLARE_IN_REF(N, P, K, T, S)
#define DGN_DECLARE_IN_DIM(N, P, K, T, S)
#define DGN_DECLARE_IN_RAS(N, P, K, T, S)
#define DGN_DECLARE_IN_EXP(N, P, K, T, S)
#define DGN_DECLARE_IN_CLN(N, P, K, T, S)
#define DGN_DECLARE_IN_DET(N, P, K, T, S)
#define DGN_DECLARE_IN_DSYM(N, P, K, T, S)
#define DGN_DECLARE_IN_WAIT(N, P, K, T, S)
#define DGN_DECLARE_IN_V7(N, P, K, T, S)
#define DGN_DECLARE_ROW(N, P, I, K, H, T, S, STEP) DGN_DECLARE_IN_##H(N, P, K, T, S)
DGN_CLASS_TABLE(DGN_DECLARE_ROW)
#undef DGN_DECLARE_ROW

// A class descriptor that stands for a class the program does not know: it takes over another
// descriptor's name, further text and proxy flags.
class OdDgProxyClass : public OdRxClass {
    ODDG_RX_FAMILY(OdDgProxyClass, COUNTED)

    OdDgProxyClass() : OdRxClass(OdString(), nullptr, nullptr) {}
    // `source` must answer for OdRxClass, else OdError 301 and nothing changes.
    void copyFrom(const OdRxObject* source) override;
    const OdString& proxyName() const { return proxyName_; }
    const OdString& appName() const { return appName_; }
    OdUInt32 proxyFlags() const { return proxyFlags_; }
    void setAppName(const OdString& name) { appName_ = name; }
    void setProxyFlags(OdUInt32 flags) { proxyFlags_ = flags; }
    static constexpr int kClassVersion = 32766;

private:
    OdString proxyName_;
    OdString appName_;
    OdUInt32 proxyFlags_ = 0;
};

namespace dgn {

enum class ClassKind { ELEM, ABST, COUNTED, STATIC, OWN, IFACE };
enum class ClassHome {
    RT,
    HAND,
    ELT,
    TBL,
    DB,
    FILE,
    LNK,
    WAIT,
    V7,
    MDL,
    TXT,
    VW,
    DRW,
    GEO,
    CEL,
    SOL,
    REF,
    DIM,
    RAS,
    EXP,
    CLN,
    DET,
    DSYM
};

// One row of the class table with the class's registration members (null for WAIT and V7 rows).
struct ClassRow {
    const char* name;
    const char* parent;
    const char* implementation;  // "none", "itself" or the implementation class
    ClassKind kind;
    ClassHome home;
    int type;
    int subtype;
    int step;
    void (*registerClass)();
    void (*unregisterClass)();
    OdRxClass* (*desc)();
};

// The whole table, in registration order.
const ClassRow* classRows();
std::size_t classRowCount();
// The row of a class name, or null.
const ClassRow* findClassRow(const char* name);
// Whether the module registers the row (every row but the waiting ones and the V7 reader's).
inline bool moduleRegisters(const ClassRow& row) { return row.registerClass != nullptr; }

}  // namespace dgn
