// The binding list: the types written here for names the component's headers do not declare
// match their owners' declarations, and binding goes in order, stops at the first name the core
// refuses and is undone completely.
#include <cstring>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "display/dspl_group.h"
#include "med_core.h"
#include "med_testing.h"
#include "processing/ip_histo.h"
#include "processing/ip_lut.h"

namespace {

#define MED_SAME_TYPE(name) static_assert(std::is_same_v<med_##name##_fn, decltype(&::name)>, #name);
MED_SAME_TYPE(iPX_dspl_palette_set)
MED_SAME_TYPE(iPX_dspl_palette_get)
MED_SAME_TYPE(iPX_dspl_LUT_set)
MED_SAME_TYPE(iPX_dspl_layout_set)
MED_SAME_TYPE(iPX_dspl_orientation_get)
MED_SAME_TYPE(iPX_dspl_orientation_set)
MED_SAME_TYPE(ORb_IP_min_max_16g)
MED_SAME_TYPE(ORb_IP_min_max_32g)
MED_SAME_TYPE(ORb_IP_histo_clear_16g)
MED_SAME_TYPE(ORb_IP_histo_tabulate_16g)
MED_SAME_TYPE(ORb_reduce_with_LUT_16_to_8)

std::vector<std::string> g_asked;
size_t g_refuse_at = 0;
int32_t counting_resolve(const char* path, comm_direct_fn* direct, const char* caller) {
    g_asked.push_back(path);
    EXPECT_STREQ(caller, "MED");
    if (g_asked.size() == g_refuse_at) return -3702;
    *direct = reinterpret_cast<comm_direct_fn>(&counting_resolve);  // any non-null address
    return 0;
}

bool all_unbound() {
    for (size_t i = 0; i < med::kCoreBindingCount; ++i)
        if (*med::kCoreBindings[i].slot) return false;
    return true;
}

TEST(Bindings, InOrderUntilARefusalAndUndoneCompletely) {
    // Keep what the other tests of this program bound, and put it back at the end.
    std::vector<void*> kept;
    for (size_t i = 0; i < med::kCoreBindingCount; ++i) kept.push_back(*med::kCoreBindings[i].slot);

    g_asked.clear();
    g_refuse_at = 0;
    ASSERT_EQ(med::core_bind(counting_resolve), 0);
    ASSERT_EQ(g_asked.size(), 198u);
    EXPECT_EQ(g_asked.front(), "CORE.IO_read");
    EXPECT_EQ(g_asked.back(), "CORE.IO_vector_extra_data_set");
    EXPECT_EQ(std::set<std::string>(g_asked.begin(), g_asked.end()).size(), 193u);
    for (const std::string& name : g_asked) EXPECT_EQ(name.rfind("CORE.", 0), 0u) << name;
    med::core_unbind();
    EXPECT_TRUE(all_unbound());

    // A refused name ends the binding with its code; the names after it are not asked for.
    for (size_t refuse : {size_t{1}, size_t{5}, size_t{198}}) {
        g_asked.clear();
        g_refuse_at = refuse;
        EXPECT_EQ(med::core_bind(counting_resolve), -3702);
        EXPECT_EQ(g_asked.size(), refuse);
        EXPECT_EQ(*med::kCoreBindings[refuse - 1].slot, nullptr) << g_asked.back();
        med::core_unbind();
        EXPECT_TRUE(all_unbound());
    }
    for (size_t i = 0; i < med::kCoreBindingCount; ++i) *med::kCoreBindings[i].slot = kept[i];
}

}  // namespace
