#pragma once
// The text form of a drawing log: what a recorder saw, one record per call, in call order.
//
//   cadkit-gilog 1
//   layer h=1A5 name="Default" color=C2:FF0000 lw=-3 off=0 frozen=0
//   draw OdDgLine3d h=1F4 flags=0x1
//     set trueColor C7:3
//     polyline n=2 normal=- marker=-1 (0,0,0) (10,5,0)
//   end
//
// A record is a name and fields separated by single spaces, indented two spaces per nesting level.
// A field is `key=value` or a bare value. Values:
//  - reals with 12 significant digits ("-0" is written 0; "inf", "nan"), integers in decimal;
//  - words: colours method:hex ("C2:FF0000", "C7:3"), handles in hex or "null", flags "0x…", "-";
//  - strings in double quotes, `\"` and `\\` escaped and every unit outside printable ASCII as
//    `\uXXXX` (UTF-16 units);
//  - tuples of reals "(1,2,3)", several joined by '-' ("(0,0)-(1,1)");
//  - lists of words "[C2:FF0000,null]".
// Writing a parsed log gives the same text for every log this writer produced.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cadkit/db_stub.h"
#include "cadkit/ge_basic.h"
#include "cadkit/gi_color.h"
#include "cadkit/wide_string.h"

namespace cadkit::record {

// The tuples of a value, each a run of reals (a view into the value, valid while it lives).
class TupleList {
public:
    std::size_t size() const { return nested_ ? nested_->size() : 1; }
    bool empty() const { return size() == 0; }
    std::span<const double> operator[](std::size_t i) const {
        return nested_ ? std::span<const double>((*nested_)[i]) : std::span<const double>(one_, oneSize_);
    }
    // OdError(eInvalidInput) beyond the last.
    std::span<const double> at(std::size_t i) const;

    class iterator {
    public:
        using value_type = std::span<const double>;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const TupleList* list, std::size_t i) : list_(list), i_(i) {}
        std::span<const double> operator*() const { return (*list_)[i_]; }
        iterator& operator++() {
            ++i_;
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++i_;
            return old;
        }
        bool operator==(const iterator& o) const { return i_ == o.i_; }

    private:
        const TupleList* list_ = nullptr;
        std::size_t i_ = 0;
    };
    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, size()); }

private:
    friend class Value;
    const std::vector<std::vector<double>>* nested_ = nullptr;
    const double* one_ = nullptr;
    std::size_t oneSize_ = 0;
};

class Value {
public:
    enum class Kind { word, integer, real, string, tuples, list };

    Value() = default;
    static Value word(std::string text);
    static Value integer(std::int64_t value);
    static Value real(double value);
    static Value string(const OdString& text);
    static Value flag(bool on) { return integer(on ? 1 : 0); }
    // "0x" and upper-case hexadecimal digits.
    static Value hex(std::uint64_t value);
    // method:hex; an RGB value with six digits.
    static Value color(const OdCmEntityColor& color);
    static Value transparency(const OdCmTransparency& transparency) { return hex(transparency.serializeOut()); }
    // The stub's handle in hex, or "null".
    static Value handle(const OdDbStub* id);
    static Value tuple(std::vector<double> values);
    // One tuple of the first n (at most 3) of a, b, c, without an allocation.
    static Value shortTuple(double a, double b, double c, std::uint8_t n);
    static Value tuples(std::vector<std::vector<double>> values);
    static Value point(const OdGePoint3d& p) { return shortTuple(p.x, p.y, p.z, 3); }
    static Value point(const OdGePoint2d& p) { return shortTuple(p.x, p.y, 0, 2); }
    static Value vector(const OdGeVector3d& v) { return shortTuple(v.x, v.y, v.z, 3); }
    // Row by row, 16 entries.
    static Value matrix(const OdGeMatrix3d& m);
    static Value list(std::vector<std::string> words);

    Kind kind() const { return kind_; }
    // The text of a word or an integer; empty for the other kinds.
    const std::string& text() const;
    std::int64_t asInteger() const;
    // Integers and reals.
    double asReal() const;
    // A "0x…" word.
    std::uint64_t asHex() const;
    OdCmEntityColor asColor() const;
    // A handle word (or an integer read as hex); 0 for "null".
    std::uint64_t asHandle() const;
    const OdString& asString() const;
    // Tuples (a single tuple is one entry).
    TupleList asTuples() const;
    OdGePoint3d asPoint() const;  // a tuple of 2 or 3 reals
    OdGeMatrix3d asMatrix() const;
    const std::vector<std::string>& asList() const;

    bool operator==(const Value& other) const;

private:
    friend class GiLog;
    friend void appendValue(std::string& out, const Value& v);
    // A log holds many values, each kept small: the number of an integer or a real, and the text
    // of a word or an integer, the string, the tuples or the list, whichever the kind has. A single
    // tuple of up to three reals (a point, a vector: most of a log's tuples) is kept in the value,
    // so that it takes no allocation of its own.
    using Tuples = std::vector<std::vector<double>>;
    using Words = std::vector<std::string>;
    struct ShortTuple {
        double v[3];
        std::uint8_t n;
    };
    Kind kind_ = Kind::word;
    union {
        std::int64_t integer_ = 0;
        double real_;
    };
    std::variant<std::string, OdString, Tuples, Words, ShortTuple> data_{std::string("-")};
};

