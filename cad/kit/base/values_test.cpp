/*
 * Tests the kit's error classes, shared pointer, variant and time stamp. Small helpers make
 * effects visible that the values themselves don't show: a counter of live objects for ownership,
 * a scoped TZ setting for independence from the local zone, and a plain struct of calendar fields
 * for comparing whole dates. The variant and time stamp tests are driven by tables in which a row
 * holds one value and the answers expected for it.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "cadkit/errors.h"
#include "cadkit/shared_ptr.h"
#include "cadkit/time_stamp.h"
#include "cadkit/variant.h"

namespace {

// Counts its live instances in an int owned by the test, which must outlive the nodes. The
// destructor is virtual because a Leaf is also deleted through a Node pointer.
struct Node {
    explicit Node(int* alive) : alive(alive) { ++*alive; }
    virtual ~Node() { --*alive; }
    int* alive;
};
struct Leaf : Node {
    using Node::Node;
};

// Sets TZ for the life of the object.
class Zone {
public:
    // Keeps a copy of the old value, since setenv may invalidate the pointer from getenv. tzset()
    // makes the C library take up the new zone, which localtime_r need not do by itself.
    explicit Zone(const char* tz) {
        if (const char* old = getenv("TZ")) old_ = old, had_ = true;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~Zone() {
        // A TZ that was not set before is removed again rather than set to empty text, which would
        // mean something else.
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string old_;
    bool had_ = false;
};

struct Civil {
    short month, day, year, hour, minute, second, msec;
    bool operator==(const Civil&) const = default;
};

// Joins getDate() and getTime() into one value, so a single EXPECT_EQ covers all seven fields.
Civil civil(const OdTimeStamp& t) {
    Civil c{};
    t.getDate(c.month, c.day, c.year);
    t.getTime(c.hour, c.minute, c.second, c.msec);
    return c;
}

}  // namespace

TEST(Errors, CodesAndDescriptions) {
    EXPECT_EQ(OdError(eInvalidInput).description(), OD_T("Invalid input"));
    EXPECT_EQ(OdError_InvalidIndex().code(), 28);
    EXPECT_EQ(OdError_InvalidIndex().description(), OD_T("Invalid index"));
    const OdError_FileNotFound missing(OD_T("plan.dgn"));
    EXPECT_EQ(missing.code(), 57);
    EXPECT_EQ(missing.description(), OD_T("File not found: plan.dgn"));
    const OdError_NotThatKindOfClass cast(OD_T("OdDgLine2d"), OD_T("OdDgArc2d"));
    EXPECT_EQ(cast.code(), 63);
    // find() returns -1 for missing text, so both class names must appear, in either order.
    EXPECT_EQ(cast.description().find(OD_T("OdDgLine2d")) >= 0 && cast.description().find(OD_T("OdDgArc2d")) >= 0, true)
        << cast.description().toUtf8();
    // An error made from a text alone reports the general code eExtendedError and keeps the text.
    EXPECT_EQ(OdError(OD_T("custom")).code(), eExtendedError);
    EXPECT_EQ(OdError(OD_T("custom")).description(), OD_T("custom"));
    struct {
        OdResult code;
        const char* text;
    } texts[] = {{eEndOfFile, "Unexpected end of file"},
                 {eNotThatKindOfClass, "Not that kind of class"},
                 {eNotInitializedYet, "Not initialized yet"},
                 {eExtendedError, "Extended error"},
                 {eFileWriteError, "File write error"},
                 {eInvalidRecord, "Invalid record"},
                 {eDegenerateGeometry, "Degenerate geometry"},
                 {eNoIntersection, "No intersection"},
                 {eNameTooLong, "Name too long"},
                 {OdResult(9999), "Error 9999"}};
    // The last row has a code without a text of its own and expects the number in the message
    // instead.
    for (const auto& t : texts) EXPECT_EQ(cadkit::messageText(t.code).toUtf8(), t.text);

    // A cancel passes handlers of kit errors.
    bool cancelled = false;
    // The inner handler would take the exception if OdEdCancel derived from OdError; reaching the
    // outer one proves that it doesn't.
    try {
        try {
            throw OdEdCancel();
        } catch (const OdError&) {
            ADD_FAILURE() << "OdEdCancel caught as OdError";
        }
    } catch (const OdEdCancel&) {
        cancelled = true;
    }
    EXPECT_TRUE(cancelled);
}

TEST(OdSharedPtr, CountsAndDeletesOnce) {
    int alive = 0;
    {
        // The pointer type is Node while the object is a Leaf, so the final delete goes through
        // the base class.
        OdSharedPtr<Node> a(new Leaf(&alive));
        EXPECT_EQ(a.refCount(), 1);
        OdSharedPtr<Node> b(a);
        OdSharedPtr<Leaf> leaf(new Leaf(&alive));
        OdSharedPtr<Node> up(leaf);  // up-cast shares the count
        EXPECT_EQ(leaf.refCount(), 2);
        EXPECT_EQ(a.refCount(), 2);
        // Both already share one count. The assignment adds a holder before it drops the old one,
        // so the count ends at 2 again and the node is never deleted on the way.
        b = a;  // self-family assignment
        EXPECT_EQ(a.refCount(), 2);
        // A raw pointer starts a new count, which leaves a as the only holder of the first node.
        // Alive are that node, the one held by leaf and up, and the new one: 3.
        b = new Node(&alive);
        EXPECT_EQ(a.refCount(), 1);
        EXPECT_EQ(alive, 3);
        a = b;
        EXPECT_EQ(alive, 2);  // the first node went with its last holder
        // Moving hands over the share without changing the count: b and moved hold the node, and a
        // is left null.
        OdSharedPtr<Node> moved(std::move(a));
        EXPECT_TRUE(a.isNull());
        EXPECT_EQ(moved.refCount(), 2);
    }
    EXPECT_EQ(alive, 0);
}

TEST(OdVariant, TypedGets) {
    OdBinaryData bytes{1, 2, 3};
    struct Case {
        OdVariant v;
        OdVariant::Type type;
    } cases[] = {
        {OdVariant(), OdVariant::kVoid},
        {OdVariant(OdString(OD_T("s"))), OdVariant::kString},
        {OdVariant(OD_T("literal")), OdVariant::kString},
        {OdVariant(true), OdVariant::kBool},
        {OdVariant(OdInt8(-8)), OdVariant::kInt8},
        {OdVariant(OdInt16(-16)), OdVariant::kInt16},
        {OdVariant(OdInt32(-32)), OdVariant::kInt32},
        {OdVariant(OdInt64(-64)), OdVariant::kInt64},
        {OdVariant(0.5), OdVariant::kDouble},
        {OdVariant(bytes), OdVariant::kBinary},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.v.varType(), c.type);
        // Exactly one typed get answers; the others throw.
        int answered = 0;
        // Counts the getters that return. Only the variant's own type error is caught, so another
        // exception still fails the test.
        auto attempt = [&](auto f) {
            try {
                f();
                ++answered;
            } catch (const OdError_InvalidVariantType& e) {
                EXPECT_EQ(e.code(), eInvalidInput);
            }
        };
        attempt([&] { (void)c.v.getString(); });
        attempt([&] { (void)c.v.getBool(); });
        attempt([&] { (void)c.v.getInt8(); });
        attempt([&] { (void)c.v.getInt16(); });
        attempt([&] { (void)c.v.getInt32(); });
        attempt([&] { (void)c.v.getInt64(); });
        attempt([&] { (void)c.v.getDouble(); });
        attempt([&] { (void)c.v.getBinaryData(); });
        // A void variant has no getter, so none may answer.
        EXPECT_EQ(answered, c.type == OdVariant::kVoid ? 0 : 1) << c.type;
    }
    OdVariant v;
    // Setters return the variant and can be chained; the last one decides the kind, and the
    // OdInt16 is gone.
    v.setInt16(7).setDouble(2.5);
    EXPECT_EQ(v.getDouble(), 2.5);
    EXPECT_EQ(OdVariant(bytes).getBinaryData(), bytes);
}

TEST(OdTimeStamp, UniversalInEveryZone) {
    // One moment in three forms: file time ticks, calendar fields and milliseconds since 1970.
    struct Case {
        OdUInt64 ticks;
        Civil when;
        OdInt64 ms;
    } cases[] = {
        {116444736000000000ULL, {1, 1, 1970, 0, 0, 0, 0}, 0},
        {116444736000000000ULL + 10000 * 1234, {1, 1, 1970, 0, 0, 1, 234}, 1234},
        // 2024-07-04 12:34:56.789 UTC: summer time in New York
        {133645700967890000ULL, {7, 4, 2024, 12, 34, 56, 789}, 1720096496789},
        // 2000-02-29 23:59:59.999, a leap day just before midnight
        {125963423999990000ULL, {2, 29, 2000, 23, 59, 59, 999}, 951868799999},
        // 1969-12-31 23:00:00, before 1970
        {116444700000000000ULL, {12, 31, 1969, 23, 0, 0, 0}, -3600000},
        {0, {1, 1, 1601, 0, 0, 0, 0}, -11644473600000},
    };
    for (const char* tz : {"UTC", "America/New_York"}) {
        // Lives for one pass of the loop, so the old TZ is back before the next zone is set.
        Zone zone(tz);
        // The zone really is in force: 12:34 UTC on that summer day is 08:34 in New York.
        const time_t summer = 1720096496;
        struct tm local {};
        localtime_r(&summer, &local);
        // Stops the test when the zone didn't load, as the New York pass would then run in UTC and
        // prove nothing.
        ASSERT_EQ(local.tm_hour, std::string(tz) == "UTC" ? 12 : 8) << tz << " (is tzdata installed?)";
        for (const auto& c : cases) {
            const OdTimeStamp t = OdTimeStamp::fromFileTime(c.ticks);
            EXPECT_EQ(civil(t), c.when) << tz << " " << c.ticks;
            EXPECT_EQ(t.millisecondsSince1970(), c.ms) << tz;
            // The way back is exact because the tick counts in the table are whole milliseconds,
            // multiples of 10000.
            EXPECT_EQ(t.fileTime(), c.ticks) << tz;
            const auto& w = c.when;
            EXPECT_EQ(OdTimeStamp(w.month, w.day, w.year, w.hour, w.minute, w.second, w.msec), t) << tz;
        }
        // Now agrees with the system clock's universal time, whatever the zone says.
        const OdTimeStamp now(OdTimeStamp::kInitUniversalTime);
        const time_t secs = time(nullptr);
        // The two clock readings are taken one after the other, so a small difference is allowed.
        EXPECT_LE(std::llabs(now.millisecondsSince1970() / 1000 - static_cast<long long>(secs)), 2) << tz;
    }
    EXPECT_EQ(OdTimeStamp::fromFileTime(116444736000000000ULL).julianDay(), 2440588);
    EXPECT_TRUE(OdTimeStamp().isZero());
    // Day 0 lies long before 1601, where file time stops at 0.
    EXPECT_EQ(OdTimeStamp().fileTime(), 0u);
    // 2023 is no leap year. Below, hour 24 is refused; midnight has to be hour 0 of the next day.
    EXPECT_THROW(OdTimeStamp(2, 29, 2023), OdError);
    EXPECT_THROW(OdTimeStamp(1, 1, 2023, 24), OdError);
}
