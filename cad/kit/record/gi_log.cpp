/*
 * Turns drawing records into a line-based text log and back. A log starts with a header line;
 * after it, a line holds one record: two spaces of indentation per depth level, a name, then bare
 * or key=value fields. The Value factories normalise what they store, appendValue writes it, and
 * parseValue accepts the same grammar, so the two must change together. GiLog keeps its records or
 * passes them to a sink, while GiLogReader takes them from text one by one. The last parts convert
 * camera views to records and image bytes to words.
 */
#include "cadkit/gi_log.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "cadkit/errors.h"

namespace cadkit::record {

namespace {

// The excluded characters are the ones the line format uses as delimiters. A minus is allowed, so
// "-" alone is a word.
bool isWordChar(char c) {
    return c > 0x20 && c < 0x7F && c != '"' && c != '=' && c != '(' && c != ')' && c != '[' && c != ']' && c != ',' &&
           c != '\\';
}

// The factories and the parser share this test, so a word that can be stored can also be cut out
// of a line again. The empty word is refused because it would leave no token to read.
bool isPlainWord(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!isWordChar(c)) return false;
    return true;
}

bool isDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// -?digits(.digits)?(e[+-]?digits)? or -?inf / -?nan.
bool isRealText(std::string_view s) {
    // The format is strict: "5.", ".5" and "1E5" are not reals. The capital E matters for handles,
    // since 1E5 has to stay a word of hexadecimal digits.
    if (!s.empty() && s[0] == '-') s.remove_prefix(1);
    if (s == "inf" || s == "nan") return true;
    std::size_t i = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == 0) return false;
    if (i < s.size() && s[i] == '.') {
        const std::size_t start = ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        if (i == start) return false;
    }
    if (i < s.size() && s[i] == 'e') {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        const std::size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        if (i == start) return false;
    }
    return i == s.size();
}

// Expects text that isRealText has accepted; from_chars errors other than out of range are not
// looked at.
double parseReal(std::string_view s) {
    bool negative = false;
    std::string_view body = s;
    if (!body.empty() && body[0] == '-') {
        negative = true;
        body.remove_prefix(1);
    }
    double v = 0.0;
    if (body == "inf")
        v = INFINITY;
    else if (body == "nan")
        v = NAN;
    else {
        const auto r = std::from_chars(body.data(), body.data() + body.size(), v);
        // from_chars leaves v unchanged when the number does not fit a double, so the sign of the
        // exponent decides: 1e-400 gives 0 and 1e400 gives infinity.
        if (r.ec == std::errc::result_out_of_range)
            v = (body.find('e') != std::string_view::npos && body[body.find('e') + 1] == '-') ? 0.0 : INFINITY;
    }
    return negative ? -v : v;
}

// Does not return, so the parser can go on after a call as if the check had passed. A message too
// long for the buffer is cut by snprintf.
[[noreturn]] void fail(std::size_t line, const char* what) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "drawing log line %zu: %s", line, what);
    throw OdError(eInvalidInput, OdString::fromUtf8(buf));
}

void appendString(std::string& out, const OdString& s) {
    static const char kHex[] = "0123456789ABCDEF";
    out += '"';
    for (int i = 0; i < s.getLength(); ++i) {
        const OdChar c = s.c_str()[i];
        if (c == u'"') {
            out += "\\\"";
        } else if (c == u'\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
        }
    }
    out += '"';
}

}  // namespace

// Twelve significant digits without trailing zeros: 2.0 gives "2" and 0.1 + 0.2 gives "0.3". A
// whole real thus looks like an integer in the text and is read back as one, which is why asReal
// accepts both kinds.
std::string formatReal(double value) {
    if (value == 0.0) return "0";  // also -0
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 12);
    // to_chars writes no terminating zero, so the string is built from the returned end.
    return std::string(buf, r.ptr);
}

