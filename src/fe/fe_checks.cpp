/*
 * Small, largely independent update functions that read sub-objects of their module through
 * Params, work out switches, texts or arrays, and write them back, in several cases finishing with
 * update set to 1. The data-type and reader modules share keyed_text, which turns a data type or
 * suffix into a text kept on the module itself. Others parse generated V text to create links,
 * follow a field through its references or fill a mesh. State between calls sits in sub-objects
 * such as prev_set_minmax and cell_to_node_flag.
 */
#include "src/fe/fe_checks.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <optional>
#include <string>

#include "platform/base/arr_block.h"
#include "platform/base/color.h"
#include "platform/base/dtype.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "platform/v/v.h"

namespace fe_checks_impl {

using kt::om::Params;

bool same_text(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

// The text a module keeps under the name a value gives (a data type, a file suffix). A suffix
// keeps its leading dot, which no object name has; the name is tried as written and in lower
// case. The module's own settings never count as such a text: the value may come from a data
// set's description, and only the texts the definitions hold are to be read (or parsed).
std::optional<std::string> keyed_text(OMobj_id obj, std::string key,
                                      std::initializer_list<const char*> own) {
    // The suffix .fld is looked up as fld; a value that is empty or only a dot gives no text.
    if (!key.empty() && key[0] == '.') key.erase(0, 1);
    if (key.empty()) return std::nullopt;
    std::string lower = key;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const std::string& name : {key, lower}) {
        // Tested for each spelling just before its lookup, so DATA_TYPE is still stopped when its
        // lower-case form matches an own name.
        if (std::any_of(own.begin(), own.end(), [&](const char* o) { return name == o; }))
            return std::nullopt;
        const OMobj_id sub = Params(obj).find(name.c_str());
        if (!OMis_null_obj(sub)) return kt::om::string_value(sub);
    }
    return std::nullopt;
}

// Follows one reference; a null id, or an object whose reference cannot be read, gives the null
// id, which ends the walk in FEKTAddInfoToFieldUpdate.
OMobj_id ref_target(OMobj_id ref) {
    OMobj_id target = OMnull_obj;
    if (OMis_null_obj(ref) || OMget_obj_ref(ref, &target, 0) != 1) return OMnull_obj;
    return target;
}

}  // namespace fe_checks_impl

// ---- data type ----

int FEKTFEKTSetDataTypeUpdate(OMobj_id obj, int, int) {
    using namespace fe_checks_impl;
    const Params p(obj);
    const int source = p.get("data_source", 0);
    const std::optional<std::string> type = p.get_string("data_type");
    if (!type) return 1;
    // A field has both grid and legend, ucd the legend alone, and other types neither; data_source
    // 1 turns both on whatever the type.
    int grid = same_text(*type, "field") ? 1 : 0;
    int legend = same_text(*type, "field") || same_text(*type, "ucd") ? 1 : 0;
    if (source == 1) grid = legend = 1;
    p.set("have_grid", grid);
    p.set("have_legend", legend);

    std::optional<std::string> name;
    if (source == 1) {
        name = p.get_string("QWSOURCE");
    } else {
        const std::optional<std::string> suffix = p.get_string("suffix");
        // Without a suffix the call ends here, so info_data_type keeps its old value too; a suffix
        // that has no text skips the two names but still updates it.
        if (!suffix) return 1;
        name = keyed_text(obj, *suffix,
                          {"data_source", "data_type", "suffix", "QWSOURCE", "have_grid",
                           "have_legend", "xml_data_type", "fe_data_type", "info_data_type"});
    }
    if (name) {
        p.set("xml_data_type", *name);
        p.set("fe_data_type", *name);
    }
    p.set("info_data_type", *type);
    return 1;
}

// ---- data reader ----

int FEKTDataReaderInst(OMobj_id, int, int) { return 1; }
int FEKTDataReaderDeinst(OMobj_id, int, int) { return 1; }