struct Field {
    std::string key;  // empty for a bare value
    Value value;
};

struct Record {
    int depth = 0;
    std::string name;
    std::vector<Field> fields;

    Record& add(Value v) {
        fields.push_back({std::string(), std::move(v)});
        return *this;
    }
    Record& put(std::string key, Value v) {
        fields.push_back({std::move(key), std::move(v)});
        return *this;
    }
    // The first field with that key, or null.
    const Value* find(std::string_view key) const;
    // The i-th bare value, or null.
    const Value* bare(std::size_t i) const;
};

class GiLog {
public:
    // The log's first line.
    static constexpr std::string_view kHeader = "cadkit-gilog 1";
    static constexpr int kVersion = 1;

    std::vector<Record>& records() { return records_; }
    const std::vector<Record>& records() const { return records_; }
    // A new record at the end. A record is complete once the next one is added, unless held.
    Record& add(int depth, std::string name);

    // Hands each record to `sink` once it is complete instead of keeping the log, so that a log
    // drawn while it is made is never held whole: `records()` then holds only the records not yet
    // handed on, and `flush` hands on those at the end. The sink does not add to this log.
    void streamTo(std::function<void(Record&&)> sink) { sink_ = std::move(sink); }
    void flush();
    // While a Hold lives, the records from the last one on stay in the log, so that a writer may
    // fill in a record by its index after adding others.
    class Hold {
    public:
        explicit Hold(GiLog& log) : log_(log) { ++log_.holds_; }
        ~Hold() { --log_.holds_; }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        GiLog& log_;
    };

    std::string toText() const;
    // OdError(eInvalidInput) naming the line for text that is not a log.
    static GiLog fromText(std::string_view text);

private:
    std::vector<Record> records_;
    std::function<void(Record&&)> sink_;
    int holds_ = 0;
};

// Reads a log's text one record at a time, so that a reader holds one record, not the log.
// Record i is on line i + 2 (line 1 is the header).
class GiLogReader {
public:
    // OdError(eInvalidInput) naming line 1 for text that does not start with the header.
    explicit GiLogReader(std::string_view text);
    // The next record, false at the end; OdError(eInvalidInput) naming the line for a bad one.
    bool next(Record& record);
    // The line of the record `next` gave last.
    std::size_t line() const { return line_; }

private:
    std::string_view rest_;
    std::size_t line_ = 1;
};

// One record's text (without its line end); `line` only names the line in errors.
Record parseRecord(std::string_view text, std::size_t line);

// The text of a real as a log writes it.
std::string formatReal(double value);

// Where a view looks from and what it takes in (drawing units at the target).
struct LogCamera {
    OdGePoint3d position{0, 0, 1};
    OdGePoint3d target{0, 0, 0};
    OdGeVector3d up{0, 1, 0};
    double fieldWidth = 1.0;
    double fieldHeight = 1.0;
    bool perspective = false;

    // Eye (x right, y up, z towards the camera, origin at the target) to world;
    // OdError(eInvalidInput) when the camera sits on its target or looks along its up vector.
    OdGeMatrix3d eyeToWorld() const;
};

// A page of output as a device sets it: camera, field, viewport, the output rectangle on the page
// (in points), the page size (in points), the device's background and palette, the scales of line
// weights and line types, and the layers frozen in this view.
//
//   view 0 camera pos=(0,0,1) target=(0,0,0) up=(0,1,0) field=(210,297) parallel
//     viewport=(0,0)-(1,1) rect=(21,56,574,785) page=(595,842) background=C2:FFFFFF lwscale=1
//     ltscale=1 frozen=[] palette=[C2:000000,…]        (one line; palette=- without one)
struct LogView : LogCamera {
    int index = 0;
    OdGePoint2d viewportMin{0, 0};
    OdGePoint2d viewportMax{1, 1};
    double rect[4] = {0, 0, 595, 842};  // xmin, ymin, xmax, ymax
    double pageWidth = 595;
    double pageHeight = 842;
    std::uint32_t background = 0xFFFFFF;  // 0xRRGGBB
    std::vector<std::uint32_t> palette;   // empty, or 256 entries 0xRRGGBB
    double lineWeightScale = 1.0;
    double linetypeScale = 1.0;
    std::vector<std::uint64_t> frozenLayers;
};
Record viewRecord(const LogView& view);
// OdError(eInvalidInput) for a view record that misses a field or holds a bad one.
LogView parseView(const Record& record);

// An image's pixels in its record: "rgba:" and base64url without padding of RGBA rows, top row
// first, 8 bits a channel.
std::string encodePixels(const std::uint8_t* rgba, std::size_t size);
// The bytes, or OdError(eInvalidInput) when the word is not such a text or does not hold
// exactly `expectedSize` bytes (checked before anything is allocated).
std::vector<std::uint8_t> decodePixels(std::string_view word, std::size_t expectedSize);

}  // namespace cadkit::record
