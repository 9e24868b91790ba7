// Palettes built from the image's own colours: octree quantisation (cut back to 256 leaves after
// every pixel, an optional quality merge, mapping with error diffusion), median cut and popularity
// over 15-bit colour cells.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <numeric>
#include <vector>

#include "ip_reduce.h"
#include "model/px_dib.h"
#include "model/px_palette.h"
#include "runtime/px_exception.h"

// One node of the colour octree.
struct YT_OCTREENODE {
    // Ends each descent. A node becomes a leaf when made at the leaf level, or later when its
    // children are folded into it, and does not turn back.
    int32_t leaf = 0;
    int32_t holds_pixels = 0;  // an interior node that absorbed some children (quality merge)
    // Meaningful after palette_build; nodes added by a lookup get theirs there.
    uint8_t palette_index = 0;
    // The root is 0, and the level selects which bit of the colour picks the child.
    uint8_t level = 0;
    // Inserted colours that passed through this node, including those that ended further down.
    uint32_t pixel_count = 0;
    // Pixels of the absorbed children alone, the divisor for the entry of a node that holds
    // pixels.
    uint32_t merged_count = 0;
    // Sums, not means. They stay 0 in an interior node until children are folded into it.
    int64_t red = 0, green = 0, blue = 0;
    YT_OCTREENODE* children[8] = {};
};

namespace {

constexpr const char* kDitherModule = "dithering";
// Interior nodes occupy levels 0 to 5 and consume bits 7 to 2 of each channel, so colours that
// differ only in their two lowest bits share a leaf.
constexpr int kLevels = 6;

// One bit of each channel forms a number from 0 to 7. For red 200, green 100, blue 50, level 0
// reads bits 1, 0, 0 and gives child 4; level 1 reads 1, 1, 0 and gives child 6.
int32_t child_of(int32_t r, int32_t g, int32_t b, int32_t level) {
    const int32_t bit = 7 - level;
    return (((r >> bit) & 1) << 2) | (((g >> bit) & 1) << 1) | ((b >> bit) & 1);
}

// The division truncates, so differences of 1, 1 and 0 count as 0.
int32_t mean_difference(const PXRGBQuad& e, int32_t r, int32_t g, int32_t b) {
    return (std::abs(e.red - r) + std::abs(e.green - g) + std::abs(e.blue - b)) / 3;
}

// The order of calls matters: insert and reduce_to may alternate, quality_merge may follow, then
// palette_build, and lookup or probe last, since they read the indices and entries that
// palette_build sets.
class Octree {
public:
    Octree() { root_ = make(0, false); }

    void insert(int32_t r, int32_t g, int32_t b) {
        YT_OCTREENODE* node = root_;
        while (true) {
            // Counted on the whole path, so reduce_to can compare interior nodes by their pixels
            // without summing their children.
            ++node->pixel_count;
            if (node->leaf) break;
            const int32_t c = child_of(r, g, b, node->level);
            // Once reduce_to has lowered the leaf level, new nodes become leaves sooner, so later
            // colours are grouped more coarsely.
            if (!node->children[c]) node->children[c] = make(node->level + 1, true);
            node = node->children[c];
        }
        node->red += r, node->green += g, node->blue += b;
        last_ = node;
    }

    void reduce_to(int64_t limit) {
        while (leaf_count_ > limit) {
            int32_t at = leaf_level_ - 1;
            // An empty list means no interior node is left at that level, so the leaf level sinks
            // with it, though not below 1. Working from the deepest level up ensures that the
            // children folded below are leaves.
            while (at >= 0 && reducible_[at].empty()) {
                if (leaf_level_ > 1) --leaf_level_;
                --at;
            }
            if (at < 0) return;
            std::vector<YT_OCTREENODE*>& list = reducible_[at];
            // The node with the fewest pixels is folded, which changes the fewest pixels; the
            // first in the list wins ties.
            std::size_t smallest = 0;
            for (std::size_t i = 1; i < list.size(); ++i)
                if (list[i]->pixel_count < list[smallest]->pixel_count) smallest = i;
            YT_OCTREENODE* node = list[smallest];
            // The last element fills the gap, so removal moves nothing else, but the list does not
            // stay in order of creation.
            list[smallest] = list.back();
            list.pop_back();
            int64_t children = 0;
            int64_t r = 0, g = 0, b = 0;
            for (YT_OCTREENODE* c : node->children)
                if (c) ++children, r += c->red, g += c->green, b += c->blue;
            // Such a node already counts as one leaf and has sums of its own, so these are added
            // to and just its children leave the count.
            if (node->holds_pixels) {
                node->red += r, node->green += g, node->blue += b;
                leaf_count_ -= children;
                node->holds_pixels = 0;
            } else {
                node->red = r, node->green = g, node->blue = b;
                // Three children become one leaf, which lowers the count by 2. A single child
                // leaves the count as it was, and the loop goes on.
                leaf_count_ += 1 - children;
            }
            // The child pointers stay, but descents and the palette walk stop at a leaf and no
            // longer reach them.
            node->leaf = 1;
        }
    }