int FEKTDataReaderUpdate(OMobj_id obj, int, int) {
    using namespace fe_checks_impl;
    const Params p(obj);
    if (p.get("active", 0) == 0) return 0;
    const OMobj_id parent = p.object("parent");
    const std::optional<std::string> type = p.get_string("data_type");
    if (!type) return 1;
    static const std::initializer_list<const char*> own = {"active", "parent", "data_type",
                                                           "suffix", "xml_data_type", "update"};
    const std::optional<std::string> text = keyed_text(obj, *type, own);
    if (text && !text->empty() && !OMis_null_obj(parent)) OMparse_buffer(parent, text->c_str(), 0);
    // Handled apart from the type: xml_data_type can be set even when the type had no text, and
    // update is signalled in either case.
    if (const std::optional<std::string> suffix = p.get_string("suffix")) {
        if (const std::optional<std::string> name = keyed_text(obj, *suffix, own))
            p.set("xml_data_type", *name);
    }
    p.set("update", 1);
    return 1;
}

// ---- info parameters on a field ----

int FEKTAddInfoToFieldUpdate(OMobj_id obj, int, int) {
    using namespace fe_checks_impl;
    const Params p(obj);
    const OMobj_id info = p.object("info_params");
    OMobj_id field = p.find("in_field");
    // in_field may be a reference to a reference; up to five links are followed and the last
    // object reached gets the group. The limit also ends a loop of references.
    for (int link = 0; link < 5; ++link) {
        const OMobj_id next = ref_target(field);
        if (OMis_null_obj(next)) break;
        field = next;
    }
    if (!Params(field).get<int64_t>("nnodes")) return 0;
    // An info_params already there is left alone, so a second call neither adds another nor
    // redirects the first.
    if (!OMis_null_obj(Params(field).find("info_params"))) return 0;
    OMparse_buffer(field, "group &info_params;\n", 0);
    const OMobj_id ref = Params(field).find("info_params");
    if (OMis_null_obj(ref)) return 0;
    return OMset_obj_ref(ref, info, 0) == 1 ? 1 : 0;
}

// ---- output data ----

namespace fe_checks_impl {

// Does nothing while cell_to_node_flag is 0. After that modes 0 and 1 switch cell_to_node_xml on,
// as does a missing mode, which reads as 0.
void cell_to_node_by_mode(const Params& p) {
    if (p.get("cell_to_node_flag", 0) == 0) return;
    const int mode = p.get("mode", 0);
    p.set("cell_to_node_xml", mode == 0 || mode == 1 ? 1 : 0);
}

}  // namespace fe_checks_impl

int FEKTCheckOutPutDataInst(OMobj_id, int, int) { return 1; }
int FEKTCheckOutPutDataDeinst(OMobj_id, int, int) { return 1; }

int FEKTCheckOutPutDataUpdate(OMobj_id obj, int, int) {
    using namespace fe_checks_impl;
    const Params p(obj);
    const int s = p.get("nnode_data", 0) > 0 ? 1 : 0;
    // A missing previous value reads as -1, which matches neither 0 nor 1, so the first run writes
    // set_minmax; later runs write it only on a change.
    if (s != p.get("prev_set_minmax", -1)) {
        p.set("set_minmax", s);
        p.set("prev_set_minmax", s);
    }
    const int o = p.get("local_file", 0) == 1 ? 1 : 0;
    if (o != p.get("prev_out_index", -1)) p.set("out_index", o);
    p.set("prev_out_index", o);
    p.set("update", 1);
    return 1;
}

int FEKTCheckOutPutDataMode(OMobj_id obj, int, int) {
    using namespace fe_checks_impl;
    cell_to_node_by_mode(Params(obj));
    return 1;
}

