/*
 * Keeps one value together with its kind in a std::variant. The constructors and setters fix the
 * kind by the exact C++ type they take, and the public getters all pass through one private
 * template that either finds that type or throws. A caller that doesn't know the kind asks
 * varType() first and then picks the matching getter.
 */
#pragma once
// OdVariant: one value of the kinds DGN properties carry. A typed get of another kind throws
// OdError_InvalidVariantType; nothing is converted.

#include <variant>

#include "cadkit/array.h"
#include "cadkit/types.h"
#include "cadkit/wide_string.h"

class OdVariant {
public:
    // The order must match the alternatives of value_, because varType() casts the variant's index
    // straight to this enum: index 4 is OdInt16 and kInt16 is 4. A new kind has to go into both
    // lists at the same place.
    enum Type { kVoid, kString, kBool, kInt8, kInt16, kInt32, kInt64, kDouble, kBinary };

    OdVariant() noexcept = default;
    OdVariant(const OdString& value) : value_(value) {}
    OdVariant(const OdChar* value) : value_(OdString(value)) {}
    OdVariant(const char*) = delete;  // would otherwise become a bool
    OdVariant(bool value) : value_(value) {}
    OdVariant(OdInt8 value) : value_(value) {}
    OdVariant(OdInt16 value) : value_(value) {}
    OdVariant(OdInt32 value) : value_(value) {}
    OdVariant(OdInt64 value) : value_(value) {}
    OdVariant(double value) : value_(value) {}
    OdVariant(const OdBinaryData& value) : value_(value) {}

    Type varType() const noexcept { return static_cast<Type>(value_.index()); }

    const OdString& getString() const { return get<OdString>(); }
    bool getBool() const { return get<bool>(); }
    OdInt8 getInt8() const { return get<OdInt8>(); }
    OdInt16 getInt16() const { return get<OdInt16>(); }
    OdInt32 getInt32() const { return get<OdInt32>(); }
    OdInt64 getInt64() const { return get<OdInt64>(); }
    double getDouble() const { return get<double>(); }
    const OdBinaryData& getBinaryData() const { return get<OdBinaryData>(); }

    OdVariant& setString(const OdString& v) { return set(v); }
    OdVariant& setBool(bool v) { return set(v); }
    OdVariant& setInt8(OdInt8 v) { return set(v); }
    OdVariant& setInt16(OdInt16 v) { return set(v); }
    OdVariant& setInt32(OdInt32 v) { return set(v); }
    OdVariant& setInt64(OdInt64 v) { return set(v); }
    OdVariant& setDouble(double v) { return set(v); }
    OdVariant& setBinaryData(const OdBinaryData& v) { return set(v); }

    // The kind counts as well as the value, so an OdInt16 7 and an OdInt32 7 are unequal.
    friend bool operator==(const OdVariant& a, const OdVariant& b) { return a.value_ == b.value_; }
    friend bool operator!=(const OdVariant& a, const OdVariant& b) { return !(a == b); }

private:
    // The first alternative, so a default-constructed variant is kVoid. std::variant needs the
    // operator== to compare two void values.
    struct Void {
        friend bool operator==(Void, Void) { return true; }
    };

    template <class V>
    const V& get() const {
        if (const V* v = std::get_if<V>(&value_)) return *v;
        throw OdError_InvalidVariantType();
    }
    template <class V>
    OdVariant& set(const V& v) {
        // Naming V replaces the held kind as well as the value; references returned earlier by
        // getString() or getBinaryData() end here.
        value_.template emplace<V>(v);
        return *this;
    }

    std::variant<Void, OdString, bool, OdInt8, OdInt16, OdInt32, OdInt64, double, OdBinaryData> value_;
};
