/*
 * Turns the description of a data set into a numeric code, the code into lists of method names,
 * and the lists into V text that declares a macro of command tools. FEKTMethodsUpdate drives this:
 * a classify function writes the codes on the module, publish_local and the remote table turn them
 * into name lists stored there too, and build_macro reads the lists back. The steps hand on their
 * results through the module's members, so they must run in that order. "method_bar" records that
 * the text was built, and later updates then only compare codes.
 */
#include "src/fe/fe_methods.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "platform/v/v.h"

namespace fe_methods_impl {

using kt::om::Params;
using Names = std::vector<std::string>;

// Both stay null until FEKTset_method_table is called. publish_local does nothing without g_table,
// and passes 0 as the bit field without g_bitflag.
FEKTbitflag_fn g_bitflag = nullptr;
FEKTmethod_table_fn g_table = nullptr;

Names words(const char* prefix, std::initializer_list<const char*> list) {
    Names out;
    for (const char* w : list) out.push_back(std::string(prefix) + w);
    return out;
}
// Joins the lists in the order given and keeps duplicates, so the parts must not overlap: a name
// found in two of them would be declared twice in the macro.
Names cat(std::initializer_list<Names> parts) {
    Names out;
    for (const Names& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The table is built on the first call and shared from then on. List order matters, because
// build_macro can switch on the first method it declared: for code 13 that is FEFLDBounds3D when
// its tool type exists. Codes that are not listed, such as 46 to 53, have no remote methods.
const std::map<int, Names>& remote_table() {
    static const std::map<int, Names> table = [] {
        std::map<int, Names> t;
        const char* F = "FEFLD";
        const char* U = "FEUCD";
        const Names f10 = words(F, {"Bounds2D", "Contour2D", "Isoline2D", "Marker", "Surfplot2D"});
        const Names f12 = words(F, {"Bounds3D", "Extface", "Extline", "Contour3D", "ArContour3D",
                                    "Isoline3D", "ArIsoline3D", "Marker", "Surfplot3D", "Isosurf",
                                    "Isovolume"});
        const Names u16 = words(U, {"Extedge2D", "Extface2D", "Extline2D", "Marker"});
        const Names u18 = cat({u16, words(U, {"Vector2D", "Offset2D"})});
        const Names u17 = words(U, {"Extedge3D", "Extface", "Extline", "ArContour3D", "ArIsoline3D",
                                    "Marker", "Isosurf", "Isovolume"});
        const Names u19 = cat({u17, words(U, {"ArVector3D", "Offset3D"})});
        const Names u28 = words(U, {"CellToNode1D", "Marker_CellToNode1D"});
        const Names u29 = words(U, {"CellExtface", "CellToNode2D", "Extedge2D_CellToNode2D",
                                    "Extface_CellToNode2D", "Extline_CellToNode2D",
                                    "Marker_CellToNode2D"});
        const Names u32 = cat({u29, words(U, {"Vector2D_CellToNode2D", "Offset2D_CellToNode2D"})});
        const Names u30 = words(U, {"CellExtface", "CellToNode3D", "Extedge3D_CellToNode3D",
                                    "Extface_CellToNode3D", "Extline_CellToNode3D",
                                    "ArContour3D_CellToNode3D", "ArIsoline3D_CellToNode3D",
                                    "Marker_CellToNode3D", "Isosurf_CellToNode3D",
                                    "Isovolume_CellToNode3D"});
        const Names u33 = cat({u30, words(U, {"ArVector3D_CellToNode3D", "Offset3D_CellToNode3D"})});
        const Names u40 = words(U, {"Marker", "Vector1D", "CellToNode1D", "Marker_CellToNode1D"});
        auto each = [&t](std::initializer_list<int> codes, const Names& n) {
            for (int c : codes) t[c] = n;
        };
        // Codes 4 to 15, 20, 21, 24 to 27 and 55 to 60 come from field_code. Several codes share
        // one list where their difference does not change the remote methods.
        each({4, 5, 6, 20, 24}, words(F, {"Marker"}));
        each({7, 8, 9, 21, 25, 55, 56, 57}, words(F, {"Marker", "Vector1D"}));
        each({10}, f10);
        each({11}, cat({f10, words(F, {"Vector2D", "Stream2D"})}));
        each({12}, f12);
        // FEFLDVolren is offered for 13, 26, 15 and 27 alone, the codes field_code gives to 3D
        // uniform grids of type 0, 1 or 2 with fewer than six components.
        each({13, 26}, cat({f12, words(F, {"Volren"})}));
        each({14}, cat({f12, words(F, {"Vector3D", "ArVector3D", "Stream3D"})}));
        each({15, 27}, cat({f12, words(F, {"Volren", "Vector3D", "ArVector3D", "Stream3D"})}));
        each({58, 59, 60}, cat({f12, words(F, {"Vector3D", "ArVector3D"})}));
        // Codes 16 to 19, 22, 23, 28 to 45, 61, 62 and 64 to 67 come from ucd_code, so a code
        // changed there must be changed here as well.
        each({16}, u16);
        each({18}, u18);
        each({17}, u17);
        each({19, 61}, u19);
        each({22}, words(U, {"Marker"}));
        each({23}, words(U, {"Marker", "Vector1D"}));
        each({28}, u28);
        each({31}, cat({u28, words(U, {"Vector1D_CellToNode1D"})}));
        each({29}, u29);
        each({32}, u32);
        each({30}, u30);
        each({33, 62}, u33);
        each({34}, words(U, {"Marker", "CellToNode1D", "Marker_CellToNode1D"}));
        each({37}, words(U, {"Marker", "CellToNode1D", "Extedge2D_CellToNode1D",
                             "Marker_CellToNode1D", "Vector1D_CellToNode1D"}));
        each({40}, u40);
        each({43}, cat({u40, words(U, {"Vector1D_CellToNode1D"})}));
        each({35}, cat({u16, u29}));
        each({38}, cat({u16, words(U, {"Offset2D"}), u32}));
        each({41}, cat({u18, u29}));
        each({44}, cat({u18, u32}));
        each({36}, cat({u17, u30}));
        each({39}, cat({u17, words(U, {"Offset3D"}), u33}));
        each({42}, cat({words(U, {"Extedge3D", "Extface2D", "Extline", "ArContour3D",
                                  "ArIsoline3D", "Marker", "Isosurf", "Isovolume", "ArVector3D",
                                  "Offset3D"}),
                        u30}));
        each({64}, cat({u19, u30}));
        each({45, 65, 66, 67}, cat({u19, u33}));
        each({63}, cat({u17, u33}));
        each({54}, words("FESTL", {"Extedge3D", "Extface"}));
        return t;
    }();
    return table;
}

// Whole names are compared without regard to case, so "HEX" equals "hex" but "hex2" does not.
bool same(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The code of field data: d dimensions, n node-data components, s coordinates, t the type of
// component 0, g the grid kind (0 uniform, 1 rectilinear, 2 irregular).
int field_code(int d, int n, int s, int t, int g) {
    const bool small = t == 0 || t == 1;  // char or byte
    // With one component, type and grid kind matter only for three coordinates: s = 3 and g = 0
    // give 6 for t = 0, 24 for t = 2 and 5 for t = 3.
    if (d == 1 && n == 1) {
        if (s == 2) return 4;
        if (s == 3) return g == 0 && small ? 6 : g == 0 && t == 2 ? 24 : 5;
        return 20;
    }
    // This test must come before the general 1D case below, which would otherwise take these
    // counts too. For s = 3, g = 0 and t = 1, six components give 56 here, while five give 9
    // below.
    if (d == 1 && n >= 6) {
        if (s == 2) return 7;
        if (s == 3) return g == 0 && small ? 56 : 55;
        return g == 0 && t == 2 ? 57 : 21;
    }
    if (d == 1) {
        const int code = s == 2 ? 7 : s == 3 ? 8 : 21;
        if (g == 0 && small) return 9;
        if (g == 0 && t == 2) return 25;
        return code;
    }
    if (d == 2) return n == 1 ? 10 : 11;
    if (d == 3) {
        // The component count picks the base code, and only a uniform grid moves away from it: n =
        // 3, g = 0 and t = 2 give 27, while the same data on a rectilinear grid stays at 14.
        const int base = n == 1 ? 12 : n >= 6 ? 58 : 14;
        if (g != 0) return base;
        if (small) return base == 12 ? 13 : base == 58 ? 59 : 15;
        if (t == 2) return base == 12 ? 26 : base == 58 ? 60 : 27;
        return base;
    }
    // Zero stands for data that fits no configuration; FEKTMethodsUpdate then stops and offers no
    // methods.
    return 0;
}

// The code of unstructured data: nv node-data and cv cell-data components, c the cell class
// (1 points or lines, 2 surfaces, 3 volumes).
int ucd_code(int nv, int cv, int c) {
    // The class is used as an index below, so it has to be in range. A field without cell sets
    // arrives here with class 0 and gets code 0.
    if (c < 1 || c > 3 || cv < 0 || nv < 0) return 0;
    // Indexed by node-data band, cell-data band and class less one. Three node components without
    // cell data on volumes give kCodes[2][0][2], which is 19; one node and two cell components on
    // surfaces give kCodes[1][2][1], which is 38.
    static const int kCodes[4][4][3] = {
        {{0, 0, 0}, {28, 29, 30}, {31, 32, 33}, {31, 32, 62}},
        {{22, 16, 17}, {34, 35, 36}, {37, 38, 39}, {37, 38, 39}},
        {{23, 18, 19}, {40, 41, 42}, {43, 44, 45}, {43, 44, 65}},
        {{23, 18, 61}, {40, 41, 64}, {43, 44, 67}, {43, 44, 66}},
    };
    // The bands are 0, 1, 2 to 5, and 6 or more components; field_code also draws a line at six.
    auto band = [](int v) { return v == 0 ? 0 : v == 1 ? 1 : v <= 5 ? 2 : 3; };
    return kCodes[band(nv)][band(cv)][c - 1];
}

// 2 for a surface cell, 3 for a volume cell, 0 for any other name.
int cell_class(const std::string& name) {
    // Names of points and lines yield 0 like unknown ones, so the callers bring a fallback class
    // for them.
    for (const char* s : {"tri", "quad", "tri2", "quad2"})
        if (same(name, s)) return 2;
    for (const char* s : {"tet", "pyr", "prism", "hex", "tet2", "pyr2", "prism2", "hex2"})
        if (same(name, s)) return 3;
    return 0;
}

// The field "field" refers to, with its node count; the null id without one.
OMobj_id counted_field(const Params& p) {
    const OMobj_id f = p.object("field");
    int64_t n = 0;
    // Getting the "field" member itself back counts as having no field, and so does a field with
    // no nodes. The classify functions then write code 0 and do not measure anything.
    if (OMis_null_obj(f) || f == p.find("field") || FLDget_nnodes(f, &n) != 1 || n == 0)
        return OMnull_obj;
    return f;
}

// Measures the received field when "use_field" is 1 and otherwise takes the figures in
// "info_params"; both ways end in field_code. Without a usable field only "config" is set to 0,
// which is enough to make FEKTMethodsUpdate stop.
void classify_field(const Params& p) {
    int d = 0, n = 0, s = 0, t = 0, g = 0;
    if (p.get("use_field", 0) == 1) {
        const OMobj_id f = counted_field(p);
        if (OMis_null_obj(f)) {
            p.set("config", 0);
            return;
        }
        FLDget_ndim(f, &d);
        FLDget_node_data_ncomp(f, &n);
        FLDget_nspace(f, &s);
        FLDget_node_data_type(f, 0, &t);
        int grid = -1;
        // The platform's grid numbers are put into field_code's order: 1 becomes 0, 2 becomes 1
        // and 0 becomes 2. Any other number, or a failed query, counts as uniform.
        if (FLDget_grid_type(f, &grid) == 1) g = grid == 1 ? 0 : grid == 2 ? 1 : grid == 0 ? 2 : 0;
    } else {
        const Params info(p.object("info_params"));
        d = info.get("ndim", 0);
        s = info.get("nspace", 0);
        t = info.get("data_type", 0);
        n = info.get("veclen", 0);
        g = info.get("field", 0);
        // Here the number is taken to be in field_code's order already, and one out of range
        // counts as uniform.
        if (g < 0 || g > 2) g = 0;
    }
    const int code = field_code(d, n, s, t, g);
    p.set("config", code);
    p.set("kltv_config", code);
}

// Writes one code into the member that which names. The fallback makes the two codes differ: line
// cells with one node component and no cell data give 22 with fallback 1 and 16 with fallback 2.
void classify_ucd(const Params& p, const char* which, int fallback) {
    int nv = 0, cv = 0, c = fallback;
    if (p.get("use_field", 0) == 1) {
        const OMobj_id f = counted_field(p);
        if (OMis_null_obj(f)) {
            p.set(which, 0);
            return;
        }
        FLDget_node_data_ncomp(f, &nv);
        int nsets = 0;
        FLDget_ncell_sets(f, &nsets);
        OMobj_id set = OMnull_obj;
        // Cell components are counted in the first cell set, while the class below is taken from
        // the last one, so the order of the sets matters.
        if (nsets > 0 && FLDget_cell_set(f, 0, &set) == 1) FLDget_cell_data_ncomp(set, &cv);
        if (nsets <= 0) {
            c = 0;
        } else if (FLDget_cell_set(f, nsets - 1, &set) == 1) {
            const int k = cell_class(Params(set).get_string("cell_name").value_or(""));
            c = k ? k : fallback;
        }
    } else {
        const Params info(p.object("info_params"));
        const auto nl = info.get_array<int>("node_veclen");
        const auto cl = info.get_array<int>("cell_veclen");
        nv = nl ? nl[0] : 0;
        cv = cl ? cl[0] : 0;
        // The highest class wins, so "tri" together with "hex" gives 3, and the fallback acts as
        // the lower limit.
        for (const std::string& name : info.get_strings("cell_type")) c = std::max(c, cell_class(name));
    }
    p.set(which, ucd_code(nv, cv, c));
}

// Nothing is measured for triangles: the code is 54 unless a field is expected and none with nodes
// is there.
void classify_triangle(const Params& p) {
    int code = 54;
    if (p.get("use_field", 0) != 0 && OMis_null_obj(counted_field(p))) code = 0;
    p.set("config", code);
    p.set("kltv_config", code);
}


void publish_local(const Params& p) {
    if (!g_table) return;
    const int code = p.get("kltv_config", 0);
    const int bits = g_bitflag ? g_bitflag() : 0;
    int kind = 0, count = 0;
    char* prefix = nullptr;
    const char** names = nullptr;
    // The table function fills the last four arguments. The prefix and the array of names are
    // released with free below, so it must allocate them with malloc or leave them null; the
    // strings in the array are copied and not freed.
    g_table(code, bits, 1, &kind, &count, &prefix, &names);
    if (count > 0 && names) {
        Names list;
        // A null entry becomes an empty name, since a std::string cannot be built from a null
        // pointer.
        for (int i = 0; i < count; ++i) list.emplace_back(names[i] ? names[i] : "");
        p.set_strings("kltv_methods", list);
    }
    std::free(prefix);
    std::free(static_cast<void*>(names));
}

// f must contain "%s". The argument goes in as it is and is not searched for further markers.
std::string format1(const char* f, const std::string& a) {
    std::string out;
    const char* at = std::strstr(f, "%s");
    out.append(f, at);
    out += a;
    out += at + 2;
    return out;
}
// Fills the first marker and leaves the rest to format1, so f needs two: "%s.%s" with Keltrova and
// UCDCellToNode2D becomes "Keltrova.UCDCellToNode2D".
std::string format2(const char* f, const std::string& a, const std::string& b) {
    const char* at = std::strstr(f, "%s");
    return std::string(f, at) + a + format1(at + 2, b);
}

// A tool type of the application's library: "Keltrova" + tool + name. Only tools whose type
// exists are declared, as the application's own network builder does, and the tail that hands
// a tool its context only to a type that has an "exec" to take it.
struct ToolType {
    bool exists = false;
    bool has_exec = false;
};
ToolType tool_type(const std::string& path) {
    // The counter is raised around both lookups because a type that does not exist is a normal
    // answer here. It must come down again before the function returns.
    ++ERRerror_squashed;
    const OMobj_id t = OMfind_str_subobj(OMtempl_obj, path.c_str(), 0);
    const bool has_exec = !OMis_null_obj(t) && !OMis_null_obj(OMfind_subobj(t, OMstr_to_name("exec"), 0));
    --ERRerror_squashed;
    return {!OMis_null_obj(t), has_exec};
}

// Reads the lists and switches from the module and only returns the text; the caller decides
// whether it is parsed. With the tool ".field_cmdtools." and the application Keltrova, an inactive
// FEFLDMarker whose type has an "exec" becomes "Keltrova.field_cmdtools.FEFLDMarker FEFLDMarker{
// exec{ relative => Keltrova;};};".
std::string build_macro(const Params& p, const std::string& data, const std::string& app,
                        const std::string& control) {
    const std::string tool = p.get_string("tool").value_or("");
    const int show_qrv = p.get("show_qrv_methods", 1);
    const int show_kltv = p.get("show_kltv_methods", 1);
    const Names fe = p.get_strings("fe_methods");
    const Names kltv = p.get_strings("kltv_methods");
    const Names actives = p.get_strings("actives");
    // The count is held between 0 and the length of the list, so active cannot read past its end.
    const auto nactive = static_cast<size_t>(
        std::clamp<int64_t>(p.get("nactives", 0), 0, static_cast<int64_t>(actives.size())));
    auto active = [&](const std::string& m) {
        for (size_t i = 0; i < nactive; ++i)
            if (same(m, actives[i].c_str())) return true;
        return false;
    };
    const std::string macro = data.empty() ? "Reader" : data;

    Names declared_fe, declared_kltv;
    std::string t = "$push\n";
    if (!control.empty()) t += control + "{\n";
    t += "   macro " + macro + "{\n";
    // One tool: its type, its name and its tail (on: switched on at once).
    auto declare = [&](const std::string& type, const std::string& m, const char* on_tail,
                       const char* off_tail, const std::string& base, Names* declared) {
        const ToolType tt = tool_type("Keltrova" + tool + type);
        if (!tt.exists) return;
        const bool on = active(m);
        t += "      Keltrova" + tool + type + " " + m;
        if (tt.has_exec)
            t += base.empty() ? format1(on ? on_tail : off_tail, app)
                              : format2(on ? on_tail : off_tail, app, base);
        else if (on)
            t += "{ do=1;}";
        t += ";\n";
        // Only names that went into the text are recorded, so the closing "do=1" cannot name a
        // tool the macro lacks.
        declared->push_back(m);
    };
    if (show_qrv != 0)
        for (const std::string& m : fe)
            declare(m, m, "{ do=1; exec{ relative => %s;};}", "{ exec{ relative => %s;};}", "",
                    &declared_fe);
    if (show_kltv != 0) {
        static const char* const kBases[] = {"UCDCellToNode2D", "UCDCellToNode3D", "FLDScatUni2D",
                                             "FLDScatUni3D"};
        // Each entry belongs to the base at the same index above: a name that contains
        // "CellToNode3D" is tied to UCDCellToNode3D.
        static const char* const kParts[] = {"CellToNode2D", "CellToNode3D", "ScatUni2D", "ScatUni3D"};
        for (const std::string& m : kltv) {
            // The base test has to win, because a base name contains its own part and would
            // otherwise be taken as derived from itself.
            const bool base = std::any_of(std::begin(kBases), std::end(kBases),
                                          [&](const char* b) { return same(m, b); });
            const char* derived = nullptr;
            for (int i = 0; i < 4; ++i)
                if (m.find(kParts[i]) != std::string::npos) derived = kBases[i];
            // A base tool takes a type with "FEEXT" in front but keeps the plain name, which is
            // the name a derived tool refers to after the application's.
            if (base)
                declare("FEEXT" + m, m, "{ do=1;exec{ relative => %s;};}", "{ exec{ relative => %s;};}",
                        "", &declared_kltv);
            else if (derived)
                declare(m, m, "{ do=1;exec{ relative+nres => %s.%s;};}",
                        "{ exec{ relative+nres => %s.%s;};}", derived, &declared_kltv);
            else
                declare(m, m, "{ do=1; exec{ relative => %s;};}", "{ exec{ relative => %s;};}", "",
                        &declared_kltv);
        }
    }
    t += "   };\n";
    if (!control.empty()) t += "};\n";
    t += "$pop\n";

    if (p.get("load_v_exec", 0) != 1) {
        // When remote methods are shown, their list alone decides, even if it is empty; the local
        // list counts only while they are hidden. For a macro wing the line may read
        // "wing.FEFLDBounds2D.do=1;".
        const Names* chosen = show_qrv != 0 ? &declared_fe : show_kltv != 0 ? &declared_kltv : nullptr;
        if (chosen && !chosen->empty()) {
            t += "$push\n";
            if (!control.empty()) t += control + ".";
            t += macro + "." + chosen->front() + ".do=1;\n";
            t += "$pop\n";
        }
    }
    return t;
}

}  // namespace fe_methods_impl

// A name that goes into V text as a name: letters, digits and '_', not starting with a digit;
// with dots allowed, a path of such names.
bool FEKTv_name(const std::string& s, bool dotted) {
    if (s.empty()) return false;
    bool start = true;
    for (const char ch : s) {
        // isalnum and isdigit need a value in the range of unsigned char, and a plain char may be
        // negative.
        const auto c = static_cast<unsigned char>(ch);
        // A dot is taken only after a character of a name, so "a.b" passes while ".a" and "a..b"
        // fail. "a." fails at the end, where start is still true.
        if (dotted && c == '.' && !start) {
            start = true;
            continue;
        }
        if (!(std::isalnum(c) || c == '_') || (start && std::isdigit(c))) return false;
        start = false;
    }
    return !start;
}

std::vector<std::string> FEKTremote_methods(int code) {
    using namespace fe_methods_impl;
    const auto& t = remote_table();
    const auto it = t.find(code);
    return it == t.end() ? Names{} : it->second;
}

// A later call replaces both pointers, and a null table turns publish_local off.
void FEKTset_method_table(FEKTbitflag_fn bitflag, FEKTmethod_table_fn table) {
    using namespace fe_methods_impl;
    g_bitflag = bitflag;
    g_table = table;
}

int FEKTMethodsInst(OMobj_id obj, int, int) {
    using namespace fe_methods_impl;
    const Params p(obj);
    // -1 marks a module that is not classified yet. It must differ from 0, which FEKTMethodsUpdate
    // takes as data without a configuration.
    p.set("config", -1);
    p.set("kltv_config", -1);
    return 1;
}

int FEKTMethodsSampleUpdate(OMobj_id obj, int mask, int seq) {
    using namespace fe_methods_impl;
    // The result is dropped, so this method reports success even when the update finds no
    // configuration.
    if (Params(obj).get("recv_sampling", 0) == 1) FEKTMethodsUpdate(obj, mask, seq);
    return 1;
}

int FEKTMethodsUpdate(OMobj_id obj, int, int) {
    using namespace fe_methods_impl;
    const Params p(obj);
    const int show_qrv = p.get("show_qrv_methods", 0);
    const int sampling_ucd = p.get("sampling_ucd", 0);
    const std::optional<std::string> type = p.get_string("data_type");
    if (!type) return 1;
    const std::string data = p.get_string("data_name").value_or("");
    p.set("v_data_name", data);
    if (type->empty()) return 1;
    std::string app = p.get_string("app_name").value_or("");
    if (app.empty()) app = "Keltrova";

    // Tells whether a tool macro is to be built. An unknown type leaves "config" as it was, -1
    // after FEKTMethodsInst, which passes the test for 0 and can reach the link branch at the end.
    bool offers = false;
    if (same(*type, "field")) {
        p.set("tool", ".field_cmdtools.");
        classify_field(p);
        offers = true;
    } else if (same(*type, "ucd")) {
        p.set("tool", ".ucd_cmdtools.");
        classify_ucd(p, "config", 1);
        classify_ucd(p, "kltv_config", 2);
        offers = true;
    } else if (same(*type, "triangle")) {
        classify_triangle(p);
        p.set("tool", ".ucd_cmdtools.");
        // Triangle data gets tools only while remote methods are shown; otherwise its object is
        // linked into the viewer.
        offers = show_qrv != 0;
    }

    const int method_bar = p.get("method_bar", 0);
    const int config = p.get("config", 0);
    if (config == 0) {
        p.set("disconnect_object", 1);
        // With "sampling_ucd" at 1 only the error code is left out; the disconnect and the result
        // 0 stay the same.
        if (sampling_ucd != 1) p.set("error_code", 9006);
        p.set("have_methods", 0);
        return 0;
    }
    // The names go into V text: a name that is no V name would change what the text does.
    const std::string control = p.get_string("control_name").value_or("");
    // Empty data and control names are allowed, since build_macro then uses "Reader" and leaves
    // out the enclosing block. The application's name has its default by now and must pass.
    const char* bad = !FEKTv_name(app, false)                        ? "app_name"
                      : !data.empty() && !FEKTv_name(data, false)    ? "data_name"
                      : !control.empty() && !FEKTv_name(control, true) ? "control_name"
                                                                  : nullptr;
    if (method_bar == 1) {
        // The macro's text was built by an earlier run, so none is built again. Its tools still
        // fit while the code is the same; a change from 10 to 11 gives error 9205.
        if (config != p.get("prev_config", -1)) {
            p.set("error_code", 9205);
            p.set("have_methods", 0);
        } else {
            p.set("have_methods", 1);
        }
    } else if (bad) {
        ERRverror("FEKTMethodsUpdate", ERR_ERROR, "the methods of \"%s\" are not offered: its %s is no name",
                  data.c_str(), bad);
        p.set("have_methods", 0);
    } else if (offers) {
        // Both lists must be on the module before build_macro runs, because it reads them from
        // there.
        publish_local(p);
        const Names fe = FEKTremote_methods(config);
        p.set_strings("fe_methods", fe);
        const std::string text = build_macro(p, data, app, control);
        // The text is published in any case, but parsed here only when "inst_methods" is not 0.
        p.set("inst_command", text);
        if (p.get("inst_methods", 0) != 0) OMparse_buffer(OMinst_obj, text.c_str(), 0);
        p.set("method_bar", 1);
        p.set("have_methods", 1);
    } else {
        const std::string text = "$push\n$link " + app + ".KTviewer.objs_in " + app + "." + data +
                                 ".obj\n$pop\n";
        OMparse_buffer(OMinst_obj, text.c_str(), 0);
        p.set("connect_object", 1);
        p.set("have_methods", 0);
    }
    // Written after the comparison above, which needs the code of the previous run.
    p.set("prev_config", config);
    const int status = p.set("v_config", config) ? 1 : 0;
    p.set("update", status);
    return status;
}

int FEKTMethodsDeinst(OMobj_id obj, int, int) {
    using namespace fe_methods_impl;
    const Params p(obj);
    std::string app = p.get_string("app_name").value_or("");
    if (app.empty()) app = "Keltrova";
    const OMobj_id application = OMfind_subobj(OMinst_obj, OMstr_to_name(app.c_str()), 0);
    // Holds the result of the last destroy, unless "have_methods" is set: then the reset of
    // "method_bar" decides the result.
    int status = 1;
    for (const char* list : {"fe_methods", "kltv_methods"})
        for (const std::string& m : p.get_strings(list)) {
            // Looks for an object with the method's name in the application itself, where
            // switched-on tools make their modules; names without one are skipped.
            const OMobj_id sub = Params(application).find(m.c_str());
            if (!OMis_null_obj(sub)) status = OMuser_destroy_obj(sub);
        }
    // With "method_bar" back at 0, a later update builds the macro again.
    if (p.get("have_methods", 0) != 0) status = p.set("method_bar", 0) ? 1 : 0;
    return status;
}
