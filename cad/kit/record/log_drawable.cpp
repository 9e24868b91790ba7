/*
 * Replays a drawing log as geometry and trait calls on the draw context it is given. Either public
 * constructor fills a Shared index: where each "draw" ends, the layer, line-type and font
 * resources, and one drawable for each top-level "draw". subWorldDraw then walks its own range of
 * records in order and turns each nested "draw" into a short-lived child over the same index.
 * Trait records name resources by handle; these resolve to stubs, which Context turns back into
 * the layer and line-type drawables. The indexing must be complete before anything is drawn, and
 * the LogDrawable that owns the Shared must outlive its children.
 */
#include "cadkit/log_drawable.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

#include "cadkit/errors.h"
#include "cadkit/rx_class.h"

namespace cadkit::record {

namespace {

[[noreturn]] void bad(std::size_t index, const std::string& what) {
    throw OdError(eInvalidInput, OdString::fromUtf8("drawing log line " + std::to_string(index + 2) + ": " + what));
}

// Runs f, an OdError from it naming line `index` once.
template <typename F>
void namingLine(std::size_t index, F&& f) {
    try {
        f();
    } catch (const OdError& e) {
        // rfind with position 0 tests only for a prefix. need() and bad() may already have named a
        // line inside f, and wrapping that error again would give two line numbers in one message.
        if (e.description().toUtf8().rfind("drawing log line", 0) == 0) throw;
        bad(index, e.description().toUtf8());
    }
}

// For fields a record can't be drawn without. The reference points into r, so it must not be used
// after r is overwritten by the next record read into the same scratch.
const Value& need(const Record& r, std::size_t index, const char* key) {
    const Value* v = r.find(key);
    if (!v) bad(index, "\"" + r.name + "\" needs " + key);
    return *v;
}

std::vector<OdGePoint3d> points(const Value& v) {
    std::vector<OdGePoint3d> out;
    if (v.kind() == Value::Kind::word) return out;  // "-"
    for (const auto t : v.asTuples()) {
        if (t.size() != 2 && t.size() != 3) throw OdError(eInvalidInput, OD_T("log point is not 2 or 3 reals"));
        // A point logged with two reals lies in the plane z = 0: (3, 4) becomes (3, 4, 0).
        out.emplace_back(t[0], t[1], t.size() == 3 ? t[2] : 0.0);
    }
    return out;
}

OdGeVector3d vec(const Value& v) { return v.asPoint().asVector(); }

// Reads a flat list, which the log holds as one tuple, so only the first tuple counts. A bare word
// or an empty list gives no numbers, which lets optional lists such as weights pass through
// without a special case.
std::vector<double> numbers(const Value& v) {
    if (v.kind() == Value::Kind::word) return {};
    const TupleList t = v.asTuples();
    return t.empty() ? std::vector<double>() : std::vector<double>(t[0].begin(), t[0].end());
}

// The layer traits a "layer" line gave.
class LayerDrawable : public OdGiDrawable {
public:
    // A field that the line leaves out keeps the default given with its member below. The line
    // type is not read here, because the line that defines it may come later in the log.
    explicit LayerDrawable(const Record& r) {
        if (const Value* v = r.find("color")) color_ = v->asColor();
        if (const Value* v = r.find("lw")) weight_ = OdDb_LineWeight(v->asInteger());
        // The hex value is the serialized form of the transparency, so serializeIn has to unpack
        // it; it is not a plain alpha value.
        if (const Value* v = r.find("transparency")) transparency_.serializeIn(OdUInt32(v->asHex()));
        // A key counts as set only when it is present and not zero, so "off" given as 0 and no
        // "off" at all mean the same.
        auto flag = [&](const char* key) {
            const Value* v = r.find(key);
            return v && v->asInteger() != 0;
        };
        flags_ = (flag("off") ? OdUInt32(kLayerOff) : 0u) | (flag("frozen") ? OdUInt32(kLayerFrozen) : 0u) |
                 (flag("plottable") ? OdUInt32(kLayerPlottable) : 0u);
    }
    OdUInt32 subSetAttributes(OdGiDrawableTraits* traits) const override {
        // Traits of another kind receive no values, but the flags are returned either way.
        if (auto* t = dynamic_cast<OdGiLayerTraits*>(traits)) {
            t->setColor(color_);
            t->setLineweight(weight_);
            t->setLinetype(linetype_);
            t->setTransparency(transparency_);
        }
        return flags_;
    }
    // Called by Shared::index once the whole log has been scanned, when the line-type line that
    // applies to this layer can be found.
    void setLinetype(OdDbStub* linetype) { linetype_ = linetype; }

private:
    OdCmEntityColor color_{OdCmEntityColor(255, 255, 255)};
    OdDb_LineWeight weight_ = kLnWtByLwDefault;
    // Not owned: the stub belongs to the Shared that also holds this drawable. Null means the
    // layer names no line type.
    OdDbStub* linetype_ = nullptr;
    OdCmTransparency transparency_;
    OdUInt32 flags_ = 0;
};

// The pattern a "linetype" line gave: its dashes, their total length and the flags to answer with.
// Without dashes or a length it keeps an empty pattern of length 0.
class LinetypeDrawable : public OdGiDrawable {
public:
    explicit LinetypeDrawable(const Record& r) {
        if (const Value* v = r.find("flags")) flags_ = OdUInt32(v->asHex());
        if (const Value* v = r.find("length")) length_ = v->asReal();
        if (const Value* v = r.find("dashes"))
            for (double d : numbers(*v)) dashes_.append(OdGiLinetypeDashData{d});
    }
    OdUInt32 subSetAttributes(OdGiDrawableTraits* traits) const override {
        if (auto* t = dynamic_cast<OdGiLinetypeTraits*>(traits)) {
            t->setDashes(dashes_);
            t->setPatternLength(length_);
        }
        return flags_;
    }

private:
    OdUInt32 flags_ = 0;
    double length_ = 0;
    OdArray<OdGiLinetypeDashData> dashes_;
};

// An image's pixels from its record, as 32-bit scan lines (blue, green, red, alpha).
class LogImage : public OdGiRasterImage {
public:
    // Without pixels (empty rgba) the image keeps its size and has depth 0: nothing reads it.
    LogImage(OdUInt32 w, OdUInt32 h, std::vector<std::uint8_t> rgba) : w_(w), h_(h), rgba_(std::move(rgba)) {}
    OdUInt32 pixelWidth() const override { return w_; }
    OdUInt32 pixelHeight() const override { return h_; }
    OdUInt32 colorDepth() const override { return rgba_.empty() ? 0 : 32; }
    // There is no palette to describe, since the pixels carry their colours directly; the two
    // palette methods below answer to match.
    OdUInt32 numColors() const override { return 0; }
    OdColorRef color(OdUInt32) const override { return 0; }
    OdUInt32 paletteDataSize() const override { return 0; }
    void paletteData(OdUInt8*) const override {}
    // Four bytes a pixel always end on a 4-byte boundary, so a scan line needs no padding.
    // scanLines steps through its output by the same size, and the two must stay equal.
    OdUInt32 scanLineSize() const override { return w_ * 4; }
    void scanLines(OdUInt8* bytes, OdUInt32 firstLine, OdUInt32 numLines) const override {
        if (rgba_.empty()) return;
        for (OdUInt32 l = 0; l < numLines && firstLine + l < h_; ++l) {
            // Scan lines count from the bottom; the record's rows from the top.
            const std::uint8_t* row = rgba_.data() + std::size_t(h_ - 1 - firstLine - l) * w_ * 4;
            OdUInt8* out = bytes + std::size_t(l) * w_ * 4;
            for (OdUInt32 x = 0; x < w_; ++x) {
                // The record stores red, green, blue, alpha; the output wants blue first, so bytes
                // 0 and 2 change places while green and alpha stay.
                out[x * 4] = row[x * 4 + 2];
                out[x * 4 + 1] = row[x * 4 + 1];
                out[x * 4 + 2] = row[x * 4];
                out[x * 4 + 3] = row[x * 4 + 3];
            }
        }
    }
    // Reference counting does nothing because subWorldDraw keeps the image on its stack: a release
    // that deleted it would free stack memory. The pixels are therefore valid only during the draw
    // call they are passed to.
    void addRef() override {}
    void release() override {}
    OdUInt32 numRefs() const override { return 1; }

private:
    OdUInt32 w_, h_;
    std::vector<std::uint8_t> rgba_;
};

// The object of an owner draw as far as a log knows it: its class name, so that what paints the
// record again (an OLE frame's outline and cross) sees the class the original drew.
class LoggedOwner : public OdRxObject {
public:
    explicit LoggedOwner(const OdString& name) : class_(name) {}
    // isA() is const yet must hand out a non-const class, hence the cast. The class object is a
    // member, so the pointer dies with this owner.
    OdRxClass* isA() const override { return const_cast<OdStaticRxObject<Class>*>(&class_); }
    // As with LogImage, the object lives on the stack of subWorldDraw and must not delete itself.
    void addRef() override {}
    void release() override {}
    OdUInt32 numRefs() const override { return 1; }

private:
    class Class : public OdRxClass {
    public:
        explicit Class(const OdString& name) : OdRxClass(name, nullptr, nullptr) {}
    };
    OdStaticRxObject<Class> class_;
};

}  // namespace

// Builds the style from one "font" line. Size, width factor and slant are not part of it; a "text"
// record sets those on its own copy.
OdGiTextStyle fontLineStyle(const Record& r) {
    // A field that is absent, or that holds a word instead of a quoted string, reads as empty, so
    // the fallbacks below treat both the same.
    auto text = [&](const char* key) {
        const Value* v = r.find(key);
        return v && v->kind() == Value::Kind::string ? v->asString() : OdString();
    };
    auto flag = [&](const char* key) {
        const Value* v = r.find(key);
        return v && v->asInteger() != 0;
    };
    OdGiTextStyle style;
    // The face the log was laid out with comes first: its file, then its family through fontconfig.
    const OdString face = text("face"), family = text("family");
    // "family" wins over "typeface", and in the next line "face" wins over "file". A font line
    // with only typeface and file thus uses those two, while one that also has face and family
    // uses the latter pair.
    style.setFont(family.isEmpty() ? text("typeface") : family, flag("bold"), flag("italic"), 0, 0);
    style.setFileName(face.isEmpty() ? text("file") : face);
    style.setBigFontFileName(text("bigfont"));
    style.setShapeFile(flag("shape"));
    return style;
}

// What one log's drawables have in common. The top LogDrawable owns it and the others hold a plain
// pointer to it. Just one of log and text is set, and log being null is what selects the text form
// in size() and at().
struct LogDrawable::Shared {
    // The parsed log, or its text with where each record's line starts.
    std::shared_ptr<const GiLog> log;
    std::shared_ptr<const std::string> text;
    // Entry i is the offset in text where record i begins, the header line not counted. Filled
    // only in the text form.
    std::vector<std::size_t> starts;
    // One stub for each handle, made on first use, so equal handles give equal pointers. These
    // stubs have no entry in resources.
    std::map<std::uint64_t, std::unique_ptr<OdDbStub>> stubs;
    // Each layer or line-type line is a resource of its own: two attached designs' layers may
    // share a handle, and a later line for a handle tells the state its layer has from there on.
    struct Told {
        std::size_t at;  // the line's record
        OdDbStub* stub;
    };
    // For each handle, its lines in log order. index() appends them while scanning forward, and
    // the binary search in resource() relies on that order.
    std::map<std::uint64_t, std::vector<Told>> layerLines, linetypeLines;
    // Owns the stubs that Told and resources point to. Each one is allocated by itself, so its
    // address stays the same while the vector grows.
    std::vector<std::unique_ptr<OdDbStub>> resourceStubs;
    std::map<const OdDbStub*, OdGiDrawablePtr> resources;
    // Keyed by the font line's number. A later line with the same number replaces the earlier one
    // for the whole log, since the scan finishes before any text is drawn.
    std::map<std::int64_t, OdGiTextStyle> fonts;
    // For every "draw", the index of its "end".
    std::map<std::size_t, std::size_t> ends;
    std::vector<std::unique_ptr<LogDrawable>> topLevel;

