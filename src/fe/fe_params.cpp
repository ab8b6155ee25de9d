/*
 * Turns what the user chose in the front end into parameters and V text. The data region update
 * runs first in effect: it corrects the crop and sampling values in info_params and records
 * scat_data, which the reader parameter and filter updates then read. Those two, and the slice
 * update, build V statements as text and parse them into a target object or the application. The
 * filter and slice modules remember what they last made in prev_ values, so that they act on
 * changes and can clean up when they are removed. The colour map update instead copies a point
 * mesh into five separate arrays.
 */
#include "src/fe/fe_params.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <strings.h>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "platform/v/v.h"

namespace {

using kt::om::Params;

// The object a reference sub-object names, or the null id when it names none.
OMobj_id referenced(OMobj_id obj, const char* name) {
    // Yields the null id when the sub-object is missing or is a link that points nowhere, so
    // callers test one value for both cases. A link itself is not returned.
    const OMobj_id sub = OMfind_subobj(obj, OMstr_to_name(name), 1);
    if (OMis_null_obj(sub)) return OMnull_obj;
    OMobj_id target = OMnull_obj;
    if (OMget_obj_val(sub, &target) == 1 && !OMis_null_obj(target)) return target;
    // A group placed there itself rather than referred to.
    return OMobj_is_type_of(sub, OM_type_link) ? OMnull_obj : sub;
}

// Filters and slices are created, looked up and deleted directly under this object.
OMobj_id application() { return OMfind_subobj(OMinst_obj, OMstr_to_name("Keltrova"), 0); }

// Names that go into V text must stay names: anything else could add statements of its own.
bool plain_name(const std::string& s, bool dotted) {
    // With dotted set, a library path such as "A.b" passes. An instance name must have no dot, and
    // neither may be empty or start with a digit.
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (!(std::isalnum(c) || c == '_' || c == '#' || (dotted && c == '.'))) return false;
    return !std::isdigit(static_cast<unsigned char>(s[0]));
}

// Callers must check names here before any text is parsed, because the message promises that
// nothing has changed.
bool plain_or_tell(const char* routine, const std::string& s, const char* what, bool dotted = false) {
    if (plain_name(s, dotted)) return true;
    ERRerror(routine, 2, ERR_ERROR, "%s \"%s\" is no object name; nothing is changed", what, s.c_str());
    return false;
}

// Empty text is skipped, so a builder can return an empty string to mean there is nothing to do.
void parse_in(OMobj_id ctx, const std::string& text) {
    if (!text.empty()) OMparse_buffer(ctx, text.c_str(), 0);
}

// ---- the data region ----

const char kAxesIJK[3] = {'i', 'j', 'k'};
// Index regions and sampling use the i, j, k keys; coordinate regions use x, y, z.
const char kAxesXYZ[3] = {'x', 'y', 'z'};

// key("extract_", 'i', "_min") gives "extract_i_min".
std::string key(const char* stem, char axis, const char* tail = "") {
    return std::string(stem) + axis + tail;
}

// Corrects six values, two stems by three axes.
void correct_sampling(const Params& info) {
    for (const char* stem : {"sampling_", "extract_"})
        for (char a : kAxesIJK) {
            const std::string k = key(stem, a);
            const std::optional<double> v = info.get<double>(k.c_str());
            // The negated comparison also catches NaN, which fails every comparison. Missing, NaN
            // and below 1 all become 8.
            if (!v || !(*v >= 1.0)) info.set(k.c_str(), 8.0);
        }
}

// Fits the crop region to the grid's node indices. An axis the data lacks gets the top index 1, so
// its default range is 0 to 1.
void correct_index_region(const Params& info, int ndim) {
    int64_t top[3];
    top[0] = info.get<int64_t>("dim1", 0) - 1;
    top[1] = ndim >= 2 ? info.get<int64_t>("dim2", 0) - 1 : 1;
    top[2] = ndim >= 3 ? info.get<int64_t>("dim3", 0) - 1 : 1;
    for (int a = 0; a < 3; ++a) {
        const int64_t m = top[a];
        const std::string lo = key("extract_", kAxesIJK[a], "_min"), hi = key("extract_", kAxesIJK[a], "_max");
        // The _def entries hold the full range and are rewritten on each run; the plain entries
        // keep the user's choice where it fits.
        info.set((lo + "_def").c_str(), int64_t{0});
        info.set((hi + "_def").c_str(), m);
        const std::optional<int64_t> l = info.get<int64_t>(lo.c_str());
        // The lower bound stops one short of the top index. With dim1 = 64 the top is 63, so a
        // stored minimum of 70 becomes 62 and one of -5 becomes 0.
        info.set(lo.c_str(), !l || *l <= 0 ? int64_t{0} : *l >= m ? m - 1 : *l);
        const std::optional<int64_t> h = info.get<int64_t>(hi.c_str());
        // The upper bound starts at 1, mirroring the lower one: with a top of 63, a stored 0
        // becomes 1 and 80 becomes 63.
        info.set(hi.c_str(), !h ? m : *h <= 0 ? int64_t{1} : *h >= m ? m : *h);
    }
}

// Fits the crop box to the coordinate extents. An ext_def of 0 asks for the bounds to be taken
// afresh from the data; otherwise stored bounds are kept and only clamped.
void correct_coord_region(const Params& info, int ext_def) {
    const ArrBlock<const float> mins = info.get_array<float>("min_ext");
    const ArrBlock<const float> maxs = info.get_array<float>("max_ext");
    // Without extents nothing is written, and ext_def keeps its 0, so the fresh bounds are still
    // taken on a later run that has them.
    if (!mins || !maxs) return;
    const int nspace = info.get<int>("nspace", 0);
    for (int a = 0; a < 3; ++a) {
        float mn = 0, mx = 0;
        // The x axis is read whatever nspace says; y and z need nspace to reach them. An axis left
        // out gets the range 0 to 0.
        if ((a == 0 || nspace > a) && mins.size() > a && maxs.size() > a) {
            mn = mins[a];
            mx = maxs[a];
        }
        // One percent is added on both sides, so that nodes on the boundary lie inside the box.
        // Extents of 0 to 200 give -2 to 202.
        const double margin = (static_cast<double>(mx) - static_cast<double>(mn)) * 0.01;
        const double lo = mn - margin, hi = mx + margin;
        const std::string lk = key("extract_", kAxesXYZ[a], "_min"), hk = key("extract_", kAxesXYZ[a], "_max");
        info.set((lk + "_def").c_str(), lo);
        info.set((hk + "_def").c_str(), hi);
        auto bound = [&](const std::string& k, double fresh) {
            const std::optional<double> v = info.get<double>(k.c_str());
            info.set(k.c_str(), !v || ext_def == 0 ? fresh : *v < lo ? lo : *v > hi ? hi : *v);
        };
        bound(lk, lo);
        bound(hk, hi);
    }
    // Marks the fresh bounds as taken; from here on the user's own bounds survive further updates.
    if (ext_def == 0) info.set("ext_def", -1);
}

// ---- the reader's parameters ----

// Reals as the server reads them: rounded to single precision, six decimals.
std::string reals(const char* format, const double v[3]) {
    // The format must hold exactly three %f. A float prints in at most 47 characters that way
    // (sign, 39 digits, point, six decimals), so three of them and the declaration fit the buffer.
    char line[512];
    std::snprintf(line, sizeof line, format, static_cast<double>(static_cast<float>(v[0])),
                  static_cast<double>(static_cast<float>(v[1])), static_cast<double>(static_cast<float>(v[2])));
    return line;
}

// The format must hold exactly three %d, which is why the values are brought to 32 bits first.
std::string ints(const char* format, const int64_t v[3]) {
    char line[256];
    std::snprintf(line, sizeof line, format, static_cast<int>(static_cast<int32_t>(v[0])),
                  static_cast<int>(static_cast<int32_t>(v[1])), static_cast<int>(static_cast<int32_t>(v[2])));
    return line;
}

// Does nothing when the parent has no such sub-object, so it can be called before the first
// declaration too.
void remove_sub(OMobj_id parent, const char* name) {
    const OMobj_id sub = OMlookup_subobj(parent, OMstr_to_name(name), 0);
    if (!OMis_null_obj(sub)) OMuser_destroy_obj(sub);
}

// ---- the filter of the output mode ----

struct Filter {
    // Serves both as the template's name in the library and as the name of the instance made from
    // it. A null name means the mode has no filter.
    const char* name;
    const char* library;
};

// Mode 2 downsizes and mode 3 extracts; other modes have no filter. The scatter flag matters only
// for extraction from a grid.
Filter filter_for(int mode, int have_grid, int scat) {
    if (mode == 2) return have_grid == 1 ? Filter{"FEFLTFLDDownsize", "Keltrova.field_networks"}
                                         : Filter{"FEFLTUCDDownsize", "Keltrova.ucd_networks"};
    if (mode == 3) {
        if (have_grid != 1) return {"FEFLTUCDExtract", "Keltrova.ucd_networks"};
        return scat != 0 ? Filter{"FEFLTFLDExtractScat", "Keltrova.field_networks"}
                         : Filter{"FEFLTFLDExtract", "Keltrova.field_networks"};
    }
    return {nullptr, nullptr};
}

// Every filter a mode may have made, whatever the data was then.
std::vector<Filter> filters_of(int mode) {
    // Tries the four combinations of grid and scatter and keeps each name once: two filters for
    // mode 2, three for mode 3, none for a mode such as -1.
    std::vector<Filter> out;
    for (int grid : {0, 1})
        for (int scat : {0, 1}) {
            const Filter f = filter_for(mode, grid, scat);
            bool seen = !f.name;
            for (const Filter& o : out) seen = seen || std::string(o.name) == f.name;
            if (!seen) out.push_back(f);
        }
    return out;
}

// The text declares an instance named like its template. The "<-." paths are resolved from inside
// that instance, so the reader must sit beside it in the application.
std::string filter_creation(const Filter& f, const std::string& reader) {
    if (!f.name) return {};
    const std::string lib = f.library, name = f.name;
    const char* close = name == "FEFLTFLDExtractScat" ? "; };\n" : ";};\n";
    return lib + "." + name + " " + name + "{fld_in=> <-." + reader + ".field;info_params=> <-." + reader +
           ".info_params" + close;
}

// In V a leading minus deletes the named object.
std::string deletion(const char* name) { return name ? "-" + std::string(name) + ";\n" : std::string(); }

}  // namespace

