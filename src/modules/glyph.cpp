// The glyph module: a copy of a small geometry at every node of a field, sized by a component's
// value or magnitude, turned along a vector or stretched per axis, each copy's nodes carrying a
// mapped value for colouring and the index of their input node for picking.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "platform/base/arr_block.h"
#include "platform/base/mat.h"
#include "platform/fld/fld.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/params.h"
#include "src/kernels/mod_util.h"
#include "src/modules/glyph_sets.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"

namespace {

// Routine name that reports from this module are made under, also handed to the shared helpers so
// that their reports carry it too.
constexpr char kGlyphRoutine[] = "glyph";
constexpr int kGlyphText = 1024;

using kt_modules::fail;

// One input component as the glyph service takes it.
struct GlyphComp {
    // Declared values per node, at most 3 once read_comp has succeeded. The number of nodes is not
    // kept here.
    int veclen = 0;
    int type = OM_TYPE_UNSET;
    ArrBlock<const void> values;
    int null_flag = 0;
    // Room for one value of up to 8 bytes, in the component's own type. It is passed on together
    // with null_flag, which says whether it counts.
    char null_value[8] = {};
};

// Fills comp from component c and returns 1, or returns 0 after a report at the first call that
// fails. On failure comp may be partly filled, so callers drop it.
int read_comp(OMobj_id in, int c, GlyphComp* comp) {
    if (FLDget_node_data_veclen(in, c, &comp->veclen) != 1)
        return fail(kGlyphRoutine, "Error getting veclen");
    // The limit holds for the glyph, map and scale components alike, since each is read through
    // here. A map component of 3 values passes and one of 4 is refused, even if it is only used
    // for colouring.
    if (comp->veclen > 3) return fail(kGlyphRoutine, "data veclen > 3, glyph is not created");
    void* p = nullptr;
    int64_t size = 0;
    if (FLDget_node_data_v(in, c, &comp->type, &p, &size, OM_GET_ARRAY_RD) != 1 || !p)
        return fail(kGlyphRoutine, "cannot get node data");
    // The pointer goes into the block before the next call that can fail, so the early return
    // below does not have to deal with it.
    comp->values = ArrBlock<const void>(p, size);
    if (FLDget_node_null_data(in, c, &comp->null_flag, comp->null_value) != 1)
        return fail(kGlyphRoutine, "cannot get null data");
    return 1;
}

// A second component: the glyph component itself when it is the same one, else read and of the
// glyph component's type.
int read_other(OMobj_id in, int c, int glyph_c, const GlyphComp& glyph, GlyphComp* own,
               const GlyphComp** use, const char* type_text) {
    // Sharing the component already read saves a second read of the same array. *use then points
    // at glyph and own stays empty, so both objects must outlive *use.
    if (c == glyph_c) {
        *use = &glyph;
        return 1;
    }
    if (read_comp(in, c, own) != 1) return 0;
    // The kernel takes one type for the glyph, scale and map arrays, so a differing type would
    // make it misread one of them.
    if (own->type != glyph.type) return fail(kGlyphRoutine, type_text);
    *use = own;
    return 1;
}

// The field's transform into m → 1 with *has set when it is one that moves anything, or 0 after
// reporting `text`.
int read_xform(OMobj_id field, Matr4 m, bool* has, const char* text) {
    // A negative result is an error, while 0 leaves *has false without a look at m. Callers may
    // therefore use m only when *has is set.
    const int r = FLDget_xform(field, &m[0][0]);
    if (r < 0) return fail(kGlyphRoutine, text);
    *has = r > 0 && !MATmat_is_identity(m, 4);
    return 1;
}

// Builds the output in one pass: check the inputs, read the components and transforms, size the
// output, let the kernel fill coordinates and mapped values, then add cell sets and pick indices.
// On 0 the output may be half built, and FUNCglyph empties it. The output must already be empty on
// entry, because the early success return leaves it as it is and the cell sets are added by index.
int glyph_build(OMobj_id in, OMobj_id glyph, int vector, int normalize, double scale,
                int glyph_comp, int map_comp, int scale_comp, const int32_t axis[3], OMobj_id out) {
    int64_t nnodes = 0, glyph_nnodes = 0;
    if (FLDget_nnodes(in, &nnodes) != 1) return fail(kGlyphRoutine, "cannot get nnodes");
    if (FLDget_nnodes(glyph, &glyph_nnodes) != 1)
        return fail(kGlyphRoutine, "cannot get nnodes of the glyph");
    int ncomp = 0;
    if (FLDget_node_data_ncomp(in, &ncomp) != 1) ncomp = 0;  // a mesh without node data
    if (ncomp <= 0)
        return fail(kGlyphRoutine, "no data component in the input field, glyph is not created");
    // No nodes on either side is a success with an empty output, not an error. The return also
    // keeps nnodes from being zero in the division further down.
    if (nnodes <= 0 || glyph_nnodes <= 0) return 1;
    // Valid indices run from 0 to ncomp - 1: with 3 components, 2 passes and 3 is refused. The
    // test comes before the reads, so the message can name the bad index.
    for (const int c : {glyph_comp, map_comp, scale_comp}) {
        if (c < 0 || c >= ncomp) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "component %d does not exist (the input has %d), glyph is not created", c,
                          ncomp);
            return fail(kGlyphRoutine, text);
        }
    }
    if (vector < 0 || vector > 2)
        return fail(kGlyphRoutine, "vector must be 0, 1 or 2, glyph is not created");

    kt_modules::MeshInfo mi;
    if (FLDget_mesh_info(in, mi.out()) != 1) return fail(kGlyphRoutine, "cannot create cell table");
    // map_own and scale_own are filled only when their index differs from glyph_comp. map_values
    // and scale_values may point at glyph_values, so all three must live until the null data has
    // been set.
    GlyphComp glyph_values, map_own, scale_own;
    const GlyphComp* map_values = nullptr;
    const GlyphComp* scale_values = nullptr;
    if (read_comp(in, glyph_comp, &glyph_values) != 1) return 0;
    if (read_other(in, map_comp, glyph_comp, glyph_values, &map_own, &map_values,
                   "Glyph component and map component must be of the same type") != 1)
        return 0;
    if (read_other(in, scale_comp, glyph_comp, glyph_values, &scale_own, &scale_values,
                   "Glyph component and scale component must be of the same type") != 1)
        return 0;

    int nspace = 0, glyph_nspace = 0;
    if (FLDget_nspace(in, &nspace) != 1) return fail(kGlyphRoutine, "cannot get nspace");
    ArrBlock<const float> glyph_xyz;
    {
        float* p = nullptr;
        int64_t size = 0;
        if (FLDget_coord(glyph, &p, &size, OM_GET_ARRAY_RD) != 1 || !p)
            return fail(kGlyphRoutine, "cannot get coordinates");
        glyph_xyz = ArrBlock<const float>(p, size);
    }
    if (FLDget_nspace(glyph, &glyph_nspace) != 1) return fail(kGlyphRoutine, "cannot get nspace");
    // The kernel gets a bare pointer, so the array length is checked here: 8 glyph nodes in 2
    // dimensions need at least 16 floats.
    if (glyph_nspace < 1 || glyph_nspace > 3 ||
        glyph_xyz.size() < glyph_nnodes * static_cast<int64_t>(glyph_nspace))
        return fail(kGlyphRoutine, "cannot get coordinates");
    Matr4 glyph_m, in_m;
    bool glyph_moved = false, in_moved = false;
    if (read_xform(glyph, glyph_m, &glyph_moved, "cannot get xform for probe") != 1) return 0;
    if (read_xform(in, in_m, &in_moved, "cannot get xform for field") != 1) return 0;

    // The larger dimension wins, so a 3D glyph on a 2D field gives 3D output. If both leave it at
    // 2 but the field's transform moves things, MATmat4_xform_dim may still change the dimension,
    // which is why both transforms are read first.
    int out_nspace = std::max(nspace, glyph_nspace);
    if (out_nspace == 2 && in_moved) MATmat4_xform_dim(in_m, 2, &out_nspace);
    // Dividing avoids the overflow that a product could cause. The extra 3 leaves room for three
    // coordinates per node in the size test below.
    if (glyph_nnodes > INT64_MAX / nnodes / 3)
        return fail(kGlyphRoutine, "too many glyph nodes, glyph is not created");
    const int64_t out_nnodes = nnodes * glyph_nnodes;

    if (kt_modules::copy_coord_units(in, out, kGlyphRoutine) != 1) return 0;
    // Dimension and node count are set before the coordinate array is asked for, as its length
    // depends on both.
    if (FLDset_nspace(out, out_nspace) != 1) return fail(kGlyphRoutine, "Error setting nspace");
    if (FLDset_nnodes(out, out_nnodes) != 1) return fail(kGlyphRoutine, "Error setting nnodes");
    ArrBlock<float> xyz;
    int64_t size = 0;
    if (FLDget_coord(out, xyz.out(), &size, OM_GET_ARRAY_WR) != 1 || !xyz ||
        size < out_nnodes * out_nspace)
        return fail(kGlyphRoutine, "Error setting coordinate array");
    // Component 0 holds the mapped value and component 1 the index of the input node.
    if (FLDset_node_data_ncomp(out, 2) != 1) return fail(kGlyphRoutine, "Error setting nnode_data");
    char label[kGlyphText] = {}, units[kGlyphText] = {};
    // A missing label or unit is no error; the output then gets an empty text.
    if (FLDget_node_data_label(in, map_comp, label, kGlyphText) != 1) label[0] = '\0';
    if (FLDget_node_data_units(in, map_comp, units, kGlyphText) != 1) units[0] = '\0';
    // The mapped component has one value per node even when the map component is a vector, so the
    // size test below asks for out_nnodes values only.
    if (FLDset_node_data_comp(out, 0, 1, label, units) != 1)
        return fail(kGlyphRoutine, "Error setting node component");
    ArrBlock<void> mapped;
    int type = glyph_values.type;
    if (FLDget_node_data_v(out, 0, &type, mapped.out(), &size, OM_GET_ARRAY_WR) != 1 || !mapped ||
        type != glyph_values.type || size < out_nnodes)
        return fail(kGlyphRoutine, "Error setting node data");
    // The range is taken over from the map component, not computed from the mapped values.
    if (FLDcopy_node_minmax(in, out, map_comp, 0) != 1)
        return fail(kGlyphRoutine, "Error copying node minmax");

    // vector is split into two flags: 0 sets neither, 1 sets orient, 2 sets per_axis. The range
    // test above has ruled out other values.
    const int orient = vector == 1 ? 1 : 0;
    const int per_axis = vector == 2 ? 1 : 0;
    // The null data passed here belongs to the glyph component; that of the map component goes to
    // the output afterwards. A transform that moves nothing is passed as a null pointer.
    if (UTILglyph_func(mi.get(), glyph_values.type, glyph_values.veclen, glyph_values.values.get(),
                       glyph_values.null_flag, glyph_values.null_value, scale_values->veclen,
                       map_values->veclen, scale_values->values.get(), map_values->values.get(),
                       orient, per_axis, normalize, scale, axis, in_moved ? &in_m[0][0] : nullptr,
                       glyph_nnodes, glyph_nspace, glyph_xyz.get(),
                       glyph_moved ? &glyph_m[0][0] : nullptr, out_nspace, xyz.get(),
                       mapped.get()) != 1)
        return fail(kGlyphRoutine, "glyphs are not created");
    // Both write blocks are given up before the output is changed further, so no pointer into it
    // is held across the calls below.
    xyz.reset();
    mapped.reset();
    // Component 0 holds values of the map component, so its null value applies here, not the glyph
    // component's.
    if (map_values->null_flag) {
        if (FLDset_node_null_data(out, 0, map_values->null_value, map_values->type) != 1)
            return fail(kGlyphRoutine, "cannot set null data");
    } else if (FLDset_node_null_flag(out, 0, 0) != 1) {
        return fail(kGlyphRoutine, "Error setting null flag");
    }

    int nsets = 0;
    if (FLDget_ncell_sets(glyph, &nsets) != 1) return fail(kGlyphRoutine, "cannot get nsets");
    // Set s of the glyph becomes set s of the output, which works because the output had no sets
    // before. Copy i owns the nodes from i * glyph_nnodes on: with 4 glyph nodes, copy 2 uses
    // nodes 8 to 11.
    for (int s = 0; s < nsets; ++s) {
        OMobj_id set = OMnull_obj;
        if (FLDget_cell_set(glyph, s, &set) != 1) return fail(kGlyphRoutine, "cannot get cell set");
        if (kt_modules::copy_glyph_set(set, out, s, nnodes, 0, glyph_nnodes, kGlyphRoutine) != 1)
            return 0;
    }

    if (FLDset_node_data_veclen(out, 1, 1) != 1) return fail(kGlyphRoutine, "Error setting veclen");
    if (FLDset_node_data_id(out, 1, FLD_ID_PICK) != 1)
        return fail(kGlyphRoutine, "Error setting data id");
    ArrBlock<int64_t> pick;
    // type still holds the type of the mapped values, so it is set anew before it serves as the
    // request.
    type = DTYPE_LONG;
    if (FLDget_node_data(out, 1, &type, pick.out(), &size, OM_GET_ARRAY_WR) != 1 || !pick ||
        type != DTYPE_LONG || size < out_nnodes)
        return fail(kGlyphRoutine, "cannot get node data");
    // The indices follow the same node order as the cell copies: 2 input nodes and a glyph of 3
    // nodes give 0 0 0 1 1 1.
    int64_t* to = pick.get();
    for (int64_t j = 0; j < nnodes; ++j)
        for (int64_t k = 0; k < glyph_nnodes; ++k) *to++ = j;
    return 1;
}

}  // namespace

