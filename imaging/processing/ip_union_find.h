// Disjoint sets of labels 0 .. n - 1 with path halving, for the run-based labellers (deskew,
// edge hysteresis): labels are added as components are found and joined as their runs meet.
#pragma once

#include <cstdint>
#include <vector>

class PXIPUnionFind {
public:
    // A new set of its own; its label.
    int64_t add() {
        parent_.push_back(std::ssize(parent_));
        return std::ssize(parent_) - 1;
    }
    int64_t find(int64_t label) {
        while (parent_[static_cast<std::size_t>(label)] != label) {
            int64_t& p = parent_[static_cast<std::size_t>(label)];
            p = parent_[static_cast<std::size_t>(p)];
            label = p;
        }
        return label;
    }
    // Hangs root b under root a.
    void join(int64_t a, int64_t b) { parent_[static_cast<std::size_t>(b)] = a; }
    int64_t size() const { return std::ssize(parent_); }

private:
    std::vector<int64_t> parent_;
};
