// Lights ("state", "type", "color", "att", "concen", "angle" and a transform "xform") and the
// light information of a view ("show", "amb_state", "amb_color", and "nlights" lights listed
// in "lights"). A light's record is shared: the light information lists it, the trackball
// rolls its transform record and the render state reads both.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gd/gd.h"
#include "platform/gd/gd_attr.h"
#include "platform/gd/gd_internal.h"

namespace {

using gd_detail::sub;

// ---- lights ----

void read_light(OMobj_id light, GDlight* l) {
    // A value that can't be read leaves the field as it was: zero in a record fresh from
    // GDlight_create, the last good value on a refresh.
    int v = 0;
    if (OMget_int_val(sub(light, "state"), &v) == 1) l->state = v;
    if (OMget_int_val(sub(light, "type"), &v) == 1) l->type = v;
    gd_detail::read_floats(sub(light, "color"), l->color, 3);
    gd_detail::read_floats(sub(light, "att"), l->att, 2);
    double d = 0;
    if (OMget_real_val(sub(light, "concen"), &d) == 1) l->concen = static_cast<float>(d);
    if (OMget_real_val(sub(light, "angle"), &d) == 1) l->angle = static_cast<float>(d);
}

// Gives up one reference; the last one also gives up the light's reference to its transform
// record. A light held by its object and by one light information has a count of 2, so losing
// either holder leaves it at 1 and alive.
void light_unref(GDlight* l) {
    if (!l || --l->ref_count > 0) return;
    GDxform_ref_dec(l->xform);
    std::free(l);
}

// Runs when the light's entry in the table of records goes. It drops only the reference that entry
// held, so a light still listed in some light information stays readable there until that list is
// dropped.
void release_light(void* record) {
    light_unref(static_cast<GDlight*>(record));
}

// Looks the record up without making one: null when the light has none yet.
GDlight* light_record(OMobj_id light) {
    return static_cast<GDlight*>(gd_detail::local_of(light, GDlocal_kind::light));
}

// Without a record there is nothing to bring up to date, since GDlight_create reads the object's
// values when it makes one.
void refresh_light(OMobj_id light) {
    if (GDlight* l = light_record(light)) read_light(gd_detail::canon(light), l);
}

// The object is written first and the record is then read back from it, so the two agree after a
// successful write. A failed write leaves the record alone and its code goes to the caller.
int set_int(OMobj_id light, const char* name, int value) {
    OMobj_id s = sub(light, name);
    if (OMis_null_obj(s)) return OM_ERR_MISSING;
    int r = OMset_int_val(s, value);
    if (r == 1) refresh_light(light);
    return r;
}

int set_real(OMobj_id light, const char* name, float value) {
    OMobj_id s = sub(light, name);
    if (OMis_null_obj(s)) return OM_ERR_MISSING;
    int r = OMset_real_val(s, value);
    if (r == 1) refresh_light(light);
    return r;
}

int set_floats(OMobj_id light, const char* name, const float* v, int n) {
    if (!v) return OM_ERR_ARG;
    int r = gd_detail::write_floats(sub(light, name), v, n);
    if (r == 1) refresh_light(light);
    return r;
}

// Reads the object rather than the record, so it works before any record exists. The output is
// written only on success; a sub-object that is there but yields no integer also gives
// OM_ERR_MISSING.
int get_light_int(OMobj_id obj, const char* name, int* out) {
    int v = 0;
    if (!out) return OM_ERR_ARG;
    if (OMget_int_val(sub(obj, name), &v) != 1) return OM_ERR_MISSING;
    *out = v;
    return 1;
}

int get_real(OMobj_id obj, const char* name, float* out) {
    double d = 0;
    if (!out) return OM_ERR_ARG;
    if (OMget_real_val(sub(obj, name), &d) != 1) return OM_ERR_MISSING;
    *out = static_cast<float>(d);
    return 1;
}

int get_light_floats(OMobj_id obj, const char* name, float* out, int n) {
    if (!out) return OM_ERR_ARG;
    // The buffer bounds n to 3. Reading into it first keeps the caller's array unchanged when the
    // sub-object doesn't hold exactly n values.
    float v[3];
    if (!gd_detail::read_floats(sub(obj, name), v, n)) return OM_ERR_MISSING;
    std::memcpy(out, v, sizeof(float) * static_cast<size_t>(n));
    return 1;
}

// ---- light information ----

void drop_lights(GDlight_info* info) {
    // Only the list's references go; a light whose object still has its record survives. Clearing
    // the pointer and the count leaves the information record valid with an empty list.
    for (int i = 0; i < info->nlights; ++i) light_unref(info->lights[i]);
    std::free(info->lights);
    info->lights = nullptr;
    info->nlights = 0;
}

// The lights in list order, each with one reference held by the information record.
void read_lights(OMobj_id light_info, GDlight_info* info) {
    std::vector<GDlight*> lights;
    OMobj_id list = sub(light_info, "lights");
    // The count is the object's to say, but never beyond the list it counts.
    int listed = 0;
    // Without a list the size stays 0, so no lights are read whatever "nlights" says.
    if (!OMis_null_obj(list)) OMget_array_size(list, &listed);
    int n = 0;
    // With three lights listed, an "nlights" of 2 takes the first two, while 5 or an unreadable
    // count takes all three. A negative count takes none, as the loop doesn't run.
    if (OMget_int_val(sub(light_info, "nlights"), &n) != 1 || n > listed) n = listed;
    for (int i = 0; i < n; ++i) {
        OMobj_id elem = OMnull_obj;
        // Skipped elements leave no gap, so a position in the record's array may be lower than the
        // one in the object's list.
        if (OMget_array_val(list, i, &elem, 0) != 1) continue;
        // The entry name, such as "lights[2]", is there for the message GDref_fits reports when
        // the element is an object of another kind.
        const std::string entry = "lights[" + std::to_string(i) + "]";
        if (!GDref_fits("GDlight_info_update", light_info, entry.c_str(), elem,
                        GDlocal_kind::light))
            continue;
        // Returns the existing record or makes one, without counting a reference for the caller.
        GDlight* l = GDlight_create(elem);
        if (!l) continue;
        // The list's own reference, apart from the one held for the light's object. A light listed
        // twice is counted twice, matching the one light_unref per slot in drop_lights.
        ++l->ref_count;
        lights.push_back(l);
    }
    GDlight** array = nullptr;
    if (!lights.empty()) {
        array = static_cast<GDlight**>(
            gd_detail::alloc_zeroed(sizeof(GDlight*) * lights.size(), "can't allocate lights"));
        // Gives back the references just taken. The code below still runs and leaves the record
        // with no lights.
        if (!array) {
            for (GDlight* l : lights) light_unref(l);
            lights.clear();
        }
    }
    // The old list goes only after the new references are taken. A light in both goes from 2 to 3
    // and back to 2, so its record can't be freed in between.
    drop_lights(info);
    for (size_t i = 0; i < lights.size(); ++i) array[i] = lights[i];
    info->lights = array;
    info->nlights = static_cast<int>(lights.size());
}

void read_info_values(OMobj_id light_info, GDlight_info* info) {
    int v = 0;
    if (OMget_int_val(sub(light_info, "show"), &v) == 1) info->show = v;
    if (OMget_int_val(sub(light_info, "amb_state"), &v) == 1) info->amb_state = v;
    gd_detail::read_floats(sub(light_info, "amb_color"), info->amb_color, 3);
}

// Besides serving as the table's release function, this cleans up in GDlight_info_create when
// attaching fails.
void release_info(void* record) {
    auto* info = static_cast<GDlight_info*>(record);
    drop_lights(info);
    std::free(info);
}

GDlight_info* info_record(OMobj_id light_info) {
    return static_cast<GDlight_info*>(gd_detail::local_of(light_info, GDlocal_kind::light_info));
}

// Refreshes the plain values only. A change to "lights" or "nlights" reaches the record through
// GDlight_info_update.
void refresh_info(OMobj_id light_info) {
    if (GDlight_info* info = info_record(light_info))
        read_info_values(gd_detail::canon(light_info), info);
}

}  // namespace

