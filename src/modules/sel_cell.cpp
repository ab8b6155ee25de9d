// The cell-set selection module: an output whose cell sets are references to a chosen subset
// of the input's cell sets, each listed once and in the input's order.
#include <algorithm>
#include <cstdint>

#include "platform/base/arr_block.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"

namespace {

constexpr char kSelCellRoutine[] = "select cell sets";

}  // namespace

int DVselect_cells_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const OMobj_id in = p.find("in");
    const ArrBlock<const int> sets = p.get_array<int>("sets");
    const OMobj_id out_cells = OMfind_subobj(obj, OMstr_to_name("out_cells"), 0);
    const OMobj_id list = OMfind_subobj(out_cells, OMstr_to_name("cell_set"), 0);
    if (OMis_null_obj(list)) return kt_modules::fail(kSelCellRoutine, "cannot get cell sets");
    OMset_obj_ref(list, OMnull_obj, 0);
    int nsets = 0;
    if (FLDget_ncell_sets(in, &nsets) != 1 || nsets == 0) return 0;
    const int* first = sets.get();
    const int* last = first ? first + sets.size() : first;
    for (int i = 0; i < nsets; ++i) {
        OMobj_id set = OMnull_obj;
        if (FLDget_cell_set(in, i, &set) != 1)
            return kt_modules::fail(kSelCellRoutine, "cannot get cell set");
        if (std::find(first, last, i) == last) continue;
        if (OMadd_obj_ref(list, set, 0) != 1)
            return kt_modules::fail(kSelCellRoutine, "cannot reference cell set");
    }
    return 1;
}
