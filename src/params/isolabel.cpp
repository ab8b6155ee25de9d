// Keltrova.KTisolabel: the points at which isoline values are written. The isolines are chains
// of two-node segments; every ContourFrequency-th chain (in the order of its lowest node) is
// labelled, and along it the start node and then every NodeFrequency-th node in each
// direction. The output is a point field of those nodes with their values.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "src/params/object_types.h"

namespace {

constexpr const char* kIsolabelRoutine = "KTisolabel";

// Flushed at once, so the text shows even when stdout is buffered and the program stops soon
// after.
void say(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

std::string path_of(OMobj_id obj) {
    std::string p = OMobj_path_text(obj, OMnull_obj);
    return p.empty() ? "?" : p;
}

// Leaves a field with no nodes, cell sets or data components, so points of an earlier update do
// not linger when there is nothing to label or the input is refused.
void empty_points(OMobj_id out) {
    FLDset_nnodes(out, 0);
    FLDset_ncell_sets(out, 0);
    FLDset_node_data_ncomp(out, 0);
}

}  // namespace

// Works in three passes: the segments become neighbour links, the links are walked chain by chain
// to mark nodes, and the marked nodes are copied to the output. Returns 0 only for a node index
// out of range.
int Keltrova_KTisolabel::update(int /*event_mask*/, int /*seq*/) {
    const OMobj_id self = OMXgroup::obj_id();
    const kt::om::Params p(self);
    // While inactive, the output keeps what it held.
    if (p.get("Active", 0) == 0) return 1;
    const OMobj_id in = p.object("in_fld");
    const OMobj_id out = p.find("out");
    if (OMis_null_obj(out)) return 1;

    int64_t n = 0;
    int ndata = 0;
    if (OMis_null_obj(in) || FLDget_nnodes(in, &n) != 1) n = 0;
    if (n > 0 && FLDget_node_data_ncomp(in, &ndata) != 1) ndata = 0;
    if (n <= 0 || ndata == 0) {
        empty_points(out);
        return 1;
    }
    // A frequency of 0 or less counts as 1, which also keeps the modulo operations below from
    // dividing by zero.
    const int contour_freq = std::max(1, p.get("ContourFrequency", 1));
    const int node_freq = std::max(1, p.get("NodeFrequency", 1));

    // Neighbours of each node along its chain, -1 for none. All cell sets write into the same two
    // arrays, so a chain may run on from one set into another.
    std::vector<int64_t> succ(static_cast<size_t>(n), -1), pred(static_cast<size_t>(n), -1);
    std::vector<char> visited(static_cast<size_t>(n), 0), marked(static_cast<size_t>(n), 0);

    int nsets = 0;
    if (FLDget_ncell_sets(in, &nsets) != 1) nsets = 0;
    for (int s = 0; s < nsets; ++s) {
        OMobj_id set = OMnull_obj;
        if (FLDget_cell_set(in, s, &set) != 1) continue;
        int cell_nnodes = 0;
        FLDget_cell_set_nnodes(set, &cell_nnodes);
        if (cell_nnodes != 2) say("Something wrong in cell_nnodes!");
        int64_t ncells = 0;
        if (FLDget_ncells(set, &ncells) != 1 || ncells <= 0) continue;
        ArrBlock<int64_t> connect;
        int64_t size = 0;
        if (FLDget_node_connect(set, connect.out(), &size, OM_GET_ARRAY_RD) != 1 || !connect)
            continue;
        // Pairs are read only as far as the list goes, and every index is checked against the
        // nodes: a list made elsewhere must not lead the walk out of its arrays.
        const int64_t npairs = std::min(ncells, size / 2);
        const int64_t* c = connect.get();
        // The whole list of the set is checked before any link is made, because the indices are
        // used unchecked from then on.
        for (int64_t k = 0; k < 2 * npairs; ++k) {
            if (c[k] < 0 || c[k] >= n) {
                ERRerror(kIsolabelRoutine, 5, ERR_ERROR,
                         "%s: cell %lld of cell set %d joins node %lld, outside the %lld nodes",
                         path_of(in).c_str(), static_cast<long long>(k / 2), s,
                         static_cast<long long>(c[k]), static_cast<long long>(n));
                empty_points(out);
                return 0;
            }
        }
        // A node keeps one link each way: where several segments leave or enter the same node, the
        // last one read wins.
        for (int64_t k = 0; k < npairs; ++k) {
            const int64_t a = c[2 * k], b = c[2 * k + 1];
            succ[static_cast<size_t>(a)] = b;
            pred[static_cast<size_t>(b)] = a;
        }
    }

    int64_t chains = 0;
    // Going up the node numbers makes the first unvisited node the lowest of its chain. A node in
    // no segment is a chain of its own and counts too. With ContourFrequency 3, chains 0, 3, 6 and
    // so on are labelled.
    for (int64_t i = 0; i < n; ++i) {
        if (visited[static_cast<size_t>(i)]) continue;
        visited[static_cast<size_t>(i)] = 1;
        const bool labelled = chains % contour_freq == 0;
        ++chains;
        if (labelled) marked[static_cast<size_t>(i)] = 1;
        // Both walks start at node i. The first uses up one direction, so the second finds only
        // the other side unvisited; on a closed loop it ends at once.
        for (int walk = 0; walk < 2; ++walk) {
            int64_t f = i;
            // The start node is step 1: with NodeFrequency 3 on a chain 0-1-2-3-4-5-6, steps 3 and
            // 6 mark nodes 2 and 5, besides node 0. Each move goes to an unvisited node, so the
            // walk ends even on a loop.
            for (int64_t step = 1;; ++step) {
                visited[static_cast<size_t>(f)] = 1;
                if (labelled && step % node_freq == 0) marked[static_cast<size_t>(f)] = 1;
                const int64_t s = succ[static_cast<size_t>(f)], b = pred[static_cast<size_t>(f)];
                // The predecessor is tried as well, so a walk can pass a place where neighbouring
                // segments point in opposite directions.
                if (s >= 0 && !visited[static_cast<size_t>(s)])
                    f = s;
                else if (b >= 0 && !visited[static_cast<size_t>(b)])
                    f = b;
                else
                    break;
            }
        }
    }

    // In ascending node order, not chain order; output point k is input node picked[k] for both
    // coordinates and values.
    std::vector<int64_t> picked;
    for (int64_t i = 0; i < n; ++i)
        if (marked[static_cast<size_t>(i)]) picked.push_back(i);
    const int64_t count = static_cast<int64_t>(picked.size());

    int nspace = 0;
    FLDget_nspace(in, &nspace);
    if (ndata != 1) say("Warning Isolines has more than one node_data!\n");
    int veclen = 0;
    FLDget_node_data_veclen(in, 0, &veclen);
    if (veclen != 1) say("Warning Isoline node_data veclen is expected to be 1!\n");
    int type = -1;
    FLDget_node_data_type(in, 0, &type);

    FLDset_nspace(out, nspace);
    FLDset_nnodes(out, count);
    {
        ArrBlock<const float> xyz;
        int64_t size = 0;
        ArrBlock<float> to;
        int64_t to_size = 0;
        // The casts only fit the call's signature; the input array is asked for read-only. Both
        // lengths are checked before copying, for example 4 points in 3 dimensions need 12 floats
        // in the output.
        if (FLDget_coord(in, const_cast<float**>(xyz.out()), &size, OM_GET_ARRAY_RD) == 1 && xyz &&
            FLDget_coord(out, to.out(), &to_size, OM_GET_ARRAY_WR) == 1 && to &&
            size >= n * nspace && to_size >= count * nspace) {
            for (int64_t k = 0; k < count; ++k)
                for (int d = 0; d < nspace; ++d)
                    to.get()[k * nspace + d] = xyz.get()[picked[static_cast<size_t>(k)] * nspace + d];
        } else {
            say("Cannot get out coordinates\n");
        }
    }
    FLDset_ncell_sets(out, 0);
    FLDset_node_data_ncomp(out, 1);
    FLDset_node_data_veclen(out, 0, 1);
    FLDset_node_data_type(out, 0, type);
    if (type != DTYPE_FLOAT) say("Warning NodeType should be float (4)!\n");
    ArrBlock<const float> values;
    int64_t vsize = 0;
    int vtype = DTYPE_FLOAT;
    ArrBlock<float> to;
    int64_t to_size = 0;
    int to_type = DTYPE_FLOAT;
    // Only float values are copied; with another type both messages appear and the update still
    // returns 1.
    if (type == DTYPE_FLOAT &&
        FLDget_node_data(in, 0, &vtype, const_cast<float**>(values.out()), &vsize,
                         OM_GET_ARRAY_RD) == 1 &&
        values && vtype == DTYPE_FLOAT && vsize >= n * std::max(1, veclen) &&
        FLDget_node_data(out, 0, &to_type, to.out(), &to_size, OM_GET_ARRAY_WR) == 1 && to &&
        to_size >= count) {
        // Stride between nodes in the input values: with a veclen of 3, node 5 gives element 15,
        // the first of its three.
        const int vl = std::max(1, veclen);
        for (int64_t k = 0; k < count; ++k)
            to.get()[k] = values.get()[picked[static_cast<size_t>(k)] * vl];
    } else {
        say("Cannot get out node_data\n");
    }
    return 1;
}
