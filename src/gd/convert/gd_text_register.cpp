// The names under which the object definitions find this area's conversion functions.
#include "platform/base/func_registry.h"
#include "src/gd/convert/gd_convert.h"
#include "src/gd/convert/gd_text.h"

// Puts the draw and pick methods of text and stroke text, single and array, into the platform's
// table of named functions. A name that is not accepted clears ok but does not stop the others
// from being added.
int GDconv_register_text() {
    int ok = 1;
    const auto add = [&ok](GDfield_method fn, const char* name) {
        if (OMadd_named_func(fn, name) != 1) ok = 0;
    };
    add(GDdraw_text, "GDdraw_text");
    add(GDpick_text, "GDpick_text");
    add(GDpick_text_array, "GDpick_text_array");
    add(GDdraw_text_array, "GDdraw_text_array");
    add(GDdraw_stroke_text, "GDdraw_stroke_text");
    add(GDdraw_stroke_text_array, "GDdraw_stroke_text_array");
    add(GDpick_stroke_text, "GDpick_stroke_text");
    add(GDpick_stroke_text_array, "GDpick_stroke_text_array");
    return ok;
}
