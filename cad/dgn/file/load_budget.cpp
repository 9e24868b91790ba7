#include "file/load_budget.h"

#include "cadkit/errors.h"

namespace dgn {
namespace {
thread_local LoadBudget* tCurrent = nullptr;
}  // namespace

void LoadBudget::charge(uint64_t bytes) {
    if (bytes > limit_ - used_) throw OdError(eOutOfMemory);
    used_ += bytes;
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
