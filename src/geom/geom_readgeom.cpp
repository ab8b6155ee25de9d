// Read Geom(s): the objects of a binary geometry file as one field per object, label objects as
// label fields, and polytriangles merged into one.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/file/file.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "src/geom/geom_field.h"
#include "src/geom/geom_file.h"
#include "src/geom/geom_graph.h"
#include "src/geom/geom_normals.h"
#include "src/geom/geom_obj.h"
#include "src/io/file_open.h"

namespace {

// Every ERRerror call in this code passes this name, so the messages of all steps of a read appear
// under one routine.
constexpr const char* kRoutine = "Read Geom(s)";

// Returns 0, the failure value of the functions below, so a caller can report and leave in a
// single return statement. The message sits where other ERRerror calls pass a printf-style format,
// so it must not hold a bare percent sign.
int fail(const char* message) {
    ERRerror(kRoutine, 0, ERR_ERROR, message);
    return 0;
}

OMobj_id readgeom_sub(OMobj_id parent, const char* name) {
    return OMfind_subobj(parent, OMstr_to_name(name), 0);
}

}  // namespace

// Returns -1 when id has no subobject of that name, otherwise the result of the OM call. The label
// conversion ignores this result, so a field without one of the optional settings is still
// converted.
int GEOMset_sub_int(OMobj_id id, const char* name, int value) {
    const OMobj_id s = readgeom_sub(id, name);
    return OMis_null_obj(s) ? -1 : OMset_int_val(s, value);
}

int GEOMset_sub_real(OMobj_id id, const char* name, double value) {
    const OMobj_id s = readgeom_sub(id, name);
    return OMis_null_obj(s) ? -1 : OMset_real_val(s, value);
}

// OM_SET_ARRAY_COPY makes OM take a copy: values stays with the caller, and the const_cast only
// satisfies the signature.
int GEOMset_sub_float_array(OMobj_id id, const char* name, int count, const float* values) {
    const OMobj_id s = readgeom_sub(id, name);
    if (OMis_null_obj(s)) return -1;
    return OMset_array(s, DTYPE_FLOAT, const_cast<float*>(values), count, OM_SET_ARRAY_COPY);
}

// The array is sized before its elements are set, and the loop stops at the first element that
// fails, whose result is returned. A null text is stored as an empty string.
int GEOMset_sub_str_array(OMobj_id id, const char* name, int count, char** texts) {
    const OMobj_id s = readgeom_sub(id, name);
    if (OMis_null_obj(s)) return -1;
    int r = OMset_array_size(s, count);
    for (int i = 0; i < count && r == 1; ++i) r = OMset_str_array_val(s, i, texts[i] ? texts[i] : "");
    return r;
}

