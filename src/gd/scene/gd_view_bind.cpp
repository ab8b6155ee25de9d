// Binding a view to its renderer: the view's function sub-elements name the operations of the
// renderer that "renderer" selects in the object definitions, and binding copies them into the
// view record's slots. Also the calls of single operations by name.
#include <cstring>
#include <set>
#include <utility>

#include "platform/base/err.h"
#include "platform/gd/gd.h"
#include "src/gd/scene/gd_renderer.h"
#include "src/gd/scene/gd_output.h"
#include "src/gd/scene/gd_view.h"

namespace {

// The function of a sub-element, if it is one of the family's type. A function registered in
// another family is refused (the registry reports that once per name); one registered without
// a family fits any slot.
OMgeneric_func of_family(OMgeneric_func fn, int family) {
    if (!fn) return nullptr;
    const char* name = OMfunc_to_name(fn);
    if (!name) return fn;  // set by pointer from code, not by name: its setter chose the type
    return OMname_to_func_family(name, family) ? fn : nullptr;
}

enum class Fetch { missing, no_function, ok };
// A silent look-up also keeps the registry quiet about a function of another family: the slot
// stays empty and nothing is said, as for a missing one.
enum class Noise { reported, silent };

Fetch fetch(OMobj_id owner, const char* name, int family, OMgeneric_func* out,
            Noise noise = Noise::reported) {
    *out = nullptr;
    const OMobj_id sub = OMfind_subobj(owner, OMstr_to_name(name), 0);
    if (OMis_null_obj(sub)) return Fetch::missing;
    OMgeneric_func fn = nullptr;
    {
        ErrSquash quiet;  // an unset value is reported below, as a missing function
        if (OMget_func_val(sub, &fn) != 1) fn = nullptr;
    }
    if (noise == Noise::silent) {
        ErrSquash quiet;
        *out = of_family(fn, family);
    } else {
        *out = of_family(fn, family);
    }
    return *out ? Fetch::ok : Fetch::no_function;
}

void report(const char* routine, Fetch f, const char* name) {
    if (f == Fetch::missing)
        ERRerror(routine, 1, ERR_ERROR, "Can't find view function sub-element %s", name);
    else if (f == Fetch::no_function)
        ERRerror(routine, 1, ERR_ERROR, "No function for %s", name);
}

// Views already told that their renderer is not there, per renderer number: the message comes
// once, not at every update of the view.
std::set<std::pair<int64_t, int>>& told_unavailable() {
    static auto* s = new std::set<std::pair<int64_t, int>>;
    return *s;
}

// Renderers a view stays on when they refuse it: those that need no hardware. A view on any
// other number falls back to the software renderer through its "renderer" value.
bool keeps_its_number(int renderer) {
    return !GDrenderer_caps_of(renderer).hardware;
}

// The renderer's view_available exists as a sub-element but names no registered function: the
// renderer's functions are not in this program (yet). Told once per view and renderer, with
// what the view does instead: a view switched from a bound renderer stays on it; otherwise the
// fallback of the binding and the palette attachment decides.
void report_unavailable(const char* routine, const GDrender_view* view, int renderer) {
    if (!told_unavailable().emplace(view->id.elem, renderer).second) return;
    char path[512];
    OMret_obj_path(view->id, path, sizeof path);
    const int bound = view->renderer;
    if (bound != renderer && bound >= 0 && bound <= GD_RENDERER_MAX)
        ERRerror(routine, 2, ERR_ERROR,
                 "no renderer %d is available for the view %s; it stays on renderer %d", renderer,
                 path, bound);
    else if (keeps_its_number(bound))
        ERRerror(routine, 2, ERR_ERROR,
                 "no renderer %d is available for the view %s; it draws nothing", renderer, path);
    else
        ERRerror(routine, 2, ERR_ERROR,
                 "no renderer %d is available for the view %s; the software renderer (0) draws "
                 "it instead",
                 renderer, path);
}

int renderer_value(const GDrender_view* view) {
    int r = view->renderer;
    OMget_name_int_val(view->id, OMstr_to_name("renderer"), &r);
    return r;
}

OMobj_id output_object(const GDrender_view* view) {
    return view && view->output ? view->output->id : OMnull_obj;
}

}  // namespace

int GDview_get_func_generic(GDview* view, const char* name, int family, OMgeneric_func* fn) {
    *fn = nullptr;
    if (!view || !name) return 0;
    const Fetch f = fetch(view->id, name, family, fn);
    report("GDview_get_func", f, name);
    return f == Fetch::ok ? 1 : 0;
}

int GDview_lookup_func_generic(GDview* view, const char* name, int family, OMgeneric_func* fn) {
    *fn = nullptr;
    if (!view || !name) return 0;
    return fetch(view->id, name, family, fn, Noise::silent) == Fetch::ok ? 1 : 0;
}

