#include "dib_settings.h"

#include "runtime/gctrl.h"
#include "runtime/settings.h"

int32_t DIB_control_item_int64_get(const char* name, int64_t* value) {
    int64_t v = 0;
    uint32_t size = 0;
    if (!iPX_gctrl_item_get(name, nullptr, &v, sizeof(v), &size, nullptr, 0, nullptr)) return 0;
    // A shorter value fills the low bytes; the rest stays 0.
    *value = v;
    return 1;
}

int32_t DIB_resolution_unit_get() {
    int32_t unit = 2;
    if (ORr_resolution_units_get(&unit) != 0 || unit < 1 || unit > 6) return 2;
    return unit;
}
