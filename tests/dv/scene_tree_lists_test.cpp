// The modules beside the object tree: the sphere generator, the name and render-mode choices
// kept in step, and the mirrored object list with its selection carried over by name.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/fld/fld.h"
#include "src/dv/scene_tree.h"
#include "tests/dv/scene_tree_test_util.h"

namespace {

using scene_tree_test::SceneTreeTest;

// ---- sphere generator ----

class SphereGenerator : public SceneTreeTest {
  protected:
    // The counts start at -1, which no field can report, so a fetch that failed is not mistaken
    // for an empty sphere with 0 nodes.
    struct Sphere {
        int64_t nnodes = -1;
        int npolys = -1;
        std::vector<float> xyz;
        std::vector<int32_t> counts;
        std::vector<int64_t> connect;
    };
    // Builds a module "s" with the given settings and reads its output field back into plain
    // vectors. The checks inside are EXPECT, not ASSERT, because gtest's ASSERT can only return
    // from a void function.
    static Sphere run(const std::string& settings) {
        // An "s" from an earlier run is deleted first, so a setting left out of the text has its
        // default and not the value of the run before.
        if (!OMis_null_obj(obj("s"))) {
            EXPECT_TRUE(apply("-s;"));
        }
        EXPECT_TRUE(apply("Keltrova.KTgen_sphere s { " + settings + " };"));
        Sphere out;
        const OMobj_id f = obj("s.fld_out");
        FLDget_nnodes(f, &out.nnodes);
        OMobj_id set = OMnull_obj;
        // Without a cell set there is nothing more to read: npolys stays -1 and the vectors stay
        // empty, which the size checks of the callers then catch.
        if (FLDget_cell_set(f, 0, &set) != 1) return out;
        FLDget_npolys(set, &out.npolys);
        ArrBlock<float> xyz;
        int64_t n = 0;
        // n is the length of the array in floats, three per node, and is used again for the two
        // arrays below. The values are copied because the block ends with this function.
        if (FLDget_coord(f, xyz.out(), &n, OM_GET_ARRAY_RD) == 1 && xyz)
            out.xyz.assign(xyz.get(), xyz.get() + n);
        ArrBlock<int32_t> counts;
        if (FLDget_poly_nnodes(set, counts.out(), &n, OM_GET_ARRAY_RD) == 1 && counts)
            out.counts.assign(counts.get(), counts.get() + n);
        ArrBlock<int64_t> connect;
        if (FLDget_poly_connect(set, connect.out(), &n, OM_GET_ARRAY_RD) == 1 && connect)
            out.connect.assign(connect.get(), connect.get() + n);
        return out;
    }
};

// With n bands there are n - 1 rings of 2n nodes plus two poles: 2 + 2n(n - 1) nodes, 4n cap
// triangles and 2n(n - 2) quadrilaterals. For n = 3 that gives 2 + 12 = 14 nodes, 12 + 6 = 18
// polygons and 12 * 3 + 6 * 4 = 60 connections.
TEST_F(SphereGenerator, SizesFollowTheBandsAndBadSettingsTakeTheDefaults) {
    struct Case {
        const char* settings;
        int64_t nnodes;
        int npolys, triangles;
        size_t nconnect;
        double radius;
    };
    const Case cases[] = {
        {"subdiv = 2; radius = 1;", 6, 8, 8, 24, 1.0},
        {"", 42, 50, 20, 180, 0.5},                       // the defaults: 5 bands, radius 0.5
        {"subdiv = 0; radius = 0;", 42, 50, 20, 180, 0.5},
        {"subdiv = -3; radius = -2;", 42, 50, 20, 180, 0.5},
        {"subdiv = 3; radius = 2.5;", 14, 18, 12, 60, 2.5},
        {"subdiv = 64; radius = 1;", 8066, 8192, 256, 32512, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        const Sphere s = run(c.settings);
        // The sizes are asserted, not just expected, because the loops below index the arrays with
        // them.
        ASSERT_EQ(s.nnodes, c.nnodes);
        ASSERT_EQ(s.npolys, c.npolys);
        ASSERT_EQ(s.counts.size(), size_t(c.npolys));
        ASSERT_EQ(s.connect.size(), c.nconnect);
        ASSERT_EQ(s.xyz.size(), size_t(3 * c.nnodes));
        int tris = 0;
        size_t total = 0;
        for (const int32_t k : s.counts) {
            tris += k == 3;
            // The polygons' node counts must add up to the length of the connection list, since
            // that list is read polygon by polygon with nothing between them.
            total += size_t(k);
        }
        EXPECT_EQ(tris, c.triangles);
        EXPECT_EQ(total, c.nconnect);
        for (const int64_t v : s.connect) ASSERT_TRUE(v >= 0 && v < s.nnodes) << v;
        // Every node on the sphere; the poles on the y axis.
        for (int64_t i = 0; i < s.nnodes; ++i) {
            const float* p = &s.xyz[size_t(3 * i)];
            // The tolerance grows with the radius, as float rounding does: 2.5e-5 for radius 2.5.
            EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), c.radius, 1e-5 * c.radius);
        }
        // Nodes 0 and 1 are the north and south poles, so their y values are at 1 and 3 + 1 = 4.
        EXPECT_FLOAT_EQ(s.xyz[1], float(c.radius));
        EXPECT_FLOAT_EQ(s.xyz[4], float(-c.radius));
    }
    // Zero and negative settings are replaced by the defaults silently; a report from one of the
    // six runs would show here.
    EXPECT_TRUE(reports().empty());
}

