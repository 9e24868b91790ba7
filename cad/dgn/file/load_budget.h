#pragma once
// What one container load may hold in memory at once: the streams read, the chunks inflated and
// the records indexed, together. The per-chunk inflate cap bounds one chunk; a hostile file can
// still pack gigabytes of zeros into many small zlib streams, or name the same sectors from many
// directory entries, so the whole load is bounded as well. OdDgFile::openStorage runs each load
// under a budget of cadkit::Config::containerBudget bytes.

#include <cstdint>
#include <memory>

namespace dgn {

class LoadBudget {
public:
    explicit LoadBudget(uint64_t limit) : limit_(limit) {}
    LoadBudget(const LoadBudget&) = delete;
    LoadBudget& operator=(const LoadBudget&) = delete;

    // Counts bytes about to be allocated. When the total would pass the limit it throws
    // OdError(eOutOfMemory), counts nothing (so the caller allocates nothing) and the budget is
    // exhausted: the rest of the load reads no more streams.
    void charge(uint64_t bytes);
    bool exhausted() const { return exhausted_; }
    // Gives back bytes charged earlier whose memory was freed.
    void release(uint64_t bytes) { used_ -= bytes < used_ ? bytes : used_; }
    uint64_t used() const { return used_; }
    uint64_t limit() const { return limit_; }

    // A scratch buffer of at least `bytes` for inflating the load's chunks, charged as it grows and
    // kept for the later chunks of the same load (one buffer whose pages are mapped once, not one per
    // chunk). Its contents are not kept across a growth. *size is the buffer's whole size.
    uint8_t* scratch(uint64_t bytes, uint64_t* size);

private:
    uint64_t limit_;
    uint64_t used_ = 0;
    bool exhausted_ = false;
    std::unique_ptr<uint8_t[]> scratch_;
    uint64_t scratchSize_ = 0;
};

// Makes a budget the thread's current one while it lives; the one current before comes back at
// its end. Loads run on one thread, so the chunk and record code finds its budget here without
// every loading call carrying it.
class LoadBudgetScope {
public:
    explicit LoadBudgetScope(LoadBudget& budget);
    ~LoadBudgetScope();
    LoadBudgetScope(const LoadBudgetScope&) = delete;
    LoadBudgetScope& operator=(const LoadBudgetScope&) = delete;
    // Null outside every scope (a chunk loaded on its own is bounded only by its own caps).
    static LoadBudget* current();

private:
    LoadBudget* previous_;
};

// Charges the current budget before an allocation, or gives freed bytes back; nothing outside a
// load.
void chargeLoad(uint64_t bytes);
void releaseLoad(uint64_t bytes);

}  // namespace dgn
