/*
 * Converts downsize factors and plane indexes between the host grid, whose sizes come from
 * info_params, and the local grid, whose sizes local_dims reads from the field. The downsize
 * updates end in downsize, which works the factors out afresh. The plane updates go through
 * scale_plane: FEKTConvParamsDimsUpdate follows whichever index changed, while
 * FEKTConvParamsLocalDimsUpdate recomputes the local index from the host one after the local grid
 * changed size, remembering the sizes in prev_local_dim1 to prev_local_dim3.
 */
#include "src/fe/fe_convert.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>

#include "platform/base/arr.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"

namespace {

const char* const kAxes[3] = {"i", "j", "k"};

struct LocalDims {
    int64_t d[3] = {0, 0, 0};
    int n = 0;
    bool ok = false;
};

// On failure ok stays false and the sizes 0. n is the field's own number of dimensions and may
// exceed 3, so loops over d need both bounds.
LocalDims local_dims(OMobj_id field) {
    LocalDims out;
    int64_t* dims = nullptr;
    int n = 0;
    if (OMis_null_obj(field) || FLDget_dims(field, &dims, &n) != 1 || !dims) return out;
    out.ok = true;
    out.n = n;
    for (int a = 0; a < 3 && a < n; ++a) out.d[a] = dims[a];
    ARRfree(dims);
    return out;
}

std::string name(const char* stem, int axis) { return std::string(stem) + kAxes[axis]; }
std::string dim_name(const char* stem, int axis) { return std::string(stem) + static_cast<char>('1' + axis); }

// plane × to ÷ from, truncated, kept within an int.
int scale_plane(int64_t plane, int64_t to, int64_t from) {
    // The product of two 64-bit values can overflow 64 bits, hence the 128-bit type. Plane 50 of
    // 100 host planes on 20 local ones gives 50 * 20 / 100 = 10; from must not be 0, which the
    // callers check.
    const __int128 v = static_cast<__int128>(plane) * to / from;
    return static_cast<int>(std::clamp<__int128>(v, INT_MIN, INT_MAX));
}

int downsize(OMobj_id obj) {
    const kt::om::Params p(obj);
    if (p.get<int>("active", 1) == 0) return 1;
    const LocalDims l = local_dims(p.object("field"));
    const kt::om::Params info(p.object("info_params"));
    int64_t h[3], info_factor[3], host_factor[3];
    for (int a = 0; a < 3; ++a) {
        h[a] = info.get<int64_t>(dim_name("dim", a).c_str(), 0);
        info_factor[a] = info.get<int64_t>(name("downsize_", a).c_str(), 0);
        host_factor[a] = p.get<int64_t>(name("host_downsize_", a).c_str(), 0);
    }
    const int n = l.n;
    int64_t host_limit = 0, local_limit = 0;
    // The smallest dimension sets one limit for all axes. min_element needs a non-empty range
    // within the 3 entries, so other counts leave both limits 0.
    if (n >= 1 && n <= 3) {
        host_limit = *std::min_element(h, h + n) - 1;
        local_limit = *std::min_element(l.d, l.d + n) - 1;
    }
    p.set("host_downsize_max", host_limit);
    for (int a = 0; a < n && a < 3; ++a) {
        // A factor of 0 on either side means none: the local grid is then taken whole.
        int64_t f = 1;
        // A host factor of 8 over an info factor of 3 is 2.67, cut to 2.
        if (info_factor[a] > 0)
            f = static_cast<int64_t>(static_cast<float>(host_factor[a]) / static_cast<float>(info_factor[a]));
        // The lower bound comes last, so a limit of 0 still gives a factor of 1.
        f = std::max<int64_t>(std::min(f, local_limit), 1);
        p.set(name("local_downsize_", a).c_str(), static_cast<int>(std::min<int64_t>(f, INT_MAX)));
    }
    p.set("update", 1);
    return 0;
}

}  // namespace

int FEKTConvDownsizeParamsUpdate(OMobj_id obj, int, int) { return downsize(obj); }

int FEKTConvDownsizeParamsDimsUpdate(OMobj_id obj, int, int) {
    // A missing active stops this entry, whereas downsize alone would read it as 1.
    const std::optional<int> active = kt::om::Params(obj).get<int>("active");
    if (!active || *active == 0) return 1;
    return downsize(obj);
}

