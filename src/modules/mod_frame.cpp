/*
 * Carries the steps field modules share: checking the input, building cell sets, carrying node
 * components over and emptying an output. The workers report a failure where it happens and return
 * 0, so a caller just passes the 0 on. Platform resources sit in objects whose destructors release
 * them, which covers early returns too. A module typically checks its input first, then adds cell
 * sets in index order and fills node data last; on failure the output can be emptied as a whole.
 */
#include "src/modules/mod_frame.h"

#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/base/thread_pool.h"
#include "platform/fld/fld.h"
#include "platform/fld/mesh_info.h"

namespace kt_modules {

namespace {
constexpr int kText = 1024;
}  // namespace

// Always returning 0 lets a caller report and leave in one statement.
int fail(const char* routine, const char* text) {
    ERRerror(routine, 0, ERR_ERROR, text);
    return 0;
}

int thread_count_of(OMobj_id module, const char* routine) {
    const OMobj_id id = OMfind_subobj(module, OMstr_to_name("nthreads"), 0);
    int n = 0;
    // A missing object, an unreadable value and 0 are treated alike.
    if (OMis_null_obj(id) || OMget_int_val(id, &n) != 1 || n == 0) return kt::thread_count();
    if (n > 0) return n;
    char path[512];
    // The path may not be available, so the message falls back to the plain name.
    const char* where = OMret_obj_path(id, path, sizeof path);
    ERRverror(routine, ERR_WARNING, "%s is %d, no thread count: one thread is taken",
              where ? where : "nthreads", n);
    return 1;
}

bool tell_negative_cell_data(OMobj_id module, const char* routine, const int* list, int64_t n) {
    // A null list skips the loop and counts as having no bad entry. The first negative entry ends
    // the search: for 0, 2, -1 the warning names index 2 and value -1.
    for (int64_t i = 0; list && i < n; ++i) {
        if (list[i] >= 0) continue;
        const OMobj_id id = OMfind_subobj(module, OMstr_to_name("cell_data"), 0);
        char path[512];
        const char* where = OMis_null_obj(id) ? nullptr : OMret_obj_path(id, path, sizeof path);
        ERRverror(routine, ERR_WARNING, "%s[%lld] is %d, no component: no cell data is carried",
                  where ? where : "cell_data", static_cast<long long>(i), list[i]);
        return false;
    }
    return true;
}

bool input_has(const char* routine, OMobj_id obj, const char* input, const char* needs,
               const char* what) {
    const OMobj_id port = OMfind_subobj(obj, OMstr_to_name(input), 0);
    // The target starts as the port itself, so if the port refers to nothing that can be read, the
    // port is what gets tested.
    OMobj_id target = port;
    OMget_obj_val(port, &target);
    // A null target passes: this check is about objects of the wrong kind, and an input without an
    // object is left to the caller's own reads.
    if (OMis_null_obj(target) || !OMis_null_obj(OMfind_subobj(target, OMstr_to_name(needs), 1)))
        return true;
    char from[512], to[512];
    const char* a = OMret_obj_path(port, from, sizeof from);
    const char* b = OMret_obj_path(target, to, sizeof to);
    ERRverror(routine, ERR_ERROR, "%s refers to %s, which has no %s", a ? a : input,
              b ? b : "another object", what);
    return false;
}

MeshInfo::~MeshInfo() {
    // The pointer stays null when the description was never created, for instance after an early
    // return.
    if (mi_) FLDfree_mesh_info(mi_);
}

InterpTable::~InterpTable() {
    if (table_) FLDinterp_end(table_);
}

// Push and pop must pair up, so ranges have to be nested as scopes are; the destructor keeps this
// on early returns.
StatusRange::StatusRange(int lo, int hi) {
    OMpush_status_range(lo, hi);
}

StatusRange::~StatusRange() {
    OMpop_status_range();
}

bool stop_requested(int percent) {
    int stop = 0;
    OMstatus_check(percent, nullptr, &stop);
    return stop != 0;
}

int copy_coord_units(OMobj_id in, OMobj_id out, const char* routine) {
    char units[kText] = {};
    // Units are optional, so failing to read them counts as success and leaves the output's units
    // as they are.
    if (FLDget_coord_units(in, units, kText) != 1) return 1;
    if (FLDset_coord_units(out, units) != 1) return fail(routine, "Error setting units");
    return 1;
}

int add_cell_set(OMobj_id out, int index, const char* type, int64_t ncells, ArrBlock<int64_t> list,
                 int64_t size, const char* routine, const char* add_text, OMobj_id* set) {
    if (FLDadd_cell_set(out, type) != 1) return fail(routine, add_text);
    // The new set is looked up by number, so index must equal the number of sets the output had
    // before the call.
    if (FLDget_cell_set(out, index, set) != 1) return fail(routine, "Error getting cell set");
    if (FLDset_ncells(*set, ncells) != 1) return fail(routine, "Error setting ncells");
    // Ownership passes to the set with this call. On the failures above, the list is still held by
    // the parameter and is freed with it.
    if (FLDset_node_connect(*set, list.release(), size, OM_SET_ARRAY_FREE) != 1)
        return fail(routine, "Error setting cell connect list");
    return 1;
}

int prepare_cell_data(OMobj_id set, int ncomp, const char* routine) {
    if (FLDset_cell_set(set, "Cell_Data_Set") != 1) return fail(routine, "Error setting cell type");
    // Going through 0 drops components the set already had, before room for the new ones is made.
    if (FLDset_cell_data_ncomp(set, 0) != 1 || FLDset_cell_data_ncomp(set, ncomp) != 1)
        return fail(routine, "Error setting cell data ncomp");
    return 1;
}

// The component is declared first, then both arrays are opened, filled and closed, and the null
// settings come last. Output component j must already have room, as the component count is not set
// here.
int carry_node_comp(OMobj_id in, int c, OMobj_id out, int j, const char* routine, FillRef fill) {
    char units[kText] = {};
    char label[kText] = {};
    if (FLDget_node_data_units(in, c, units, kText) != 1) units[0] = '\0';
    if (FLDget_node_data_label(in, c, label, kText) != 1) label[0] = '\0';
    int veclen = 0;
    if (FLDget_node_data_veclen(in, c, &veclen) != 1) return fail(routine, "Error getting veclen");
    if (FLDset_node_data_comp(out, j, veclen, label, units) != 1)
        return fail(routine, "Error setting node component");
    int id = 0;
    if (FLDget_node_data_id(in, c, &id) == 1) FLDset_node_data_id(out, j, id);
    if (FLDcopy_node_minmax(in, out, c, j) != 1 || FLDcopy_node_minmax_vec(in, out, c, j) != 1)
        return fail(routine, "Error copying node minmax");

    ArrBlock<void> in_values, out_values;
    int type = OM_TYPE_UNSET;
    int64_t size = 0;
    if (FLDget_node_data_v(in, c, &type, in_values.out(), &size, OM_GET_ARRAY_RD) != 1)
        return fail(routine, "cannot get node data");
    // Asks for the output array in the input's type, so fill can treat both arrays alike.
    int out_type = type;
    if (FLDget_node_data_v(out, j, &out_type, out_values.out(), &size, OM_GET_ARRAY_WR) != 1)
        return fail(routine, "Error setting node data");
    int null_flag = 0;
    char null_value[8] = {};
    if (FLDget_node_null_data(in, c, &null_flag, null_value) != 1)
        return fail(routine, "cannot get null data");

    // Only borrows the arrays and the null value, so fill must not keep the pointers beyond its
    // call.
    const CompValues v{type, veclen, in_values.get(), out_values.get(), null_flag, null_value};
    // The callable has already reported its failure, so no second message is added.
    if (fill(v) != 1) return 0;
    // The values are committed before the null flag is set, so a failure below leaves them
    // written.
    out_values.reset();
    in_values.reset();
    if (null_flag) {
        if (FLDset_node_null_data(out, j, null_value, type) != 1)
            return fail(routine, "Error setting null value");
    } else if (FLDset_node_null_flag(out, j, 0) != 1) {
        // Cleared explicitly, so a flag left on the output component from before does not make
        // valid values count as null.
        return fail(routine, "Error setting null flag");
    }
    return 1;
}

int empty_output(OMobj_id out) {
    // Every part is tried, whatever failed before it.
    bool ok = FLDset_ncell_sets(out, 0) == 1;
    // A mesh (an isosurface's, a band's) has no node data to drop.
    int ncomp = 0;
    // Only the answer that node data is missing skips the step; after another failure the reset is
    // still tried and counts in the result.
    if (FLDget_node_data_ncomp(out, &ncomp) != OM_ERR_MISSING)
        ok &= FLDset_node_data_ncomp(out, 0) == 1;
    int grid = -1;
    // Without a readable grid type the output is treated as a plain node list, emptied through its
    // node count and coordinates.
    if (FLDget_grid_type(out, &grid) != 1) {
        ok &= FLDset_nnodes(out, 0) == 1;
        ok &= FLDset_coord(out, nullptr, 0, OM_SET_ARRAY_FREE) == 1;
        return ok ? 1 : 0;
    }
    int ndim = 0;
    // Bounds ndim to the three zeros below, which are read as the new dimensions.
    if (FLDget_ndim(out, &ndim) != 1 || ndim < 1 || ndim > 3) return 0;
    const int64_t none[3] = {0, 0, 0};
    ok &= FLDset_dims(out, none) == 1;
    // Coordinates are dropped just for this grid type; for other grids the zero dimensions are all
    // that is set.
    if (grid == FLD_GRID_STRUCT) ok &= FLDset_coord(out, nullptr, 0, OM_SET_ARRAY_FREE) == 1;
    return ok ? 1 : 0;
}

}  // namespace kt_modules