// Words and integers already carry their text; the other kinds are formatted here. Tuples are
// joined by a minus, as in (0,0)-(4,3), and a list is written as [A,B], with no spaces in either,
// because a space ends a field.
void appendValue(std::string& out, const Value& v) {
    switch (v.kind_) {
        case Value::Kind::word:
        case Value::Kind::integer: out += v.text(); break;
        case Value::Kind::real: out += formatReal(v.real_); break;
        case Value::Kind::string: appendString(out, std::get<OdString>(v.data_)); break;
        case Value::Kind::tuples: {
            const TupleList tuples = v.asTuples();
            for (std::size_t t = 0; t < tuples.size(); ++t) {
                if (t) out += '-';
                out += '(';
                for (std::size_t i = 0; i < tuples[t].size(); ++i) {
                    if (i) out += ',';
                    out += formatReal(tuples[t][i]);
                }
                out += ')';
            }
            break;
        }
        case Value::Kind::list: {
            const Value::Words& words = std::get<Value::Words>(v.data_);
            out += '[';
            for (std::size_t i = 0; i < words.size(); ++i) {
                if (i) out += ',';
                out += words[i];
            }
            out += ']';
            break;
        }
    }
}

// ---- values ----

Value Value::word(std::string text) {
    // Refused here rather than when writing, since a space or bracket inside a word would change
    // how the line is split.
    if (!isPlainWord(text)) throw OdError(eInvalidInput, OdString::fromUtf8("not a log word: " + text));
    Value v;
    v.kind_ = Kind::word;
    v.data_ = std::move(text);
    return v;
}

Value Value::integer(std::int64_t value) {
    Value v;
    v.kind_ = Kind::integer;
    v.integer_ = value;
    // The decimal text is kept next to the number because asHandle reads an integer's digits as
    // hexadecimal.
    v.data_ = std::to_string(value);
    return v;
}

Value Value::real(double value) {
    Value v;
    v.kind_ = Kind::real;
    // Minus zero compares equal to zero, so this drops its sign.
    v.real_ = value == 0.0 ? 0.0 : value;
    v.data_ = std::string();
    return v;
}

Value Value::string(const OdString& text) {
    Value v;
    v.kind_ = Kind::string;
    v.data_ = text;
    return v;
}

Value Value::hex(std::uint64_t value) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(value));
    return word(buf);
}

// Written as the method in two hexadecimal digits, a colon and the value. An RGB value is padded
// to six digits, as in C2:00FF00; the other methods are written without padding, and a DGN index
// keeps its low 16 bits.
Value Value::color(const OdCmEntityColor& color) {
    char buf[24];
    const unsigned method = color.colorMethod();
    const unsigned value = color.color() & 0xFFFFFF;
    if (method == OdCmEntityColor::kByColor)
        std::snprintf(buf, sizeof buf, "%02X:%06X", method, value);
    else
        std::snprintf(buf, sizeof buf, "%02X:%X", method,
                      method == OdCmEntityColor::kByDgnIndex ? value & 0xFFFF : value);
    return word(buf);
}

// A null pointer becomes the word "null", which asHandle turns back into 0.
Value Value::handle(const OdDbStub* id) {
    if (!id) return word("null");
    return word(id->handle.ascii().toUtf8());
}

Value Value::shortTuple(double a, double b, double c, std::uint8_t n) {
    Value v;
    v.kind_ = Kind::tuples;
    // -0 is kept as 0, as a log writes it.
    v.data_ = ShortTuple{{a == 0.0 ? 0.0 : a, b == 0.0 ? 0.0 : b, c == 0.0 ? 0.0 : c}, n};
    return v;
}

// Up to three values are stored inline as a ShortTuple, unused places being 0 and n giving the
// real count. Longer ones go on to tuples(), whose first test they fail, so the two functions do
// not call each other endlessly.
Value Value::tuple(std::vector<double> values) {
    if (values.size() <= 3) {
        const std::size_t n = values.size();
        return shortTuple(n > 0 ? values[0] : 0, n > 1 ? values[1] : 0, n > 2 ? values[2] : 0, std::uint8_t(n));
    }
    std::vector<std::vector<double>> one;
    one.push_back(std::move(values));
    return tuples(std::move(one));
}

Value Value::tuples(std::vector<std::vector<double>> values) {
    // A single short tuple gets the same storage whichever factory made it.
    if (values.size() == 1 && values[0].size() <= 3) return tuple(std::move(values[0]));
    Value v;
    v.kind_ = Kind::tuples;
    for (auto& t : values)
        for (double& d : t)
            if (d == 0.0) d = 0.0;
    v.data_ = std::move(values);
    return v;
}

// Stored row by row as one tuple of 16, so entry[1][2] lands at index 1 * 4 + 2 = 6. asMatrix uses
// the same index.
Value Value::matrix(const OdGeMatrix3d& m) {
    std::vector<double> e;
    e.reserve(16);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) e.push_back(m.entry[r][c]);
    return tuple(std::move(e));
}