    class Context : public OdStaticRxObject<OdGiDefaultContext> {
    public:
        explicit Context(Shared& s) : s_(s) {}
        // Turns a stub handed out through a trait back into its layer or line type. A null id, or
        // a stub that stands only for a handle, opens as null.
        OdGiDrawablePtr openDrawable(OdDbStub* id) override {
            if (!id) return OdGiDrawablePtr();
            auto it = s_.resources.find(id);
            return it == s_.resources.end() ? OdGiDrawablePtr() : it->second;
        }

    private:
        Shared& s_;
    };
    // Keeps a reference to this Shared, so a Shared must stay at one address; it is held through a
    // unique_ptr for its whole life.
    Context context{*this};

    OdDbStub* stub(std::uint64_t handle) {
        // Handle 0 means no object and becomes a null stub, not an entry in the map.
        if (handle == 0) return nullptr;
        auto& s = stubs[handle];
        if (!s) s = std::make_unique<OdDbStub>(OdDbHandle(handle), nullptr);
        return s.get();
    }
    OdDbStub* stub(const Value& v) { return stub(v.asHandle()); }
    // The resource a "set" at record `at` names: the last line for its handle before it (a line
    // told only later, as a hand-made log may have it, where none came before).
    OdDbStub* resource(const std::map<std::uint64_t, std::vector<Told>>& lines, const Value& v, std::size_t at) {
        return resource(lines, v.asHandle(), at);
    }
    OdDbStub* resource(const std::map<std::uint64_t, std::vector<Told>>& lines, std::uint64_t handle, std::size_t at) {
        const auto it = lines.find(handle);
        // The log has no line for this handle, so the stub carries the handle alone and opens as
        // nothing.
        if (it == lines.end()) return stub(handle);
        const auto& told = it->second;
        // Finds the first line after record `at`; the one before it applies. With lines at records
        // 4, 10 and 20, a "set" at 12 gets the line at 10, one at 25 gets the line at 20, and one
        // at 2 gets the line at 4, as nothing comes before it.
        const auto after =
            std::upper_bound(told.begin(), told.end(), at, [](std::size_t i, const Told& t) { return i < t.at; });
        return after == told.begin() ? told.front().stub : std::prev(after)->stub;
    }

