// Pick information: picks added through a render state's pick part, read back by modules
// through the pick-data object, reset before the next pick; and the pick control's settings.
#include <cstring>

#include "tests/platform/gd/gd_test_util.h"

namespace {

using gd_test::GdTest;

// Each field gets a distinguishable value, so a mix-up between them shows on reading back: pick(3,
// 1, 0.25f) gives conn_index 3, cell_index 1, vert_index 30 and point[0] 1. The braces zero the
// rest, so field, coords and cell_set stay unset until GDpick_info_set_ids.
GDpick_data pick(int64_t vertex, int64_t cell, float depth) {
    GDpick_data d{};
    d.conn_index = vertex;
    d.cell_index = cell;
    d.vert_index = vertex * 10;
    d.depth = depth;
    d.point[0] = static_cast<float>(cell);
    return d;
}

class Pick : public GdTest {
  protected:
    // The base SetUp has to come first: it resets the object tree and loads the definitions that
    // GDM.DefaultPickInfo is built from.
    void SetUp() override {
        GdTest::SetUp();
        build(R"(
            group field { group coordinates { float values[]; }; group cell_set; };
            group object { GDM.DefaultPickInfo pick_info; };
        )");
        info_obj = obj("object.pick_info");
        info = GDlocal<GDpick_info>(info_obj, &GDpick_info_create);
        ASSERT_NE(info, nullptr);
        // The state only borrows the record and the matrix. Without info here,
        // GDpick_info_add_pick_data has nowhere to put a pick and returns 0.
        state.info = info;
        state.view_matrix = view;
    }
    OMobj_id info_obj = OMnull_obj;
    GDpick_info* info = nullptr;
    GDpick_state state{};
    // Scale by 2, with the shift of -1 in the last row: a coordinate of 0 maps to -1 and 1 maps to
    // 1. It differs from the object matrix used below, so swapping the two would be noticed.
    float view[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, -1, -1, -1, 1};
};

TEST_F(Pick, PicksAddedAndReadBack) {
    EXPECT_EQ(info->npicked, 0);
    EXPECT_EQ(GDpick_info_get_npicked(info_obj), 0);
    // The greatest depth sits in the middle, so keeping the first or the last depth instead of the
    // maximum would fail.
    const GDpick_data picks[] = {pick(3, 1, 0.25f), pick(5, 2, 0.75f), pick(7, 4, -0.5f)};
    for (const GDpick_data& p : picks) {
        // The same state.data is overwritten for each pick, so the record has to keep a copy; the
        // differing values read back below depend on it.
        state.data = p;
        ASSERT_EQ(GDpick_info_add_pick_data(&state), 1);
    }
    EXPECT_EQ(info->hit, 1);
    ASSERT_EQ(info->npicked, 3);
    EXPECT_EQ(info->depth, 0.75f) << "the greatest depth of the picks";

    // The pick method names the field and cell set of every pick, and the matrix.
    const float objxform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    // One call stores two matrices: the view matrix from the state and the object matrix passed
    // in. Each is read back by its own getter at the end.
    ASSERT_EQ(GDpick_info_set_matricies(&state, objxform), 1);
    for (int i = 0; i < info->npicked; ++i)
        ASSERT_EQ(GDpick_info_set_ids(&state, &info->picks[i], obj("field"), obj("field.cell_set")),
                  1);
    // Clearing hit leaves the stored picks alone: the count below is still 3.
    info->hit = 0;

    // A module reads them through the pick-data object.
    OMobj_id pick_data = OMnull_obj;
    // GDpick_info_get_pickdata takes this referenced object, not the pick information itself, so
    // the reference is followed first.
    ASSERT_EQ(GDget_refer_db(info_obj, "pick_data", &pick_data), 1);
    EXPECT_EQ(GDpick_info_get_npicked(info_obj), 3);
    for (int i = 0; i < 3; ++i) {
        GDpick_data got{};
        ASSERT_EQ(GDpick_info_get_pickdata(pick_data, i, &got), 1);
        EXPECT_EQ(got.conn_index, picks[i].conn_index);
        EXPECT_EQ(got.cell_index, picks[i].cell_index);
        EXPECT_EQ(got.vert_index, picks[i].vert_index);
        EXPECT_EQ(got.point[0], picks[i].point[0]);
        EXPECT_EQ(got.field, obj("field"));
        // GDpick_info_set_ids was given just the field and the cell set; the coordinates are the
        // values array found beneath that field.
        EXPECT_EQ(got.coords, obj("field.coordinates.values"));
        EXPECT_EQ(got.cell_set, obj("field.cell_set"));
    }
    // With three picks the valid indices are 0 to 2, so -1 and 3 lie just outside. A refused read
    // must leave the caller's struct as it was, hence the 99.
    GDpick_data keep = pick(99, 99, 9);
    for (int index : {-1, 3}) {
        EXPECT_EQ(GDpick_info_get_pickdata(pick_data, index, &keep), OM_ERR_RANGE);
        EXPECT_EQ(keep.conn_index, 99);
    }
    EXPECT_EQ(GDpick_info_get_pickdata(obj("field"), 0, &keep), OM_ERR_MISSING);
    float m[16];
    ASSERT_EQ(GDpick_info_get_objxform(info_obj, m), 1);
    EXPECT_EQ(std::memcmp(m, objxform, sizeof m), 0);
    ASSERT_EQ(GDpick_info_get_viewxform(info_obj, m), 1);
    EXPECT_EQ(std::memcmp(m, view, sizeof m), 0);
}

TEST_F(Pick, UpdateSelectionAndReset) {
    const OMobj_id path[] = {obj("field"), obj("object")};
    // The path is taken only when there are picks: the same call returns 0 here and 1 once a pick
    // has been added.
    EXPECT_EQ(GDpick_info_update(obj("object"), &state, info, 2, path), 0) << "no picks yet";
    state.data = pick(1, 1, 0.5f);
    ASSERT_EQ(GDpick_info_add_pick_data(&state), 1);
    EXPECT_EQ(GDpick_info_update(obj("object"), &state, info, 2, path), 1);
    ASSERT_EQ(info->npath, 2);
    EXPECT_EQ(info->path[1], obj("object"));

    EXPECT_EQ(GDpick_info_get_selected(info_obj), 0);
    ASSERT_EQ(GDpick_info_set_selected(info, 1, 3), 1);
    EXPECT_EQ(GDpick_info_get_selected(info_obj), 1);
    EXPECT_EQ(info->event, 3);
    ASSERT_EQ(GDpick_info_set_toppath(info, obj("field"), obj("field.cell_set"), obj("object")), 1);
    EXPECT_EQ(info->top_object, obj("object"));

    // The next pick starts from nothing.
    ASSERT_EQ(GDpick_info_reset(info), 1);
    EXPECT_EQ(info->npicked, 0);
    EXPECT_EQ(info->picks, nullptr);
    EXPECT_EQ(info->hit, 0);
    EXPECT_EQ(info->npath, 0);
    // Depth keeps the maximum, so it restarts far below the depths used here; restarting at 0
    // would hide a lone pick at -0.5.
    EXPECT_EQ(info->depth, -1e23f);
    EXPECT_EQ(GDpick_info_get_selected(info_obj), 0);
    EXPECT_TRUE(OMis_null_obj(info->top_object));
    EXPECT_EQ(GDpick_info_update(obj("object"), &state, info, 0, nullptr), 0);

    // Picks of an object without pick information go nowhere.
    GDpick_state none{};
    // A zeroed state has a null info, which counts as nothing to do: the result is 0, not an error
    // code.
    EXPECT_EQ(GDpick_info_add_pick_data(&none), 0);
    EXPECT_EQ(GDpick_info_add_pick_data(nullptr), 0);
    EXPECT_EQ(GDpick_info_reset(nullptr), 0);
    EXPECT_EQ(GDpick_info_get_npicked(OMnull_obj), 0);
}

TEST_F(Pick, ControlSettings) {
    build("GDM.DefaultPickCtrl pc { on_start = 1; event = 2; x = 40; y = 50; mode = 1; };");
    OMobj_id pc = obj("pc");
    int on = 0, ev = 0, x = 0, y = 0, mode = 0;
    ASSERT_EQ(GDpick_ctrl_get_on_start(pc, &on), 1);
    ASSERT_EQ(GDpick_ctrl_get_event(pc, &ev), 1);
    ASSERT_EQ(GDpick_ctrl_get_xy(pc, &x, &y), 1);
    ASSERT_EQ(GDpick_ctrl_get_mode(pc, &mode), 1);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(ev, 2);
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 50);
    EXPECT_EQ(mode, 1);
    // An empty assignment takes the value away from y while x still holds 40.
    build("pc.y = ;");
    x = y = -5;
    EXPECT_EQ(GDpick_ctrl_get_xy(pc, &x, &y), OM_ERR_MISSING);
    // The pair is read whole or not at all: x has a value in the object, yet the caller's x is
    // untouched because y is missing.
    EXPECT_EQ(x, -5);
    EXPECT_EQ(y, -5);
    EXPECT_EQ(GDpick_ctrl_get_mode(OMnull_obj, &mode), OM_ERR_MISSING);
}

}  // namespace
