// Copies of a mesh_info: what they carry over, and that changing a set of a copy never reaches
// the record it was made from or another copy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/fld/mesh_info.h"
#include "src/kernels/mesh_info_copy.h"

namespace {

int fake_coords(mesh_info*, float**) {
    return 1;
}
int fake_connect(mesh_info*, int32_t, int64_t**) {
    return 1;
}

// A record of three sets, as a kernel receives it (caches partly filled).
struct Source {
    // The record below points at these members, and copies keep several of the same pointers, so a
    // Source has to outlive the copies made from it.
    OMobj_id id = OMnull_obj;
    int64_t dims[2] = {4, 5};
    mesh_methods methods{};
    // Running sum of ncells: 0, then 10, then 10 + 20 = 30; the last set's 5 cells bring the total
    // to 35.
    int64_t cell_start[3] = {0, 10, 30};
    int64_t ncells[3] = {10, 20, 5};
    int32_t cell_nnodes[3] = {3, 6, 4};
    int32_t cell_ndim[3] = {2, 2, 3};
    int32_t cell_order[3] = {1, 2, 1};
    // Ten cells of three nodes in the first set make 30 entries.
    int64_t list0[30] = {};
    // Only the first set has its list; the null entries stand for lists not yet fetched and have
    // to be copied as null.
    int64_t* connect[3] = {list0, nullptr, nullptr};
    float uvw[3] = {1, 2, 3};
    float* node_uvw[3] = {uvw, uvw, nullptr};
    std::vector<cell_method_block> cell_methods = std::vector<cell_method_block>(3);
    float xyz[3] = {};
    int owner = 0;
    mesh_info mi{};