    // Scores are at most 1 and a child is absorbed when its score reaches q, so a lower q merges
    // more colours.
    void quality_merge(float q) { merge(root_, q); }

    // Depth-first palette: leaves, and interior nodes that hold pixels before their children.
    void palette_build() {
        count_ = 0;
        walk(root_);
    }

    // The palette index of a colour; a colour the tree has not seen is placed under the node where
    // its path ends, with the nearest palette entry as its index.
    uint8_t lookup(int32_t r, int32_t g, int32_t b) {
        YT_OCTREENODE* node = root_;
        while (!node->leaf) {
            const int32_t c = child_of(r, g, b, node->level);
            if (node->children[c]) {
                node = node->children[c];
                continue;
            }
            // The matching child was absorbed or not seen; either way the entry of the merged
            // pixels stands for the colour.
            if (node->holds_pixels) return node->palette_index;
            // Searches the whole palette; the lowest index wins ties.
            int32_t best = 0x7FFFFFFF, index = 0;
            for (int32_t i = 0; i < count_; ++i) {
                const int32_t d = mean_difference(palette_[i], r, g, b);
                if (d < best) best = d, index = i;
            }
            // The missing path is added down to a leaf, so the next colour with the same leading
            // bits gets this index without another search. These nodes are not counted and hold no
            // pixels.
            while (!node->leaf) {
                const int32_t k = child_of(r, g, b, node->level);
                node->children[k] = make(node->level + 1, false);
                node = node->children[k];
            }
            node->palette_index = static_cast<uint8_t>(index);
            return node->palette_index;
        }
        return node->palette_index;
    }

    // Of five probes along the grey axis (offsets -40 .. 40), the entry nearest to the colour.
    uint8_t probe(int32_t r, int32_t g, int32_t b) {
        // A mean difference is at most 255, so the first probe is accepted over this value.
        int32_t best = 768;
        uint8_t answer = 0;
        for (int32_t k = -2; k <= 2; ++k) {
            // A colour's own branch can miss a near entry: 127 and 128 part at the root. Shifting
            // all channels by -40, -20, 0, 20 and 40 reaches neighbouring branches.
            const auto at = [k](int32_t v) { return std::clamp(v + 20 * k, 0, 255); };
            const uint8_t i = lookup(at(r), at(g), at(b));
            // Measured from the original colour, not from the shifted probe.
            const int32_t d = mean_difference(palette_[i], r, g, b);
            if (d < best) best = d, answer = i;
        }
        return answer;
    }

    const PXRGBQuad* palette() const { return palette_.data(); }
    int32_t palette_count() const { return count_; }

private:
    // A node at level; when counted, a leaf at the leaf level adds to the leaf count and an
    // interior node joins the reducible list of its level (nodes made by lookups do neither).
    YT_OCTREENODE* make(int32_t level, bool counted) {
        // Growing a deque at its end leaves references to its elements valid, which the child
        // pointers and the reducible lists depend on.
        YT_OCTREENODE& n = nodes_.emplace_back();
        n.level = static_cast<uint8_t>(level);
        if (level >= leaf_level_) {
            n.leaf = 1;
            if (counted) ++leaf_count_;
        } else if (counted || level == 0) {
            reducible_[level].push_back(&n);
        }
        return &n;
    }

    static bool interior(const YT_OCTREENODE* n) { return n && !n->leaf; }

