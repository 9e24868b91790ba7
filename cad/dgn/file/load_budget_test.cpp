// The load budget: what is charged, what is refused, and which budget a thread charges.

#include "file/load_budget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cadkit/errors.h"

namespace {

// Each step runs on the same budget, and the total is checked after every one, so a refused charge
// must leave it as it was. A refusal does not block later charges that fit. The huge charges
// matter because a sum would wrap: 50 + (UINT64_MAX - 49) is 0, which looks like it fits, while
// comparing with the 50 bytes left refuses it.
TEST(LoadBudget, ChargesUpToTheLimitAndRefusesPastIt) {
    struct Step {
        char op;  // 'c' charge, 'r' release
        uint64_t bytes;
        bool refused;
        uint64_t usedAfter;
    };
    struct Case {
        const char* name;
        uint64_t limit;
        std::vector<Step> steps;
    } cases[] = {
        {"exactly the limit", 100, {{'c', 60, false, 60}, {'c', 40, false, 100}, {'c', 1, true, 100}}},
        {"one past the limit counts nothing", 100, {{'c', 101, true, 0}, {'c', 100, false, 100}}},
        {"released bytes may be charged again",
         100,
         {{'c', 90, false, 90}, {'r', 50, false, 40}, {'c', 60, false, 100}}},
        {"a release beyond what was charged", 100, {{'c', 10, false, 10}, {'r', 20, false, 0}, {'c', 100, false, 100}}},
        {"a huge charge cannot wrap",
         100,
         {{'c', 50, false, 50}, {'c', UINT64_MAX, true, 50}, {'c', UINT64_MAX - 49, true, 50}}},
        {"a zero limit takes nothing", 0, {{'c', 0, false, 0}, {'c', 1, true, 0}}},
    };
    for (const Case& c : cases) {
        dgn::LoadBudget budget(c.limit);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            if (s.op == 'r') {
                // Giving back more than is held stops at 0: 10 charged and 20 released leave 0,
                // not a wrapped huge total.
                budget.release(s.bytes);
            } else if (s.refused) {
                try {
                    budget.charge(s.bytes);
                    ADD_FAILURE() << c.name << " step " << i << ": not refused";
                } catch (const OdError& e) {
                    EXPECT_EQ(e.code(), eOutOfMemory) << c.name;
                }
            } else {
                EXPECT_NO_THROW(budget.charge(s.bytes)) << c.name << " step " << i;
            }
            EXPECT_EQ(budget.used(), s.usedAfter) << c.name << " step " << i;
        }
    }
}

// Charges go to the innermost live scope only, and the end of a scope brings the one before it
// back.
TEST(LoadBudget, ScopesNestAndChargeTheCurrentBudget) {
    EXPECT_EQ(dgn::LoadBudgetScope::current(), nullptr);
    EXPECT_NO_THROW(dgn::chargeLoad(UINT64_MAX));  // outside a load nothing is counted
    dgn::LoadBudget outer(1000), inner(10);
    {
        dgn::LoadBudgetScope a(outer);
        dgn::chargeLoad(300);
        {
            dgn::LoadBudgetScope b(inner);
            EXPECT_EQ(dgn::LoadBudgetScope::current(), &inner);
            // Refused against the inner limit of 10 although the outer budget has 700 left.
            // Nothing is counted, so the 10 that follow still fit.
            EXPECT_THROW(dgn::chargeLoad(11), OdError);
            dgn::chargeLoad(10);
        }
        EXPECT_EQ(dgn::LoadBudgetScope::current(), &outer);
        dgn::releaseLoad(100);
    }
    EXPECT_EQ(dgn::LoadBudgetScope::current(), nullptr);
    // 300 charged less 100 released; the inner charges never reached the outer budget.
    EXPECT_EQ(outer.used(), 200u);
    EXPECT_EQ(inner.used(), 10u);
}

}  // namespace
