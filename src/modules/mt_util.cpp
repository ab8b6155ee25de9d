// Work partition and per-thread field pieces of the threaded extraction modules.
#include "src/modules/mt_util.h"

#include <cstdlib>

#include "platform/base/alloc.h"
#include "platform/base/arr.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/fld/mesh_info.h"

namespace {

constexpr char kMtutilRoutine[] = "MTUTIL";

// The dims the platform reports for a mesh object, released on every path.
class MtutilDims {
  public:
    // Only a return of exactly 1 counts as success; the destructor goes by the pointer instead, so
    // an array handed over by a failed call is released too.
    explicit MtutilDims(OMobj_id mesh) { ok_ = FLDget_dims(mesh, &dims_, &ndim_) == 1; }
    ~MtutilDims() {
        if (dims_) ARRfree(dims_);
    }
    // A copy would hold the same array and release it a second time.
    MtutilDims(const MtutilDims&) = delete;
    MtutilDims& operator=(const MtutilDims&) = delete;
    bool ok() const { return ok_; }

  private:
    int64_t* dims_ = nullptr;
    int ndim_ = 0;
    bool ok_ = false;
};

// A piece with every reference null and room for three dims, or null after the report of the
// allocation that failed.
mesh_info* mtutil_new_piece() {
    auto* piece = static_cast<mesh_info*>(
        kt::alloc_bytes(sizeof(mesh_info), "cannot allocate field piece"));
    if (!piece) return nullptr;
    piece->dims = static_cast<int64_t*>(
        kt::alloc_elements(3, sizeof(int64_t), "cannot allocate field piece dims"));
    if (!piece->dims) {
        // The caller gets only null on this path, so the half-made piece must be released here.
        std::free(piece);
        return nullptr;
    }
    return piece;
}

}  // namespace

int MTUTILpartition(int n, int64_t count, int64_t* shares) {
    const int64_t q = count / n;
    const int64_t r = count % n;
    // For 10 items and n = 4, q = 2 and r = 2, giving 3, 3, 2, 2. With fewer items than shares,
    // the last shares are 0.
    for (int k = 0; k < n; ++k) shares[k] = k < r ? q + 1 : q;
    return 1;
}

int MTUTILsplit_field(mesh_info* source, mesh_info** pieces, int n) {
    if (!pieces) {
        ERRerror(kMtutilRoutine, 0, ERR_ERROR, "cannot allocate out array.");
        return 0;
    }
    // Cleared before any check can fail, so the caller may pass all n entries to MTUTILfree_piece
    // after a failure.
    for (int k = 0; k < n; ++k) pieces[k] = nullptr;
    if (!source || source->ndim < 1 || source->ndim > 3 || !source->dims) {
        ERRerror(kMtutilRoutine, 0, ERR_ERROR, "mesh is not structured, cannot be divided.");
        return 0;
    }
    const int ndim = source->ndim;
    for (int k = 0; k < n; ++k) {
        mesh_info* piece = mtutil_new_piece();
        if (!piece) return 0;
        piece->mesh_id = source->mesh_id;
        piece->ndim = ndim;
        piece->nspace = source->nspace;
        piece->ncell_sets = 0;
        // Axes past ndim stay 1, so the product of all three dims is the node count for any ndim.
        for (int i = 0; i < 3; ++i) piece->dims[i] = 1;
        pieces[k] = piece;
    }
    // Cell layers, one fewer than node layers; with fewer than n of them some piece would have no
    // cells.
    const int64_t layers = source->dims[ndim - 1] - 1;
    if (layers < n) {
        ERRerror(kMtutilRoutine, 0, ERR_ERROR, "dims[ndim-1] is too small to be divided.");
        return 0;
    }
    int64_t* shares = static_cast<int64_t*>(
        kt::alloc_elements(static_cast<size_t>(n), sizeof(int64_t), "cannot allocate out array."));
    if (!shares) return 0;
    MTUTILpartition(n, layers, shares);
    for (int k = 0; k < n; ++k) {
        mesh_info* piece = pieces[k];
        for (int i = 0; i < ndim - 1; ++i) piece->dims[i] = source->dims[i];
        // 11 node layers make 10 cell layers; four pieces then get 4, 4, 3 and 3 node layers, the
        // three shared ones counted twice.
        piece->dims[ndim - 1] = shares[k] + 1;
        piece->nnodes = piece->dims[0] * piece->dims[1] * piece->dims[2];
    }
    std::free(shares);
    return 1;
}

int MTUTILfree_piece(mesh_info* piece) {
    if (!piece) return 0;
    // Only the two blocks from mtutil_new_piece are freed; the mesh object belongs to the source.
    std::free(piece->dims);
    std::free(piece);
    return 1;
}

int MTUTILno_dims(OMobj_id mesh) {
    const MtutilDims dims(mesh);
    return dims.ok() ? 0 : 1;
}
