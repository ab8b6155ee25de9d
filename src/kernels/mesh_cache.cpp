/*
 * Hands out a record's arrays from its cache and calls the record's own callback only while the
 * cached pointer is null. The three functions work alike: a null record gives null without a
 * report, while a missing callback, a result below 1 or a null array is reported through ERRerror.
 */
#include "src/kernels/mesh_cache.h"

#include "platform/base/err.h"

namespace {

constexpr const char* kFetchRoutine = "fld_info";

}  // namespace

namespace kt_kernels {

const float* mesh_coords(mesh_info* mi) {
    if (!mi) return nullptr;
    if (mi->coords) return mi->coords;
    float* p = nullptr;
    if (!mi->get_coords || mi->get_coords(mi, &p) < 1 || !p) {
        mi->coords = nullptr;
        ERRerror(kFetchRoutine, 0, ERR_ERROR, "unable to get field coordinates");
        return nullptr;
    }
    mi->coords = p;
    return p;
}

const float* mesh_points(mesh_info* mi) {
    if (!mi) return nullptr;
    if (mi->points) return mi->points;
    float* p = nullptr;
    if (!mi->get_points || mi->get_points(mi, &p) < 1 || !p) {
        mi->points = nullptr;
        ERRerror(kFetchRoutine, 0, ERR_ERROR, "unable to get field points");
        return nullptr;
    }
    mi->points = p;
    return p;
}

const int64_t* mesh_set_connect(mesh_info* mi, int32_t set) {
    // The range test must come before connect is indexed; these cases return null without a
    // report.
    if (!mi || !mi->connect || set < 0 || set >= mi->ncell_sets) return nullptr;
    if (mi->connect[set]) return mi->connect[set];
    int64_t* p = nullptr;
    if (!mi->get_connect || mi->get_connect(mi, set, &p) < 1 || !p) {
        mi->connect[set] = nullptr;
        ERRerror(kFetchRoutine, 0, ERR_ERROR, "unable to get cell set connect list");
        return nullptr;
    }
    mi->connect[set] = p;
    return p;
}

}  // namespace kt_kernels
