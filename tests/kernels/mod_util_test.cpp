// The kernel method table (names, order and shared functions), its registration and binding
// into the records the platform builds, and the entry functions that reach a mesh kind's
// methods.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "platform/base/func_registry.h"
#include "platform/fld/fld.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/kernels/edge_param.h"
#include "src/kernels/mod_util.h"
#include "tests/support/v_defs.h"

namespace {

// ---- the table ----

std::vector<std::string> expected_names() {
    // The operations give 22 × 4 + 2 = 90 names and the cell types 71, so 161 in all. Curl and div
    // are listed twice, hence their names are expected twice, at both places.
    std::vector<std::string> names;
    const char* ops[] = {"interp_init", "find_cell", "interp_cell", "interp_data", "cell_extent",
                         "coord_list",  "data_list", "isosurf",     "isoline",     "rslice",
                         "cut",         "contour",   "grad",        "curl",        "div",
                         "deriv3d",     "deriv2d",   "thresh_null", "eval_coord",  "glyph",
                         "curl",        "div",       "cell_to_node"};
    for (std::string op : ops) {
        // Plane resampling exists only for uniform and rectilinear meshes, so it adds two names
        // where the others add four.
        if (op != "rslice") {
            names.push_back(op + "_func");
            names.push_back(op + "_func_struct");
        }
        names.push_back(op + "_func_unif");
        names.push_back(op + "_func_rect");
    }
    const std::pair<const char*, std::vector<const char*>> cells[] = {
        {"line_1", {"shape_func", "shape_deriv", "rev_par", "cut_cell", "vol_integr"}},
        {"line_2", {"shape_func", "shape_deriv", "rev_par", "tesselate"}},
        {"tri_1",
         {"shape_func", "shape_deriv", "rev_par", "cut_cell", "contour_cell", "isoline",
          "vol_integr"}},
        {"tri_2", {"shape_func", "shape_deriv", "rev_par", "tesselate"}},
        {"quad_1",
         {"shape_func", "shape_deriv", "rev_par", "cut_cell", "contour_cell", "isoline",
          "vol_integr"}},
        {"quad_2", {"shape_func", "shape_deriv", "rev_par", "tesselate"}},
        {"hex_1",
         {"shape_func", "shape_deriv", "rev_par", "slice_cell", "cut_cell", "contour_cell",
          "vol_integr"}},
        {"hex_2", {"shape_func", "shape_deriv", "rev_par", "tesselate"}},
        {"tet_1",
         {"shape_func", "shape_deriv", "rev_par", "slice_cell", "cut_cell", "contour_cell",
          "vol_integr"}},
        {"tet_2", {"shape_func", "shape_deriv", "rev_par", "tesselate"}},
        {"prism_1",
         {"shape_func", "shape_deriv", "rev_par", "slice_cell", "cut_cell", "contour_cell",
          "vol_integr"}},
        {"prism_2", {"shape_func", "shape_deriv", "rev_par", "tesselate"}},
        {"pyr_1",
         {"shape_func", "shape_deriv", "rev_par", "slice_cell", "cut_cell", "contour_cell"}},
        {"pyr_2", {"tesselate"}},
    };
    // The slot comes first and the type last, as in "shape_func_line_1"; the order within the
    // lists is the order expected in the table.
    for (const auto& [type, slots] : cells)
        for (const char* slot : slots) names.push_back(std::string(slot) + "_" + type);
    return names;
}

// Names registered for the function of another name.
const std::map<std::string, std::string> kSharedWith = {
    {"find_cell_func_struct", "find_cell_func"},
    {"interp_data_func_unif", "interp_data_func_struct"},
    {"interp_data_func_rect", "interp_data_func_struct"},
    {"data_list_func_unif", "data_list_func_struct"},
    {"data_list_func_rect", "data_list_func_struct"},
    {"isosurf_func_unif", "isosurf_func_struct"},
    {"isosurf_func_rect", "isosurf_func_struct"},
    {"isoline_func_unif", "isoline_func_struct"},
    {"isoline_func_rect", "isoline_func_struct"},
    {"cut_func_unif", "cut_func_struct"},
    {"cut_func_rect", "cut_func_struct"},
    {"contour_func_unif", "contour_func_struct"},
    {"contour_func_rect", "contour_func_struct"},
    {"thresh_null_func_unif", "thresh_null_func_struct"},
    {"thresh_null_func_rect", "thresh_null_func_struct"},
    {"eval_coord_func_struct", "eval_coord_func"},
    {"glyph_func_struct", "glyph_func"},
    {"cell_to_node_func_unif", "cell_to_node_func_struct"},
    {"cell_to_node_func_rect", "cell_to_node_func_struct"},
};

std::string owner_of(const std::string& name) {
    // A name outside the map owns its function. The lookup is a single step, so a name on the
    // right of the map must not be a key itself: "cut_func_unif" leads straight to
    // "cut_func_struct".
    auto it = kSharedWith.find(name);
    return it == kSharedWith.end() ? name : it->second;
}

TEST(ModUtilTable, NamesInRegistrationOrder) {
    // The table call writes the number of entries here; the table carries no end mark that the
    // loops rely on.
    int count = 0;
    const OMslot_func* table = kt_kernels::mod_util_table(&count);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(table[i].name);
    // Compared as a sequence, so a moved, missing or extra entry fails just as a wrong name does.
    EXPECT_EQ(names, expected_names());
}

// Looks at each pair once. A kernel put under a neighbour's name by mistake shows up as two names
// with one function that the map does not list, and a listed pair with different functions fails
// as well.
TEST(ModUtilTable, KindsShareExactlyTheFunctionsTheyShouldAndNoOthers) {
    int count = 0;
    const OMslot_func* table = kt_kernels::mod_util_table(&count);
    for (int i = 0; i < count; ++i) {
        for (int j = i + 1; j < count; ++j) {
            const bool shared = owner_of(table[i].name) == owner_of(table[j].name);
            // The repeated curl and div names have the same owner, so both of their entries must
            // hold the same function.
            if (shared) {
                EXPECT_EQ(table[i].func, table[j].func) << table[i].name << " " << table[j].name;
            } else if (table[i].func && table[j].func) {
                EXPECT_NE(table[i].func, table[j].func) << table[i].name << " " << table[j].name;
            }
        }
    }
    // The node evaluation and copy methods of this build are present under their names.
    std::map<std::string, OMgeneric_func> by_name;
    // A repeated name overwrites its earlier entry, which loses nothing because the loop above
    // requires both to hold the same function.
    for (int i = 0; i < count; ++i) by_name[table[i].name] = table[i].func;
    EXPECT_EQ(by_name["eval_coord_func"], OMgeneric(eval_coord_func));
    EXPECT_EQ(by_name["eval_coord_func_unif"], OMgeneric(eval_coord_func_unif));
    EXPECT_EQ(by_name["eval_coord_func_rect"], OMgeneric(eval_coord_func_rect));
    EXPECT_EQ(by_name["coord_list_func"], OMgeneric(coord_list_func));
    EXPECT_EQ(by_name["coord_list_func_struct"], OMgeneric(coord_list_func_struct));
    EXPECT_EQ(by_name["coord_list_func_unif"], OMgeneric(coord_list_func_unif));
    EXPECT_EQ(by_name["coord_list_func_rect"], OMgeneric(coord_list_func_rect));
    EXPECT_EQ(by_name["data_list_func"], OMgeneric(data_list_func));
    EXPECT_EQ(by_name["data_list_func_struct"], OMgeneric(data_list_func_struct));
}

// ---- registration and binding ----

class Registered : public ::testing::Test {
  protected:
    // Object store and function names are emptied first, so nothing from an earlier test takes
    // part in binding. The definitions are loaded before any mesh is created, and registration has
    // to succeed without a report.
    void SetUp() override {
        OMtest_reset();
        OMclear_named_funcs();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
        ERRcapture_start();
        ASSERT_EQ(UTILregister_mod_util(), 1);
        EXPECT_TRUE(ERRcapture_stop().empty());
    }
    void TearDown() override {
        // Records are freed before the object store and the function names are reset, while what
        // they were built from still exists.
        for (mesh_info* mi : records) FLDfree_mesh_info(mi);
        OMclear_named_funcs();
        OMtest_reset();
    }
    // Parses a mesh description into the instance tree and returns the record built for it. The
    // name must be the one declared in the text, since the object is found by it. The fixture
    // keeps the record and frees it in TearDown, so callers must not.
    mesh_info* record(const char* text, const char* name) {
        EXPECT_EQ(OMparse_buffer(OMinst_obj, text, 0), 1);
        mesh_info* mi = nullptr;
        EXPECT_EQ(FLDget_mesh_info(OMfind_str_subobj(OMinst_obj, name, 1), &mi), 1);
        records.push_back(mi);
        return mi;
    }
    // Builds a mesh of three nodes in the plane without adding a cell set, which is enough to get
    // the methods for cell meshes. The 6 passed with the coordinates is 3 nodes times 2
    // components.
    mesh_info* cell_set_record() {
        OMobj_id f = FLDcreate(OMinst_obj, "Mesh", "cells");
        EXPECT_EQ(FLDset_nnodes(f, 3), 1);
        EXPECT_EQ(FLDset_nspace(f, 2), 1);
        float xy[] = {0, 0, 1, 0, 0, 1};
        EXPECT_EQ(FLDset_coord(f, xy, 6, 0), 1);
        mesh_info* mi = nullptr;
        EXPECT_EQ(FLDget_mesh_info(f, &mi), 1);
        records.push_back(mi);
        return mi;
    }
    // The smallest structured case: two nodes on a line with explicit coordinates.
    mesh_info* structured_record() {
        return record(
            "Mesh_Struct s { nspace = 1; ndim = 1; dims = {2}; coordinates { values = {0, 1}; }; "
            "};",
            "s");
    }
    // Records handed out by the helpers, owned by the fixture until TearDown.
    std::vector<mesh_info*> records;
};

// "mesh method isosurf" → "isosurf_func", "cell method shape_func" → "shape_func_".
std::string name_start(int family) {
    const std::string f = OMfunc_family_name(family);
    const std::string mesh = "mesh method ", cell = "cell method ";
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    if (f.rfind(mesh, 0) == 0) return f.substr(mesh.size()) + "_func";
    if (f.rfind(cell, 0) == 0) return f.substr(cell.size()) + "_";
    // Begins no name in the table, so a family with any other wording fails the check that uses
    // this.
    return "?";
}

TEST_F(Registered, EveryPresentFunctionIsAKernelOfItsOwnSlotUnderItsNames) {
    int count = 0;
    const OMslot_func* table = kt_kernels::mod_util_table(&count);
    for (int i = 0; i < count; ++i) {
        // For a "mesh method cut" entry the name has to begin with "cut_func", which admits all
        // four mesh kinds; for a cell slot it has to begin with the slot and an underscore.
        const std::string name = table[i].name;
        // Slots of one function type (grad, curl and div; a shape function and its
        // derivative) are told apart only by this.
        EXPECT_EQ(name.rfind(name_start(table[i].family), 0), 0u)
            << name << " is registered as a " << OMfunc_family_name(table[i].family);
        // Looking the name up under the entry's own family has to give back the table's function,
        // so neither the name nor the family may get lost in registration.
        EXPECT_EQ(OMname_to_func_family(table[i].name, table[i].family), table[i].func) << name;
    }
    // Registering again changes nothing.
    ERRcapture_start();
    // Both a result of 1 and silence are required, so a repeated registration must not be taken
    // for a conflict.
    EXPECT_EQ(UTILregister_mod_util(), 1);
    EXPECT_TRUE(ERRcapture_stop().empty());
}

TEST_F(Registered, RecordsOfEachKindGetTheirKindsMethods) {
    ERRcapture_start();
    // The fixture owns these four records; the table of cases below only borrows them.
    mesh_info* cells = cell_set_record();
    mesh_info* strct = structured_record();
    mesh_info* unif =
        record("Mesh_Unif u { nspace = 2; ndim = 2; dims = {2, 2}; points = {0,0, 1,1}; };", "u");
    mesh_info* rect =
        record("Mesh_Rect q { nspace = 1; ndim = 1; dims = {2}; points = {0, 1}; };", "q");
    EXPECT_TRUE(ERRcapture_stop().empty());
    ASSERT_TRUE(cells && strct && unif && rect);
    // Names a few functions directly, so that the loop over all slots, which trusts the table's
    // names, is backed by functions written out here. Structured meshes share eval_coord with cell
    // meshes, and the other two kinds share data_list with structured ones.
    struct Case {
        const char* kind;
        const char* suffix;
        mesh_info* mi;
        mesh_slot::eval_coord::type eval_coord;
        mesh_slot::coord_list::type coord_list;
        mesh_slot::data_list::type data_list;
    } cases[] = {
        {"cells", "_func", cells, eval_coord_func, coord_list_func, data_list_func},
        {"structured", "_func_struct", strct, eval_coord_func, coord_list_func_struct,
         data_list_func_struct},
        {"uniform", "_func_unif", unif, eval_coord_func_unif, coord_list_func_unif,
         data_list_func_struct},
        {"rectilinear", "_func_rect", rect, eval_coord_func_rect, coord_list_func_rect,
         data_list_func_struct},
    };
    // Every slot holds what the table registers under its operation's name for the kind.
    std::map<std::string, OMgeneric_func> by_name;
    int count = 0;
    const OMslot_func* table = kt_kernels::mod_util_table(&count);
    // Null functions are stored too, so a name that is present without a function expects an empty
    // slot.
    for (int i = 0; i < count; ++i) by_name[table[i].name] = table[i].func;
    // Runs parallel to the slots array below: entry k of both must mean the same method. Both have
    // 21 entries, and the loop runs to MESH_METHODS_COUNT, so a new method has to be added to both
    // at the same place.
    const char* ops[] = {"interp_init", "find_cell", "interp_cell", "interp_data", "cell_extent",
                         "coord_list",  "data_list", "isosurf",     "isoline",     "cut",
                         "eval_coord",  "glyph",     "thresh_null", "rslice",      "grad",
                         "curl",        "div",       "deriv3d",     "deriv2d",     "contour",
                         "cell_to_node"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(c.mi->methods->eval_coord, c.eval_coord);
        EXPECT_EQ(c.mi->methods->coord_list, c.coord_list);
        EXPECT_EQ(c.mi->methods->data_list, c.data_list);
        const mesh_methods& m = *c.mi->methods;
        const OMgeneric_func slots[] = {
            OMgeneric(m.interp_init), OMgeneric(m.find_cell),   OMgeneric(m.interp_cell),
            OMgeneric(m.interp_data), OMgeneric(m.cell_extent), OMgeneric(m.coord_list),
            OMgeneric(m.data_list),   OMgeneric(m.isosurf),     OMgeneric(m.isoline),
            OMgeneric(m.cut),         OMgeneric(m.eval_coord),  OMgeneric(m.glyph),
            OMgeneric(m.thresh_null), OMgeneric(m.rslice),      OMgeneric(m.grad),
            OMgeneric(m.curl),        OMgeneric(m.div),         OMgeneric(m.deriv3d),
            OMgeneric(m.deriv2d),     OMgeneric(m.contour),     OMgeneric(m.cell_to_node)};
        for (int k = 0; k < MESH_METHODS_COUNT; ++k) {
            // "cut" with the suffix "_func_unif" gives "cut_func_unif", the name under which the
            // table holds that kernel.
            const std::string name = std::string(ops[k]) + c.suffix;
            // The table has no "rslice_func" or "rslice_func_struct", so null is expected there;
            // asking count first keeps the lookup from inserting an empty entry.
            EXPECT_EQ(slots[k], by_name.count(name) ? by_name[name] : nullptr) << name;
        }
    }
}

TEST_F(Registered, CellSetsAndStructuredMeshesHaveNoPlaneResampling) {
    // Two records are made in the same fixture; they are called "cells" and "s" in the instance
    // tree and so do not clash.
    for (mesh_info* mi : {cell_set_record(), structured_record()}) {
        ASSERT_NE(mi, nullptr);
        int64_t dims[2] = {};
        ERRcapture_start();
        // Nulls are enough as arguments because the call has to end at the empty slot, before
        // anything would read them.
        EXPECT_EQ(UTILrslice_func(mi, nullptr, nullptr, nullptr, 0.0, dims, nullptr, 3, nullptr,
                                  nullptr, nullptr, nullptr, nullptr),
                  0);
        std::string err;
        int reports = 0;
        // Anything not written to standard error counts as a report, standard output included, so
        // the message must be the only output.
        for (const ErrRecord& r : ERRcapture_stop()) {
            if (r.routine == "<stderr>")
                err += r.text;
            else
                ++reports;
        }
        EXPECT_EQ(err, "UTILrslice_func: no rslice function found\n");
        EXPECT_EQ(reports, 0);
    }
}

// ---- entry functions ----

// Distinct values for the argument at position k.
template <typename T>
T table_sample(size_t k) {
    // Position 4 gives the pointer 0x1040, the real number 4.25 or the integer 104. The quarter is
    // exact in binary, and it would be lost if an entry passed a real number through an integer.
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(static_cast<uintptr_t>(0x1000 + 0x10 * k));
    else if constexpr (std::is_floating_point_v<T>)
        return static_cast<T>(0.25 + static_cast<double>(k));
    else
        return static_cast<T>(100 + k);
}

// Called again with the same types it gives the same values, so the expected arguments can be
// rebuilt instead of being kept.
template <typename... A, size_t... K>
std::tuple<A...> table_samples(std::index_sequence<K...>) {
    return std::tuple<A...>(table_sample<A>(K)...);
}

// What a method saw, per signature.
template <typename R, typename... A>
struct Seen {
    // The first element is the record, or null for a method that gets none, so both kinds of
    // recording method can use one layout.
    static inline std::tuple<mesh_info*, A...> args;
    // Entries of the same signature share this counter and it is not reset, so callers compare it
    // with its value before the call.
    static inline int calls = 0;
};

// A 64-bit result that a 32-bit path would cut.
template <typename R>
constexpr R kResult = sizeof(R) == 8 ? static_cast<R>(0x10000002AULL) : static_cast<R>(42);

// Stands in for a kernel: stores the record and the arguments, counts the call and returns a fixed
// result.
template <typename R, typename... A>
R method_with_record(mesh_info* mi, A... a) {
    Seen<R, A...>::args = {mi, a...};
    ++Seen<R, A...>::calls;
    // For 64-bit results this is 2^32 + 42. Cut to 32 bits it would be 42, so an entry that
    // narrows the count on the way back fails the comparison.
    return kResult<R>;
}

template <typename R, typename... A>
R method_without_record(A... a) {
    // Null takes the record's place, which entry_case expects for a slot that gets no record.
    Seen<R, A...>::args = {nullptr, a...};
    ++Seen<R, A...>::calls;
    return kResult<R>;
}

// Holds one entry function with its signature hidden behind two callables, so entries with quite
// different parameters can sit in one list. Exactly one of report and err is set in the list
// below.
struct EntryCase {
    const char* name;
    // Fills the entry's slot with a recording method, calls the entry with distinct arguments
    // and tells whether the method got exactly them and its result came back.
    std::function<bool(mesh_methods&)> forwards;
    // Calls the entry with distinct arguments → its result.
    std::function<int64_t(mesh_info*)> call;
    const char* report;  // ERRerror "routine: text", or null
    const char* err;     // text written to standard error, or null
};

// What the recording method of a slot's type saw.
template <typename R, typename... A>
Seen<R, A...> Seen_of(R (*)(mesh_info*, A...));

// The recording method of a slot's type.
template <typename R, typename... A>
constexpr auto recording(R (*)(mesh_info*, A...)) {
    // The argument serves only to deduce the slot's type; callers pass a null pointer of that
    // type, which is never called. This overload wins over the next when the first parameter is
    // the record.
    return &method_with_record<R, A...>;
}
template <typename R, typename... A>
constexpr auto recording(R (*)(A...)) {
    // Here A is the whole parameter list, which for rslice equals what its entry takes after the
    // record, so both sides name the same Seen.
    return &method_without_record<R, A...>;
}

// R and A come from the entry's own signature, without the record. The slot's method must have the
// same result and the same remaining parameters, or the arguments would be recorded in a different
// Seen from the one read here.
template <typename R, typename... A, typename Slot>
EntryCase entry_case(const char* name, R (*entry)(mesh_info*, A...), Slot mesh_methods::*slot,
                     bool with_record, const char* report, const char* err) {
    // Captures the entry by value, because the lambda is stored in the returned case and outlives
    // this function's parameters.
    auto call = [entry](mesh_info* mi) {
        return static_cast<int64_t>(
            std::apply([&](A... a) { return entry(mi, a...); },
                       table_samples<A...>(std::index_sequence_for<A...>{})));
    };
    // Copies call, slot and with_record for the same reason. It changes the table it is given,
    // filling just the one slot.
    auto forwards = [=](mesh_methods& m) {
        // Slot{} is a null pointer used only for its type.
        m.*slot = recording(Slot{});
        mesh_info mi{};
        mi.methods = &m;
        const int before = Seen<R, A...>::calls;
        // Undoes the widening to 64 bits done in call, so the comparison below is made in the
        // entry's own result type.
        const R r = static_cast<R>(call(&mi));
        // The entry got the record in either case; the flag says whether its method should have
        // seen it too.
        const auto want = std::tuple_cat(std::make_tuple(with_record ? &mi : nullptr),
                                         table_samples<A...>(std::index_sequence_for<A...>{}));
        // A count of exactly one more rules out both a second call and arguments left over from an
        // earlier entry of the same signature.
        return r == kResult<R> && Seen<R, A...>::calls == before + 1 && Seen<R, A...>::args == want;
    };
    return {name, forwards, call, report, err};
}

std::vector<EntryCase> entry_cases() {
    using M = mesh_methods;
    // The names in the messages are not always those of the entries: both derivative entries
    // report as "UTILderiv", and the cell_to_node message does not name the method. The texts are
    // compared exactly.
    return {
        entry_case("UTILeval_coord_func", UTILeval_coord_func, &M::eval_coord, true, nullptr,
                   "UTILeval_coord_func: no eval_coord function found\n"),
        entry_case("UTILcoord_list_func", UTILcoord_list_func, &M::coord_list, true, nullptr,
                   "UTILcoord_list_func: no coord_list function found\n"),
        entry_case("UTILdata_list_func", UTILdata_list_func, &M::data_list, true, nullptr,
                   "UTILdata_list_func: no data_list function found\n"),
        entry_case("UTILcut", UTILcut, &M::cut, true, "UTILcut: no cut function found", nullptr),
        entry_case("UTILisosurf_func", UTILisosurf_func, &M::isosurf, true,
                   "UTILisosurf_func: No isosurf function found", nullptr),
        entry_case("UTILisoline", UTILisoline, &M::isoline, true,
                   "UTILisoline: no isoline function found", nullptr),
        entry_case("UTILthresh_null", UTILthresh_null, &M::thresh_null, true, nullptr,
                   "UTILthresh_null: no thresh_null function found\n"),
        entry_case("UTILglyph_func", UTILglyph_func, &M::glyph, true, nullptr,
                   "UTILglyph_func: no glyph function found\n"),
        entry_case("UTILcell_to_node", UTILcell_to_node, &M::cell_to_node, true, nullptr,
                   "UTILcell_to_node: no function found\n"),
        entry_case("UTILderiv3d", UTILderiv3d, &M::deriv3d, true, nullptr,
                   "UTILderiv: no deriv3d function found\n"),
        entry_case("UTILderiv2d", UTILderiv2d, &M::deriv2d, true, nullptr,
                   "UTILderiv: no deriv2d function found\n"),
        entry_case("UTILgrad", UTILgrad, &M::grad, true, "UTILgrad: no grad function found",
                   nullptr),
        entry_case("UTILcurl", UTILcurl, &M::curl, true, "UTILcurl: no curl function found",
                   nullptr),
        entry_case("UTILdiv", UTILdiv, &M::div, true, "UTILdiv: no div function found", nullptr),
        entry_case("UTILrslice_func", UTILrslice_func, &M::rslice, false, nullptr,
                   "UTILrslice_func: no rslice function found\n"),
        entry_case("UTILcontour", UTILcontour, &M::contour, true,
                   "UTILcontour: no contour function found", nullptr),
    };
}

TEST(EntryFunctions, ForwardEveryArgumentToTheirOwnSlotAndReturnItsResult) {
    for (const EntryCase& c : entry_cases()) {
        SCOPED_TRACE(c.name);
        // An entry that read a slot other than its own would find it null, report and give 0, so
        // grad, curl and div cannot be mixed up unnoticed although they have one signature.
        mesh_methods only_this{};  // every other slot empty
        ERRcapture_start();
        EXPECT_TRUE(c.forwards(only_this));
        // Forwarding must also be silent.
        EXPECT_TRUE(ERRcapture_stop().empty());
    }
}

TEST(EntryFunctions, EmptySlotsReportAndGiveZero) {
    mesh_methods none{};
    mesh_info mi{};
    // The table is there but empty, so the entries have to look at the slot itself.
    mi.methods = &none;
    for (const EntryCase& c : entry_cases()) {
        SCOPED_TRACE(c.name);
        ERRcapture_start();
        EXPECT_EQ(c.call(&mi), 0);
        std::vector<std::string> reports;
        std::string err;
        for (const ErrRecord& r : ERRcapture_stop()) {
            if (r.routine == "<stderr>")
                err += r.text;
            else
                reports.push_back(r.routine + ": " + r.text);
        }
        // Where no report is expected the list must be empty, so an entry that wrote to both
        // places would fail.
        EXPECT_EQ(reports,
                  c.report ? std::vector<std::string>{c.report} : std::vector<std::string>{});
        EXPECT_EQ(err, c.err ? c.err : "");
    }
}

// ---- a kernel registered for the wrong slot ----

// Such a kernel is reported when a record is bound, and is never called: its slot stays empty,
// so the entry reports as for a kind without the method.
TEST(WrongSlot, IsReportedAndNeverCalled) {
    // Not run on the Registered fixture: the real kernels must be absent, or their names would
    // already be taken. The setup and cleanup are therefore repeated here.
    OMtest_reset();
    OMclear_named_funcs();
    ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
    using Cut = mesh_slot::cut::type;
    // A recording kernel, so that a call made through the wrong slot would show in its counter.
    const Cut cut_kernel = recording(Cut{});
    using Shape = cell_slot::shape_func::type;
    // Static, so that the lambda below can count without a capture; with one it would not convert
    // to a plain function pointer.
    static int shape_calls = 0;
    const Shape shape_kernel = [](const float*, float*) { ++shape_calls; };
    struct Case {
        const char* name;
        // The family the kernel is added under, and the family of the slot that its name leads to.
        int registered, wanted;  // families
        // Captures the kernels by reference, which holds because the cases are used only inside
        // this test.
        std::function<int()> add;
    } cases[] = {
        // Same signature or not, what decides is the slot.
        {"isosurf_func", OM_FUNC_MESH_CUT, OM_FUNC_MESH_ISOSURF,
         [&] { return OMadd_slot_func<mesh_slot::cut>(cut_kernel, "isosurf_func"); }},
        {"shape_deriv_tri_1", OM_FUNC_CELL_SHAPE_FUNC, OM_FUNC_CELL_SHAPE_DERIV,
         [&] { return OMadd_slot_func<cell_slot::shape_func>(shape_kernel, "shape_deriv_tri_1"); }},
        {"curl_func", OM_FUNC_MESH_GRAD, OM_FUNC_MESH_CURL,
         [&] {
             // Grad and curl have the same function type, so the compiler accepts this and only
             // the family recorded with the name tells them apart.
             return OMadd_slot_func<mesh_slot::grad>(recording(mesh_slot::grad::type{}),
                                                     "curl_func");
         }},
    };
    // Adding succeeds, since the name alone is not checked against the family; the mismatch comes
    // out when a record is bound.
    for (const Case& c : cases) ASSERT_EQ(c.add(), 1) << c.name;

    OMobj_id f = FLDcreate(OMinst_obj, "Mesh", "tris");
    ASSERT_EQ(FLDset_nnodes(f, 3), 1);
    ASSERT_EQ(FLDset_nspace(f, 2), 1);
    float xy[] = {0, 0, 1, 0, 0, 1};
    ASSERT_EQ(FLDset_coord(f, xy, 6, 0), 1);
    // Gives the mesh a triangle set, so that the cell method names ending in "tri_1" are looked up
    // as well.
    ASSERT_EQ(FLDadd_cell_set(f, "Tri"), 1);
    ERRcapture_start();
    mesh_info* mi = nullptr;
    // Building the record binds the methods and still succeeds; a misplaced kernel costs only its
    // slot.
    ASSERT_EQ(FLDget_mesh_info(f, &mi), 1);
    std::vector<std::string> reports;
    for (const ErrRecord& r : ERRcapture_stop()) reports.push_back(r.text);
    std::vector<std::string> want;
    // The third case reads: "curl_func" is not a mesh method curl: it is bound to a mesh method
    // grad.
    for (const Case& c : cases)
        want.push_back(std::string("\"") + c.name + "\" is not a " + OMfunc_family_name(c.wanted) +
                       ": it is bound to a " + OMfunc_family_name(c.registered));
    // Both lists are sorted because the order in which slots are bound does not matter here, only
    // that each mismatch is reported once.
    std::sort(reports.begin(), reports.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(reports, want);
    EXPECT_EQ(mi->methods->isosurf, nullptr);
    // The rejected kernel is not moved to the slot of its own family either: binding goes by name,
    // and nothing was added as "cut_func".
    EXPECT_EQ(mi->methods->cut, nullptr);
    EXPECT_EQ(mi->methods->curl, nullptr);
    EXPECT_EQ(mi->cell_methods[0].shape_deriv, nullptr);
    // Likewise empty, as the shape kernel was added only under the name of the derivative.
    EXPECT_EQ(mi->cell_methods[0].shape_func, nullptr);

    // The entry finds the slot empty; the wrongly registered kernel is not called.
    using Seen = decltype(Seen_of(Cut{}));
    // Other tests in the same program may have called a recording method of this signature, so
    // only the difference counts.
    const int before = Seen::calls;
    ERRcapture_start();
    // Nulls and zeros are enough, as no method may be reached with them.
    const int64_t n =
        UTILisosurf_func(mi, nullptr, 0, 0, nullptr, 0.0, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    auto got = ERRcapture_stop();
    EXPECT_EQ(n, 0);
    // One message from the entry itself, and no second complaint about the binding.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "No isosurf function found");
    EXPECT_EQ(Seen::calls, before);
    EXPECT_EQ(shape_calls, 0);
    // The next record is bound the same way without a second report.
    mesh_info* again = nullptr;
    // A mismatch is reported the first time only, so building records again and again does not
    // repeat it; the slot must stay empty all the same.
    ERRcapture_start();
    ASSERT_EQ(FLDget_mesh_info(f, &again), 1);
    EXPECT_TRUE(ERRcapture_stop().empty());
    EXPECT_EQ(again->methods->isosurf, nullptr);
    // Both records go before the names and the object store are cleared, in the order the fixture
    // uses too.
    FLDfree_mesh_info(again);
    FLDfree_mesh_info(mi);
    OMclear_named_funcs();
    OMtest_reset();
}

}  // namespace
