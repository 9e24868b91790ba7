#include "file/load_budget.h"

#include "cadkit/errors.h"

namespace dgn {
namespace {
thread_local LoadBudget* tCurrent = nullptr;
}  // namespace

void LoadBudget::charge(uint64_t bytes) {
    if (bytes > limit_ - used_) {
        exhausted_ = true;
        throw OdError(eOutOfMemory);
    }
    used_ += bytes;
}

uint8_t* LoadBudget::scratch(uint64_t bytes, uint64_t* size) {
    if (bytes > scratchSize_) {
        charge(bytes - scratchSize_);
        scratch_.reset();  // the old pages go before the new ones are taken
        // Uninitialised: every byte used is written by the inflater first.
        scratch_.reset(new uint8_t[bytes]);
        scratchSize_ = bytes;
    }
    *size = scratchSize_;
    return scratch_.get();
}

LoadBudgetScope::LoadBudgetScope(LoadBudget& budget) : previous_(tCurrent) { tCurrent = &budget; }

LoadBudgetScope::~LoadBudgetScope() { tCurrent = previous_; }

LoadBudget* LoadBudgetScope::current() { return tCurrent; }

void chargeLoad(uint64_t bytes) {
    if (tCurrent) tCurrent->charge(bytes);
}

void releaseLoad(uint64_t bytes) {
    if (tCurrent) tCurrent->release(bytes);
}

}  // namespace dgn