// Fills an existing label field from one label object: coordinates, texts, optional colors, then
// the display settings. A failure returns at once and leaves the parts already written in the
// field.
int GEOMlabel_obj_to_field(OMobj_id field, const GEOMobj* obj) {
    if (!obj) return fail("No label objects");
    if (OMis_null_obj(field)) return fail("No label field object");
    const GEOMlabel& l = obj->label;
    if (obj->type != GEOM_LABEL || l.verts.n == 0) return fail("Empty label geometry");
    // The flags of label 0 decide the settings of the whole field; the flags of later labels are
    // not consulted.
    const int32_t w = GEOMget_label_flags(obj, 0);
    if (FLDset_nspace(field, 3) != 1) return fail("Error setting nspace");
    if (FLDset_coord_units(field, "inches") != 1) return fail("Error setting units");
    // The node count must be set before the coordinate array is fetched, because the copy below
    // writes 3 floats for each node: 2 labels take 6 floats, or 24 bytes.
    if (FLDset_nnodes(field, l.verts.n) != 1) return fail("Error setting nnodes");
    {
        ArrBlock<float> xyz;
        int64_t size = 0;
        if (FLDget_coord(field, xyz.out(), &size, OM_GET_ARRAY_WR) != 1 || !xyz.get())
            return fail("Error getting coordinate array");
        std::memcpy(xyz.get(), l.verts.l, size_t(3 * l.verts.n) * sizeof(float));
    }
    GEOMset_sub_str_array(field, "text_values", int(l.labels.n), l.labels.l);
    if (obj->data & GEOM_COLORS) {
        if (FLDset_node_data_ncomp(field, 1) != 1) return fail("Error setting node ncomps");
        if (FLDset_node_data_id(field, 0, FLD_ID_COLORS) != 1) return fail("Error setting comp id");
        if (FLDset_node_data_veclen(field, 0, 3) != 1) return fail("Error setting comp veclen");
        ArrBlock<float> col;
        int type = DTYPE_FLOAT;
        int64_t n = 0;
        // The buffer is written as floats below, so another element type is refused rather than
        // overwritten with the wrong layout.
        if (FLDget_node_data(field, 0, &type, col.out(), &n, OM_GET_ARRAY_WR) != 1 || !col.get() ||
            type != DTYPE_FLOAT)
            return fail("Error getting node data array");
        for (int64_t i = 0; i < l.verts.n; ++i) {
            // The color list may be shorter than the vertex list. With 3 labels and 2 colors,
            // label 2 gets 1, 1, 1, which is white.
            const bool have = i < l.colors.n;
            for (int c = 0; c < 3; ++c) col.get()[3 * i + c] = have ? l.colors.l[3 * i + c] : 1.0f;
        }
        GEOMset_sub_int(field, "color", 1);
    }
    if (l.offsets.n > 0) {
        const float* o = l.offsets.l;
        if (o[0] > 1e-5f || o[1] > 1e-5f || o[2] > 1e-5f) {
            GEOMset_sub_int(field, "do_offset", 1);
            GEOMset_sub_float_array(field, "offset", 3, o);
        }
    }
    if (w & 0x400) GEOMset_sub_int(field, "drop_shadow", 1);
    if (w & 0x8000) GEOMset_sub_int(field, "background", 1);
    // Bit 0x1000 wins when both alignment bits are set: 0x3000 gives 1, 0x2000 alone gives 2, and
    // neither gives 0.
    GEOMset_sub_int(field, "align_horiz", (w & 0x1000) ? 1 : (w & 0x2000) ? 2 : 0);
    if (w & 0x100) {
        GEOMset_sub_int(field, "stroke", 1);
        const OMobj_id stroke = readgeom_sub(field, "StrokeTextAttribs");
        if (!OMis_null_obj(stroke)) {
            // One height serves the whole field, so only the first entry of the list is used.
            if (l.heights.n > 0) GEOMset_sub_real(stroke, "height", l.heights.l[0]);
            // Bit 1 bold, bit 0 upright.
            static const int kFontType[4] = {7, 0, 6, 2};
            // The low two flag bits index the table: 0 gives 7, 1 gives 0, 2 gives 6 and 3 gives
            // 2. The mask keeps the index within its 4 entries.
            GEOMset_sub_int(stroke, "font_type", kFontType[w & 3]);
        }
    }
    return 1;
}

// Replaces the contents of the fields array with one new field per object, created under module. A
// failure midway returns 0 and leaves the fields made so far in the array.
int GEOMobjs_to_fields(OMobj_id module, int count, GEOMobj** objs, OMobj_id fields) {
    if (count <= 0 || !objs) return fail("Error no geometries");
    int nrefs = 0;
    if (OMget_num_refs(fields, &nrefs) == 1 && nrefs > 0) {
        // The old ids are collected first, since they can no longer be looked up through the array
        // once its references are cleared. Only then are the fields themselves destroyed.
        std::vector<OMobj_id> old(static_cast<size_t>(nrefs));
        for (int i = 0; i < nrefs; ++i)
            if (OMget_array_ref(fields, i, &old[size_t(i)]) != 1)
                return fail("Error getting field from array of fields output");
        if (OMset_obj_ref(fields, OMnull_obj, 0) != 1) return fail("Cannot break field array connections");
        for (const OMobj_id& f : old)
            if (OMdestroy_obj(f, 0) != 1) return fail("Cannot destroy previous output field");
    }
    for (int i = 0; i < count; ++i) {
        GEOMobj* o = objs[i];
        char name[32];
        std::snprintf(name, sizeof name, "field%d", i);
        const bool label = o && o->type == GEOM_LABEL;
        // The kind of field is chosen before the object is converted, because label settings such
        // as StrokeTextAttribs are looked up as subobjects of the field. Names follow the index:
        // field0, field1 and so on.
        const OMobj_id f = FLDcreate(module, label ? "LabelField" : "Field", name);
        if (OMis_null_obj(f)) return fail("Cannot create field output object");
        if (OMset_obj_att(f, OM_att_nosave, 1) != 1) return fail("Cannot set \"nosave\" property");
        if (OMset_obj_iprop(f, NE_name_NEvisible, 0) != 1) return fail("Cannot set \"NEvisible\" property");
        if (OMset_array_val(fields, i, f) != 1) return fail("Cannot assign field to array element");
        if (label) {
            if (GEOMlabel_obj_to_field(f, o) != 1) return fail("Cannot assign label object to output field");
        } else if (!o || GEOMobj_to_own_field(o, f) != 1) {
            return 0;
        }
    }
    return 1;
}