// Four bands give three rings of eight nodes: 2 to 9, 10 to 17 and 18 to 25. The connection list
// holds the north cap at 0 to 23, the south cap at 24 to 47 and then the quadrilaterals, four
// entries each. The last polygon round a ring has to return to the ring's first node instead of
// running into the next ring.
TEST_F(SphereGenerator, RingsCapsAndBandsCloseOnTheirFirstNode) {
    const Sphere s = run("subdiv = 4; radius = 2;");
    ASSERT_EQ(s.nnodes, 26);
    // The ring next to the north pole lies at y = r cos(45 degrees).
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(s.xyz[size_t(3 * (2 + k) + 1)], 2 * std::cos(M_PI / 4), 1e-5);
    const std::vector<int64_t>& c = s.connect;
    // Last triangle of the north cap, of the south cap, last quadrilateral of the first band.
    EXPECT_EQ((std::vector<int64_t>{c[21], c[22], c[23]}), (std::vector<int64_t>{2, 9, 0}));
    // The south cap's eighth triangle starts at 24 + 3 * 7 = 45 and joins the last ring's end, 25,
    // to its start, 18, and the pole, 1.
    EXPECT_EQ((std::vector<int64_t>{c[45], c[46], c[47]}), (std::vector<int64_t>{25, 18, 1}));
    EXPECT_EQ((std::vector<int64_t>{c[48], c[49], c[50], c[51]}), (std::vector<int64_t>{2, 3, 11, 10}));
    // The eighth quadrilateral starts at 48 + 4 * 7 = 76; it closes from node 9 back to 2 and, on
    // the next ring, from 17 back to 10.
    EXPECT_EQ((std::vector<int64_t>{c[76], c[77], c[78], c[79]}), (std::vector<int64_t>{9, 2, 10, 17}));
}