// There is nothing to set up or release; all the work is in the update.
int FEKTSetDataRegionInst(OMobj_id, int, int) { return 1; }
int FEKTSetDataRegionDeinst(OMobj_id, int, int) { return 1; }

int FEKTSetDataRegionUpdate(OMobj_id obj, int, int) {
    const OMobj_id field = referenced(obj, "field");
    const OMobj_id fe_id = referenced(obj, "front_end_params");
    const OMobj_id info_id = referenced(obj, "info_params");
    if (OMis_null_obj(fe_id) || OMis_null_obj(info_id)) return 0;
    const Params info(info_id);
    const int ext_def = info.get<int>("ext_def", 0);
    correct_sampling(info);
    int ndim = 0;
    // Without a field of known dimension the index region stays as it was and the data does not
    // count as scattered.
    const bool have_ndim = !OMis_null_obj(field) && FLDget_ndim(field, &ndim) == 1;
    if (have_ndim) correct_index_region(info, ndim);
    correct_coord_region(info, ext_def);
    const std::optional<std::string> suffix = info.get_string("suffix");
    if (!suffix) return 1;
    // Only one-dimensional data whose suffix begins with ".fld", in either case, counts as
    // scattered.
    const int scat = have_ndim && ndim == 1 && suffix->size() >= 4 && strncasecmp(suffix->c_str(), ".fld", 4) == 0;
    info.set("scat_data", scat);
    // Both objects need the flag: the reader parameters take it from front_end_params, the filter
    // choice from info_params.
    Params(fe_id).set("scat_data", scat);
    return 1;
}