Value Value::list(std::vector<std::string> words) {
    for (const auto& w : words)
        if (!isPlainWord(w)) throw OdError(eInvalidInput, OdString::fromUtf8("not a log word: " + w));
    Value v;
    v.kind_ = Kind::list;
    v.data_ = std::move(words);
    return v;
}

// Kinds that do not store a std::string give a reference to a shared empty string, so the parsing
// accessors can call this before they check the kind.
const std::string& Value::text() const {
    static const std::string none;
    const std::string* t = std::get_if<std::string>(&data_);
    return t ? *t : none;
}

std::int64_t Value::asInteger() const {
    if (kind_ == Kind::integer) return integer_;
    // A whole real counts as an integer, so text such as 1e3 gives 1000. The bound of 9.2e18 lies
    // just under the 64-bit limit and keeps the cast in range.
    if (kind_ == Kind::real && std::isfinite(real_) && std::nearbyint(real_) == real_ && std::fabs(real_) < 9.2e18)
        return static_cast<std::int64_t>(real_);
    throw OdError(eInvalidInput, OD_T("log value is not an integer"));
}

double Value::asReal() const {
    if (kind_ == Kind::real) return real_;
    if (kind_ == Kind::integer) return static_cast<double>(integer_);
    throw OdError(eInvalidInput, OD_T("log value is not a number"));
}

std::uint64_t Value::asHex() const {
    const std::string& w = text();
    if (kind_ == Kind::word && w.size() > 2 && w[0] == '0' && w[1] == 'x') {
        std::uint64_t v = 0;
        const auto r = std::from_chars(w.data() + 2, w.data() + w.size(), v, 16);
        // The end pointer must reach the end of the word, or 0x1G would pass as 1.
        if (r.ec == std::errc() && r.ptr == w.data() + w.size()) return v;
    }
    throw OdError(eInvalidInput, OD_T("log value is not a hexadecimal word"));
}

OdCmEntityColor Value::asColor() const {
    const std::string& w = text();
    const std::size_t colon = w.find(':');
    // The colon must be the third character, after two digits of method. C2:FF8000 gives method
    // 0xC2 and value 0xFF8000, packed as 0xC2FF8000.
    if (kind_ == Kind::word && colon == 2) {
        unsigned method = 0;
        std::uint32_t value = 0;
        const auto r1 = std::from_chars(w.data(), w.data() + 2, method, 16);
        const auto r2 = std::from_chars(w.data() + 3, w.data() + w.size(), value, 16);
        if (r1.ec == std::errc() && r2.ec == std::errc() && r2.ptr == w.data() + w.size() && value <= 0xFFFFFF) {
            OdCmEntityColor c;
            c.setColor((method << 24) | value);
            return c;
        }
    }
    throw OdError(eInvalidInput, OD_T("log value is not a colour"));
}

// A handle made of decimal digits alone is read from a log as an integer, so that kind is accepted
// too. Its text is still hexadecimal: 10 gives 16.
std::uint64_t Value::asHandle() const {
    const std::string& w = text();
    if ((kind_ == Kind::word || kind_ == Kind::integer) && !w.empty()) {
        if (w == "null") return 0;
        std::uint64_t v = 0;
        const auto r = std::from_chars(w.data(), w.data() + w.size(), v, 16);
        if (r.ec == std::errc() && r.ptr == w.data() + w.size()) return v;
    }
    throw OdError(eInvalidInput, OD_T("log value is not a handle"));
}

const OdString& Value::asString() const {
    if (kind_ != Kind::string) throw OdError(eInvalidInput, OD_T("log value is not a string"));
    return std::get<OdString>(data_);
}

std::span<const double> TupleList::at(std::size_t i) const {
    if (i >= size()) throw OdError(eInvalidInput, OD_T("log value has fewer tuples"));
    return (*this)[i];
}

// Gives one view over both storage forms. For the nested form it points into this Value, so the
// list must not be used after the Value is changed or destroyed.
TupleList Value::asTuples() const {
    if (kind_ != Kind::tuples) throw OdError(eInvalidInput, OD_T("log value is not a tuple"));
    TupleList list;
    if (const ShortTuple* t = std::get_if<ShortTuple>(&data_)) {
        list.one_ = t->v;
        list.oneSize_ = t->n;
    } else {
        list.nested_ = &std::get<Tuples>(data_);
    }
    return list;
}

