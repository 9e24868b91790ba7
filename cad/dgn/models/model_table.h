#pragma once
// The model table of a DGN database: its models in the order added, each with a number that is
// never handed out twice, look-ups by number and by name, the default model, and the model index
// stream ("Dgn~Mix" in "Dgn^Ix") read from and written to bytes. CDGModelsList is the
// implementation behind the public OdDgModelTable (model_classes.h).

#include <vector>

#include "../tables/collection.h"
#include "model.h"

class OdDgFile;
class OdDgModel;
typedef OdSmartPtr<OdDgModel> OdDgModelPtr;

namespace dgn {

using CDGModelPtr = OdDgModelPtr;

// While the table is in a database its members are the ids of the models entered there (the
// collection's resident list); a table of no database (one read on its own) holds its models.
class CDGModelsList : public OdDgNonDBROCollection {
public:
    static constexpr OdUInt32 kIndexSignature = 0xAA00BA11u;
    static constexpr OdUInt32 kIndexVersion = 4;
    static constexpr OdUInt32 kIndexHeaderSize = 16;
    static constexpr OdUInt32 kEntryFixedSize = 32;

    // Models only (63 for any other class).
    bool acceptsClass(const OdRxClass* cls) const override;

    // The models that iteration visits, in table order (opened for read while the table is in a
    // database): erased and null entries are skipped, as are entries that are no model.
    std::vector<CDGModelPtr> models() const;
    OdUInt32 countModels() const { return static_cast<OdUInt32>(models().size()); }
    // The first model in table order with the number; null when none.
    CDGModelPtr findModelByNumber(OdUInt32 number) const;
    // The first model whose name equals `name` without regard to case; null when none or when
    // the name is empty.
    CDGModelPtr findModelByName(const OdString& name) const;
    // The id of findModelByName (the null id for a model of no database).
    OdDgElementId getAt(const OdString& name) const override;
    bool has(const CDGModel* model) const;
    OdUInt32 highestModelNumber() const;

    // Appends the model (entered into the table's database when it has no id) and gives it the
    // next number (one that no model of the table has); its saved handle becomes its id's.
    void add(const CDGModelPtr& model);
    // Appends a model as read: its number stays. In a database a model without an id enters it
    // under its saved element handle (a fresh one when that handle is taken or 0); 40 for a model
    // of another database, 63 for an element that is no model.
    void addComponent(OdDgElement* element) override;
    void addComponent(const CDGModelPtr& model);
    // The counter + 1, or the highest number + 1 when the counter or counter + 1 is taken; the
    // counter of a new design, 0xFFFFFFFF, has handed out nothing yet, so 0 comes next. 5 (OdError)
    // when no number is left.
    OdUInt32 nextModelNumber();
    OdUInt32 lastModelNumber = 0;

    // "Model", "Default Model", 3D as asked (an OdDgModel, 254 while the class is not
    // registered); it becomes the default model.
    CDGModelPtr createDefaultModel(bool is3d);
    // The model of the stored default number, else the first model (whose number becomes the
    // default); null for an empty table.
    CDGModelPtr getDefaultModel();
    OdUInt32 defaultModelNumber = 0;

    // Every model to one working-unit level.
    void modelPass(OdInt32 level);
    // Every model, erased ones included, opened for read and its walk run.
    void visitContents() const;

    // ---- the index stream ----
    // Reads the index into `pendingModels` (numbers, types, flags, names as stored). The entry
    // count is capped at what the bytes can hold, reading never passes the end, and an entry
    // whose size is smaller than its own fields is refused: 5 (eInvalidInput) then, 46
    // (eEndOfFile) for an entry cut short, with the entries before it kept; 5 for no bytes.
    OdResult loadModelIndex(const OdUInt8* bytes, OdUInt64 length);
    // The index of the models that iteration visits, each stamped by the clock. 5 (OdError) for
    // a model whose entry would pass the 65535 bytes its size field can state.
    OdBinaryData saveModelIndex() const;
    void setClock(ModelClock clock) { clock_ = std::move(clock); }
    std::vector<CDGModelPtr> pendingModels;

    // ---- the container ----
    // The index of "Dgn^Ix/Dgn~Mix", then each listed model's header from
    // "Dgn-Md/<storage name>/Dgn~Mh"; the models enter the table with the numbers the index
    // gives. Answers the index read's result (5 when the file has no index); a model whose
    // header is missing or refused stays as the index describes it and is listed in
    // `headerResults` with its result. An entry whose number a model of the table has already
    // is left out and listed in `repeatedNumbers`.
    OdResult loadFromFile(const OdDgFile* file);
    std::vector<std::pair<OdUInt32, OdResult>> headerResults;
    std::vector<OdUInt32> repeatedNumbers;

private:
    std::vector<CDGModelPtr> held_;
    ModelClock clock_ = currentTimeMillis;
};

}  // namespace dgn

// The one implementation class of the public model table, under the name the class table gives.
using dgn::CDGModelsList;