int FEKTSetReaderXMLParamsInst(OMobj_id, int, int) { return 1; }
int FEKTSetReaderXMLParamsDeinst(OMobj_id, int, int) { return 1; }

// Declares the crop, sampling factors or global bounds for the chosen mode inside
// reader_xml_params.
int FEKTSetReaderXMLParamsUpdate(OMobj_id obj, int, int) {
    const Params p(obj);
    const Params fe(referenced(obj, "front_end_params"));
    const Params info(referenced(obj, "info_params"));
    const OMobj_id target = referenced(obj, "reader_xml_params");
    // The front end's mode wins; the module's own value is used only when the front end has none.
    const int mode = fe.get<int>("mode", p.get<int>("mode", 0));
    const int have_grid = fe.get<int>("have_grid", 0);
    const int scat = fe.get<int>("scat_data", 0);
    // These go in every mode, so values declared for an earlier mode do not linger after a switch.
    for (const char* name : {"factor", "min", "max"}) remove_sub(target, name);
    // The declarations are gathered in a text that grows with them: no fixed line or text size.
    std::string text;
    // The old object is removed first, so that the parsed line declares it anew. Names already
    // removed above are appended to the text directly.
    auto redeclare = [&](const char* name, const std::string& line) {
        remove_sub(target, name);
        text += line;
    };
    if (mode == 3) {
        // A grid that is not scattered is cropped by node index; everything else is cropped by
        // coordinates.
        if (have_grid == 1 && scat != 1) {
            int64_t lo[3], hi[3];
            for (int a = 0; a < 3; ++a) {
                lo[a] = info.get<int64_t>(key("extract_", kAxesIJK[a], "_min").c_str(), 0);
                hi[a] = info.get<int64_t>(key("extract_", kAxesIJK[a], "_max").c_str(), 1);
            }
            text += ints("long  min<user_name=\"crop_min\">[3] = {%d,%d,%d};\n", lo);
            text += ints("long  max<user_name=\"crop_max\">[3] = {%d,%d,%d};\n", hi);
        } else {
            // The names are turned round compared with the index form: here the object is crop_min
            // and its user_name is "min".
            double lo[3], hi[3];
            for (int a = 0; a < 3; ++a) {
                lo[a] = info.get<double>(key("extract_", kAxesXYZ[a], "_min").c_str(), 0.0);
                hi[a] = info.get<double>(key("extract_", kAxesXYZ[a], "_max").c_str(), 1.0);
            }
            redeclare("crop_min", reals("float  crop_min<user_name=\"min\">[3] = {%f,%f,%f};\n", lo));
            redeclare("crop_max", reals("float  crop_max<user_name=\"max\">[3] = {%f,%f,%f};\n", hi));
        }
    } else if (mode == 2) {
        int64_t factor[3];
        double sampling[3];
        for (int a = 0; a < 3; ++a) sampling[a] = info.get<double>(key("sampling_", kAxesIJK[a]).c_str(), 8.0);
        // On a grid the factor is the sampling step, cut to a whole number: 2.5 gives 2. Elsewhere
        // it is 240 divided by the sampling, so the default 8 gives 30 and a larger sampling gives
        // a smaller factor.
        for (int a = 0; a < 3; ++a) {
            if (have_grid == 1) factor[a] = static_cast<int64_t>(sampling[a]);
            else factor[a] = sampling[a] > 0 ? static_cast<int64_t>(240.0 / sampling[a]) : 1;
        }
        text += ints("int factor<user_name=\"factor\">[3] = {%d,%d,%d};\n", factor);
        if (have_grid != 1) {
            double lo[3], hi[3];
            for (int a = 0; a < 3; ++a) {
                // Takes the _def bounds, the whole data set with its margin, and not the crop the
                // user may have narrowed.
                lo[a] = info.get<double>(key("extract_", kAxesXYZ[a], "_min_def").c_str(), 0.0);
                hi[a] = info.get<double>(key("extract_", kAxesXYZ[a], "_max_def").c_str(), 1.0);
            }
            redeclare("global_min", reals("float global_min<user_name=\"global_min\">[3] = {%f,%f,%f};\n", lo));
            redeclare("global_max", reals("float global_max<user_name=\"global_max\">[3] = {%f,%f,%f};\n", hi));
        }
    }
    // The declarations go in with a single parse, after all removals.
    if ((mode == 2 || mode == 3) && !OMis_null_obj(target)) parse_in(target, text);
    p.set("update", 1);
    return 1;
}

