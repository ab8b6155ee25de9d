// The data range of a field: its first plain node-data component, or the first plain cell-data
// component of every cell set. "Plain" is a component without a node-data id and of vector
// length 1: colours, normals and the other components with a fixed meaning have no range a
// datamap could take.
#include <cstring>

#include "platform/base/dtype.h"
#include "platform/fld/fld.h"
#include "src/gd/scene/gd_geom.h"

namespace {

// Widens one value, stored in its own type at the start of an 8-byte buffer, to double. The bytes
// go through memcpy since a char buffer promises no alignment for wider types. An unlisted type
// gives false and leaves *out as it was, and the callers then drop that component.
bool as_double(const char* bytes, int type, double* out) {
    switch (type) {
        case DTYPE_CHAR: {
            int8_t v;
            std::memcpy(&v, bytes, sizeof v);
            *out = v;
            return true;
        }
        case DTYPE_BYTE: {
            uint8_t v;
            std::memcpy(&v, bytes, sizeof v);
            *out = v;
            return true;
        }
        case DTYPE_SHORT: {
            int16_t v;
            std::memcpy(&v, bytes, sizeof v);
            *out = v;
            return true;
        }
        case DTYPE_INT: {
            int32_t v;
            std::memcpy(&v, bytes, sizeof v);
            *out = v;
            return true;
        }
        case DTYPE_FLOAT: {
            float v;
            std::memcpy(&v, bytes, sizeof v);
            *out = v;
            return true;
        }
        case DTYPE_DOUBLE: {
            double v;
            std::memcpy(&v, bytes, sizeof v);
            *out = v;
            return true;
        }
        // Doubles hold integers exactly only up to 2^53, so larger values may round:
        // 9007199254740993 becomes 9007199254740992.
        case DTYPE_LONG: {
            int64_t v;
            std::memcpy(&v, bytes, sizeof v);
            *out = static_cast<double>(v);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

// Returns the range of the first plain component that passes every step. One whose type or range
// cannot be had is passed over for the next, and on 0 neither output has been written.
int GDfld_get_node_minmax(OMobj_id field, double* min, double* max) {
    int ncomp = 0;
    if (!min || !max || FLDget_node_data_ncomp(field, &ncomp) != 1) return 0;
    for (int c = 0; c < ncomp; ++c) {
        int id = 0;
        int veclen = 0;
        int type = 0;
        // Success means the component carries an id and so a fixed meaning; the failing call marks
        // a candidate.
        if (FLDget_node_data_id(field, c, &id) == 1) continue;
        if (FLDget_node_data_veclen(field, c, &veclen) != 1 || veclen != 1) continue;
        if (FLDget_node_data_type(field, c, &type) != 1) continue;
        // Eight bytes fit the widest type as_double reads.
        char lo[8] = {};
        char hi[8] = {};
        if (FLDget_node_data_minmax(field, c, lo, hi) != 1) continue;
        double a = 0.0;
        double b = 0.0;
        if (!as_double(lo, type, &a) || !as_double(hi, type, &b)) continue;
        *min = a;
        *max = b;
        return 1;
    }
    return 0;
}

// Merges the sets' ranges into one: 2..5 and -1..3 give -1..5. Sets that cannot be read or have no
// usable range are left out without failing the call.
int GDfld_get_cell_minmax(OMobj_id field, double* min, double* max) {
    int nsets = 0;
    if (!min || !max || FLDget_ncell_sets(field, &nsets) != 1) return 0;
    bool found = false;
    double lo_all = 0.0;
    double hi_all = 0.0;
    for (int s = 0; s < nsets; ++s) {
        OMobj_id set = OMnull_obj;
        int ncomp = 0;
        if (FLDget_cell_set(field, s, &set) != 1 || FLDget_cell_data_ncomp(set, &ncomp) != 1)
            continue;
        for (int c = 0; c < ncomp; ++c) {
            int id = 0;
            int veclen = 0;
            if (FLDget_cell_data_id(set, c, &id) == 1) continue;
            if (FLDget_cell_data_veclen(set, c, &veclen) != 1 || veclen != 1) continue;
            // The first plain component of the set is the set's only candidate.
            int type = 0;
            char lo[8] = {};
            char hi[8] = {};
            double a = 0.0;
            double b = 0.0;
            if (FLDget_cell_data_type(set, c, &type) == 1 &&
                FLDget_cell_data_minmax(set, c, lo, hi) == 1 && as_double(lo, type, &a) &&
                as_double(hi, type, &b)) {
                // The first range is taken whole through found; otherwise the starting 0.0 would
                // turn a lone 2..5 into 0..5.
                if (!found || a < lo_all) lo_all = a;
                if (!found || b > hi_all) hi_all = b;
                found = true;
            }
            // Leaves the set even when the range could not be read, so a later component, another
            // quantity, never stands in.
            break;
        }
    }
    if (!found) return 0;
    *min = lo_all;
    *max = hi_all;
    return 1;
}