    void merge(YT_OCTREENODE* node, float q) {
        // True means the node has become a leaf and has no children left to score.
        if (collapse(node)) return;
        for (YT_OCTREENODE* c : node->children)
            if (interior(c) && !c->holds_pixels) merge(c, q);
        // The means and scores below divide by this count.
        if (node->pixel_count == 0) return;
        int64_t sum[3] = {0, 0, 0};
        for (YT_OCTREENODE* c : node->children)
            if (c && c->leaf) sum[0] += c->red, sum[1] += c->green, sum[2] += c->blue;
        const int64_t mean[3] = {sum[0] / node->pixel_count, sum[1] / node->pixel_count, sum[2] / node->pixel_count};
        int64_t absorbed = 0, absorbed_pixels = 0, ar = 0, ag = 0, ab = 0;
        int32_t last = -1;
        YT_OCTREENODE* removed[8] = {};
        for (int32_t i = 0; i < 8; ++i) {
            YT_OCTREENODE* c = node->children[i];
            if (!c || !c->leaf || c->pixel_count == 0) continue;
            const int64_t m[3] = {c->red / c->pixel_count, c->green / c->pixel_count, c->blue / c->pixel_count};
            int64_t d2 = 0;
            for (int k = 0; k < 3; ++k) d2 += (m[k] - mean[k]) * (m[k] - mean[k]);
            const float count = static_cast<float>(c->pixel_count);
            // The score falls with the distance from the mean and with the square of the child's
            // pixels. At squared distance 100 in a node of 100 pixels, a child with 2 pixels
            // scores about 0.99 and one with 50 about -4.6.
            const float score =
                1.0f - (static_cast<float>(d2) / 443.0f) * count * count / static_cast<float>(node->pixel_count);
            if (score >= q) {
                ++absorbed;
                absorbed_pixels += c->pixel_count;
                ar += c->red, ag += c->green, ab += c->blue;
                removed[i] = c;
                node->children[i] = nullptr;
                last = i;
            }
        }
        if (absorbed == 0) return;
        // The absorbed children held all pixels of the node, so it becomes an ordinary leaf.
        // Otherwise it stays interior, and the children that were not absorbed keep entries of
        // their own.
        if (absorbed_pixels == node->pixel_count) {
            node->red = ar, node->green = ag, node->blue = ab;
            node->leaf = 1;
            leaf_count_ += 1 - absorbed;
        } else if (absorbed > 1) {
            node->red = ar, node->green = ag, node->blue = ab;
            node->merged_count = static_cast<uint32_t>(absorbed_pixels);
            node->holds_pixels = 1;
            leaf_count_ += 1 - absorbed;
        } else {
            // Absorbing a single child would replace one entry with another and save nothing, so
            // the child is put back.
            node->children[last] = removed[last];
        }
    }

    // Interior children are collapsed first; a node left with one leaf below becomes that leaf
    // (true).
    bool collapse(YT_OCTREENODE* node) {
        // Results are not needed here: a child that collapsed shows it through its leaf flag,
        // which is tested below.
        for (YT_OCTREENODE* c : node->children)
            if (interior(c) && !c->holds_pixels) collapse(c);
        int32_t only = -1, links = 0;
        for (int32_t i = 0; i < 8; ++i)
            if (node->children[i]) ++links, only = i;
        if (links != 1 || !node->children[only]->leaf) return false;
        YT_OCTREENODE* c = node->children[only];
        // The pixel count needs no copying, because the pixels of an only child all passed through
        // this node. One leaf replaces another, so the leaf count stays too.
        node->red = c->red, node->green = c->green, node->blue = c->blue;
        node->leaf = 1;
        node->children[only] = nullptr;
        return true;
    }

    void entry(YT_OCTREENODE* node, uint32_t count) {
        // The index must fit in a byte and the palette has 256 places.
        if (count_ >= 256) return;
        node->palette_index = static_cast<uint8_t>(count_);
        PXRGBQuad& e = palette_[count_++];
        // Avoids a division by zero for a node without pixels.
        const int64_t n = count == 0 ? 1 : count;
        e = {static_cast<uint8_t>(node->blue / n), static_cast<uint8_t>(node->green / n),
             static_cast<uint8_t>(node->red / n), 0};
    }

    void walk(YT_OCTREENODE* node) {
        if (node->leaf) {
            entry(node, node->pixel_count);
            return;
        }
        // The divisor is the merged count, because pixel_count would include children that have
        // their own entries.
        if (node->holds_pixels) entry(node, node->merged_count);
        for (YT_OCTREENODE* c : node->children)
            if (c) walk(c);
    }