    std::size_t size() const { return log ? log->records().size() : starts.size(); }
    // Record i: the log's own, or read from its line into `scratch`.
    const Record& at(std::size_t i, Record& scratch) const {
        // A parsed log returns its own record and leaves scratch alone. In the text form the
        // result is scratch itself, so the next call with the same scratch overwrites it and
        // callers must be done with the earlier record by then.
        if (log) return log->records()[i];
        const std::size_t from = starts[i];
        const std::size_t to = text->find('\n', from);  // found: the scan checked every line end
        // parseRecord is given the line's number in the log, counted as in bad(): the record's
        // index plus 2.
        scratch = parseRecord(std::string_view(*text).substr(from, to - from), i + 2);
        return scratch;
    }
    // Where the drawables end and what their resource lines give; the top-level "draw" records
    // become drawables. `name(i)` and `depth(i)` tell record i's without reading the whole line.
    template <typename Name, typename Depth>
    void index(LogDrawable& top, Name&& name, Depth&& depth);
};

// Works in two passes. The first pairs every "draw" with its "end" and collects the resources; the
// second makes the top-level drawables and needs those pairs. Layers get their line types in
// between, when the line-type lines are all known.
template <typename Name, typename Depth>
void LogDrawable::Shared::index(LogDrawable& top, Name&& name, Depth&& depth) {
    top.first_ = 0;
    top.last_ = size();
    Record scratch;
    // Resources anywhere in the log, and where every drawable ends.
    std::vector<std::size_t> open;
    // The layers naming a line type, with its handle and where: resolved once every line is known.
    struct NamesLinetype {
        LayerDrawable* layer;
        std::uint64_t linetype;
        std::size_t at;
    };
    std::vector<NamesLinetype> namingLinetypes;
    for (std::size_t i = 0; i < size(); ++i) {
        // This view lies in the log's text or records and not in scratch, so it stays valid while
        // at() reads the record below.
        const std::string_view n = name(i);
        if (n == "draw") open.push_back(i);
        if (n == "end") {
            if (open.empty()) bad(i, "\"end\" without its \"draw\"");
            ends[open.back()] = i;
            open.pop_back();
        }
        if (n == "layer" || n == "linetype") {
            namingLine(i, [&] {
                const Record& r = at(i, scratch);
                const std::uint64_t h = need(r, i, "h").asHandle();
                // A line marked "missing" adds no resource, so its handle resolves to another line
                // for it or, without one, to a bare stub.
                if (r.find("missing")) return;
                // A new stub for every line, even for a handle seen before: that is what keeps two
                // states of one layer apart.
                OdDbStub* id = resourceStubs.emplace_back(std::make_unique<OdDbStub>(OdDbHandle(h), nullptr)).get();
                if (n == "layer") {
                    layerLines[h].push_back({i, id});
                    // The plain pointer is kept for the pass over namingLinetypes; the object
                    // itself is held by resources, where kAttach takes over the reference that new
                    // created.
                    auto* layer = new OdRxObjectImpl<LayerDrawable>(r);
                    resources[id] = OdGiDrawablePtr(layer, kAttach);
                    if (const Value* lt = r.find("linetype")) namingLinetypes.push_back({layer, lt->asHandle(), i});
                } else {
                    linetypeLines[h].push_back({i, id});
                    resources[id] = OdGiDrawablePtr(new OdRxObjectImpl<LinetypeDrawable>(r), kAttach);
                }
            });
        }
        if (n == "font")
            namingLine(i, [&] {
                const Record& r = at(i, scratch);
                fonts[need(r, i, "n").asInteger()] = fontLineStyle(r);
            });
    }
    // The innermost open "draw" is the one reported. From here on every "draw" has an entry in
    // ends, so the at() lookups can't fail.
    if (!open.empty()) bad(open.back(), "\"draw\" without its \"end\"");
    // The lookup uses the layer line's own position, so a layer gets the line type as it was told
    // up to that line, not the last state in the log.
    for (const NamesLinetype& n : namingLinetypes) n.layer->setLinetype(resource(linetypeLines, n.linetype, n.at));
    for (std::size_t i = 0; i < size(); ++i) {
        // Nested draws are left to subWorldDraw, which makes them when their parent is replayed.
        if (depth(i) != 0 || name(i) != "draw") continue;
        const std::size_t end = ends.at(i);
        namingLine(i, [&] {
            const Record& r = at(i, scratch);
            const Value* flags = r.find("flags");
            const Value* h = r.find("h");
            topLevel.emplace_back(
                new LogDrawable(this, i + 1, end, flags ? OdUInt32(flags->asHex()) : 0, h ? stub(*h) : nullptr));
        });
        // Jumps over the body. A "draw" at 5 that ends at 9 covers records 6 to 8, and the loop
        // goes on at 10.
        i = end;
    }
}

LogDrawable::LogDrawable(std::shared_ptr<const GiLog> log) : owned_(std::make_unique<Shared>()), shared_(owned_.get()) {
    if (!log) throw OdError(eInvalidInput, OD_T("no drawing log"));
    Shared& s = *shared_;
    // Shared keeps the log alive, which the references and views taken from its records below
    // depend on.
    s.log = std::move(log);
    const auto& records = s.log->records();
    // The parsed records already know their names and depths, so the index asks them directly.
    s.index(
        *this, [&](std::size_t i) { return std::string_view(records[i].name); },
        [&](std::size_t i) { return records[i].depth; });
}

LogDrawable::LogDrawable(std::shared_ptr<const std::string> logText)
    : owned_(std::make_unique<Shared>()), shared_(owned_.get()) {
    if (!logText) throw OdError(eInvalidInput, OD_T("no drawing log"));
    Shared& s = *shared_;
    s.text = std::move(logText);
    // A view into the string that Shared now holds, so it and the offsets in starts remain valid.
    const std::string_view text = *s.text;
    GiLogReader header(text);  // refuses a text that is not a log
    (void)header;
    // Begins after the header's line end and notes where each record starts, without parsing any.
    // A record is parsed when at() asks for it, which saves holding the whole log as records.
    for (std::size_t at = text.find('\n') + 1; at < text.size();) {
        const std::size_t nl = text.find('\n', at);
        // The unfinished line would have become record starts.size(), so that index makes the
        // message name the right line.
        if (nl == std::string_view::npos) bad(s.starts.size(), "the last line has no line end");
        s.starts.push_back(at);
        at = nl + 1;
    }
    // A record's name follows its indentation, up to the first space.
    auto line = [&](std::size_t i) {
        const std::size_t from = s.starts[i];
        return text.substr(from, text.find('\n', from) - from);
    };
    // Depth is written as two spaces a level: the callback passed to index() divides this count by
    // 2, so four spaces mean depth 2.
    auto indent = [](std::string_view l) {
        std::size_t k = 0;
        while (k < l.size() && l[k] == ' ') ++k;
        return k;
    };
    s.index(
        *this,
        [&](std::size_t i) {
            const std::string_view l = line(i);
            const std::size_t k = indent(l);
            // For "  draw h=1F" the indentation is 2 and the name "draw". A line such as "  end",
            // with no space after the name, gives all that is left.
            return l.substr(k, l.find(' ', k) == std::string_view::npos ? l.npos : l.find(' ', k) - k);
        },
        [&](std::size_t i) { return int(indent(line(i)) / 2); });
}

// A drawable for the records from first up to, but not including, last. owned_ stays empty, so it
// relies on the owner of shared to outlive it.
LogDrawable::LogDrawable(Shared* shared, std::size_t first, std::size_t last, OdUInt32 flags, OdDbStub* id)
    : shared_(shared), first_(first), last_(last), flags_(flags), id_(id) {}

// Defined here because unique_ptr needs the complete Shared to delete it, and only this source has
// its definition.
LogDrawable::~LogDrawable() = default;

OdGiContext* LogDrawable::context() const { return &shared_->context; }

// The top-level draws in log order. The pointers belong to Shared and end with the LogDrawable
// that owns it.
std::vector<const OdGiDrawable*> LogDrawable::drawables() const {
    std::vector<const OdGiDrawable*> out;
    for (const auto& d : shared_->topLevel) out.push_back(d.get());
    return out;
}

// Only what was recorded as the drawable's answer: its trait settings are "set" records, replayed
// in order with its geometry.
OdUInt32 LogDrawable::subSetAttributes(OdGiDrawableTraits*) const { return flags_ & ~OdUInt32(kDrawableIsInvisible); }

namespace {

void setTrait(OdGiSubEntityTraits& t, const Record& r, std::size_t index, LogDrawable::Shared& s);

}  // namespace

// Replays the records in order, which matters: traits, transforms and clips apply to what follows
// them. Records with no branch here, such as "layer", "linetype" and "font", are passed over,
// since index() has already taken them.
bool LogDrawable::subWorldDraw(OdGiWorldDraw* wd) const {
    Shared& s = *shared_;
    OdGiWorldGeometry& g = wd->geometry();
    // Null when the geometry is not a viewport's. Eye and device records then have no call to go
    // to.
    auto* vg = dynamic_cast<OdGiViewportGeometry*>(&g);
    Record scratch;
    for (std::size_t i = first_; i < last_; ++i) {
        const Record& r = s.at(i, scratch);
        const std::string& n = r.name;
        // A nested drawable is replayed inside g.draw, so an error from it can arrive here with
        // its line already named; the handler keeps that inner line instead of this record's.
        try {
            if (n == "draw") {
                // The child covers what lies between "draw" and "end". Its "end" is also where
                // this loop continues, so the nested records are not drawn a second time by the
                // parent.
                const std::size_t end = s.ends.at(i);
                const Value* flags = r.find("flags");
                const Value* h = r.find("h");
                const LogDrawable child(shared_, i + 1, end, flags ? OdUInt32(flags->asHex()) : 0,
                                        h ? s.stub(*h) : nullptr);
                // An invisible drawable drew nothing; its record shows only that it was asked.
                if (!(child.flags_ & kDrawableIsInvisible)) g.draw(&child);
                i = end;
            } else if (n == "set") {
                setTrait(wd->subEntityTraits(), r, i, s);
            } else if (n == "polyline" || n == "polygon" || n == "polylineEye" || n == "polygonEye" ||
                       n == "polylineDc" || n == "polygonDc") {
                std::vector<OdGePoint3d> p;
                // In one pass: looking each bare value up by its number would take quadratic time.
                for (const Field& f : r.fields)
                    if (f.key.empty()) p.push_back(f.value.asPoint());
                // n repeats the number of points, so a line that lost or gained some is refused
                // before anything is drawn.
                if (std::int64_t(p.size()) != need(r, i, "n").asInteger()) bad(i, "\"" + n + "\" n does not match");
                const OdInt32 count = OdInt32(p.size());
                if (n == "polyline") {
                    const Value* nv = r.find("normal");
                    // A normal logged as a word means none was given, and a null pointer is passed
                    // for it below, as for a missing field. An absent marker becomes -1.
                    const OdGeVector3d normal = nv && nv->kind() != Value::Kind::word ? vec(*nv) : OdGeVector3d();
                    const Value* marker = r.find("marker");
                    g.polyline(count, p.data(), nv && nv->kind() != Value::Kind::word ? &normal : nullptr,
                               marker ? OdInt32(marker->asInteger()) : -1);
                } else if (n == "polygon") {
                    g.polygon(count, p.data());
                } else if (vg) {
                    // Reached only with viewport geometry; otherwise the record is checked but
                    // draws nothing.
                    if (n == "polylineEye") vg->polylineEye(OdUInt32(count), p.data());
                    if (n == "polygonEye") vg->polygonEye(OdUInt32(count), p.data());
                    if (n == "polylineDc") vg->polylineDc(OdUInt32(count), p.data());
                    if (n == "polygonDc") vg->polygonDc(OdUInt32(count), p.data());
                }
            } else if (n == "circle") {
                g.circle(need(r, i, "center").asPoint(), need(r, i, "radius").asReal(), vec(need(r, i, "normal")));
            } else if (n == "circle3p" || n == "circularArc3p") {
                OdGePoint3d p[3];
                for (std::size_t k = 0; k < 3; ++k) {
                    const Value* v = r.bare(k);
                    if (!v) bad(i, "\"" + n + "\" needs three points");
                    p[k] = v->asPoint();
                }
                if (n == "circle3p")
                    g.circle(p[0], p[1], p[2]);
                else
                    g.circularArc(p[0], p[1], p[2], OdGiArcType(need(r, i, "type").asInteger()));
            } else if (n == "circularArc") {
                g.circularArc(need(r, i, "center").asPoint(), need(r, i, "radius").asReal(), vec(need(r, i, "normal")),
                              vec(need(r, i, "start")), need(r, i, "sweep").asReal(),
                              OdGiArcType(need(r, i, "type").asInteger()));
            } else if (n == "ellipArc") {
                // The record has no radii of its own: the axes carry them as their lengths. A
                // major axis of (3, 0, 0) and a minor of (0, 2, 0) make an arc with radii 3 and 2.
                const OdGeVector3d major = vec(need(r, i, "major")), minor = vec(need(r, i, "minor"));
                const OdGeEllipArc3d arc(need(r, i, "center").asPoint(), major, minor, major.length(), minor.length(),
                                         need(r, i, "start").asReal(), need(r, i, "end").asReal());
                // "-" stands for no end points and is passed as null. Otherwise there must be
                // exactly two, as the call receives a bare pointer without a count.
                const std::vector<OdGePoint3d> ends = points(need(r, i, "ends"));
                if (!ends.empty() && ends.size() != 2) bad(i, "\"ellipArc\" ends are two points");
                g.ellipArc(arc, ends.empty() ? nullptr : ends.data(), OdGiArcType(need(r, i, "type").asInteger()));
            } else if (n == "nurbs") {
                const std::vector<double> knots = numbers(need(r, i, "knots"));
                const std::vector<OdGePoint3d> poles = points(need(r, i, "poles"));
                const std::vector<double> weights = numbers(need(r, i, "weights"));
                OdArray<OdGePoint3d> p;
                for (const OdGePoint3d& q : poles) p.append(q);
                OdArray<double> w;
                for (double x : weights) w.append(x);
                const OdGeNurbCurve3d curve(int(need(r, i, "degree").asInteger()),
                                            OdGeKnotVector(int(knots.size()), knots.data()), p, w,
                                            need(r, i, "periodic").asInteger() != 0);
                g.nurbs(curve);
            } else if (n == "shell" || n == "mesh") {
                const std::vector<OdGePoint3d> verts = points(need(r, i, "verts"));
                std::size_t nEdges = 0, nFaces = 0;
                std::vector<OdInt32> faces;
                if (n == "shell") {
                    for (double d : numbers(need(r, i, "faces"))) faces.push_back(OdInt32(d));
                    // Each loop is a count followed by that many vertex numbers; a negative count
                    // marks a hole, which has edges but is no face of its own. For 4 0 1 2 3 -3 4
                    // 5 6 the first loop adds four edges and a face, the second three edges,
                    // giving 7 edges and 1 face. A zero count or a loop longer than the list is
                    // refused.
                    for (std::size_t k = 0; k < faces.size();) {
                        const std::size_t c = std::size_t(std::llabs(faces[k]));
                        if (c == 0 || k + 1 + c > faces.size()) bad(i, "\"shell\" face list runs past its size");
                        nEdges += c;
                        nFaces += faces[k] > 0;
                        k += 1 + c;
                    }
                } else {
                    const std::int64_t rows = need(r, i, "rows").asInteger(), cols = need(r, i, "cols").asInteger();
                    if (rows < 0 || cols < 0 || std::uint64_t(rows) * std::uint64_t(cols) != verts.size())
                        bad(i, "\"mesh\" rows and cols do not match its vertices");
                    // Edges along the rows, then those between them. 3 rows by 4 columns have 3*3
                    // + 2*4 = 17 edges and 2*3 = 6 faces. An empty mesh is handled apart because
                    // cols - 1 or rows - 1 would be -1 and turn into a huge unsigned count.
                    nEdges = rows && cols
                                 ? std::size_t(rows) * std::size_t(cols - 1) + std::size_t(rows - 1) * std::size_t(cols)
                                 : 0;
                    nFaces = rows && cols ? std::size_t(rows - 1) * std::size_t(cols - 1) : 0;
                }
                // The per-edge, per-face and per-vertex values the renderers draw with.
                auto colours = [&](const char* key, std::size_t count, std::vector<OdCmEntityColor>& out) {
                    const Value* v = r.find(key);
                    if (!v) return false;
                    // The renderer gets these colours as a bare pointer, so the count check below
                    // is what keeps it from reading past the end. False means the record has no
                    // such field.
                    for (const std::string& w : v->asList()) out.push_back(Value::word(w).asColor());
                    if (out.size() != count) bad(i, std::string("\"") + key + "\" does not match its count");
                    return true;
                };
                // Declared out here because the edge, face and vertex data take pointers into
                // these vectors, which must still exist at the g.shell or g.mesh call.
                std::vector<OdCmEntityColor> edgeColours, faceColours, vertexColours;
                std::vector<OdUInt8> visibility;
                OdGiEdgeData edges;
                OdGiFaceData faceData;
                OdGiVertexData vertexData;
                // Tell whether each data object received anything; one that did not is passed as
                // null, so the geometry is drawn with the current traits.
                bool haveEdges = false, haveFaces = false, haveVertices = false;
                if (colours("edgeTrueColors", nEdges, edgeColours))
                    edges.setTrueColors(edgeColours.data()), haveEdges = true;
                if (const Value* v = r.find("edgeVisibility")) {
                    for (double d : numbers(*v)) visibility.push_back(OdUInt8(d));
                    if (visibility.size() != nEdges) bad(i, "\"edgeVisibility\" does not match its count");
                    edges.setVisibility(visibility.data());
                    haveEdges = true;
                }
                if (colours("faceTrueColors", nFaces, faceColours))
                    faceData.setTrueColors(faceColours.data()), haveFaces = true;
                if (colours("vertexTrueColors", verts.size(), vertexColours)) {
                    vertexData.setTrueColors(vertexColours.data());
                    haveVertices = true;
                }
                if (const Value* o = r.find("orientation")) {
                    vertexData.setOrientationFlag(OdGiOrientationType(o->asInteger()));
                    haveVertices = true;
                }
                if (n == "shell")
                    g.shell(OdInt32(verts.size()), verts.data(), OdInt32(faces.size()), faces.data(),
                            haveEdges ? &edges : nullptr, haveFaces ? &faceData : nullptr,
                            haveVertices ? &vertexData : nullptr);
                else
                    g.mesh(OdInt32(need(r, i, "rows").asInteger()), OdInt32(need(r, i, "cols").asInteger()),
                           verts.data(), haveEdges ? &edges : nullptr, haveFaces ? &faceData : nullptr,
                           haveVertices ? &vertexData : nullptr);
            } else if (n == "text") {
                const Value* string = r.bare(0);
                if (!string || string->kind() != Value::Kind::string) bad(i, "\"text\" needs its string");
                const OdString& chars = string->asString();
                const OdGePoint3d pos = need(r, i, "pos").asPoint();
                const OdGeVector3d normal = vec(need(r, i, "normal")), dir = vec(need(r, i, "dir"));
                // A "height" marks the simple form of text, with its size in the call and no
                // style. It is complete at this point, so the loop moves on to the next record.
                if (r.find("height")) {
                    g.text(pos, normal, dir, need(r, i, "height").asReal(), need(r, i, "width").asReal(),
                           need(r, i, "oblique").asReal(), chars);
                    continue;
                }
                OdGiTextStyle style;
                const Value* font = r.find("font");
                if (font && font->kind() == Value::Kind::integer) {
                    auto it = s.fonts.find(font->asInteger());
                    if (it == s.fonts.end()) bad(i, "text names a font no font line gives");
                    // A copy, so the size and flags set below hold for this text alone and the
                    // font kept in Shared is unchanged.
                    style = it->second;
                }
                if (r.find("size")) {
                    style.setTextSize(need(r, i, "size").asReal());
                    style.setXScale(need(r, i, "xscale").asReal());
                    style.setObliquingAngle(need(r, i, "oblique").asReal());
                    style.setTrackingPercent(need(r, i, "tracking").asReal());
                    const std::uint64_t flags = need(r, i, "flags").asHex();
                    style.setUpsideDown(flags & OdGiTextStyle::kUpsideDown);
                    style.setVertical(flags & OdGiTextStyle::kVertical);
                    style.setUnderlined(flags & OdGiTextStyle::kUnderlined);
                    style.setOverlined(flags & OdGiTextStyle::kOverlined);
                    style.setBackward(flags & OdGiTextStyle::kBackward);
                }
                const Value* raw = r.find("raw");
                // The style is passed only when the font is a number, that is, when it names a
                // font line; otherwise the call gets null.
                g.text(pos, normal, dir, chars.c_str(), chars.getLength(), raw && raw->asInteger() != 0,
                       font && font->kind() == Value::Kind::integer ? &style : nullptr);
            } else if (n == "xline" || n == "ray") {
                const Value *a = r.bare(0), *b = r.bare(1);
                if (!a || !b) bad(i, "\"" + n + "\" needs two points");
                if (n == "xline")
                    g.xline(a->asPoint(), b->asPoint());
                else
                    g.ray(a->asPoint(), b->asPoint());
            } else if (n == "extents") {
                const Value* v = r.bare(0);
                if (!v) bad(i, "\"extents\" needs its box");
                // The box is a single value that holds both corners, unlike the points of an
                // xline, which are separate values.
                const std::vector<OdGePoint3d> box = points(*v);
                if (box.size() != 2) bad(i, "\"extents\" is two points");
                g.setExtents(box.data());
            } else if (n == "pushTransform") {
                g.pushModelTransform(need(r, i, "m").asMatrix());
            } else if (n == "popTransform") {
                g.popModelTransform();
            } else if (n == "pushClip") {
                OdGiClipBoundary b;
                b.m_vNormal = vec(need(r, i, "normal"));
                b.m_ptPoint = need(r, i, "point").asPoint();
                // The boundary is two-dimensional, so only x and y of each logged point are kept.
                for (const OdGePoint3d& p : points(need(r, i, "points"))) b.m_Points.append(OdGePoint2d(p.x, p.y));
                b.m_xToClipSpace = need(r, i, "toClip").asMatrix();
                b.m_xInverseBlockRefXForm = need(r, i, "inverse").asMatrix();
                b.m_dFrontClipZ = need(r, i, "front").asReal();
                b.m_dBackClipZ = need(r, i, "back").asReal();
                b.m_bClippingFront = need(r, i, "clipFront").asInteger() != 0;
                b.m_bClippingBack = need(r, i, "clipBack").asInteger() != 0;
                b.m_bDrawBoundary = need(r, i, "drawBoundary").asInteger() != 0;
                g.pushClipBoundary(&b);
            } else if (n == "popClip") {
                g.popClipBoundary();
            } else if (n == "image" || n == "rasterImageDc") {
                const Value* pixels = r.find("pixels");
                const std::int64_t w = need(r, i, "width").asInteger(), h = need(r, i, "height").asInteger();
                // Checked before the sizes are narrowed to 32 bits. It also keeps the product in
                // the next check within 64 bits, so that can't wrap around.
                if (w < 0 || h < 0 || w > 0xFFFFFFFFll || h > 0xFFFFFFFFll) bad(i, "image size out of range");
                // 64 MiB at four bytes a pixel is 16,777,216 pixels: 4096 by 4096 just passes. An
                // image logged without pixels may be larger, as no buffer is made for it.
                if (pixels && std::uint64_t(w) * std::uint64_t(h) > (std::uint64_t(64) << 20) / 4)
                    bad(i, "image pixels beyond 64 MiB");
                // The decoder is told the exact byte count the size calls for, four a pixel, which
                // scanLines later relies on.
                LogImage image(OdUInt32(w), OdUInt32(h),
                               pixels ? decodePixels(pixels->text(), std::size_t(w) * std::size_t(h) * 4)
                                      : std::vector<std::uint8_t>());
                std::vector<OdGePoint2d> boundary;
                for (const OdGePoint3d& p : points(need(r, i, "boundary"))) boundary.emplace_back(p.x, p.y);
                const OdGePoint3d origin = need(r, i, "origin").asPoint();
                const OdGeVector3d u = vec(need(r, i, "u")), v = vec(need(r, i, "v"));
                const bool transparent = need(r, i, "transparent").asInteger() != 0;
                const double brightness = need(r, i, "brightness").asReal(), contrast = need(r, i, "contrast").asReal(),
                             fade = need(r, i, "fade").asReal();
                // Without viewport geometry a "rasterImageDc" is drawn as an ordinary image
                // instead of being dropped. An empty boundary goes out as null with a count of 0.
                if (n == "image" || !vg)
                    g.image(origin, u, v, &image, boundary.empty() ? nullptr : boundary.data(),
                            OdUInt32(boundary.size()), transparent, brightness, contrast, fade);
                else
                    vg->rasterImageDc(origin, u, v, &image, boundary.empty() ? nullptr : boundary.data(),
                                      OdUInt32(boundary.size()), transparent, brightness, contrast, fade);
            } else if (n == "ownerDrawDc" && vg) {
                const Value& cls = need(r, i, "class");
                // The class name may be logged as a bare word or as a quoted string; both give the
                // same kind of owner. It exists only for the call below.
                const LoggedOwner owner(cls.kind() == Value::Kind::word ? OdString::fromUtf8(cls.text())
                                                                        : cls.asString());
                vg->ownerDrawDc(need(r, i, "origin").asPoint(), vec(need(r, i, "u")), vec(need(r, i, "v")), &owner,
                                need(r, i, "dcAligned").asInteger() != 0, need(r, i, "allowClipping").asInteger() != 0);
            }
        } catch (const OdError& e) {
            // Name the line once, at the record where the value was wrong.
            if (e.description().toUtf8().rfind("drawing log line", 0) == 0) throw;
            bad(i, e.description().toUtf8());
        }
    }
    // True tells the caller that no separate drawing for each viewport is needed; the viewport
    // records were replayed in the loop above.
    return true;
}

namespace {

// Applies one "set" record: its first bare value names the trait and the second gives the setting.
// A trait name with no branch here changes nothing. `index` is the record's position, which
// decides the layer or line-type line that applies.
void setTrait(OdGiSubEntityTraits& t, const Record& r, std::size_t index, LogDrawable::Shared& s) {
    const Value* what = r.bare(0);
    // A material's channels belong to its "material" line, not to the drawable's traits.
    if (what && what->text().rfind("material.", 0) == 0) return;
    // A mapper is its values, or the word "null".
    if (what && what->text() == "mapper") {
        // The projection decides between the two forms: without it the mapper is cleared, whatever
        // else the record holds.
        const Value* projection = r.find("projection");
        if (!projection) {
            t.setMapper(nullptr);
            return;
        }
        OdGiMapper m;
        m.projection = int(projection->asInteger());
        if (const Value* tiling = r.find("tiling")) {
            // Tiling is logged as a point, with u in x and v in y.
            const OdGePoint3d p = tiling->asPoint();
            m.uTiling = int(p.x), m.vTiling = int(p.y);
        }
        if (const Value* a = r.find("auto")) m.autoTransform = int(a->asInteger());
        if (const Value* x = r.find("m")) m.transform = x->asMatrix();
        t.setMapper(&m);
        return;
    }
    // Asked for only now, as a mapper record has no need of a second bare value.
    const Value* v = r.bare(1);
    if (!what || !v) bad(index, "\"set\" needs a trait and its value");
    const std::string& trait = what->text();
    // Layers and line types resolve by position, because the log may tell one handle several
    // times. A material or plot style has no such lines and takes the single stub of its handle.
    if (trait == "trueColor")
        t.setTrueColor(v->asColor());
    else if (trait == "secondaryTrueColor")
        t.setSecondaryTrueColor(v->asColor());
    else if (trait == "layer")
        t.setLayer(s.resource(s.layerLines, *v, index));
    else if (trait == "lineType")
        t.setLineType(s.resource(s.linetypeLines, *v, index));
    else if (trait == "lineTypeScale")
        t.setLineTypeScale(v->asReal());
    else if (trait == "lineWeight")
        t.setLineWeight(OdDb_LineWeight(v->asInteger()));
    else if (trait == "thickness")
        t.setThickness(v->asReal());
    else if (trait == "fillType")
        t.setFillType(OdGiFillType(v->asInteger()));
    else if (trait == "drawFlags")
        t.setDrawFlags(OdUInt32(v->asHex()));
    else if (trait == "material")
        t.setMaterial(s.stub(*v));
    else if (trait == "transparency") {
        OdCmTransparency tr;
        tr.serializeIn(OdUInt32(v->asHex()));
        t.setTransparency(tr);
    } else if (trait == "plotStyleName") {
        // The id is optional and comes third; without it the plot style is set by its type alone,
        // with a null id.
        const Value* id = r.bare(2);
        t.setPlotStyleName(OdDbPlotStyleNameType(v->asInteger()), id ? s.stub(*id) : nullptr);
    }
    // Line-style modifiers are objects a log keeps only as present or not.
}

}  // namespace

}  // namespace cadkit::record