int FEKTCheckOutPutDataNCellData(OMobj_id obj, int, int) {
    using namespace fe_checks_impl;
    const Params p(obj);
    // A one-way switch: once the flag is set, this function neither takes it back nor looks at the
    // data again.
    if (p.get("cell_to_node_flag", 0) != 0) return 1;
    int n = 0;
    // The linked field's first cell set is asked only when local_file is 0; a count of 0 falls
    // back to the module's own ncell_data.
    if (p.get("local_file", 0) == 0) {
        const OMobj_id field = p.object("field");
        int nsets = 0;
        OMobj_id set = OMnull_obj;
        if (!OMis_null_obj(field) && FLDget_ncell_sets(field, &nsets) == 1 && nsets > 0 &&
            FLDget_cell_set(field, 0, &set) == 1)
            n = Params(set).get("ncell_data", 0);
    }
    if (n == 0) n = p.get("ncell_data", 0);
    if (n == 0) return 1;
    p.set("cell_to_node_flag", 1);
    p.set("cell_to_node", 1);
    p.set("update", 1);
    // Must follow the write of the flag, since the helper returns early while it is 0.
    cell_to_node_by_mode(p);
    return 1;
}

// ---- volume renderer's colour and opacity table ----

int KTSetVolumeRenderColorMapInst(OMobj_id, int, int) { return 0; }
int KTSetVolumeRenderColorMapDeinstDeinst(OMobj_id, int, int) { return 0; }

int KTSetVolumeRenderColorMapUpdate(OMobj_id obj, int, int) {
    using namespace fe_checks_impl;
    const Params p(obj);
    if (p.get("active", 0) == 0) return 1;
    auto real = [&](const char* name) { return p.get(name, 0.0); };
    const double data_min = real("data_min"), data_max = real("data_max");
    double border = real("border");
    const double col_min = real("min_col_val"), col_max = real("max_col_val");
    double low_min = real("low_min");
    const double low_max = real("low_max"), high_min = real("high_min"), high_max = real("high_max");
    const double hsv_min[3] = {real("min_h"), real("min_s"), real("min_v")};
    const double hsv_max[3] = {real("max_h"), real("max_s"), real("max_v")};
    // A border on the lower colour limit moves up by 1, above that limit, and the lower part of
    // the opacity becomes flat at low_max.
    if (border == col_min) {
        border += 1;
        low_min = low_max;
    }
    // Data from 0 to 100 with a border of 40 gives 40 * 255 / 100 = 102; equal data limits would
    // divide by 0, so the plain offset is used.
    const double xb = data_max == data_min ? (border - data_min)
                                           : (border - data_min) * 255 / (data_max - data_min);

    ArrBlock<float> xy, rgb;
    if (!xy.alloc(8) || !rgb.alloc(12)) return 1;
    // Two of the four points share xb, one with low_max and one with high_min, so the opacity can
    // jump at the border instead of sloping.
    const double x[4] = {0, xb, xb, 255};
    const double y[4] = {low_min, low_max, high_min, high_max};
    const double d[4] = {data_min, border, border, data_max};
    for (int n = 0; n < 4; ++n) {
        xy[2 * n] = static_cast<float>(x[n]);
        xy[2 * n + 1] = static_cast<float>(y[n]);
        double hsv[3];
        for (int c = 0; c < 3; ++c) {
            // Values outside the colour range take the nearer end, and the test for equal limits
            // keeps the division below from a divisor of 0. With limits 0 and 100, min_h 0.6 and
            // max_h 0.2, a value of 25 gives 0.6 - 0.4 * 25 / 100 = 0.5.
            if (d[n] <= col_min || col_max == col_min)
                hsv[c] = hsv_min[c];
            else if (d[n] >= col_max)
                hsv[c] = hsv_max[c];
            else
                hsv[c] = hsv_min[c] + (hsv_max[c] - hsv_min[c]) * (d[n] - col_min) / (col_max - col_min);
        }
        COLORhsv_to_rgb(static_cast<float>(hsv[0]), static_cast<float>(hsv[1]),
                        static_cast<float>(hsv[2]), &rgb[3 * n], &rgb[3 * n + 1], &rgb[3 * n + 2]);
    }
    const OMobj_id mesh = p.find("PointMesh");
    FLDset_nnodes(mesh, 4);
    FLDset_nspace(mesh, 2);
    // release gives the array up and OM_SET_ARRAY_FREE hands its freeing over with it; 8 is 4
    // nodes times 2 coordinates, as 12 below is 4 times 3 colour parts.
    FLDset_coord(mesh, xy.release(), 8, OM_SET_ARRAY_FREE);
    FLDset_node_data_ncomp(mesh, 1);
    FLDset_node_data_veclen(mesh, 0, 3);
    FLDset_node_data_type(mesh, 0, DTYPE_FLOAT);
    FLDset_node_data(mesh, 0, rgb.release(), DTYPE_FLOAT, 12, OM_SET_ARRAY_FREE);
    p.set("update", 1);
    return 1;
}

