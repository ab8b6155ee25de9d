/*
 * Extends accumulated polylines with newly traced streamlines, and copies or empties whole fields.
 * KTfield_splice_paths copies the streamlines when there are no paths yet; otherwise it cuts the
 * matching paths at their particles, appends the nodes of the new lines and writes the result
 * back. The paths_read helpers check array sizes and node numbers up front, so that the splice can
 * index without tests of its own. The spliced arrays are complete before the paths field is first
 * written, so a failure until then leaves the old paths in place.
 */
#include "src/dv/advect_paths.h"

#include <cstdint>
#include <cstring>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/cell_catalogue.h"
#include "platform/fld/fld.h"

namespace {

constexpr int kPathsName = 128;   // cell-set names and user names
constexpr int kPathsText = 1024;  // node-data labels and units

// A field's mesh as the splice reads it: nnodes nodes of nspace coordinates each, checked to be
// all there.
struct PathsMesh {
    int64_t nnodes = 0;
    int nspace = 0;
    // Coordinates lie node by node: with nspace 2, axis 1 of node 3 is xyz[3 * 2 + 1], element 7.
    ArrBlock<float> xyz;
    // Axis a of node i; axes the field does not have are 0, so that fields of two and of three
    // coordinates compare alike.
    float at(int64_t i, int a) const { return a < nspace ? xyz[i * nspace + a] : 0.0f; }
    // The comparison is exact, without a tolerance, so a particle has to carry the very
    // coordinates of the path node. A NaN matches nothing.
    bool same_point(int64_t i, const PathsMesh& o, int64_t j) const {
        return at(i, 0) == o.at(j, 0) && at(i, 1) == o.at(j, 1) && at(i, 2) == o.at(j, 2);
    }
};

// Without nodes this returns 1 and leaves xyz unset, so nnodes has to be known to be positive
// before at() is called.
int paths_read_mesh(OMobj_id field, const char* what, PathsMesh* m) {
    if (FLDget_nnodes(field, &m->nnodes) != 1 || m->nnodes < 0)
        return advec_fail("cannot get nnodes of the %s", what);
    if (FLDget_nspace(field, &m->nspace) != 1 || m->nspace < 1 || m->nspace > 3)
        return advec_fail("the %s have %d coordinates per node, not 1 to 3", what, m->nspace);
    if (m->nnodes == 0) return 1;
    int64_t size = 0;
    if (FLDget_coord(field, m->xyz.out(), &size, OM_GET_ARRAY_RD) != 1 || !m->xyz)
        return advec_fail("cannot get coordinates of the %s", what);
    if (size < m->nnodes * m->nspace)
        return advec_fail("the %s have %lld coordinates, too few for %lld nodes of %d", what,
                          static_cast<long long>(size), static_cast<long long>(m->nnodes),
                          m->nspace);
    return 1;
}

// The polyline list of cell set `index`, checked against the node count.
int paths_read_lines(OMobj_id field, int index, int64_t nnodes, const char* what, int* npolys,
                     ArrBlock<int64_t>* list) {
    OMobj_id set = OMnull_obj;
    if (FLDget_cell_set(field, index, &set) != 1) return advec_fail("cannot get cell set");
    if (FLDget_npolys(set, npolys) != 1 || *npolys < 0) return advec_fail("cannot get ncells");
    if (*npolys == 0) return 1;
    int64_t size = 0;
    if (FLDget_poly_connect(set, list->out(), &size, OM_GET_ARRAY_RD) != 1 || !*list ||
        size < 2 * int64_t{*npolys})
        return advec_fail("cannot get cell connectivity");
    // Each polyline is a pair, its first and last node, and the splice walks the node numbers
    // between them. Keeping both ends in range therefore keeps the whole walk in range. A pair
    // with its first node above its last passes here; the splice handles that case.
    for (int p = 0; p < *npolys; ++p) {
        const int64_t a = (*list)[2 * p], b = (*list)[2 * p + 1];
        if (a < 0 || b < 0 || a >= nnodes || b >= nnodes)
            return advec_fail("polyline %d of the %s runs from node %lld to %lld, outside the "
                              "%lld nodes",
                              p, what, static_cast<long long>(a), static_cast<long long>(b),
                              static_cast<long long>(nnodes));
    }
    return 1;
}

// Component 0 as floats, veclen values for each of nnodes nodes.
int paths_read_values(OMobj_id field, int64_t nnodes, int veclen, const char* what,
                      ArrBlock<float>* v) {
    if (nnodes == 0) return 1;
    int64_t size = 0;
    if (FLDget_node_data_n(field, 0, v->out(), &size, OM_GET_ARRAY_RD) != 1 || !*v)
        return advec_fail("cannot get node data of the %s", what);
    if (size < nnodes * veclen)
        return advec_fail("the %s have %lld node values, too few for %lld nodes of %d", what,
                          static_cast<long long>(size), static_cast<long long>(nnodes), veclen);
    return 1;
}

// The mesh part of a copy → 1, or 0 (nothing reported: the caller empties the target).
int paths_copy_cell_set(OMobj_id s_set, OMobj_id target, int index) {
    int type = 0;
    char name[kPathsName] = {};
    if (FLDget_cell_type(s_set, &type) != 1 ||
        FLDget_cell_set_name(s_set, name, kPathsName) != 1 || FLDadd_cell_set(target, name) != 1)
        return 0;
    // The new set is fetched by index, so index has to equal the number of sets the target held
    // before. KTfield_copy sees to this by removing the target's sets and then adding from 0
    // upwards.
    OMobj_id t_set = OMnull_obj;
    if (FLDget_cell_set(target, index, &t_set) != 1) return 0;
    char user[kPathsName] = {};
    if (FLDget_cell_set_user_name(s_set, user, kPathsName) == 1 && user[0] &&
        FLDset_cell_set_user_name(t_set, user) != 1)
        return 0;
    int64_t size = 0;
    // These three types are counted in polys and listed through poly_connect, the others in cells
    // through node_connect. Polyhedra have a second array, the node counts, that goes with their
    // list.
    if (type == FLD_CELL_POLYLINE || type == FLD_CELL_POLYTRI || type == FLD_CELL_POLYHEDRON) {
        int npolys = 0;
        if (FLDget_npolys(s_set, &npolys) != 1 || FLDset_npolys(t_set, npolys) != 1) return 0;
        if (npolys > 0) {
            ArrBlock<int64_t> list;
            if (FLDget_poly_connect(s_set, list.out(), &size, OM_GET_ARRAY_RD) != 1 || !list ||
                FLDset_poly_connect(t_set, list.get(), size, OM_SET_ARRAY_STATIC) != 1)
                return 0;
            if (type == FLD_CELL_POLYHEDRON) {
                ArrBlock<int32_t> counts;
                if (FLDget_poly_nnodes(s_set, counts.out(), &size, OM_GET_ARRAY_RD) != 1 ||
                    !counts || FLDset_poly_nnodes(t_set, counts.get(), size, OM_SET_ARRAY_STATIC) != 1)
                    return 0;
            }
        }
    } else {
        int64_t ncells = 0;
        if (FLDget_ncells(s_set, &ncells) != 1 || FLDset_ncells(t_set, ncells) != 1) return 0;
        if (ncells > 0) {
            ArrBlock<int64_t> list;
            if (FLDget_node_connect(s_set, list.out(), &size, OM_GET_ARRAY_RD) != 1 || !list ||
                FLDset_node_connect(t_set, list.get(), size, OM_SET_ARRAY_STATIC) != 1)
                return 0;
        }
    }
    // Cell data: what cannot be taken is left out, the cells themselves are whole.
    int ncomp = 0;
    if (FLDget_cell_data_ncomp(s_set, &ncomp) != 1 || FLDset_cell_data_ncomp(t_set, ncomp) != 1)
        return 1;
    for (int c = 0; c < ncomp; ++c) {
        int veclen = 0, id = 0;
        if (FLDget_cell_data_veclen(s_set, c, &veclen) == 1)
            FLDset_cell_data_veclen(t_set, c, veclen);
        if (FLDget_cell_data_id(s_set, c, &id) == 1) FLDset_cell_data_id(t_set, c, id);
        ArrBlock<void> values;
        int dtype = -1;
        if (FLDget_cell_data_v(s_set, c, &dtype, values.out(), &size, OM_GET_ARRAY_RD) != 1 ||
            !values)
            continue;
        FLDset_cell_data(t_set, c, values.get(), dtype, size, OM_SET_ARRAY_STATIC);
    }
    return 1;
}

// Stops with a report at the first failure, and components set by then stay in the target. Only
// labels and units that cannot be read are let pass, as empty text.
int paths_copy_node_data(OMobj_id source, OMobj_id target, int64_t nnodes) {
    int ncomp = 0;
    if (FLDget_node_data_ncomp(source, &ncomp) != 1) return advec_fail("Error getting ncomp");
    if (FLDset_node_data_ncomp(target, ncomp) != 1) return advec_fail("Error setting nnode_data");
    for (int c = 0; c < ncomp; ++c) {
        int dtype = -1, veclen = 0;
        if (FLDget_node_data_type(source, c, &dtype) != 1)
            return advec_fail("Error getting data type");
        if (FLDget_node_data_veclen(source, c, &veclen) != 1 || veclen < 0)
            return advec_fail("Error getting veclen");
        ArrBlock<void> values;
        int64_t size = 0;
        if (nnodes > 0 &&
            (FLDget_node_data_v(source, c, &dtype, values.out(), &size, OM_GET_ARRAY_RD) != 1 ||
             !values))
            return advec_fail("cannot get node data");
        // A veclen of 3 over 100 nodes needs 300 values; the target is given just those, even when
        // the source array is longer. Without nodes both sides are 0 and the test passes.
        if (size < veclen * nnodes)
            return advec_fail("node data component %d holds %lld values, too few for %lld nodes "
                              "of %d",
                              c, static_cast<long long>(size), static_cast<long long>(nnodes),
                              veclen);
        char label[kPathsText] = {}, units[kPathsText] = {};
        if (FLDget_node_data_units(source, c, units, kPathsText) != 1) units[0] = '\0';
        if (FLDget_node_data_label(source, c, label, kPathsText) != 1) label[0] = '\0';
        if (FLDset_node_data_comp(target, c, veclen, label, units) != 1)
            return advec_fail("Error setting node component");
        if (nnodes == 0) continue;
        if (FLDset_node_data(target, c, values.get(), dtype, veclen * nnodes, OM_SET_ARRAY_STATIC) !=
            1)
            return advec_fail("Error setting node data");
        if (FLDcopy_node_minmax(source, target, c, c) != 1 ||
            FLDcopy_node_minmax_vec(source, target, c, c) != 1)
            return advec_fail("Error copying node minmax");
    }
    return 1;
}

}  // namespace