GDlight* GDlight_create(OMobj_id light) {
    light = gd_detail::canon(light);
    if (!OMis_valid_obj(light)) return nullptr;
    // Repeated calls share one record, which is what lets several light informations list the same
    // light.
    if (GDlight* l = light_record(light)) return l;
    auto* l =
        static_cast<GDlight*>(gd_detail::alloc_zeroed(sizeof(GDlight), "can't allocate light"));
    if (!l) return nullptr;
    read_light(light, l);
    l->obj = light;
    // This reference belongs to the light's entry in the table of records and is dropped by
    // release_light.
    l->ref_count = 1;
    OMobj_id xform = OMnull_obj;
    // A light without a transform keeps the null pointer from the zeroed allocation, so users of
    // the record must test it.
    if (GDget_refer_db(light, "xform", &xform) == 1) {
        l->xform = GDxform_alloc(xform);
        // Paired with the GDxform_ref_dec in light_unref.
        GDxform_ref_inc(l->xform);
        gd_detail::xform_keep_in_step(l->xform);
    }
    // Attaching is refused when, for example, the object was made from the template of another
    // kind. The table then holds nothing, so the single reference is dropped here and the record
    // is freed.
    if (gd_detail::local_attach(light, GDlocal_kind::light, l, &release_light) != 1) {
        light_unref(l);
        return nullptr;
    }
    return l;
}