// ---- KVG reader control ----

int FEKTKVGReaderCtrlInst(OMobj_id, int, int) { return 1; }
int FEKTKVGReaderCtrlDeinst(OMobj_id, int, int) { return 1; }

int FEKTKVGReaderCtrlUpdate(OMobj_id obj, int, int) {
    using namespace fe_checks_impl;
    const OMobj_id readers = Params(obj).find("readers");
    if (OMis_null_obj(readers)) return 1;
    const OMobj_id reader = OMcreate_obj_from_path("Keltrova.DataIO.FEKTkvgeoReader", nullptr, readers);
    if (!OMis_null_obj(reader)) {
        const std::string name = OMret_obj_name(reader);
        const std::string links = "readers{" + name + ".filename = <-.<-.filename;};\n" +
                                  "readers{" + name + ".KVG_UIin = <-.<-.parent;};\n";
        OMparse_buffer(obj, links.c_str(), 0);
    }
    // The texts grow with the readers: any number of them is republished.
    std::string objs = "objs_out ={", options = "options_out ={";
    int n = 0;
    // Counted after the new reader was created, so that it is included; readers a and b give
    // .readers.a.obj , .readers.b.obj in objs_out and the matching UIoption entries in
    // options_out.
    OMget_num_subobjs(readers, &n);
    for (int i = 0; i < n; ++i) {
        OMobj_id sub = OMnull_obj;
        if (OMget_array_subobj(readers, i, &sub, 0) != 1) continue;
        const std::string name = OMret_obj_name(sub);
        const char* sep = i > 0 ? " , " : "";
        objs += sep + (".readers." + name + ".obj \n");
        options += sep + (".readers." + name + ".UIoption \n");
    }
    const std::string text = objs + " };\n" + options + " };\n";
    OMparse_buffer(obj, text.c_str(), 0);
    return 1;
}

// ---- triangles only ----

int FEKTCheckCellTypeInst(OMobj_id obj, int, int) {
    using namespace fe_checks_impl;
    Params(obj).set("tri_only", 0);
    return 0;
}
int FEKTCheckCellTypeDeinst(OMobj_id, int, int) { return 0; }

int FEKTCheckCellTypeUpdate(OMobj_id obj, int, int) {
    using namespace fe_checks_impl;
    const Params p(obj);
    const OMobj_id field = p.object("field");
    // If the lookup returns the field sub-object itself, tri_only and update stay as they were.
    if (OMis_null_obj(field) || field == p.find("field")) return 1;
    int nsets = 0, tri = 0;
    FLDget_ncell_sets(field, &nsets);
    for (int s = 0; s < nsets; ++s) {
        OMobj_id set = OMnull_obj;
        if (FLDget_cell_set(field, s, &set) != 1) continue;
        // A set with no cell name counts as triangles. With no readable set at all, tri stays 0.
        const std::optional<std::string> name = Params(set).get_string("cell_name");
        // Only the last set decides.
        tri = !name || name->empty() || same_text(*name, "tri") ? 1 : 0;
    }
    p.set("tri_only", tri);
    p.set("update", 1);
    return 0;
}