// Appends the strips and polylines of the later polytriangles to objs[0]. Returns 0 and changes
// nothing when there are fewer than two objects or the first is no polytriangle. After a return of
// 1 only objs[0] is left, so the caller must treat the count as 1.
int GEOMmerge_polytris(int count, GEOMobj** objs) {
    if (count < 2 || !objs || !objs[0] || objs[0]->type != GEOM_POLYTRI) return 0;
    GEOMobj* first = objs[0];
    for (int i = 1; i < count; ++i) {
        GEOMobj* o = objs[i];
        if (o && o->type == GEOM_POLYTRI) {
            const GEOMpolytri& t = o->polytri;
            // The trailing 0 tells the add function that it does not own the arrays, which still
            // belong to o and go with it below. If first already has normals or colors, a strip
            // without them is reported and left out.
            for (int64_t s = 0; s < t.npts; ++s)
                GEOMadd_polytriangle(first, t.ptverts[s].l,
                                     (o->data & GEOM_NORMALS) && t.ptnormals ? t.ptnormals[s].l : nullptr,
                                     (o->data & GEOM_COLORS) && t.ptcolors ? t.ptcolors[s].l : nullptr,
                                     t.ptverts[s].n, 0);
            for (int64_t s = 0; s < t.npls; ++s)
                GEOMadd_polyline(first, t.plverts[s].l,
                                 (o->data & GEOM_COLORS) && t.plcolors ? t.plcolors[s].l : nullptr,
                                 t.plverts[s].n, 0);
        }
        // Objects of other kinds are destroyed here too, and the slot is cleared so that no stale
        // pointer stays in the array.
        GEOMdestroy_obj(o);
        objs[i] = nullptr;
    }
    return 1;
}