int FEKTAddFilterInst(OMobj_id, int, int) { return 1; }

int FEKTAddFilterUpdate(OMobj_id obj, int, int) {
    const Params p(obj);
    const Params fe(referenced(obj, "front_end_params"));
    const Params info(referenced(obj, "info_params"));
    const int mode = fe.get<int>("mode", 0);
    const int have_grid = fe.get<int>("have_grid", 0);
    const int prev_mode = p.get<int>("prev_mode", -1);
    const std::optional<std::string> reader = p.get_string("reader_name");
    // prev_mode is left alone here, so the switch still happens once a reader name arrives.
    if (!reader || reader->empty()) return 1;
    const int scat = info.get<int>("scat_data", 0);
    // Only a change of mode rebuilds the filter.
    if (mode == prev_mode) return 1;
    // Checked before the deletion below, so a refused name leaves the old filter and prev_mode in
    // place.
    if (!plain_or_tell("FEKTAddFilter", *reader, "The reader name")) return 1;
    const OMobj_id app = application();
    // The previous mode's filter goes even when the data changed kind since it was made.
    for (const Filter& f : filters_of(prev_mode))
        if (!OMis_null_obj(OMlookup_subobj(app, OMstr_to_name(f.name), 0))) parse_in(app, deletion(f.name));
    // A mode without a filter yields empty text, and then the old filter is simply gone.
    parse_in(app, filter_creation(filter_for(mode, have_grid, scat), *reader));
    // The next update and the deinstance method find the filter to delete through this value.
    p.set("prev_mode", mode);
    p.set("update", 1);
    return 1;
}

