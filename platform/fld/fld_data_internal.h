// Helpers shared by the units that handle data components (values, null values, ranges, time
// steps, reference copies). Private to platform/fld.
#pragma once

#include "platform/om/om.h"

namespace fld {

// Node data lives in "node_data[i]", counted by "nnode_data"; cell data in a cell set's
// "cell_data[i]", counted by "ncell_data". Everything else about them is the same.
struct DataKind {
    OMobj_name count;
    OMobj_name array;
};
DataKind node_kind();
DataKind cell_kind();

// The component object, or the null id (null object, no such array, index out of range).
OMobj_id data_component(OMobj_id obj, const DataKind& kind, int comp);
// Why data_component found nothing: OM_ERR_MISSING for a null object, else OM_ERR_RANGE.
int data_missing_status(OMobj_id obj);
// Reports a component that is not there under the routine.
void report_no_component(const char* routine, OMobj_id obj, int comp);

// The data type of a component's values; OM_TYPE_UNSET when they have none yet.
int values_type(OMobj_id comp);

// One "prim" scalar as an 8-byte buffer in its own type → 1, 0 unset or not numeric.
int read_scalar(OMobj_id id, void* buf, int* type);
// Stores buf (holding a value of type) into a "prim" scalar, which takes that type → 1 or a
// negative status.
int write_scalar(OMobj_id id, const void* buf, int type);
// A value handed in by a caller (as many bytes as its type takes, no more) into an 8-byte
// buffer → 1, 0 for an unknown type.
int load_value(const void* src, int type, void* buf8);
// Unsets a value (a missing object is ignored).
void unset_value(OMobj_id id);

// The per-element range of component comp of node data or cell data, as
// FLDget_node_data_minmax_vec gives it: two new float arrays of veclen values (released with
// ARRfree) → 1, 0 when there is no range, negative on error.
int data_minmax_vec(OMobj_id obj, const DataKind& kind, int comp, float** min, float** max);

// The changes made inside notify once, when the outermost bracket closes.
struct OpBracket {
    OpBracket() { OMbegin_op(); }
    ~OpBracket() { OMend_op(); }
    OpBracket(const OpBracket&) = delete;
    OpBracket& operator=(const OpBracket&) = delete;
};

}  // namespace fld