// Takes exactly one tuple of two or three numbers; with two, z is 0.
OdGePoint3d Value::asPoint() const {
    const TupleList t = asTuples();
    if (t.size() != 1 || t[0].size() < 2 || t[0].size() > 3)
        throw OdError(eInvalidInput, OD_T("log value is not a point"));
    return OdGePoint3d(t[0][0], t[0][1], t[0].size() == 3 ? t[0][2] : 0.0);
}

OdGeMatrix3d Value::asMatrix() const {
    const TupleList t = asTuples();
    if (t.size() != 1 || t[0].size() != 16) throw OdError(eInvalidInput, OD_T("log value is not a matrix"));
    OdGeMatrix3d m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.entry[r][c] = t[0][r * 4 + c];
    return m;
}

const std::vector<std::string>& Value::asList() const {
    if (kind_ != Kind::list) throw OdError(eInvalidInput, OD_T("log value is not a list"));
    return std::get<Words>(data_);
}

// Equality is that of the written log. Reals that agree to twelve digits are equal, and so are two
// NaNs, but the integer 2 and the real 2 differ in kind.
bool Value::operator==(const Value& o) const {
    std::string a, b;
    appendValue(a, *this);
    appendValue(b, o);
    return kind_ == o.kind_ && a == b;
}

// ---- records ----

const Value* Record::find(std::string_view key) const {
    for (const Field& f : fields)
        if (f.key == key) return &f.value;
    return nullptr;
}

// Counts down over the fields without a key. For "view 0 camera", i = 1 skips the 0 and returns
// "camera"; past the last one the result is null.
const Value* Record::bare(std::size_t i) const {
    for (const Field& f : fields)
        if (f.key.empty() && i-- == 0) return &f.value;
    return nullptr;
}

// Without a sink the records simply stay. If the sink throws, the remaining records are dropped as
// well, since some have already been moved from, and the exception goes on to the caller.
void GiLog::flush() {
    if (!sink_) return;
    // Cleared, not swapped: the log keeps its room for the records still to come.
    try {
        for (Record& r : records_) sink_(std::move(r));
    } catch (...) {
        records_.clear();
        throw;
    }
    records_.clear();
}

// The caller fills in the fields through the returned reference, so a new record is not sent at
// once: the ones before it go to the sink when the next is added, unless holds_ is nonzero. The
// reference is good until the next add or flush, which may move or clear the records.
Record& GiLog::add(int depth, std::string name) {
    if (!isPlainWord(name)) throw OdError(eInvalidInput, OdString::fromUtf8("not a log record name: " + name));
    if (sink_ && holds_ == 0 && !records_.empty()) flush();
    records_.push_back(Record{depth < 0 ? 0 : depth, std::move(name), {}});
    // A record handed on soon after takes room for its fields at once rather than moving them as
    // they come; a log kept whole is given no room it may not use.
    if (sink_) records_.back().fields.reserve(8);
    return records_.back();
}

// The indentation doubles the depth, and parseRecord halves it again. Just the records still held
// are written, not those a sink has taken.
std::string GiLog::toText() const {
    std::string out = "cadkit-gilog " + std::to_string(kVersion) + "\n";
    for (const Record& r : records_) {
        out.append(std::size_t(r.depth) * 2, ' ');
        out += r.name;
        for (const Field& f : r.fields) {
            out += ' ';
            if (!f.key.empty()) {
                out += f.key;
                out += '=';
            }
            appendValue(out, f.value);
        }
        out += '\n';
    }
    return out;
}

