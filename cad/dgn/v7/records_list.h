#pragma once
// The container of V7 records: the whole design is one list, and every complex record holds its
// components in one. The list owns its records and remembers a few special ones.

#include <memory>
#include <vector>

#include "headers.h"

class CIsffColorMap;
class CIsffLevelSymbology;
class CIsffTcbExtension;
class CIsffTagSet;
class I_dgSharedCellDef;

class I_dgRecordsList {
public:
    virtual ~I_dgRecordsList() = default;
    virtual I_dgRecHeader* getColorMap() = 0;
    virtual I_dgRecHeader* getDesignSettings() = 0;
    virtual I_dgRecHeader* getLevelSymbology() = 0;
    virtual I_dgRecHeader* getTcb() = 0;
    virtual I_dgRecHeader* Create(int type, int level) = 0;
    virtual I_dgSharedCellDef* createSharedCellDefinition(I_dgRecHeader* record) = 0;
    virtual I_dgRecHeader* getAt(int index) = 0;
    virtual int count() = 0;
    virtual I_dgRecHeader* findByAssociationId(OdInt32 id) = 0;
    virtual bool isValid() { return true; }
};

namespace dgn7 {
// The types whose elements hold components read by their size or count: cells, text nodes,
// complex chains and shapes, surfaces and solids, shared cell definitions and raster headers.
bool isComplexType(int type);
}  // namespace dgn7

class CIsffRecordsList : public I_dgRecordsList {
public:
    CIsffRecordsList() = default;
    CIsffRecordsList(const CIsffRecordsList&) = delete;
    CIsffRecordsList& operator=(const CIsffRecordsList&) = delete;
    ~CIsffRecordsList() override;

    I_dgRecHeader* getColorMap() override;
    I_dgRecHeader* getDesignSettings() override;
    I_dgRecHeader* getLevelSymbology() override;
    I_dgRecHeader* getTcb() override;
    I_dgRecHeader* Create(int type, int level) override;
    // A definition made from a cell (shared_cell_records.h); null for another record.
    I_dgSharedCellDef* createSharedCellDefinition(I_dgRecHeader* record) override;
    I_dgRecHeader* getAt(int index) override;
    int count() override { return int(records.size()); }
    I_dgRecHeader* findByAssociationId(OdInt32 id) override;

    CRecHeader* append(std::unique_ptr<CRecHeader> record);
    // Removes and destroys `record` when it is in the list.
    void remove(CRecHeader* record);
    CRecHeader* at(std::size_t index) const { return records.at(index).get(); }

    std::vector<std::unique_ptr<CRecHeader>> records;
    CIsffColorMap* colorMap = nullptr;
    std::vector<CIsffTagSet*> tagSets;
    CIsffLevelSymbology* levelSymbology = nullptr;
    CIsffTcbExtension* tcbExtension = nullptr;
    // The dgn7::Repair kinds of the read that filled the list (0 for a sound read).
    unsigned repairs = 0;
};