    std::deque<YT_OCTREENODE> nodes_;  // owns every node
    YT_OCTREENODE* root_ = nullptr;
    YT_OCTREENODE* last_ = nullptr;
    // Interior nodes that can still be folded, listed by level from 0 to 5.
    std::array<std::vector<YT_OCTREENODE*>, kLevels> reducible_;
    // Nodes made at this level or deeper are leaves. It starts at 6 and can only sink.
    int32_t leaf_level_ = kLevels;
    // Palette entries the tree needs: a node that holds pixels counts as one beside its remaining
    // children.
    int64_t leaf_count_ = 0;
    std::array<PXRGBQuad, 256> palette_{};
    int32_t count_ = 0;
};

// Result depth from the caller's colour count.
int64_t depth_for(uint32_t colours) { return colours <= 16 ? 4 : 8; }

// Every pixel's colour, rows bottom first.
template <class Visit>
void each_colour(ReductionContext& ctx, Visit&& visit) {
    const int64_t w = ctx.source->WidthGet(), h = ctx.source->HeightGet();
    // The order affects the octree's result, since that tree is cut back while the colours arrive.
    for (int64_t y = h - 1; y >= 0; --y) {
        const uint8_t* row = ctx.rows->row_get(y, 0, w);
        for (int64_t x = 0; x < w; ++x) {
            int32_t r, g, b;
            ctx.rgb(row, x, &r, &g, &b);
            visit(r, g, b);
        }
    }
}

// ---- colour cells ----

constexpr int32_t kCells = 32768;

// Five bits per channel, red lowest: 200, 100, 50 gives 25 + 12 * 32 + 6 * 1024 = 6553, from which
// cell_channel recovers 12 for channel 1.
int32_t cell_of(int32_t r, int32_t g, int32_t b) { return (r >> 3) + (g >> 3) * 32 + (b >> 3) * 1024; }
int32_t cell_channel(int32_t cell, int32_t channel) { return ((cell >> (5 * channel)) & 0x1F); }

// Pixel counts per cell; 32-bit so that large images do not wrap.
std::vector<uint32_t> histogram(ReductionContext& ctx) {
    std::vector<uint32_t> counts(kCells, 0);
    each_colour(ctx, [&](int32_t r, int32_t g, int32_t b) {
        uint32_t& c = counts[static_cast<std::size_t>(cell_of(r, g, b))];
        // Stops at the largest value instead of wrapping to 0, which would make a full cell look
        // empty.
        if (c != 0xFFFFFFFFu) ++c;
    });
    return counts;
}

// The result of the cell methods: a 256-entry palette (the entries, then black), pixels through
// the cell map.
PXDIB* cell_result(ReductionContext& ctx, const std::vector<PXRGBQuad>& entries, const std::vector<uint8_t>& map) {
    std::vector<PXRGBQuad> palette(256, PXRGBQuad{0, 0, 0, 0});
    // Needs at most 256 entries; both callers clamp their colour count to that.
    std::copy(entries.begin(), entries.end(), palette.begin());
    return ORb_IP_reduce_rows(ctx, ctx.result_create(palette.data(), 256), [&](const uint8_t* row, int64_t x, int64_t) {
        int32_t r, g, b;
        ctx.rgb(row, x, &r, &g, &b);
        return map[static_cast<std::size_t>(cell_of(r, g, b))];
    });
}

struct Box {
    // Both ends are included, so a box whose first equals its last has one cell and cannot be
    // split.
    int64_t first = 0, last = 0;  // positions in the cell list
    uint64_t count = 0;
    int64_t generation = 0;
    // The bounds start inverted, so the first cell examined sets both.
    int32_t low[3] = {31, 31, 31}, high[3] = {0, 0, 0};
};

void box_bounds(Box& box, const std::vector<int32_t>& cells) {
    // Starts afresh because a split copies the bounds of its parent, and the halves must shrink to
    // the cells they really hold.
    for (int k = 0; k < 3; ++k) box.low[k] = 31, box.high[k] = 0;
    for (int64_t i = box.first; i <= box.last; ++i)
        for (int k = 0; k < 3; ++k) {
            const int32_t v = cell_channel(cells[static_cast<std::size_t>(i)], k);
            box.low[k] = std::min(box.low[k], v);
            box.high[k] = std::max(box.high[k], v);
        }
}

}  // namespace