// The filter made for the last mode goes with the module that made it.
int FEKTAddFilterDeinst(OMobj_id obj, int, int) {
    const Params p(obj);
    const OMobj_id app = application();
    // The initial -1 gives an empty list, so a module that never switched mode deletes nothing.
    for (const Filter& f : filters_of(p.get<int>("prev_mode", -1)))
        if (!OMis_null_obj(OMlookup_subobj(app, OMstr_to_name(f.name), 0))) parse_in(app, deletion(f.name));
    return 1;
}

int FEKTSetColorMapXMLParamsInst(OMobj_id, int, int) { return 1; }
int FEKTSetColorMapXMLParamsDeinst(OMobj_id, int, int) { return 1; }

// Splits the control points of PointMesh into arrays of position, alpha, red, green and blue.
int FEKTSetColorMapXMLParamsUpdate(OMobj_id obj, int, int) {
    const Params p(obj);
    const OMobj_id target_id = referenced(obj, "colmap_xml_params");
    const Params target(target_id);
    const double data_min = p.get<double>("data_min", 0.0), data_max = p.get<double>("data_max", 0.0);
    const int num_cp = p.get<int>("num_cp", 0);
    const int size = p.get<int>("size", 0);
    const OMobj_id mesh = p.object("PointMesh");
    ArrBlock<float> coord;
    int64_t ncoord = 0;
    if (FLDget_coord(mesh, coord.out(), &ncoord, OM_GET_ARRAY_RD) != 1 || !coord) return 0;
    ArrBlock<float> colours;
    int64_t ncolours = 0;
    if (FLDget_node_data_n(mesh, 0, colours.out(), &ncolours, OM_GET_ARRAY_RD) != 1 || !colours) return 0;
    // Only the points the mesh has: the colour map never carries values from past its nodes.
    const int64_t n = std::max<int64_t>(0, std::min<int64_t>({num_cp, ncoord / 2, ncolours / 3}));
    // All five are allocated before the target is touched, so a failed allocation leaves it
    // unchanged. At least one element is asked for, even with no points.
    ArrBlock<float> arrays[5];
    for (ArrBlock<float>& a : arrays)
        if (!a.alloc(std::max<int64_t>(n, 1))) return 0;
    // Each node has two coordinates, position and alpha, and three colour values. With num_cp 5, 8
    // coordinate values and 15 colour values, n is min(5, 4, 5) = 4.
    for (int64_t i = 0; i < n; ++i) {
        arrays[0][i] = coord[2 * i];
        arrays[1][i] = coord[2 * i + 1];
        for (int c = 0; c < 3; ++c) arrays[2 + c][i] = colours[3 * i + c];
    }
    target.set("num_cp", static_cast<int>(n));
    target.set("size", size);
    const char* const names[5] = {"cp", "alpha", "red", "green", "blue"};
    // The names must stay in the order in which the arrays were filled. Releasing hands each block
    // to OM, which frees it later.
    for (int k = 0; k < 5; ++k) OMset_array(target.find(names[k]), DTYPE_FLOAT, arrays[k].release(), n, OM_SET_ARRAY_FREE);
    target.set("data_min", data_min);
    target.set("data_max", data_max);
    p.set("update", 1);
    return 1;
}