    // Stores addresses of this object's own members, so a copied or moved Source would still point
    // into the old one. The tests build it in place and pass it on by address.
    Source() {
        mi.mesh_id = &id;
        mi.ndim = 2;
        mi.dims = dims;
        mi.nspace = 3;
        mi.nnodes = 20;
        mi.coords = xyz;
        mi.points = xyz;
        // Nonzero bounds, so that the zeros expected in a copy cannot have come from the source.
        mi.coord_min[0] = -1;
        mi.coord_max[0] = 1;
        mi.methods = &methods;
        mi.get_coords = fake_coords;
        mi.get_points = fake_coords;
        mi.ncell_sets = 3;
        mi.total_ncells = 35;
        mi.cell_start = cell_start;
        mi.ncells = ncells;
        mi.cell_nnodes = cell_nnodes;
        mi.cell_ndim = cell_ndim;
        mi.cell_order = cell_order;
        mi.connect = connect;
        mi.node_uvw = node_uvw;
        mi.cell_methods = cell_methods.data();
        mi.get_connect = fake_connect;
        mi.owner = &owner;
    }
};

// Owns one copied record and releases it with a single free. Copying is deleted because two owners
// would free the same block twice; an unfilled one is harmless, as free accepts null.
struct Copy {
    mesh_info* mi = nullptr;
    Copy() = default;
    Copy(const Copy&) = delete;
    Copy& operator=(const Copy&) = delete;
    ~Copy() { std::free(mi); }
};

TEST(MeshInfoCopy, CarriesTheSourceWithSetsOfItsOwn) {
    Source src;
    Copy c;
    ASSERT_EQ(UTILmesh_info_copy(&src.mi, &c.mi), 1);
    ASSERT_NE(c.mi, nullptr);
    const mesh_info& m = *c.mi;
    EXPECT_EQ(m.mesh_id, src.mi.mesh_id);
    EXPECT_EQ(m.ndim, 2);
    EXPECT_EQ(m.dims, src.dims);
    EXPECT_EQ(m.nspace, 3);
    EXPECT_EQ(m.nnodes, 20);
    EXPECT_EQ(m.methods, &src.methods);
    EXPECT_EQ(m.get_coords, fake_coords);
    EXPECT_EQ(m.get_points, fake_coords);
    EXPECT_EQ(m.get_connect, fake_connect);
    EXPECT_EQ(m.ncell_sets, 3);
    EXPECT_EQ(m.total_ncells, 35);
    EXPECT_EQ(m.owner, &src.owner);
    // The method blocks are shared with the source: the same address, not equal contents
    // elsewhere.
    EXPECT_EQ(m.cell_methods, src.cell_methods.data());
    // Empty caches; what the copy leaves unset is zero.
    EXPECT_EQ(m.coords, nullptr);
    EXPECT_EQ(m.points, nullptr);
    EXPECT_EQ(m.coord_min[0], 0.0f);
    EXPECT_EQ(m.coord_max[0], 0.0f);
    for (int s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(m.cell_start[s], src.cell_start[s]);
        EXPECT_EQ(m.ncells[s], src.ncells[s]);
        EXPECT_EQ(m.cell_nnodes[s], src.cell_nnodes[s]);
        EXPECT_EQ(m.cell_ndim[s], src.cell_ndim[s]);
        // The array of list pointers is new, but the lists it points to are the source's own.
        EXPECT_EQ(m.connect[s], src.connect[s]);
        EXPECT_EQ(m.node_uvw[s], src.node_uvw[s]);
        // The source has orders 1, 2, 1; the copy has an array for them but leaves it at zero.
        EXPECT_EQ(m.cell_order[s], 0);
    }
    // Equal values alone would also pass if the copy shared these arrays, so their addresses must
    // differ.
    EXPECT_NE(m.ncells, src.ncells);
    EXPECT_NE(m.connect, src.connect);
    EXPECT_NE(m.cell_nnodes, src.cell_nnodes);
}

TEST(MeshInfoCopy, SettingASetOfACopyLeavesTheOthersAlone) {
    Source src;
    Copy a, b, aa;
    ASSERT_EQ(UTILmesh_info_copy(&src.mi, &a.mi), 1);
    ASSERT_EQ(UTILmesh_info_copy(&src.mi, &b.mi), 1);
    int64_t chunk[12] = {};
    // Set 1 becomes 4 cells of 3 nodes, which is the 12 entries of chunk.
    ASSERT_EQ(UTILmesh_info_set_connect(a.mi, 1, 4, chunk, 3), 1);
    EXPECT_EQ(a.mi->ncells[1], 4);
    EXPECT_EQ(a.mi->connect[1], chunk);
    EXPECT_EQ(a.mi->cell_nnodes[1], 3);
    for (const mesh_info* other :
         {static_cast<const mesh_info*>(&src.mi), static_cast<const mesh_info*>(b.mi)}) {
        EXPECT_EQ(other->ncells[1], 20);
        EXPECT_EQ(other->connect[1], nullptr);
        EXPECT_EQ(other->cell_nnodes[1], 6);
    }
    // A copy of a copy starts from the copy's sets.
    ASSERT_EQ(UTILmesh_info_copy(a.mi, &aa.mi), 1);
    EXPECT_EQ(aa.mi->connect[1], chunk);
    // Puts the source's values back into the copy's copy; its parent must keep chunk.
    ASSERT_EQ(UTILmesh_info_set_connect(aa.mi, 1, 20, nullptr, 6), 1);
    EXPECT_EQ(a.mi->connect[1], chunk);

    // Out of range: nothing written.
    EXPECT_EQ(UTILmesh_info_set_connect(a.mi, 3, 1, chunk, 1), 0);
    EXPECT_EQ(UTILmesh_info_set_connect(a.mi, -1, 1, chunk, 1), 0);
    EXPECT_EQ(UTILmesh_info_set_connect(nullptr, 0, 1, chunk, 1), 0);
}

TEST(MeshInfoCopy, ARecordWithoutSets) {
    Source src;
    // Only the counts are cleared. The source's array pointers stay set, so the nulls expected
    // below follow from the count of sets.
    src.mi.ncell_sets = 0;
    src.mi.total_ncells = 0;
    Copy c;
    ASSERT_EQ(UTILmesh_info_copy(&src.mi, &c.mi), 1);
    EXPECT_EQ(c.mi->ncell_sets, 0);
    EXPECT_EQ(c.mi->cell_start, nullptr);
    EXPECT_EQ(c.mi->ncells, nullptr);
    EXPECT_EQ(c.mi->cell_nnodes, nullptr);
    EXPECT_EQ(c.mi->cell_ndim, nullptr);
    EXPECT_EQ(c.mi->cell_order, nullptr);
    EXPECT_EQ(c.mi->connect, nullptr);
    EXPECT_EQ(c.mi->node_uvw, nullptr);
    EXPECT_EQ(c.mi->cell_methods, nullptr);
    EXPECT_EQ(c.mi->dims, src.dims);
    EXPECT_EQ(UTILmesh_info_set_connect(c.mi, 0, 1, nullptr, 1), 0);

    // A made-up non-null address that is never followed; it shows that a failed copy sets the
    // result to null instead of leaving it alone.
    mesh_info* none = reinterpret_cast<mesh_info*>(1);
    EXPECT_EQ(UTILmesh_info_copy(nullptr, &none), 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(UTILmesh_info_copy(&src.mi, nullptr), 0);
}

}  // namespace