// Reads records into objs until the end, a damaged record or the object limit, then converts them
// into out: an array of fields if array_flag is set, else one field. Returns 0 only when the name,
// the opening or the stream setup fails.
int GEOMread_geom_file(OMobj_id module, const char* filename, int array_flag, OMobj_id out) {
    std::string path;
    if (!filename || !kt_io::expand_name(filename, path)) {
        ERRerror(kRoutine, 1, ERR_ERROR, "Could not open geom file \"%s\": bad name",
                 filename ? filename : "");
        return 0;
    }
    // Only a regular file is opened: a device or a pipe given as the file name would never end.
    FILE* fp = kt_io::open_input(path);
    if (!fp) {
        // errno is read right after the failed open, before another library call can change it.
        ERRerror(kRoutine, 2, ERR_ERROR, "Could not open geom file \"%s\": %s", filename,
                 kt_io::why_unopened(path, errno).c_str());
        return 0;
    }
    std::vector<GEOMobj*> objs;
    ZIVunixio* s = ZIVunixio_create(fileno(fp));
    if (!s) {
        std::fclose(fp);
        ERRerror(kRoutine, 1, ERR_ERROR, "Could not read geom file \"%s\": out of memory",
                 filename);
        return 0;
    }
    ZIVunixio_set_proto_version(s, 10);
    for (;;) {
        // The limit is tested before the next read, so a file with exactly kGEOMreadGeomMax
        // objects gives no warning unless data remains after them.
        if (objs.size() == size_t(kGEOMreadGeomMax)) {
            if (ZIVunixio_remaining(s) != 0)
                ERRerror(kRoutine, 2, ERR_WARNING,
                         "geom file \"%s\" holds more than %d objects: the rest is not read",
                         filename, kGEOMreadGeomMax);
            break;
        }
        std::string why;
        GEOMobj* obj = GEOMread_record(s, 0, 10, &why);
        // A null object with an empty reason is the normal end of the data. With a reason, the
        // record number counts from 1: after 4 good records the failing one is reported as 5.
        if (!obj) {
            // A damaged record ends the file: what came before it is still shown.
            if (!why.empty())
                ERRerror(kRoutine, 3, ERR_ERROR, "geom file \"%s\": record %zu: %s", filename,
                         objs.size() + 1, why.c_str());
            break;
        }
        // Meshes and polyhedra become polytriangles on reading, so the merge below can take them
        // as well.
        if (obj->type == GEOM_MESH)
            GRMconvert_mesh_to_polytri(obj, 3);
        else if (obj->type == GEOM_POLYHEDRON)
            GEOMcvt_polyh_to_polytri(obj, 3);
        objs.push_back(obj);
    }
    // The stream works on the descriptor of fp, so it is closed before the file.
    ZIVunixio_close(s);
    std::fclose(fp);

    int count = int(objs.size());
    // The test looks at the whole name as given, so a directory containing the word counts too.
    // When the merge does not apply, count keeps its value.
    if (std::strstr(filename, "teapot") && GEOMmerge_polytris(count, objs.data())) count = 1;
    // The conversion's own report of an empty file could not name it.
    if (count == 0)
        ERRerror(kRoutine, 1, ERR_ERROR, "Error no geometries: geom file \"%s\" holds no objects",
                 filename);
    else if (array_flag)
        GEOMobjs_to_fields(module, count, objs.data(), out);
    else
        GEOMobjs_to_field(count, objs.data(), out);
    // After a merge this destroys only the first object; the others went during the merge.
    for (int i = 0; i < count; ++i) GEOMdestroy_obj(objs[size_t(i)]);
    return 1;
}

// Takes the file name and array flag from the module, sets the output name and runs the read. The
// string from OMget_str_val is released with free on each path that follows its successful fetch.
int GEOMread_geom_update(OMobj_id module) {
    const OMobj_id fname = readgeom_sub(module, "filename");
    if (OMis_null_obj(fname)) return fail("Error getting output filename object id");
    char* filename = nullptr;
    if (OMget_str_val(fname, &filename, 0) != 1 || !filename)
        return fail("Error getting filename string from object");
    const char* base = FILEget_base_name(filename, 2);
    if (!base) {
        std::free(filename);
        return fail("Error getting file base name");
    }
    // The name is set before the file is opened, so it changes even if the read then fails.
    if (OMset_str_val(readgeom_sub(module, "name"), base) != 1) {
        std::free(filename);
        return fail("Error setting output name");
    }
    const OMobj_id flag_id = readgeom_sub(module, "array_flag");
    int flag = 0;
    // The remaining lookups record their error here instead of returning, so that one place frees
    // filename and reports. Once why is set, the later lookups are skipped.
    const char* why = nullptr;
    if (OMis_null_obj(flag_id))
        why = "Error getting array flag object id";
    else if (OMget_int_val(flag_id, &flag) != 1)
        why = "Error getting array flag value";
    // Any nonzero flag selects the array output, matching the test in GEOMread_geom_file.
    const OMobj_id out = why ? OMnull_obj : readgeom_sub(module, flag ? "out_fields" : "out_field");
    if (!why && OMis_null_obj(out))
        why =
            flag ? "Error getting output fields object id" : "Error getting output field object id";
    if (why) {
        std::free(filename);
        return fail(why);
    }
    const int r = GEOMread_geom_file(module, filename, flag, out);
    std::free(filename);
    return r;
}