// Without a caller palette the tree learns the image's colours. With one it is fed the caller's
// entries instead, and the chosen indices are translated back to the caller's order.
PXDIB* ORb_IP_color_reduce_octree_std(PXDIB* source, uint32_t direct, uint32_t colours, uint32_t count,
                                      const uint8_t* caller, uint32_t quality_bits) {
    const int64_t depth = depth_for(colours);
    const int64_t n = std::clamp<int64_t>(colours, 8, 256);
    float quality;
    std::memcpy(&quality, &quality_bits, sizeof quality);
    ReductionContext ctx(source, depth);
    ctx.palette = caller;
    const auto* entries = reinterpret_cast<const PXRGBQuad*>(caller);
    Octree tree;
    if (!caller) {
        each_colour(ctx, [&](int32_t r, int32_t g, int32_t b) {
            tree.insert(r, g, b);
            // Cutting back after each pixel keeps the tree small however many colours the image
            // has; the cut to n comes when all are in.
            tree.reduce_to(256);
        });
        tree.reduce_to(n);
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            tree.insert(entries[i].red, entries[i].green, entries[i].blue);
            tree.reduce_to(n);
        }
    }
    if (quality < 1.0f) tree.quality_merge(quality);
    tree.palette_build();

    std::array<uint8_t, 256> remap{};
    if (caller) {
        for (int32_t i = 0; i < tree.palette_count(); ++i) {
            const PXRGBQuad& e = tree.palette()[i];
            bool found = false;
            for (uint32_t j = 0; j < count && !found; ++j) {
                // The tree orders its entries by its own walk, so each is matched by colour to the
                // caller's position. Of duplicate entries the first is used.
                if (entries[j].blue == e.blue && entries[j].green == e.green && entries[j].red == e.red) {
                    remap[static_cast<std::size_t>(i)] = static_cast<uint8_t>(j);
                    found = true;
                }
            }
            // Raised when entries were averaged: reds 100 and 102 with equal green and blue share
            // a leaf, and their mean 101 is not in the caller's palette.
            if (!found) PX_raise_error(-600, nullptr, i, 0, kDitherModule, 0);
        }
    }
    PXDIB* made = caller ? ctx.result_create(entries, count) : ctx.result_create(tree.palette(), tree.palette_count());

    const int64_t w = source->WidthGet();
    // Columns are shifted by one so that the pixel below left of x = 0 has a place; indices run
    // from 0 to w + 2.
    PXIPErrorRows<std::array<int32_t, 3>> errors(w + 3);
    // Probing takes five lookups per pixel and is kept for palettes of at most 16 colours.
    const bool by_lookup = direct != 0 || n > 16;
    const PXRGBQuad* palette = tree.palette();
    return ORb_IP_reduce_rows(ctx, made, [&](const uint8_t* row, int64_t x, int64_t r) -> uint8_t {
        errors.start(r);
        int32_t c[3];
        ctx.rgb(row, x, &c[0], &c[1], &c[2]);
        int64_t v[3];
        int32_t clamped[3];
        for (int k = 0; k < 3; ++k) {
            v[k] = c[k] + errors.here(x + 1)[k];
            clamped[k] = static_cast<int32_t>(std::clamp<int64_t>(v[k], 0, 255));
        }
        const uint8_t index = by_lookup ? tree.lookup(clamped[0], clamped[1], clamped[2])
                                        : tree.probe(clamped[0], clamped[1], clamped[2]);
        const int64_t chosen[3] = {palette[index].red, palette[index].green, palette[index].blue};
        for (int k = 0; k < 3; ++k) {
            // Taken from the unclamped value, so what the clamp cut off is passed on to the
            // neighbours as well.
            const int64_t e = v[k] - chosen[k];
            // The weights 2, 2, 4, 4, 2, 2 add up to 16. An error of 40 spreads as 5, 5, 10, 10,
            // 5, 5; division truncates towards zero, so an error of 3 spreads nothing.
            errors.here(x + 2)[k] += static_cast<int32_t>(e * 2 / 16);
            errors.here(x + 3)[k] += static_cast<int32_t>(e * 2 / 16);
            errors.below(x)[k] += static_cast<int32_t>(e * 4 / 16);
            errors.below(x + 1)[k] += static_cast<int32_t>(e * 4 / 16);
            errors.below(x + 2)[k] += static_cast<int32_t>(e * 2 / 16);
            errors.below(x + 3)[k] += static_cast<int32_t>(e * 2 / 16);
        }
        return caller ? remap[index] : index;
    });
}