namespace {

// Reads one value from `s` at `pos` up to the next space (strings may hold spaces).
Value parseValue(std::string_view s, std::size_t& pos, std::size_t line) {
    // Reached by a line that ends right after "key=".
    if (pos >= s.size()) fail(line, "missing value");
    if (s[pos] == '"') {
        std::u16string units;
        ++pos;
        for (;;) {
            if (pos >= s.size()) fail(line, "unterminated string");
            const char c = s[pos++];
            if (c == '"') break;
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
                fail(line, "raw character outside printable ASCII in a string");
            if (c != '\\') {
                units.push_back(char16_t(c));
                continue;
            }
            if (pos >= s.size()) fail(line, "unterminated escape");
            const char e = s[pos++];
            if (e == '"' || e == '\\') {
                units.push_back(char16_t(e));
            } else if (e == 'u') {
                if (pos + 4 > s.size()) fail(line, "short \\u escape");
                unsigned v = 0;
                const auto r = std::from_chars(s.data() + pos, s.data() + pos + 4, v, 16);
                if (r.ec != std::errc() || r.ptr != s.data() + pos + 4) fail(line, "bad \\u escape");
                units.push_back(char16_t(v));
                pos += 4;
            } else {
                fail(line, "unknown escape");
            }
        }
        return Value::string(OdString(units.c_str(), static_cast<int>(units.size())));
    }
    if (s[pos] == '(') {
        // The first tuple's reals go to `first` while they are few, so that a point takes no
        // allocation; a longer tuple or a second one takes them all to `tuples`.
        double first[3];
        std::size_t firstSize = 0;
        std::vector<std::vector<double>> tuples;
        for (;;) {
            if (pos >= s.size() || s[pos] != '(') fail(line, "expected '('");
            ++pos;
            std::vector<double> t;
            // True for the first tuple alone, because tuples has an entry by the time the second
            // begins, even if the first was empty.
            const bool isFirst = tuples.empty() && firstSize == 0;
            bool shortFirst = isFirst;
            if (pos < s.size() && s[pos] == ')') {
                ++pos;
            } else {
                for (;;) {
                    std::size_t end = pos;
                    while (end < s.size() && s[end] != ',' && s[end] != ')') ++end;
                    if (end >= s.size()) fail(line, "unterminated tuple");
                    const std::string_view num = s.substr(pos, end - pos);
                    if (!isRealText(num)) fail(line, "tuple entry is not a number");
                    const double d = parseReal(num);
                    if (shortFirst && firstSize < 3) {
                        first[firstSize++] = d;
                    } else {
                        // The fourth number does not fit: for (1,2,3,4) the three held in first
                        // move to t, then 4 follows, so the order is kept.
                        if (shortFirst) {
                            t.assign(first, first + firstSize);
                            firstSize = 0;
                            shortFirst = false;
                        }
                        t.push_back(d);
                    }
                    pos = end + 1;
                    if (s[end] == ')') break;
                }
            }
            // A minus directly after the closing bracket announces another tuple. Inside a tuple
            // it is the sign of a number, and the entry loop has already consumed it there.
            const bool more = pos < s.size() && s[pos] == '-';
            if (shortFirst && !more)
                return Value::shortTuple(firstSize > 0 ? first[0] : 0, firstSize > 1 ? first[1] : 0,
                                         firstSize > 2 ? first[2] : 0, std::uint8_t(firstSize));
            // For (1,2)-(3,4) the first pair is still in first and has to enter tuples before the
            // second is read.
            if (shortFirst) {
                t.assign(first, first + firstSize);
                firstSize = 0;
            }
            tuples.push_back(std::move(t));
            if (more) {
                ++pos;
                continue;
            }
            break;
        }
        return Value::tuples(std::move(tuples));
    }
    if (s[pos] == '[') {
        std::vector<std::string> words;
        ++pos;
        if (pos < s.size() && s[pos] == ']') {
            ++pos;
        } else {
            for (;;) {
                std::size_t end = pos;
                while (end < s.size() && s[end] != ',' && s[end] != ']') ++end;
                if (end >= s.size()) fail(line, "unterminated list");
                const std::string_view w = s.substr(pos, end - pos);
                // Also rejects an empty entry, so [A,,B] fails while [] gives an empty list.
                if (!isPlainWord(w)) fail(line, "list entry is not a word");
                words.emplace_back(w);
                pos = end + 1;
                if (s[end] == ']') break;
            }
        }
        return Value::list(std::move(words));
    }
    std::size_t end = pos;
    while (end < s.size() && s[end] != ' ') ++end;
    const std::string_view tok = s.substr(pos, end - pos);
    pos = end;
    // The order of the tests below decides the kind: integer, then real, then word. 12 is an
    // integer, 1e3 a real and 1A a word.
    const std::string_view digits = !tok.empty() && tok[0] == '-' ? tok.substr(1) : tok;
    if (isDigits(digits)) {
        std::int64_t v = 0;
        const auto r = std::from_chars(tok.data(), tok.data() + tok.size(), v);
        if (r.ec == std::errc() && r.ptr == tok.data() + tok.size()) return Value::integer(v);
        return Value::real(parseReal(tok));  // beyond 64 bits
    }
    if (isRealText(tok)) return Value::real(parseReal(tok));
    if (!isPlainWord(tok)) fail(line, "bad value");
    return Value::word(std::string(tok));
}

}  // namespace