int advec_fail(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    ERRvverror("advec", ERR_ERROR, format, ap);
    va_end(ap);
    return 0;
}

void KTfield_clear(OMobj_id field) {
    const ErrSquash quiet;
    const int64_t dims[3] = {0, 0, 0};
    FLDset_nnodes(field, 0);
    FLDset_dims(field, dims);
    FLDset_node_data_ncomp(field, 0);
    FLDset_ncell_sets(field, 0);
}

int KTfield_copy(OMobj_id source, OMobj_id target) {
    int64_t nnodes = 0;
    int nspace = 0, nsets = 0;
    ArrBlock<float> xyz;
    int64_t size = 0;
    // The terms run left to right and stop at the first failure, so the source's counts and
    // coordinates are checked before anything is written to the target. A source without nodes or
    // cell sets counts as a failure too, and empties the target. The last term drops the target's
    // old cell sets, which would otherwise shift the indices used in the loop below.
    const bool mesh =
        FLDget_nnodes(source, &nnodes) == 1 && FLDget_nspace(source, &nspace) == 1 &&
        FLDget_ncell_sets(source, &nsets) == 1 && nnodes > 0 && nspace > 0 && nsets > 0 &&
        FLDget_coord(source, xyz.out(), &size, OM_GET_ARRAY_RD) == 1 && xyz &&
        size >= nnodes * nspace && FLDset_nnodes(target, nnodes) == 1 &&
        FLDset_nspace(target, nspace) == 1 &&
        FLDset_coord(target, xyz.get(), nnodes * nspace, OM_SET_ARRAY_STATIC) == 1 &&
        FLDset_ncell_sets(target, 0) == 1;
    if (!mesh) {
        KTfield_clear(target);
        return 0;
    }
    xyz.reset();
    for (int s = 0; s < nsets; ++s) {
        OMobj_id set = OMnull_obj;
        if (FLDget_cell_set(source, s, &set) != 1 || paths_copy_cell_set(set, target, s) != 1) {
            KTfield_clear(target);
            return 0;
        }
    }
    // The mesh is whole by now, so a failure in the node data returns 0 but leaves the copied
    // nodes and cells in the target.
    return paths_copy_node_data(source, target, nnodes);
}

