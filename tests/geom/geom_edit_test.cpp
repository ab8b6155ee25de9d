// Edit lists: payloads of the adding operations, references held on geometry, order of
// processing through the installed handlers, and release.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/geom/geom_edit.h"
#include "src/geom/geom_obj.h"
#include "tests/geom/geom_test_support.h"

namespace {

// Fills edit lists through the adding functions, then walks the entries to check kind, name,
// payload size and payload bytes. Later tests check that geometry entries share the object by
// reference count, that processing passes entries in list order to handlers from a shared table,
// and that 20000 entries stay in sequence. Handlers are installed without naming a list, so they
// outlive the list, and a test that installs them has to restore the empty table. The recording
// handler writes to a global vector, which is cleared before a pass is measured.
std::vector<const GEOMedit_entry*> entries_of(const GEOMedit_list* l) {
    std::vector<const GEOMedit_entry*> out;
    for (const GEOMedit_entry* e = l->first; e; e = e->next) out.push_back(e);
    return out;
}

// Restores the default table (no handlers) at the end of a test.
struct EditHandlerReset {
    // Runs on scope exit, so a fatal assertion that returns early from the test still leaves no
    // handlers behind for later tests.
    ~EditHandlerReset() {
        GEOMedit_handler none[GEOM_EDIT_KINDS] = {};
        GEOMset_edit_handlers(none, GEOM_EDIT_KINDS);
    }
};

TEST(GeomEditList, PayloadsOfTheAddingOperations) {
    GEOMedit_list* l = GEOMinit_edit_list(nullptr);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->first, nullptr);
    float m[16];
    for (int i = 0; i < 16; ++i) m[i] = float(i);
    const float rgb[3] = {0.1f, 0.2f, 0.3f}, spec[3] = {1, 1, 0};
    GEOMedit_set_matrix(l, "a", m);
    GEOMedit_parent(l, "b", nullptr);
    // Both arguments are null: the name falls back to "no name" and the payload to the string
    // "none".
    GEOMedit_texture(l, nullptr, nullptr);
    GEOMedit_light(l, "c", "light1", 0);
    GEOMedit_subdivision(l, "d", 8);
    GEOMedit_color(l, "e", rgb);
    GEOMedit_visibility(l, "f", -1);
    GEOMedit_properties(l, "g", 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, spec);
    GEOMedit_transform_mode(l, "h", "parent", 2);
    GEOMedit_camera_orient(l, "i", 3, 1.5f, rgb, spec, rgb);
    const auto e = entries_of(l);
    // Fatal on purpose, since the checks below index entries 0 to 9 directly.
    ASSERT_EQ(e.size(), 10u);
    struct Case {
        int32_t type;
        const char* name;
        int32_t size;
    };
    // Text payloads count their terminating zero: "light1 off" is 10 characters, so 11 bytes, and
    // "parent 2" is 8, so 9. Numeric ones are 4 bytes a value: properties hold 5 + 3 floats, 32
    // bytes, and the camera 2 + 3 * 3 floats, 44 bytes.
    const Case want[] = {{GEOM_EDIT_SET_MATRIX, "a", 64},   {GEOM_EDIT_PARENT, "b", 4},
                         {GEOM_EDIT_TEXTURE, "no name", 5}, {GEOM_EDIT_LIGHT, "c", 11},
                         {GEOM_EDIT_SUBDIVISION, "d", 4},   {GEOM_EDIT_COLOR, "e", 12},
                         {GEOM_EDIT_VISIBILITY, "f", 4},    {GEOM_EDIT_PROPERTIES, "g", 32},
                         {GEOM_EDIT_TRANSFORM_MODE, "h", 9}, {GEOM_EDIT_CAM_ORIENT, "i", 44}};
    for (size_t i = 0; i < e.size(); ++i) {
        SCOPED_TRACE(GEOMedit_type_name(want[i].type));
        EXPECT_EQ(e[i]->type, want[i].type);
        EXPECT_STREQ(e[i]->name, want[i].name);
        EXPECT_EQ(e[i]->size, want[i].size);
    }
    EXPECT_EQ(0, std::memcmp(e[0]->data, m, 64));
    EXPECT_STREQ(static_cast<const char*>(e[1]->data), "top");
    EXPECT_STREQ(static_cast<const char*>(e[2]->data), "none");
    EXPECT_STREQ(static_cast<const char*>(e[3]->data), "light1 off");
    // The subdivision level goes in as the integer 8 but is stored as a float, so reading it as an
    // integer would give a wrong value.
    EXPECT_EQ(*static_cast<const float*>(e[4]->data), 8.0f);
    EXPECT_EQ(*static_cast<const int32_t*>(e[6]->data), -1);
    const auto* props = static_cast<const float*>(e[7]->data);
    EXPECT_EQ(std::vector<float>(props, props + 8),
              (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 1, 1, 0}));
    EXPECT_STREQ(static_cast<const char*>(e[8]->data), "parent 2");
    const auto* cam = static_cast<const float*>(e[9]->data);
    EXPECT_EQ(cam[0], 3.0f);
    EXPECT_EQ(cam[1], 1.5f);
    // Floats 0 and 1 are the two scalars and 2 to 4 the first vector, so index 5 is the first
    // element of spec.
    EXPECT_EQ(cam[5], 1.0f);
    // Emptying keeps the list usable.
    EXPECT_EQ(GEOMinit_edit_list(l), l);
    EXPECT_EQ(l->first, nullptr);
    GEOMedit_cycle(l, "x", 1);
    EXPECT_EQ(entries_of(l).size(), 1u);
    GEOMdestroy_edit_list(l);
    GEOMdestroy_edit_list(nullptr);
}