int FEKTConvDownsizeParamsLocalDimsUpdate(OMobj_id obj, int mask, int seq) {
    return FEKTConvDownsizeParamsDimsUpdate(obj, mask, seq);
}

int FEKTConvDownsizeParamslInst(OMobj_id obj, int, int) {
    const std::optional<int> on = kt::om::Params(obj).get<int>("on_inst");
    if (on && *on != 0) downsize(obj);
    return 1;
}

int FEKTConvDownsizeParamsDeinst(OMobj_id, int, int) { return 0; }

int FEKTConvParamsUpdate(OMobj_id, int, int) { return 1; }
int FEKTConvParamsCtrlDeinst(OMobj_id, int, int) { return 1; }

int FEKTConvParamsUpdateAxis(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const std::optional<int> axis = p.get<int>("axis");
    if (!axis) return 0;
    if (*axis < 0 || *axis > 2) return 1;
    for (const char* stem : {"host_plane_", "local_plane_"})
        if (const std::optional<int> v = p.get<int>(name(stem, *axis).c_str())) p.set(name(stem, *axis).c_str(), *v);
    return 1;
}

int FEKTConvParamsDimsUpdate(OMobj_id obj, int, int seq) {
    const kt::om::Params p(obj);
    const LocalDims l = local_dims(p.object("field"));
    const OMobj_id info_id = p.object("info_params");
    if (OMis_null_obj(info_id)) return 1;
    const kt::om::Params info(info_id);
    int64_t h[3];
    bool dim2_flag = false;
    for (int a = 0; a < 3; ++a) {
        const std::optional<int64_t> v = info.get<int64_t>(dim_name("dim", a).c_str());
        // An unknown host size is taken as the local one, so that axis maps one to one; if dim2
        // has changed and has no value, axis 0 may be recomputed from its local index below.
        h[a] = v ? *v : l.d[a];
        if (a == 1 && !v && info.changed("dim2", seq)) dim2_flag = true;
    }
    for (int a = 0; a < 3; ++a) {
        if (a == 1 && l.n <= 1) break;
        if (a == 2 && l.n <= 2) break;
        const std::string host = name("host_plane_", a), local = name("local_plane_", a);
        // The host index wins if both changed, and only one direction runs per axis. With 100 host
        // and 50 local planes, host 31 gives local 15; converting back would turn the 31 into 30.
        if (p.changed(host.c_str(), seq)) {
            const std::optional<int> v = p.get<int>(host.c_str());
            if (v && h[a] > 0) p.set(local.c_str(), scale_plane(*v, l.d[a], h[a]));
        } else if (p.changed(local.c_str(), seq) || (a == 0 && dim2_flag)) {
            const std::optional<int> v = p.get<int>(local.c_str());
            if (v && l.d[a] > 0) p.set(host.c_str(), scale_plane(*v, h[a], l.d[a]));
        }
    }
    return 1;
}

int FEKTConvParamsLocalDimsUpdate(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const OMobj_id field = p.object("field");
    if (OMis_null_obj(field)) return 1;
    const LocalDims l = local_dims(field);
    if (!l.ok) return 0;
    int64_t h[3] = {0, 0, 0};
    const OMobj_id info_id = p.object("info_params");
    if (OMis_null_obj(p.find("info_params"))) {
        // No such value: the host grid is unknown.
    } else if (OMis_null_obj(info_id)) {
        return 1;
    } else {
        const kt::om::Params info(info_id);
        for (int a = 0; a < 3; ++a) h[a] = info.get<int64_t>(dim_name("dim", a).c_str(), 0);
    }
    for (int a = 0; a < 3; ++a) {
        const std::string prev = dim_name("prev_local_dim", a);
        if (l.d[a] == p.get<int64_t>(prev.c_str(), -1)) continue;
        const std::optional<int> host = p.get<int>(name("host_plane_", a).c_str());
        // Skipped without recording the size, so the axis is tried again on a later call once its
        // host size and index are known.
        if (!host || h[a] <= 0) continue;
        p.set(name("local_plane_", a).c_str(), scale_plane(*host, l.d[a], h[a]));
        p.set(prev.c_str(), l.d[a]);
    }
    return 1;
}

int FEKTConvParamslInst(OMobj_id obj, int mask, int seq) {
    const std::optional<int> on = kt::om::Params(obj).get<int>("on_inst");
    if (on && *on != 0) FEKTConvParamsDimsUpdate(obj, mask, seq);
    return 1;
}
