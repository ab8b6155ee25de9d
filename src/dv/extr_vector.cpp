// A vector of three scalar node-data components (or zeros) of one field.
#include <cstdint>
#include <cstring>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/dv/field_tools.h"

namespace {

// Phase 1: the values of component i into each of X, Y and Z whose selector names it (i + 1),
// zeros into those whose selector is 0. Phase 2: X, Y and Z interleaved into out. All arrays are
// of one data type.
int KTextract_vector(int phase, int type, int i, int xs, int ys, int zs, int64_t count,
                     const void* values, void* X, void* Y, void* Z, void* out) {
    // The values are moved as raw bytes, so one routine serves all the accepted types and only the
    // element size matters. The size is looked up first but used only after the type has been
    // checked.
    const int size = DTYPEtype_size_of(type);
    if (type < DTYPE_CHAR || type > DTYPE_LONG || size == 0) {
        ERRerror("UTILextract_vector", 0, ERR_ERROR, "unknown data type");
        return 0;
    }
    const size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(size);
    if (phase == 1) {
        // Selectors count from 1, and one component may feed several axes. With selectors 2, 0, 2
        // the call for i = 0 only clears Y, and the call for i = 1 fills X and Z and clears Y
        // again.
        for (auto [sel, arr] : {std::pair{xs, X}, std::pair{ys, Y}, std::pair{zs, Z}}) {
            if (sel == i + 1)
                std::memcpy(arr, values, bytes);
            else if (sel == 0)
                std::memset(arr, 0, bytes);
        }
    } else if (phase == 2) {
        auto* o = static_cast<unsigned char*>(out);
        const unsigned char* src[3] = {static_cast<const unsigned char*>(X),
                                       static_cast<const unsigned char*>(Y),
                                       static_cast<const unsigned char*>(Z)};
        // For 4-byte values, the Z value of node 1 is read at byte 4 of its array and written at
        // byte (3 * 1 + 2) * 4 = 20.
        for (int64_t k = 0; k < count; ++k)
            for (int c = 0; c < 3; ++c)
                std::memcpy(o + (3 * k + c) * size, src[c] + k * size, static_cast<size_t>(size));
    }
    return 1;
}

}  // namespace

int KTextr_vector_update(OMobj_id module, int, int) {
    const kt::om::Params p(module);
    const OMobj_id in = p.object("in");
    const OMobj_id out = p.find("out");
    int64_t nnodes = 0;
    if (FLDget_nnodes(in, &nnodes) != 1) return 0;
    // Any other option counts as success and leaves the output untouched.
    if (p.get("select_opt", 0) != 1) return 1;
    const int xs = p.get("x_element", 0), ys = p.get("y_element", 0), zs = p.get("z_element", 0);
    int ncomp = 0;
    if (FLDget_node_data_ncomp(in, &ncomp) != 1) ncomp = 0;
    if (nnodes <= 0) return 0;

    // The output is sized and typed by the components, so they must all be scalars of one
    // type with a value per node: anything else would be copied past the arrays' ends.
    int type = -1;
    // Every component is checked, including those no selector names. The first one sets the type
    // that the others must match, which is why the type comparison starts at i = 1.
    for (int i = 0; i < ncomp; ++i) {
        int veclen = 0, t = -1;
        if (FLDget_node_data_veclen(in, i, &veclen) != 1 || FLDget_node_data_type(in, i, &t) != 1 ||
            veclen != 1 || (i > 0 && t != type) || t < DTYPE_CHAR || t > DTYPE_LONG) {
            ERRverror("KTextr_vector_update", ERR_ERROR,
                      "component %d of %s has %d values per node of type %d: a vector is built "
                      "from scalar components of one data type",
                      i, OMret_obj_name(module), veclen, t);
            return 0;
        }
        type = t;
    }
    // Still -1 only when the loop above had no component to look at, which includes a component
    // count that could not be read.
    if (type < 0) {
        ERRverror("KTextr_vector_update", ERR_ERROR, "%s has no node data to build a vector of",
                  OMret_obj_name(module));
        return 0;
    }
    ArrBlock<void> X, Y, Z;
    if (!X.alloc(type, nnodes) || !Y.alloc(type, nnodes) || !Z.alloc(type, nnodes)) {
        ERRverror("KTextr_vector_update", ERR_ERROR, "cannot allocate a vector of %lld nodes",
                  static_cast<long long>(nnodes));
        return 0;
    }
    for (int i = 0; i < ncomp; ++i) {
        ArrBlock<void> values;
        int64_t count = 0;
        int got = type;
        // The copy below takes nnodes values of the common type from this array, so both its type
        // and its count must match exactly.
        if (FLDget_node_data(in, i, &got, values.out(), &count, OM_GET_ARRAY_RD) != 1 || !values ||
            got != type || count != nnodes) {
            ERRverror("KTextr_vector_update", ERR_ERROR,
                      "component %d of %s holds %lld values, not one for each of its %lld nodes", i,
                      OMret_obj_name(module), static_cast<long long>(count),
                      static_cast<long long>(nnodes));
            return 0;
        }
        KTextract_vector(1, type, i, xs, ys, zs, nnodes, values.get(), X.get(), Y.get(), Z.get(),
                         nullptr);
    }
    ArrBlock<void> vec;
    if (!vec.alloc(type, 3 * nnodes)) {
        ERRverror("KTextr_vector_update", ERR_ERROR, "cannot allocate a vector of %lld nodes",
                  static_cast<long long>(nnodes));
        return 0;
    }
    // Phase 2 uses neither the component index, the selectors nor the values, hence the 0 and the
    // nullptr.
    KTextract_vector(2, type, 0, xs, ys, zs, nnodes, nullptr, X.get(), Y.get(), Z.get(), vec.get());
    // With all three selectors 0 the vector is zero at every node. The null value is zero as well
    // and its flag is switched on, which marks all these nodes as null; otherwise the flag is
    // explicitly 0 and zero vectors count as data.
    const bool none = xs == 0 && ys == 0 && zs == 0;
    int ok = FLDset_nnodes(out, nnodes) == 1 && FLDset_node_data_ncomp(out, 1) == 1;
    if (ok && none) FLDreset_node_minmax(out, 0);
    ok = ok && FLDset_node_data_veclen(out, 0, 3) == 1;
    char zero[8] = {};
    ok = ok && FLDset_node_null_data(out, 0, zero, type) == 1 &&
         FLDset_node_null_flag(out, 0, none ? 1 : 0) == 1;
    const int64_t n = 3 * nnodes;
    // The && chain stops at the first failure, so release() runs only when every earlier step
    // succeeded; until then vec still owns the array.
    ok = ok && FLDset_node_data(out, 0, vec.release(), type, n, OM_SET_ARRAY_FREE) == 1;
    if (!ok) {
        ERRverror("KTextr_vector_update", ERR_ERROR, "cannot set the vector of %s",
                  OMret_obj_name(module));
        return 0;
    }
    return 1;
}