TEST_F(SphereGenerator, OneBandTooManyBandsAndAHugeRadiusAreRefusedInOneLineLeavingNoSphere) {
    struct Case {
        const char* settings;
        const char* told;
    };
    const Case cases[] = {
        {"subdiv = 1;", "KTgen_sphere_update: subdiv 1 is out of range"},
        {"subdiv = 2000000000;", "KTgen_sphere_update: subdiv 2000000000 is out of range"},
        {"subdiv = 8193;", "KTgen_sphere_update: subdiv 8193 is out of range"},
        {"radius = 1e300;", "KTgen_sphere_update: radius 1e+300 is too large for the coordinates"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        // A good sphere of 14 nodes comes first, so the 0 nodes checked at the end show that a
        // refusal clears the output.
        run("subdiv = 3;");
        // Drops what has been reported so far, so that the single line counted below belongs to
        // the refused value.
        reports();
        // The same module with a refused value: the earlier sphere is gone.
        ASSERT_TRUE(apply(std::string("s { ") + c.settings + " };"));
        const std::vector<std::string> told = reports();
        ASSERT_EQ(told.size(), 1u);
        // rfind with position 0 matches only at the start of the line, so the report may go on
        // after the expected text.
        EXPECT_EQ(told[0].rfind(c.told, 0), 0u) << told[0];
        int64_t n = -1;
        FLDget_nnodes(obj("s.fld_out"), &n);
        EXPECT_EQ(n, 0);
    }
}

TEST(SphereSizes, StayWithinTheirCountsUpToTheLargestSphere) {
    // One band would have no ring between the poles, so it has no sizes; a value above the limit
    // gives zeros in the same way.
    EXPECT_EQ(KTsphere_sizes(1).nnodes, 0);
    EXPECT_EQ(KTsphere_sizes(kSphereMaxSubdiv + 1).nconnect, 0);
    const SphereSizes s = KTsphere_sizes(kSphereMaxSubdiv);
    // The LL factor comes first so that the whole product is computed in 64 bits.
    EXPECT_EQ(s.npolys, 2LL * kSphereMaxSubdiv * kSphereMaxSubdiv);
    EXPECT_LE(s.npolys, int64_t{INT32_MAX});  // a polygon count is an int
    // 4n triangles of three nodes and 2n(n - 2) quadrilaterals of four make 12n + 8n * n - 16n =
    // 8n * n - 4n.
    EXPECT_EQ(s.nconnect, 8LL * kSphereMaxSubdiv * kSphereMaxSubdiv - 4LL * kSphereMaxSubdiv);
}

// ---- render modes and names ----

TEST(RenderModes, EachIndexGivesItsRowAndEachRowItsIndex) {
    // back_index and back_hidden are what the row reads back as, which is not always what went in:
    // index 42 gives the all-zero row and returns as 9, and index 3 has no hidden-line form, so
    // its flag returns as 0.
    struct Case {
        int index, hidden;
        std::vector<int> modes;
        int back_index, back_hidden;
    };
    const Case cases[] = {
        {0, 0, {1, 1, 1, 1, 1, 0}, 0, 0},  {1, 1, {2, 1, 5, 1, 1, 0}, 1, 1},
        {1, 0, {2, 1, 1, 1, 1, 0}, 1, 0},  {2, 1, {1, 2, 5, 1, 1, 0}, 2, 1},
        {3, 1, {1, 1, 2, 1, 1, 0}, 3, 0},  {4, 0, {1, 1, 3, 1, 1, 1}, 4, 0},
        {5, 0, {1, 1, 4, 1, 1, 1}, 5, 0},  {6, 0, {1, 1, 4, 1, 1, 2}, 6, 0},
        {7, 0, {1, 2, 4, 1, 1, 2}, 7, 0},  {8, 0, {1, 1, 1, 1, 2, 0}, 8, 0},
        {10, 1, {1, 3, 5, 1, 1, 0}, 10, 1}, {9, 0, {0, 0, 0, 0, 0, 0}, 9, 0},
        {42, 1, {0, 0, 0, 0, 0, 0}, 9, 0},  {-1, 0, {0, 0, 0, 0, 0, 0}, 9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        int m[6];
        KTrender_mode_row(c.index, c.hidden != 0, m);
        EXPECT_EQ(std::vector<int>(m, m + 6), c.modes);
        // Starts at -1 so that a call that leaves the flag unset fails the check.
        int hidden = -1;
        EXPECT_EQ(KTrender_mode_index(m, &hidden), c.back_index);
        EXPECT_EQ(hidden, c.back_hidden);
    }
    // Surface 5 belongs only to the rows that draw hidden lines.
    const int lone[6] = {1, 1, 5, 1, 1, 0};
    int hidden = -1;
    // Modes that match no row read back as index 9 with the flag cleared.
    EXPECT_EQ(KTrender_mode_index(lone, &hidden), 9);
    EXPECT_EQ(hidden, 0);
}

// Adds nothing to the shared fixture; it gives the tests below their own suite name.
class Choices : public SceneTreeTest {};

TEST_F(Choices, ModeIndexAndModesFollowEachOtherWithoutWritingBack) {
    ASSERT_TRUE(apply("Keltrova.KTmodes_select m;"));
    ASSERT_TRUE(apply("m { index = 2; hidden_line = 1; };"));
    // m is taken once and read again after later changes, so the checks rely on it giving the
    // object's present values.
    const kt::om::Params m = values("m");
    const char* names[] = {"points", "lines", "surf", "volume", "bounds", "normals"};
    std::vector<int> got;
    for (const char* n : names) got.push_back(m.get(n, -1));
    EXPECT_EQ(got, (std::vector<int>{1, 2, 5, 1, 1, 0}));
    EXPECT_EQ(m.get("index", -1), 2);
    EXPECT_EQ(m.get("hidden_line", -1), 1);
    // The same choice again is no change.
    EXPECT_EQ(KTmodes_select_update1(obj("m"), 0, 0), 0);
    // Six modes that form a row choose it.
    ASSERT_TRUE(apply("m { points = 1; lines = 1; surf = 4; volume = 1; bounds = 1; normals = 2; };"));
    EXPECT_EQ(m.get("index", -1), 6);
    EXPECT_EQ(m.get("hidden_line", -1), 0);
    // Together with the modes kept from the step before this makes {1, 1, 5, 1, 1, 0}, surface 5
    // without a hidden-line row, hence index 9.
    ASSERT_TRUE(apply("m { surf = 5; normals = 0; };"));
    EXPECT_EQ(m.get("index", -1), 9);
}

TEST_F(Choices, NameAndPositionFollowEachOther) {
    ASSERT_TRUE(apply("string names[] = {\"alpha\", \"beta\", \"gamma\"};\n"
                      "Keltrova.KTobjname_select s { &objnames => <-.names; };"));
    const kt::om::Params s = values("s");
    // Positions count from 0, so "gamma", the third name, gives index 2.
    ASSERT_TRUE(apply("s.objname = \"gamma\";"));
    EXPECT_EQ(s.get("index", -1), 2);
    EXPECT_EQ(s.get("result", -1), 1);
    ASSERT_TRUE(apply("s.index = 1;"));
    EXPECT_EQ(s.get_string("objname").value_or(""), "beta");
    // A position beyond the list leaves the name.
    EXPECT_EQ(KTobjname_select_update2(obj("s"), 0, 0), 0);
    ASSERT_TRUE(apply("s.index = 3;"));
    EXPECT_EQ(s.get_string("objname").value_or(""), "beta");
    // A name that is not listed, once "old_index" says nothing was found, changes nothing.
    ASSERT_TRUE(apply("s { old_index = -1; objname = \"delta\"; };"));
    EXPECT_EQ(KTobjname_select_update1(obj("s"), 0, 1 << 30), 0);
    // A new list is looked up again.
    ASSERT_TRUE(apply("s.objname = \"alpha\";"));
    EXPECT_EQ(s.get("index", -1), 0);
    // Only the list changes here: "alpha" moves from position 0 to 1 and the index has to follow
    // the unchanged name.
    ASSERT_TRUE(apply("names = {\"zeta\", \"alpha\"};"));
    EXPECT_EQ(s.get("index", -1), 1);
}

// ---- mirrored object lists ----

class Mirror : public SceneTreeTest {
  protected:
    // Objects named as given, in the list "list", and the module on it.
    static void make(const std::vector<std::string>& names, int mirror = 1) {
        std::string text;
        // The objects are called o0, o1 and so on whatever their names, so a test can rename one
        // and still address it.
        for (size_t i = 0; i < names.size(); ++i)
            text += "GDM.DefaultObject o" + std::to_string(i) + " { name = \"" + names[i] + "\"; };\n";
        ASSERT_TRUE(apply(text + "group &list[];"));
        // As the network builder links a viewer's objects.
        for (size_t i = 0; i < names.size(); ++i)
            ASSERT_EQ(OMadd_obj_ref(obj("list"), obj(("o" + std::to_string(i)).c_str()), 0), 1);
        // The module is made last, when the list is already filled, so its first run sees all the
        // objects.
        ASSERT_TRUE(apply("Keltrova.KTmirror_objects m { mirror = " + std::to_string(mirror) +
                          "; objs_in => <-.list; };"));
    }
    static std::vector<std::string> names() { return values("m").get_strings("obj_names"); }
    // An absent array and an empty one both come back as an empty vector.
    static std::vector<int> ints(const char* name) {
        const ArrBlock<const int> a = values("m").get_array<int>(name);
        return a ? std::vector<int>(a.get(), a.get() + a.size()) : std::vector<int>{};
    }
    // Reads the names through the references in objs_out, so it shows which objects were really
    // passed on and not what the module says about them.
    static std::vector<std::string> out() {
        std::vector<OMobj_id> refs;
        OMget_array_refs(obj("m.objs_out"), &refs);
        std::vector<std::string> r;
        for (OMobj_id o : refs) r.push_back(kt::om::Params(o).get_string("name").value_or("?"));
        return r;
    }
    static std::vector<OMobj_id> list() {
        std::vector<OMobj_id> refs;
        OMget_array_refs(obj("list"), &refs);
        return refs;
    }
};

// The prefix hides an object whatever its case, but "NOOBJLIS", one letter short, stays. Selected
// items count within the offered names and obj_index turns them into list positions: items 1 and 2
// become 2 and 4, "Green" and "NOOBJLIS".
TEST_F(Mirror, HiddenObjectsAreNotOfferedAndPositionsPointIntoTheList) {
    make({"Red", "NoObjList_axes", "Green", "NOOBJLISTx", "NOOBJLIS"});
    EXPECT_EQ(names(), (std::vector<std::string>{"Red", "Green", "NOOBJLIS"}));
    EXPECT_EQ(ints("obj_index"), (std::vector<int>{0, 2, 4}));
    ASSERT_TRUE(apply("m.selectedItems = {1, 2};"));
    EXPECT_EQ(out(), (std::vector<std::string>{"Green", "NOOBJLIS"}));
}

TEST_F(Mirror, SelectionIsCarriedOverByNameWhenTheListChanges) {
    make({"Red", "Green", "Blue"});
    ASSERT_TRUE(apply("m.selectedItems = {1};"));
    EXPECT_EQ(out(), (std::vector<std::string>{"Green"}));
    // The first change of names only records them.
    EXPECT_EQ(values("m").get_strings("prev_obj_names"), names());
    // The chosen "Green" comes back as "green", so the choice must survive a change of case.
    ASSERT_TRUE(apply("o0.name = \"Blue\"; o1.name = \"green\"; o2.name = \"Yellow\";"));
    EXPECT_EQ(names(), (std::vector<std::string>{"Blue", "green", "Yellow"}));
    EXPECT_EQ(ints("selectedItems"), (std::vector<int>{1}));
    EXPECT_EQ(ints("new_selectedItems"), (std::vector<int>{1}));
    EXPECT_EQ(values("m").get("select_updata", 0), 1);
    // There is one cmd entry per offered name, and its "set" must agree with the selection carried
    // over.
    std::vector<int> set;
    for (int k = 0; k < 3; ++k)
        set.push_back(kt::om::Params(obj(("m.cmd[" + std::to_string(k) + "]").c_str())).get("set", -1));
    EXPECT_EQ(set, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(out(), (std::vector<std::string>{"green"}));
    EXPECT_EQ(values("m").get_strings("out_obj_names"), names());
}

TEST_F(Mirror, PositionsOutsideTheirListsNameNothing) {
    make({"A", "B"});
    struct Case {
        const char* selection;
        std::vector<std::string> out;
    };
    const Case cases[] = {
        {"{1, 7}", {"B"}},
        {"{-1, 0}", {"A"}},
        {"{2}", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection);
        ASSERT_TRUE(apply(std::string("m.selectedItems = ") + c.selection + ";"));
        EXPECT_EQ(out(), c.out);
    }
    // A stale position list beside a shorter object list.
    ASSERT_TRUE(apply("m.obj_index = {0, 5};"));
    // Item 0 leads to position 0, "A"; item 1 leads to position 5, past the end of the list, and
    // is dropped.
    ASSERT_TRUE(apply("m.selectedItems = {0, 1};"));
    EXPECT_EQ(out(), (std::vector<std::string>{"A"}));
    // Old selected positions beyond the old names keep nothing.
    ASSERT_TRUE(apply("m { prev_selectedItems = {9}; };"));
    // The renaming makes the module compare names again. Old position 9 names nothing, so the
    // selection {0, 1} made above stays as it was.
    ASSERT_TRUE(apply("o0.name = \"C\";"));
    EXPECT_EQ(ints("selectedItems"), (std::vector<int>{0, 1}));
}

TEST_F(Mirror, SelectAllAndTheSwitch) {
    make({"A", "B", "C"});
    ASSERT_TRUE(apply("m.select_all = 1;"));
    EXPECT_EQ(ints("selectedItems"), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(out(), (std::vector<std::string>{"A", "B", "C"}));
    // Mirroring adds the mirror object to the list once, and switching off takes it away.
    const size_t before = list().size();
    // The mirror object is already in the list from the start, so this second call must succeed
    // without adding another reference.
    EXPECT_EQ(KTmirror_objects_change_mirror(obj("m"), 0, 0), 1);
    EXPECT_EQ(list().size(), before);
    const std::vector<OMobj_id> with = list();
    // Asserted because the next line reads the fourth entry: three objects, then the mirror object
    // at the end.
    ASSERT_EQ(with.size(), 4u);
    EXPECT_EQ(with[3], obj("m.mirror_object"));
    // The mirror object is never offered.
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B", "C"}));
    ASSERT_TRUE(apply("m.mirror = 0;"));
    EXPECT_EQ(list().size(), 3u);
    EXPECT_TRUE(out().empty());
    // Switched off, choosing leaves nothing selected on.
    ASSERT_TRUE(apply("m.selectedItems = {0};"));
    EXPECT_TRUE(out().empty());
    EXPECT_TRUE(reports().empty());
}

}  // namespace