// Empties the output before building, so that nothing of an earlier run remains and new cell sets
// start at index 0.
int FUNCglyph(OMobj_id in, OMobj_id glyph, int vector, int normalize, double scale, int glyph_comp,
              int map_comp, int scale_comp, int scale_x, int scale_y, int scale_z, OMobj_id out) {
    if (kt_modules::empty_glyph_output(out, kGlyphRoutine) != 1) return 0;
    const int32_t axis[3] = {scale_x, scale_y, scale_z};
    if (glyph_build(in, glyph, vector, normalize, scale, glyph_comp, map_comp, scale_comp, axis,
                    out) == 1)
        return 1;
    // Nothing half-built stays: the cause is told, the output is left empty.
    kt_modules::empty_glyph_output(out, kGlyphRoutine);
    return 0;
}

// Reads the parameters by name and passes them to FUNCglyph. If one is missing or refused, the
// output is emptied here, since FUNCglyph is never reached.
int DVglyph_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    // The order fixes the meaning of v below: v[0] is vector, v[4] is scale_comp and v[5] to v[7]
    // are the axis flags. A change here must be matched in the call at the end.
    const char* const names[] = {"vector",     "normalize", "glyph_comp", "map_comp",
                                 "scale_comp", "scale_x",   "scale_y",    "scale_z"};
    int v[8] = {};
    for (int i = 0; i < 8; ++i) {
        const std::optional<int> value = p.get<int>(names[i]);
        if (!value) {
            char text[64];
            std::snprintf(text, sizeof text, "cannot get %s", names[i]);
            kt_modules::empty_glyph_output(p.find("out"), kGlyphRoutine);
            return fail(kGlyphRoutine, text);
        }
        v[i] = *value;
    }
    const std::optional<double> scale = p.get<double>("scale");
    if (!scale) {
        kt_modules::empty_glyph_output(p.find("out"), kGlyphRoutine);
        return fail(kGlyphRoutine, "cannot get scale");
    }
    if (!p.check(kGlyphRoutine, "scale", *scale)) {
        kt_modules::empty_glyph_output(p.find("out"), kGlyphRoutine);
        return 0;
    }
    return FUNCglyph(p.find("in"), p.find("glyph"), v[0], v[1], *scale, v[2], v[3], v[4], v[5],
                     v[6], v[7], p.find("out"));
}