int KTfield_splice_paths(OMobj_id lines, OMobj_id paths, OMobj_id particles) {
    int64_t old_nnodes = 0;
    // A node count that cannot be read is treated like 0: there is nothing to extend, and the new
    // streamlines become the paths.
    if (FLDget_nnodes(paths, &old_nnodes) != 1 || old_nnodes == 0) {
        KTfield_copy(lines, paths);
        return 1;
    }
    PathsMesh N, P, A;
    if (paths_read_mesh(lines, "new streamlines", &N) != 1 ||
        paths_read_mesh(particles, "particles", &P) != 1)
        return 0;
    if (N.nnodes < 1 || P.nnodes < 1) return advec_fail("too few points");
    // Lines traced from other seeds than these particles: the paths stay as they are.
    if (!P.same_point(0, N, 0)) return 1;
    if (paths_read_mesh(paths, "accumulated paths", &A) != 1) return 0;
    int B = 0, BA = 0;
    if (FLDget_node_data_veclen(lines, 0, &B) != 1 || B < 1)
        return advec_fail("Error getting veclen");
    // Old and new values end up in one array with a single stride, so both need the same veclen.
    // Component 0 is the one that is spliced.
    if (FLDget_node_data_veclen(paths, 0, &BA) != 1 || BA != B)
        return advec_fail("the accumulated paths carry %d values per node, the new streamlines %d",
                          BA, B);
    ArrBlock<float> nv, av;
    if (paths_read_values(lines, N.nnodes, B, "new streamlines", &nv) != 1 ||
        paths_read_values(paths, A.nnodes, B, "accumulated paths", &av) != 1)
        return 0;
    int nsets = 0, asets = 0;
    if (FLDget_ncell_sets(lines, &nsets) != 1 || FLDget_ncell_sets(paths, &asets) != 1)
        return advec_fail("cannot get nsets");

    // The result takes its coordinate count from the new streamlines: older paths with two
    // coordinates get 0 on a third axis.
    const int nspace = N.nspace;
    ArrList<float> xyz, values;
    ArrList<int64_t> polys;
    // Nodes spliced so far, which is also the number of the next path's first node.
    int64_t I = 0;
    int64_t p = 0;  // the particle of the next new streamline, over all cell sets
    // Sets are paired by index up to the shorter count, and their paths are collected in the same
    // arrays, which become one cell set.
    for (int c = 0; c < nsets && c < asets; ++c) {
        int nu = 0, nk = 0;
        ArrBlock<int64_t> nl, al;
        if (paths_read_lines(lines, c, N.nnodes, "new streamlines", &nu, &nl) != 1 ||
            paths_read_lines(paths, c, A.nnodes, "accumulated paths", &nk, &al) != 1)
            return 0;
        // Each counter stops at the end of what it counts: a new streamline without a path or a
        // particle left has nothing to continue.
        for (int u = 0, k = 0; u < nu && k < nk && p < P.nnodes;) {
            const int64_t v = nl[2 * u], w = nl[2 * u + 1];
            // A streamline of a single node has nothing to append. Its path is passed over with it
            // and does not reach the output, and the three counters step together to keep the
            // pairing.
            if (v == w) {
                ++u, ++k, ++p;
                continue;
            }
            const int64_t G = al[2 * k], E = al[2 * k + 1];
            // Finds the first node of the path that lies at the particle. With G above E the scan
            // ends at once and the path counts as not matching; u and p then stay, so the same
            // particle is tried on the next path.
            int64_t m = G;
            while (m <= E && !A.same_point(m, P, p)) ++m;
            if (m > E) {
                ++k;  // the particle is not on this path: the path ends here
                continue;
            }
            const int64_t kept = m - G + 1;
            const int64_t added = w > v ? w - v : 0;
            // Both pointers are used up before the next extend, which could move the arrays. Room
            // for the pair is reserved here because the two push_back calls below are not checked.
            float* x = xyz.extend((kept + added) * nspace);
            float* d = values.extend((kept + added) * B);
            if (!x || !d || !polys.reserve(polys.size() + 2))
                return advec_fail("cannot allocate the spliced paths");
            for (int64_t i = G; i <= m; ++i, x += nspace, d += B) {
                for (int a = 0; a < nspace; ++a) x[a] = A.at(i, a);
                std::memcpy(d, av.get() + i * B, sizeof(float) * static_cast<size_t>(B));
            }
            for (int64_t i = v + 1; i <= w; ++i, x += nspace, d += B) {
                for (int a = 0; a < nspace; ++a) x[a] = N.at(i, a);
                std::memcpy(d, nv.get() + i * B, sizeof(float) * static_cast<size_t>(B));
            }
            polys.push_back(I);
            polys.push_back(I + kept + added - 1);
            I += kept + added;
            ++u, ++k, ++p;
        }
    }
    // What is needed of these arrays has been copied into xyz and values. av and A.xyz were read
    // from the paths field, so they are let go before that field is rewritten.
    nv.reset();
    av.reset();
    A.xyz.reset();

    if (FLDset_nnodes(paths, I) != 1) return advec_fail("cannot set nnodes");
    if (FLDset_nspace(paths, nspace) != 1) return advec_fail("cannot set nspace");
    ArrBlock<float> out_xyz = xyz.take();
    if (FLDset_coord(paths, I > 0 ? out_xyz.release() : nullptr, I * nspace,
                     OM_SET_ARRAY_FREE) != 1)
        return advec_fail("cannot set coord");
    ArrBlock<float> out_values = values.take();
    // Without nodes there are no values to set. The paths are then empty, and the next splice
    // starts over by copying its streamlines.
    if (I > 0 && FLDset_node_data(paths, 0, out_values.release(), DTYPE_FLOAT, I * B,
                                  OM_SET_ARRAY_FREE) != 1)
        return advec_fail("cannot set node data");
    if (I > 0 && (FLDcopy_node_minmax(lines, paths, 0, 0) != 1 ||
                  FLDcopy_node_minmax_vec(lines, paths, 0, 0) != 1))
        return advec_fail("Error copying node minmax");
    // Going through 0 discards the old sets; setting 1 directly could keep the first of them with
    // its old contents.
    if (FLDset_ncell_sets(paths, 0) != 1 || FLDset_ncell_sets(paths, 1) != 1)
        return advec_fail("cannot set nsets");
    OMobj_id set = OMnull_obj;
    if (FLDget_cell_set(paths, 0, &set) != 1) return advec_fail("cannot get cell set");
    if (FLDset_cell_set(set, "Polyline") != 1) return advec_fail("cannot set cell type");
    // Two entries were pushed for each spliced path, its first and last node.
    const int64_t npolys = polys.size() / 2;
    if (FLDset_npolys(set, static_cast<int>(npolys)) != 1) return advec_fail("cannot set npolys");
    if (npolys > 0) {
        ArrBlock<int64_t> list = polys.take();
        if (FLDset_poly_connect(set, list.release(), 2 * npolys, OM_SET_ARRAY_FREE) != 1)
            return advec_fail("cannot set poly connect");
    }
    return 1;
}