TEST(GeomEditList, GeometryEntriesHoldAReference) {
    GEOMobj* o = GEOMcreate_obj(GEOM_SPHERE, nullptr);
    GEOMedit_list* l = GEOMinit_edit_list(nullptr);
    GEOMedit_geometry(l, "part1", o);
    // One reference belongs to the creator and one to the list entry.
    EXPECT_EQ(o->refcnt, 2);
    EXPECT_EQ(l->first->size, 0);
    // The entry points at the object itself rather than a copy, which is why its size is 0.
    EXPECT_EQ(l->first->data, o);
    GEOMdestroy_edit_list(l);
    EXPECT_EQ(o->refcnt, 1);
    EXPECT_EQ(GEOMdestroy_obj(o), 0);
}

// Global because a handler receives just the name, payload and kind, with no place for a context
// pointer.
std::vector<std::string> g_edit_calls;
void record_edit(const char* name, void*, int32_t type) {
    g_edit_calls.push_back(std::string(name) + ":" + GEOMedit_type_name(type));
}

TEST(GeomEditList, ProcessingCallsTheInstalledHandlersInOrder) {
    EditHandlerReset reset;
    GEOMedit_list* l = GEOMinit_edit_list(nullptr);
    const float c[3] = {0, 0, 0};
    GEOMedit_color(l, "a", c);
    GEOMedit_backface(l, "b", 1);
    GEOMedit_center(l, "c", c);
    GEOMedit_color(l, "d", c);
    // Kind 40 is not a valid edit kind; it stays in the list so that both processing and
    // destroying have something to report.
    GEOMedit_append(l, "bad", 40, nullptr, 0);

    g_edit_calls.clear();
    {
        kt_test::Capture cap;
        GEOMprocess_edit_list(l);  // the default table calls nothing
        EXPECT_TRUE(g_edit_calls.empty());
        EXPECT_NE(cap.text().find("Invalid edit list type in GEOMprocess_edit_list"),
                  std::string::npos);
    }
    GEOMset_color_handler(record_edit);
    GEOMset_center_handler(record_edit);
    {
        kt_test::Capture cap;
        GEOMprocess_edit_list(l);
    }
    // Entry "b" is skipped because no backface handler was installed, and the invalid entry does
    // not disturb the others.
    EXPECT_EQ(g_edit_calls,
              (std::vector<std::string>{"a:GEOM_EDIT_COLOR", "c:GEOM_EDIT_CENTER",
                                        "d:GEOM_EDIT_COLOR"}));
    // A table with a limit below the centre's kind leaves it out.
    GEOMedit_handler table[GEOM_EDIT_KINDS] = {};
    table[GEOM_EDIT_COLOR] = record_edit;
    table[GEOM_EDIT_CENTER] = record_edit;
    table[GEOM_EDIT_BACKFACE] = record_edit;
    // The expected calls below also lack "b", although the table has a backface handler, so this
    // limit shuts out that kind too.
    GEOMset_edit_handlers(table, GEOM_EDIT_CENTER - 1);
    g_edit_calls.clear();
    {
        kt_test::Capture cap;
        GEOMprocess_edit_list(l);
        // Destroyed inside the capture because the release reports the invalid kind as well.
        GEOMdestroy_edit_list(l);
        EXPECT_NE(cap.text().find("Invalid edit list type in GEOMdestroy_edit_list"),
                  std::string::npos);
    }
    EXPECT_EQ(g_edit_calls, (std::vector<std::string>{"a:GEOM_EDIT_COLOR", "d:GEOM_EDIT_COLOR"}));
}

// Appending stays cheap however long the list gets.
TEST(GeomEditList, LongListsKeepTheirOrder) {
    GEOMedit_list* l = GEOMinit_edit_list(nullptr);
    for (int i = 0; i < 20000; ++i) GEOMedit_cycle(l, "n", i);
    int i = 0;
    for (const GEOMedit_entry* e = l->first; e; e = e->next, ++i)
        ASSERT_EQ(*static_cast<const int32_t*>(e->data), i);
    // The loop checks just the entries it meets, so this catches a list that ends too early.
    EXPECT_EQ(i, 20000);
    GEOMdestroy_edit_list(l);
}

}  // namespace