int GDview_find_func_generic(GDview* view, const char* name, int family, OMgeneric_func* fn) {
    *fn = nullptr;
    if (!view || !name) return 0;
    return fetch(view->id, name, family, fn, Noise::silent) == Fetch::ok ? 1 : 0;
}

int GDview_call_func(GDrender_view* view, const char* name, int want_result) {
    if (!view || !name) return 0;
    const bool asks_available = std::strcmp(name, "view_available") == 0;
    if (asks_available) GDrenderer_publish(renderer_value(view));
    OMgeneric_func fn = nullptr;
    const Fetch f = fetch(view->id, name, OM_FUNC_RENDER_VIEW, &fn);
    if (f == Fetch::no_function) {
        const int renderer = renderer_value(view);
        if (asks_available) {
            report_unavailable("GDview_call_func", view, renderer);
            return 0;
        }
        // The view was told that its renderer is not in the program: the renderer's other
        // operations are missing for the same reason and are not reported one by one.
        if (told_unavailable().count({view->id.elem, renderer})) return 0;
    }
    if (f != Fetch::ok) {
        report("GDview_call_func", f, name);
        return 0;
    }
    const int r = reinterpret_cast<GDview_op>(fn)(view);
    return want_result ? r : 1;
}

int GDoutput_call_func(GDview* view, const char* name) {
    const OMobj_id out = output_object(view);
    if (OMis_null_obj(out) || !name) return 0;
    OMgeneric_func fn = nullptr;
    if (fetch(out, name, OM_FUNC_RENDER_VIEW, &fn) != Fetch::ok) return 0;
    reinterpret_cast<GDoutput_view_func>(fn)(view);
    return 1;
}

int GDoutput_call_writefunc(GDrender_view* view, const char* name, const int64_t* size,
                            const uint8_t* frame, const void* depth) {
    const OMobj_id out = output_object(view);
    if (!name) return 0;
    OMgeneric_func fn = nullptr;
    const Fetch f = OMis_null_obj(out) ? Fetch::missing
                                       : fetch(out, name, OM_FUNC_RENDER_OUTPUT_WRITE, &fn);
    if (f == Fetch::missing) {
        ERRerror("GDoutput_call_writefunc", 1, ERR_ERROR, "Can't find view function sub-element %s",
                 name);
        return 0;
    }
    if (f == Fetch::no_function) {
        ERRerror("GDoutput_call_writefunc", 1, ERR_ERROR, "No function for %sn", name);
        return 0;
    }
    reinterpret_cast<GDoutput_write_func>(fn)(size, frame, depth, view->output);
    return 1;
}

int GDview_bind_renderer(GDview* view) {
    if (!view || !view->window_info || !view->virtpal) return 0;
    int candidate = view->renderer;
    if (GDget_newint_val(view->id, "renderer", &view->renderer_seq, &candidate)) view->available = 0;
    GDrenderer_publish(candidate);

    OMgeneric_func available = nullptr;
    const Fetch f = fetch(view->id, "view_available", OM_FUNC_RENDER_VIEW, &available);
    bool accepted = false;
    if (f == Fetch::ok) {
        accepted = reinterpret_cast<GDview_op>(available)(view) != 0;
    } else if (f == Fetch::no_function) {
        report_unavailable("GDview_bind_renderer", view, candidate);
    } else {
        report("GDview_call_func", f, "view_available");
    }

    if (accepted) {
        view->renderer = candidate;
        told_unavailable().erase({view->id.elem, candidate});
        for (const GDrender_op_slot& s : GDrender_op_slots) {
            OMgeneric_func fn = nullptr;
            if (s.group == GD_OPS_VIEW)
                GDview_get_func_generic(view, s.name, s.family, &fn);
            else
                GDview_lookup_func_generic(view, s.name, s.family, &fn);
            s.store(view->ops, fn);
        }
        OMobj_id handle = OMnull_obj;
        GDget_refer_db(view->id, "handle", &handle);
        view->handle = handle;
        const bool made = !view->ops.view_create || view->ops.view_create(view) != 0;
        // A renderer that needs hardware may take the view and still fail to make its surface
        // (no context can be made on this window; it said why): the software renderer draws
        // the view instead, as for a refusal.
        if (made || keeps_its_number(candidate)) return 1;
        view->available = 0;
    }

    // Refused: a view on a renderer that may be missing on this machine falls back to the
    // software renderer through its "renderer" value; the update that follows binds it.
    const int bound = view->renderer;
    if (keeps_its_number(bound)) return 0;
    OMpush_ctx(view->id, 0, 3, 0);
    int value = 0;
    const OMobj_id r = OMfind_subobj(view->id, OMstr_to_name("renderer"), 0);
    if (OMget_int_val(r, &value) == 1 && value != 0) OMset_int_val(r, 0);
    OMpop_ctx(view->id);
    return 0;
}