int FEKTAddOrthoSliceInst(OMobj_id, int, int) { return 1; }

namespace {

// The first plane's name also locates the Params objects that the other slices refer to.
struct SliceNames {
    std::string library, plane[3];
};

// All four names or nothing: one missing name gives no result, so callers never work with a partly
// filled set.
std::optional<SliceNames> slice_names(const Params& p) {
    SliceNames s;
    const std::optional<std::string> lib = p.get_string("library_name");
    if (!lib) return std::nullopt;
    s.library = *lib;
    for (int i = 0; i < 3; ++i) {
        const std::optional<std::string> n = p.get_string(("plane" + std::to_string(i + 1) + "_name").c_str());
        if (!n) return std::nullopt;
        s.plane[i] = *n;
    }
    return s;
}

// Stops at the first bad name, so one message is shown. Only the library may contain dots.
bool names_are_plain(const SliceNames& s) {
    bool ok = plain_or_tell("FEKTAddOrthoSlice", s.library, "The slice library", true);
    for (const std::string& n : s.plane) ok = ok && plain_or_tell("FEKTAddOrthoSlice", n, "The slice name");
    return ok;
}

// The index is zero-based but Params is numbered from one: for i = 1 and planes P1 and P2 of
// library L, the text is "L.P2 P2{ Params=> <-.P1.Params2;};".
std::string slice_creation(const SliceNames& s, int i) {
    return s.library + "." + s.plane[i] + " " + s.plane[i] + "{ Params=> <-." + s.plane[0] + ".Params" +
           std::to_string(i + 1) + ";};\n";
}

}  // namespace

int FEKTAddOrthoSliceUpdate(OMobj_id obj, int, int) {
    const Params p(obj);
    const std::optional<SliceNames> s = slice_names(p);
    if (!s) return 0;
    if (!names_are_plain(*s)) return 1;
    int on[3], prev[3];
    for (int i = 0; i < 3; ++i) {
        on[i] = p.get<int>(("plane" + std::to_string(i + 1)).c_str(), 0);
        prev[i] = p.get<int>(("prev_plane" + std::to_string(i + 1)).c_str(), 0);
    }
    const OMobj_id app = application();
    // Starts at the second plane: the first is neither made nor deleted here, since the others
    // depend on its Params.
    for (int i = 1; i < 3; ++i) {
        // Acts on changes only, so a slice that is already there is not declared twice.
        if (on[i] == 1 && prev[i] == 0) parse_in(app, slice_creation(*s, i));
        else if (on[i] != 1 && prev[i] != 0) parse_in(app, deletion(s->plane[i].c_str()));
    }
    int status = 1;
    // Remembers the switches for the next comparison. The status kept is that of the last plane
    // written.
    for (int i = 0; i < 3; ++i)
        status = OMset_int_val(p.find(("prev_plane" + std::to_string(i + 1)).c_str()), on[i]);
    p.set("status", status);
    return 1;
}

int FEKTAddOrthoSliceDeinst(OMobj_id obj, int, int) {
    const Params p(obj);
    const std::optional<SliceNames> s = slice_names(p);
    if (!s || !names_are_plain(*s)) return 1;
    const OMobj_id app = application();
    for (int i = 1; i < 3; ++i)
        if (p.get<int>(("plane" + std::to_string(i + 1)).c_str(), 0) == 1) parse_in(app, deletion(s->plane[i].c_str()));
    // The value read is not used; only the result of reading it goes into status.
    int prev3 = 0;
    p.set("status", OMget_int_val(p.find("prev_plane3"), &prev3));
    return 1;
}