int GDlight_set_state(OMobj_id l, int v) {
    return set_int(l, "state", v);
}
int GDlight_set_type(OMobj_id l, int v) {
    return set_int(l, "type", v);
}
int GDlight_set_color(OMobj_id l, const float* rgb) {
    return set_floats(l, "color", rgb, 3);
}
int GDlight_set_att(OMobj_id l, const float* att2) {
    return set_floats(l, "att", att2, 2);
}
int GDlight_set_concen(OMobj_id l, float v) {
    return set_real(l, "concen", v);
}
int GDlight_set_angle(OMobj_id l, float v) {
    return set_real(l, "angle", v);
}
int GDlight_get_state(OMobj_id l, int* v) {
    return get_light_int(l, "state", v);
}
int GDlight_get_type(OMobj_id l, int* v) {
    return get_light_int(l, "type", v);
}
int GDlight_get_color(OMobj_id l, float* rgb) {
    return get_light_floats(l, "color", rgb, 3);
}
int GDlight_get_att(OMobj_id l, float* att2) {
    return get_light_floats(l, "att", att2, 2);
}
int GDlight_get_concen(OMobj_id l, float* v) {
    return get_real(l, "concen", v);
}
int GDlight_get_angle(OMobj_id l, float* v) {
    return get_real(l, "angle", v);
}

int GDlight_reset(OMobj_id light) {
    // A missing "state" is the one condition reported; the results of the writes below don't
    // affect the return value.
    if (OMis_null_obj(sub(light, "state"))) return OM_ERR_MISSING;
    const float white[3] = {1, 1, 1};
    const float att[2] = {1, 1};
    OMset_int_val(sub(light, "state"), 0);
    OMset_int_val(sub(light, "type"), 0);
    gd_detail::write_floats(sub(light, "color"), white, 3);
    gd_detail::write_floats(sub(light, "att"), att, 2);
    OMset_real_val(sub(light, "concen"), 1.0);
    OMset_real_val(sub(light, "angle"), 45.0);
    // One refresh after all the writes, as these bypass the setters that would each refresh the
    // record.
    refresh_light(light);
    return 1;
}

// Has the form GDlocal needs for a create function: it returns a status and leaves the record in
// the table. Calling it for an object that already has a record replaces and releases the old one,
// so pointers to that one must not be kept.
int GDlight_info_create(OMobj_id light_info) {
    light_info = gd_detail::canon(light_info);
    if (!OMis_valid_obj(light_info)) return 0;
    auto* info = static_cast<GDlight_info*>(
        gd_detail::alloc_zeroed(sizeof(GDlight_info), "can't allocate light info"));
    if (!info) return 0;
    info->obj = light_info;
    read_info_values(light_info, info);
    read_lights(light_info, info);
    if (gd_detail::local_attach(light_info, GDlocal_kind::light_info, info, &release_info) != 1) {
        release_info(info);
        return 0;
    }
    return 1;
}

int GDlight_info_set_show(OMobj_id li, int v) {
    OMobj_id s = sub(li, "show");
    int r = OMis_null_obj(s) ? OM_ERR_MISSING : OMset_int_val(s, v);
    if (r == 1) refresh_info(li);
    return r;
}

int GDlight_info_set_amb_state(OMobj_id li, int v) {
    OMobj_id s = sub(li, "amb_state");
    int r = OMis_null_obj(s) ? OM_ERR_MISSING : OMset_int_val(s, v);
    if (r == 1) refresh_info(li);
    return r;
}

int GDlight_info_set_amb_color(OMobj_id li, const float* rgb) {
    if (!rgb) return OM_ERR_ARG;
    int r = gd_detail::write_floats(sub(li, "amb_color"), rgb, 3);
    if (r == 1) refresh_info(li);
    return r;
}

int GDlight_info_get_show(OMobj_id li, int* v) {
    return get_light_int(li, "show", v);
}
int GDlight_info_get_amb_state(OMobj_id li, int* v) {
    return get_light_int(li, "amb_state", v);
}
int GDlight_info_get_amb_color(OMobj_id li, float* rgb) {
    return get_light_floats(li, "amb_color", rgb, 3);
}

// The list of lights is left as it is.
int GDlight_info_reset(OMobj_id li) {
    if (OMis_null_obj(sub(li, "show"))) return OM_ERR_MISSING;
    const float white[3] = {1, 1, 1};
    OMset_int_val(sub(li, "show"), 0);
    OMset_int_val(sub(li, "amb_state"), 1);
    gd_detail::write_floats(sub(li, "amb_color"), white, 3);
    refresh_info(li);
    return 1;
}

int GDlight_info_update(OMobj_id li) {
    GDlight_info* info = info_record(li);
    // A newly made record has just been read from the object, so the steps below are needed only
    // for an existing one.
    if (!info) return GDlocal<GDlight_info>(li, &GDlight_info_create) ? 1 : OM_ERR_MISSING;
    OMobj_id id = gd_detail::canon(li);
    read_info_values(id, info);
    // Must come before the loop, so that the loop visits only lights still listed.
    read_lights(id, info);
    for (int i = 0; i < info->nlights; ++i) {
        GDlight* l = info->lights[i];
        // GDlight_create returns an existing record without reading it again, so values written
        // straight to a light's sub-objects are picked up here.
        read_light(l->obj, l);
        if (l->xform) GDxform_update(l->xform->obj, l->xform);
    }
    return 1;
}