// Expects one line without its line end. lineNo is used for error messages alone.
Record parseRecord(std::string_view s, std::size_t lineNo) {
    std::size_t indent = 0;
    while (indent < s.size() && s[indent] == ' ') ++indent;
    if (indent % 2) fail(lineNo, "odd indentation");
    std::size_t pos = indent;
    std::size_t end = pos;
    while (end < s.size() && s[end] != ' ') ++end;
    const std::string_view name = s.substr(pos, end - pos);
    if (!isPlainWord(name)) fail(lineNo, "bad record name");
    Record r{static_cast<int>(indent / 2), std::string(name), {}};
    // A field follows each space (fewer when a string holds spaces): room for them at once, since
    // growing a vector of fields one by one moves them each time.
    r.fields.reserve(std::size_t(std::count(s.begin() + std::ptrdiff_t(end), s.end(), ' ')));
    pos = end;
    while (pos < s.size()) {
        // Also refuses a trailing space and a double one, so a record has a single accepted
        // spacing.
        if (s[pos] != ' ' || pos + 1 >= s.size() || s[pos + 1] == ' ')
            fail(lineNo, "fields are separated by one space");
        ++pos;
        std::string key;
        // A value starting with a quote or bracket cannot have a key. Without this test an equals
        // sign inside a string such as "a=b" would be taken for the end of a key.
        if (s[pos] != '"' && s[pos] != '(' && s[pos] != '[') {
            std::size_t k = pos;
            while (k < s.size() && s[k] != ' ' && s[k] != '=') ++k;
            if (k < s.size() && s[k] == '=') {
                key.assign(s.substr(pos, k - pos));
                if (!isPlainWord(key)) fail(lineNo, "bad key");
                pos = k + 1;
            }
        }
        Value v = parseValue(s, pos, lineNo);
        // Strings, tuples and lists end at their closing mark, so something like "a"b has to be
        // caught here.
        if (pos < s.size() && s[pos] != ' ') fail(lineNo, "junk after a value");
        r.fields.push_back({std::move(key), std::move(v)});
    }
    return r;
}

// The reader keeps a view of the text, not a copy, so the text must outlive it. The header must
// match exactly, and a line end is required even on the last line, which exposes a log cut short.
GiLogReader::GiLogReader(std::string_view text) {
    if (text.empty()) fail(1, "empty text");
    const std::size_t nl = text.find('\n');
    if (nl == std::string_view::npos) fail(1, "the last line has no line end");
    if (text.substr(0, nl) != GiLog::kHeader) fail(1, "not a drawing log (expected \"cadkit-gilog 1\")");
    rest_ = text.substr(nl + 1);
}

// Returns false once the text is used up. An empty line is not the end: it fails as a record
// without a name.
bool GiLogReader::next(Record& record) {
    if (rest_.empty()) return false;
    ++line_;
    const std::size_t nl = rest_.find('\n');
    if (nl == std::string_view::npos) fail(line_, "the last line has no line end");
    record = parseRecord(rest_.substr(0, nl), line_);
    rest_.remove_prefix(nl + 1);
    return true;
}

// Records go straight into the log rather than through add(), as parseRecord has already checked
// their names.
GiLog GiLog::fromText(std::string_view text) {
    GiLog log;
    GiLogReader reader(text);
    Record r;
    while (reader.next(r)) log.records_.push_back(std::move(r));
    return log;
}

// ---- views ----

OdGeMatrix3d LogCamera::eyeToWorld() const {
    try {
        const OdGeVector3d z = (position - target).normal();
        OdGeVector3d x = up.crossProduct(z);
        x.normalize();
        return OdGeMatrix3d().setCoordSystem(target, x, z.crossProduct(x), z);
    } catch (const OdError&) {
        throw OdError(eInvalidInput, OD_T("the camera has no direction"));
    }
}