// Boxes are ranges of one list of occupied cells. A split sorts its range and cuts it in two, so
// each cell stays in exactly one box, and a box's position becomes its palette index.
PXDIB* ORb_IP_color_reduce_median_cut_std(PXDIB* source, uint32_t box_mapping, uint32_t colours) {
    const int64_t n = std::clamp<int64_t>(colours, 16, 256);
    ReductionContext ctx(source, depth_for(colours));
    const std::vector<uint32_t> counts = histogram(ctx);
    std::vector<int32_t> cells;
    for (int32_t c = 0; c < kCells; ++c)
        if (counts[static_cast<std::size_t>(c)] != 0) cells.push_back(c);
    std::vector<Box> boxes;
    if (!cells.empty()) {
        Box all;
        all.last = std::ssize(cells) - 1;
        for (int32_t c : cells) all.count += counts[static_cast<std::size_t>(c)];
        box_bounds(all, cells);
        boxes.push_back(all);
    }
    while (std::ssize(boxes) < n) {
        int64_t chosen = -1;
        for (int64_t i = 0; i < std::ssize(boxes); ++i) {
            const Box& b = boxes[static_cast<std::size_t>(i)];
            // The box split least often goes first and the earliest wins ties, so splitting
            // proceeds generation by generation.
            if (b.last > b.first && (chosen < 0 || b.generation < boxes[static_cast<std::size_t>(chosen)].generation))
                chosen = i;
        }
        // Every box is down to one cell, so the image has fewer occupied cells than n and the
        // palette stays shorter.
        if (chosen < 0) break;
        Box box = boxes[static_cast<std::size_t>(chosen)];
        const int32_t range[3] = {box.high[0] - box.low[0], box.high[1] - box.low[1], box.high[2] - box.low[2]};
        // Splits the widest channel; red wins ties, then green.
        const int32_t channel = (range[0] >= range[1] && range[0] >= range[2])   ? 0
                                : (range[1] >= range[0] && range[1] >= range[2]) ? 1
                                                                                 : 2;
        // Equal keys keep their order, so the split does not depend on the sort.
        std::stable_sort(cells.begin() + box.first, cells.begin() + box.last + 1, [channel](int32_t a, int32_t b) {
            return cell_channel(a, channel) < cell_channel(b, channel);
        });
        const uint64_t half = box.count >> 1;
        uint64_t total = 0;
        int64_t at = box.first;
        // Both halves get at least one cell: two cells hold at least 2 pixels, so half is at least
        // 1, and the last cell is left for the upper box. Counts 10, 1, 1 have half 6 and split
        // after the first cell.
        while (total < half && at < box.last)
            total += counts[static_cast<std::size_t>(cells[static_cast<std::size_t>(at++)])];
        Box lower = box, upper = box;
        lower.last = at - 1;
        lower.count = total;
        upper.first = at;
        upper.count = box.count - total;
        lower.generation = upper.generation = box.generation + 1;
        box_bounds(lower, cells);
        box_bounds(upper, cells);
        // The lower half takes the parent's place and the upper one goes to the end, so the
        // positions of other boxes do not move.
        boxes[static_cast<std::size_t>(chosen)] = lower;
        boxes.push_back(upper);
    }
    std::vector<PXRGBQuad> entries;
    // The entry is the mean weighted by pixels, built from the lower edge of each cell: white
    // falls in cell value 31 and becomes 248.
    for (const Box& b : boxes) {
        uint64_t sum[3] = {0, 0, 0};
        for (int64_t i = b.first; i <= b.last; ++i) {
            const int32_t c = cells[static_cast<std::size_t>(i)];
            for (int k = 0; k < 3; ++k)
                sum[k] += uint64_t(cell_channel(c, k) * 8) * counts[static_cast<std::size_t>(c)];
        }
        const uint64_t d = b.count == 0 ? 1 : b.count;
        entries.push_back(
            {static_cast<uint8_t>(sum[2] / d), static_cast<uint8_t>(sum[1] / d), static_cast<uint8_t>(sum[0] / d), 0});
    }
    std::vector<uint8_t> map(kCells, 0);
    for (std::size_t bi = 0; bi < boxes.size(); ++bi) {
        for (int64_t i = boxes[bi].first; i <= boxes[bi].last; ++i) {
            const int32_t c = cells[static_cast<std::size_t>(i)];
            // Either a cell takes the colour of its own box, or the whole palette is searched for
            // an entry that may lie nearer in another box.
            if (box_mapping) {
                map[static_cast<std::size_t>(c)] = static_cast<uint8_t>(bi);
                continue;
            }
            const int32_t r = cell_channel(c, 0) * 8, g = cell_channel(c, 1) * 8, b = cell_channel(c, 2) * 8;
            int64_t best = -1;
            for (std::size_t e = 0; e < entries.size(); ++e) {
                // The weights add up to 256, so the shift brings the sum back to channel units. A
                // green difference of 8 counts as 4, a red one as 2.
                const int64_t d = (std::abs(entries[e].red - r) * 77 + std::abs(entries[e].green - g) * 151 +
                                   std::abs(entries[e].blue - b) * 28) >>
                                  8;
                if (best < 0 || d < best) best = d, map[static_cast<std::size_t>(c)] = static_cast<uint8_t>(e);
                if (d == 0) break;
            }
        }
    }
    return cell_result(ctx, entries, map);
}

