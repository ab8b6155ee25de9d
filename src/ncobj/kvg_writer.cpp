/*
 * Saves an object tree through NCwrite_object and then adds the module's colour-map settings to
 * the same file as text. KTwrite_kvg_update checks the settings before anything is written, so the
 * order is check, write the tree, append the trailer. The helpers share no state: the module's
 * parameters are read afresh for the check and again for the trailer. Problems are reported under
 * kRoutine.
 */
#include "src/ncobj/kvg_writer.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <optional>

#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/om/params.h"
#include "src/io/output_file.h"
#include "src/ncobj/nc_object.h"

namespace {

constexpr const char* kRoutine = "KTwrite_kvg_update";

void append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Measures the text with a first vsnprintf that writes nothing, then prints into the grown string.
// The first pass uses up ap, so the second needs its own copy, taken beforehand. A count of zero
// or a negative error leaves the string as it was.
void append(std::string& out, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    if (n > 0) {
        const size_t at = out.size();
        // The extra byte takes the terminating zero that vsnprintf writes. The second resize drops
        // it again, so "256" and its line feed add four characters.
        out.resize(at + static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data() + at, static_cast<size_t>(n) + 1, format, again);
        out.resize(at + static_cast<size_t>(n));
    }
    va_end(again);
}

KTkvg_colormap colormap_of(const kt::om::Params& p) {
    const KTkvg_colormap d;
    KTkvg_colormap c;
    c.color_size = p.get("color_size", d.color_size);
    c.curmin = p.get("curmin", d.curmin);
    c.curmax = p.get("curmax", d.curmax);
    c.min_col_val = p.get("min_col_val", d.min_col_val);
    c.max_col_val = p.get("max_col_val", d.max_col_val);
    c.min_h = p.get("min_h", d.min_h);
    c.min_s = p.get("min_s", d.min_s);
    c.min_v = p.get("min_v", d.min_v);
    c.max_h = p.get("max_h", d.max_h);
    c.max_s = p.get("max_s", d.max_s);
    c.max_v = p.get("max_v", d.max_v);
    return c;
}

// Appends the trailer to the object file just written.
void append_trailer(const kt::om::Params& p) {
    const std::optional<std::string> name = p.get_string("filename");
    if (!name) return;
    const std::string text = KTkvg_trailer_text(colormap_of(p));
    // Mode "a" keeps the tree just written; "w" would empty the file first.
    kt_io::OutputFile out = kt_io::OutputFile::open(name->c_str(), "a");
    if (!out) {
        ERRverror(kRoutine, ERR_ERROR, "cannot add the colour map to \"%s\": %s", name->c_str(),
                  out.why().c_str());
        return;
    }
    out.text(text.c_str());
    if (!out.close())
        ERRverror(kRoutine, ERR_ERROR, "could not add all of the colour map to \"%s\": %s",
                  name->c_str(), out.why().c_str());
}

// What of a colour map no reader takes back (a count of no colours, a value that is no finite
// number) → "" when there is none.
std::string refused_value(const KTkvg_colormap& c) {
    char text[160];
    if (c.color_size < 1) {
        std::snprintf(text, sizeof text, "color_size is %d, no number of colours", c.color_size);
        return text;
    }
    const struct {
        const char* name;
        double value;
    } reals[] = {{"curmin", c.curmin},
                 {"curmax", c.curmax},
                 {"min_col_val", c.min_col_val},
                 {"max_col_val", c.max_col_val},
                 {"min_h", c.min_h},
                 {"min_s", c.min_s},
                 {"min_v", c.min_v},
                 {"max_h", c.max_h},
                 {"max_s", c.max_s},
                 {"max_v", c.max_v}};
    // The first bad value ends the search, so a message names one setting: an infinite curmin
    // gives "curmin is inf, not a finite number". NaN is refused in the same way.
    for (const auto& r : reals) {
        if (std::isfinite(r.value)) continue;
        std::snprintf(text, sizeof text, "%s is %g, not a finite number", r.name, r.value);
        return text;
    }
    return "";
}

}  // namespace

// The leading line feed puts the marker at the start of a line whatever byte the object file ends
// with. With the default values the lines after the marker are "256", "0.000000 255.000000" twice,
// "0.670000 1.000000 1.000000" and "0.000000 1.000000 1.000000".
std::string KTkvg_trailer_text(const KTkvg_colormap& c) {
    std::string out = std::string("\n") + kKVGmarker + "\n";
    append(out, "%d\n", c.color_size);
    append(out, "%f %f\n", c.curmin, c.curmax);
    append(out, "%f %f\n", c.min_col_val, c.max_col_val);
    append(out, "%f %f %f\n", c.min_h, c.min_s, c.min_v);
    append(out, "%f %f %f\n", c.max_h, c.max_s, c.max_v);
    return out;
}

int KTwrite_kvg_update(OMobj_id module, int, int) {
    OMstatus_check(10, "", nullptr);
    // A colour map no reader would take back is not saved: the file that was there is kept.
    if (const std::string bad = refused_value(colormap_of(kt::om::Params(module))); !bad.empty()) {
        // The file name may be unset here; the message then shows an empty one.
        const std::optional<std::string> name = kt::om::Params(module).get_string("filename");
        ERRverror(kRoutine, ERR_ERROR, "cannot save \"%s\": %s", name ? name->c_str() : "",
                  bad.c_str());
        OMstatus_check(100, "", nullptr);
        return 0;
    }
    const int result = NCwrite_object(module);
    OMstatus_check(95, "", nullptr);
    // A trailer goes only after an object file written now: appended after a failure it would
    // land on an old or unrelated file.
    if (result == 1) append_trailer(kt::om::Params(module));
    OMstatus_check(100, "", nullptr);
    return result;
}