// Writes the fields that parseView looks up by name, so a renamed key must change in both. The
// view's number has to stay the first bare field, because parseView takes bare(0) for it.
Record viewRecord(const LogView& v) {
    Record r{0, "view", {}};
    r.add(Value::integer(v.index)).add(Value::word("camera"));
    r.put("pos", Value::point(v.position)).put("target", Value::point(v.target)).put("up", Value::vector(v.up));
    r.put("field", Value::tuple({v.fieldWidth, v.fieldHeight}));
    r.add(Value::word(v.perspective ? "perspective" : "parallel"));
    r.put("viewport", Value::tuples({{v.viewportMin.x, v.viewportMin.y}, {v.viewportMax.x, v.viewportMax.y}}));
    r.put("rect", Value::tuple({v.rect[0], v.rect[1], v.rect[2], v.rect[3]}));
    r.put("page", Value::tuple({v.pageWidth, v.pageHeight}));
    r.put("background",
          Value::color(OdCmEntityColor((v.background >> 16) & 0xFF, (v.background >> 8) & 0xFF, v.background & 0xFF)));
    r.put("lwscale", Value::real(v.lineWeightScale)).put("ltscale", Value::real(v.linetypeScale));
    std::vector<std::string> frozen;
    for (std::uint64_t h : v.frozenLayers) {
        char buf[24];
        // Hexadecimal without a 0x prefix, the form asHandle reads: layer 31 is written as 1F.
        std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(h));
        frozen.emplace_back(buf);
    }
    r.put("frozen", Value::list(std::move(frozen)));
    // An absent palette is written as "-", which parseView tells apart from a list and leaves
    // empty.
    if (v.palette.empty()) {
        r.put("palette", Value::word("-"));
    } else {
        std::vector<std::string> words;
        for (std::uint32_t c : v.palette)
            words.push_back(Value::color(OdCmEntityColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF)).text());
        r.put("palette", Value::list(std::move(words)));
    }
    return r;
}

namespace {

std::uint32_t rgbOf(const Value& v) {
    const OdCmEntityColor c = v.asColor();
    if (c.colorMethod() != OdCmEntityColor::kByColor)
        throw OdError(eInvalidInput, OD_T("view colours are RGB (C2:RRGGBB)"));
    return c.color() & 0xFFFFFF;
}

const Value& need(const Record& r, const char* key) {
    const Value* v = r.find(key);
    if (!v) throw OdError(eInvalidInput, OdString::fromUtf8(std::string("\"view\" needs ") + key));
    return *v;
}

// Flattens the tuples before counting, so the viewport may come as (0,0)-(4,3) or as (0,0,4,3);
// both give four numbers.
std::vector<double> numbers(const Value& v, std::size_t count, const char* key) {
    const TupleList t = v.asTuples();
    std::vector<double> out;
    for (const auto one : t) out.insert(out.end(), one.begin(), one.end());
    if (out.size() != count)
        throw OdError(eInvalidInput, OdString::fromUtf8(std::string("\"view\" ") + key + " has the wrong count"));
    for (double d : out)
        if (!std::isfinite(d))
            throw OdError(eInvalidInput, OdString::fromUtf8(std::string("\"view\" ") + key + " is not finite"));
    return out;
}

}  // namespace

