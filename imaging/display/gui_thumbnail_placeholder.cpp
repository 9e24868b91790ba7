// Stand-in of the thumbnail window's class pair until the thumbnail window itself lands: the class
// is registered with the default procedure so that the registration order has all its steps.
#include "gui_windows.h"

int32_t iPX_GUI_thumbnail_class_register() {
    return gui_class_register("ORRAThumbnailWindowClass", 0, win::DefWindowProcA, 0, nullptr, win::LTGRAY_BRUSH);
}

int32_t iPX_GUI_thumbnail_class_unregister() { return gui_class_unregister("ORRAThumbnailWindowClass"); }