// The palette is the n fullest cells themselves, without averaging; the unnamed parameter is not
// used.
PXDIB* ORb_IP_color_reduce_popularity_std(PXDIB* source, uint32_t, uint32_t colours) {
    const int64_t n = std::clamp<int64_t>(colours, 16, 256);
    ReductionContext ctx(source, depth_for(colours));
    const std::vector<uint32_t> counts = histogram(ctx);
    std::vector<int32_t> cells;
    for (int32_t c = 0; c < kCells; ++c)
        if (counts[static_cast<std::size_t>(c)] != 0) cells.push_back(c);
    const auto count_at = [&](int64_t i) {
        return counts[static_cast<std::size_t>(cells[static_cast<std::size_t>(i)])];
    };
    int64_t kept = std::ssize(cells);
    // With n cells or fewer, each gets its own entry and the nearest-entry loop at the end has
    // nothing to do.
    if (kept > n) {
        // The n most frequent cells to the front; equal counts are never exchanged.
        for (int64_t j = 0; j < n; ++j)
            for (int64_t k = j + 1; k < std::ssize(cells); ++k)
                if (count_at(j) < count_at(k))
                    std::swap(cells[static_cast<std::size_t>(j)], cells[static_cast<std::size_t>(k)]);
        kept = n;
    }
    std::vector<PXRGBQuad> entries;
    std::vector<uint8_t> map(kCells, 0);
    for (int64_t j = 0; j < kept; ++j) {
        const int32_t c = cells[static_cast<std::size_t>(j)];
        entries.push_back({static_cast<uint8_t>(cell_channel(c, 2) * 8), static_cast<uint8_t>(cell_channel(c, 1) * 8),
                           static_cast<uint8_t>(cell_channel(c, 0) * 8), 0});
        // A kept cell maps straight to its own entry, so just the remaining cells need a search.
        map[static_cast<std::size_t>(c)] = static_cast<uint8_t>(j);
    }
    for (int64_t i = kept; i < std::ssize(cells); ++i) {
        const int32_t c = cells[static_cast<std::size_t>(i)];
        const int32_t r = cell_channel(c, 0) * 8, g = cell_channel(c, 1) * 8, b = cell_channel(c, 2) * 8;
        // Larger than any distance the weights can give, so the first entry is accepted.
        int32_t best = 512;
        for (std::size_t e = 0; e < entries.size(); ++e) {
            // Channel differences reach at most 248, and 248 * 151 = 37448 still fits in 16
            // unsigned bits, so the casts lose nothing.
            const int32_t d = (static_cast<uint16_t>(std::abs(entries[e].red - r) * 77) +
                               static_cast<uint16_t>(std::abs(entries[e].blue - b) * 28) +
                               static_cast<uint16_t>(std::abs(entries[e].green - g) * 151)) >>
                              8;
            if (d < best) best = d, map[static_cast<std::size_t>(c)] = static_cast<uint8_t>(e);
            if (d == 0) break;
        }
    }
    return cell_result(ctx, entries, map);
}