// Position, target, up, field, viewport, rect and page are required. The background, scales,
// frozen layers and palette may be missing, and then keep the values a new LogView has.
LogView parseView(const Record& r) {
    LogView v;
    const Value* index = r.bare(0);
    if (!index) throw OdError(eInvalidInput, OD_T("\"view\" needs its number"));
    v.index = static_cast<int>(index->asInteger());
    v.position = need(r, "pos").asPoint();
    v.target = need(r, "target").asPoint();
    const OdGePoint3d up = need(r, "up").asPoint();
    v.up = OdGeVector3d(up.x, up.y, up.z);
    const auto field = numbers(need(r, "field"), 2, "field");
    v.fieldWidth = field[0];
    v.fieldHeight = field[1];
    // The loop runs over the bare fields until bare() returns null. Other words, such as "camera"
    // and "parallel", are passed over.
    for (std::size_t i = 0; const Value* b = r.bare(i); ++i)
        if (b->kind() == Value::Kind::word && b->text() == "perspective") v.perspective = true;
    const auto vp = numbers(need(r, "viewport"), 4, "viewport");
    v.viewportMin = OdGePoint2d(vp[0], vp[1]);
    v.viewportMax = OdGePoint2d(vp[2], vp[3]);
    const auto rect = numbers(need(r, "rect"), 4, "rect");
    for (int i = 0; i < 4; ++i) v.rect[i] = rect[std::size_t(i)];
    const auto page = numbers(need(r, "page"), 2, "page");
    v.pageWidth = page[0];
    v.pageHeight = page[1];
    if (const Value* b = r.find("background")) v.background = rgbOf(*b);
    if (const Value* s = r.find("lwscale")) v.lineWeightScale = s->asReal();
    if (const Value* s = r.find("ltscale")) v.linetypeScale = s->asReal();
    // Beyond a million a line would be wider, or a dash longer, than any page.
    constexpr double kMaxScale = 1e6;
    // Written as a negated comparison so that NaN, which fails every comparison, is refused too.
    if (!(std::fabs(v.lineWeightScale) <= kMaxScale) || !(std::fabs(v.linetypeScale) <= kMaxScale))
        throw OdError(eInvalidInput, OD_T("\"view\" scales are not finite or beyond 1e6"));
    // List entries are plain strings, so they are wrapped as words to reuse the hexadecimal
    // reading of asHandle.
    if (const Value* f = r.find("frozen"))
        for (const std::string& w : f->asList()) v.frozenLayers.push_back(Value::word(w).asHandle());
    if (const Value* p = r.find("palette"); p && !(p->kind() == Value::Kind::word && p->text() == "-")) {
        const auto& words = p->asList();
        if (words.size() != 256) throw OdError(eInvalidInput, OD_T("a palette has 256 colours"));
        for (const std::string& w : words) v.palette.push_back(rgbOf(Value::word(w)));
    }
    return v;
}

// ---- pixels ----

namespace {
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::string_view kPixelsPrefix = "rgba:";
}  // namespace

// Three bytes become four characters; a rest of one byte becomes two and a rest of two becomes
// three. No "=" padding is added, as that character cannot stand in a log word. Bytes 1, 2, 3 give
// AQID after the prefix.
std::string encodePixels(const std::uint8_t* p, std::size_t n) {
    std::string out(kPixelsPrefix);
    out.reserve(kPixelsPrefix.size() + (n + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t v = (std::uint32_t(p[i]) << 16) | (std::uint32_t(p[i + 1]) << 8) | p[i + 2];
        for (int s = 18; s >= 0; s -= 6) out += kBase64[(v >> s) & 63];
    }
    if (n - i == 1) {
        const std::uint32_t v = std::uint32_t(p[i]) << 16;
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
    } else if (n - i == 2) {
        const std::uint32_t v = (std::uint32_t(p[i]) << 16) | (std::uint32_t(p[i + 1]) << 8);
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
    }
    return out;
}

// The caller says how many bytes the image has, and the length is checked against that before
// decoding. For 4 bytes, 4 / 3 * 4 + 2 = 6 characters are needed.
std::vector<std::uint8_t> decodePixels(std::string_view word, std::size_t expected) {
    if (word.substr(0, kPixelsPrefix.size()) != kPixelsPrefix)
        throw OdError(eInvalidInput, OD_T("pixels do not start with \"rgba:\""));
    word.remove_prefix(kPixelsPrefix.size());
    const std::size_t needed = expected / 3 * 4 + (expected % 3 ? expected % 3 + 1 : 0);
    if (word.size() != needed) throw OdError(eInvalidInput, OD_T("pixels do not match the image's size"));
    std::vector<std::uint8_t> out;
    out.reserve(expected);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : word) {
        int v = -1;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '-')
            v = 62;
        else if (c == '_')
            v = 63;
        if (v < 0) throw OdError(eInvalidInput, OD_T("pixels hold a character outside base64url"));
        acc = (acc << 6) | std::uint32_t(v);
        bits += 6;
        // acc collects six bits per character and gives up a byte once eight are there. For "_w"
        // the values 63 and 48 make 4080 in 12 bits; shifted right by 4 that gives 255, and the 4
        // bits left over are dropped at the end.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(std::uint8_t(acc >> bits));
            // Clearing the bits already used keeps acc to at most 12 bits, so it cannot overflow
            // on a long image.
            acc &= (1u << bits) - 1;
        }
    }
    return out;
}

}  // namespace cadkit::record
