// Records attached to objects: made once by their create function, found through references,
// and gone with their object, after the object's removal methods have seen them.
#include <cstdlib>

#include "platform/base/func_registry.h"
#include "tests/platform/gd/gd_test_util.h"

namespace {

using gd_test::GdTest;

struct Counted {
    int tag;
};

int g_creates = 0;
int create_counted(OMobj_id id) {
    ++g_creates;
    static Counted record{7};
    return GDset_local(id, &record);
}

int create_nothing(OMobj_id) {
    ++g_creates;
    return 0;
}

int create_recursive(OMobj_id id) {
    ++g_creates;
    // Asking for the record being made gives none instead of recursing.
    EXPECT_EQ(GDget_local(id, &create_recursive), nullptr);
    return 0;
}

using LocalRecords = GdTest;

TEST_F(LocalRecords, MadeOnceAndFoundAgain) {
    build("group a; group b; group &ref => a;");
    g_creates = 0;
    void* first = GDget_local(obj("a"), &create_counted);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GDget_local(obj("a"), &create_counted), first);
    EXPECT_EQ(GDget_local(obj("a"), nullptr), first);
    // A reference stands for the group it leads to.
    EXPECT_EQ(GDget_local(obj("ref"), &create_counted), first);
    EXPECT_EQ(g_creates, 1);
    EXPECT_EQ(GDget_local(obj("b"), nullptr), nullptr);
}

TEST_F(LocalRecords, NoRecordWhenNoneCanBeHad) {
    build("group a;");
    struct Case {
        const char* what;
        OMobj_id id;
        GDlocal_create_func create;
        int creates;
    } cases[] = {
        {"null id", OMnull_obj, &create_counted, 0},
        {"create that attaches nothing", obj("a"), &create_nothing, 1},
        {"create asking for its own record", obj("a"), &create_recursive, 1},
    };
    for (const Case& c : cases) {
        g_creates = 0;
        EXPECT_EQ(GDget_local(c.id, c.create), nullptr) << c.what;
        EXPECT_EQ(g_creates, c.creates) << c.what;
    }
}

TEST_F(LocalRecords, ClearDetachesWithoutFreeing) {
    build("group a;");
    Counted rec{1};
    ASSERT_EQ(GDset_local(obj("a"), &rec), 1);
    EXPECT_EQ(GDclear_local(obj("a")), 1);
    EXPECT_EQ(GDget_local(obj("a"), nullptr), nullptr);
    EXPECT_EQ(GDclear_local(obj("a")), 0);
    EXPECT_EQ(rec.tag, 1);
    EXPECT_EQ(GDset_local(OMnull_obj, &rec), OM_ERR_MISSING);
}

TEST_F(LocalRecords, DestroyedObjectsNeverYieldARecord) {
    build("group top { group mid { group leaf; }; }; group other;");
    Counted a{1}, b{2}, c{3};
    OMobj_id top = obj("top"), leaf = obj("top.mid.leaf"), other = obj("other");
    ASSERT_EQ(GDset_local(top, &a), 1);
    ASSERT_EQ(GDset_local(leaf, &b), 1);
    ASSERT_EQ(GDset_local(other, &c), 1);
    ASSERT_EQ(OMuser_destroy_obj(top), 1);
    g_creates = 0;
    EXPECT_EQ(GDget_local(top, &create_counted), nullptr);
    EXPECT_EQ(GDget_local(leaf, &create_counted), nullptr);
    EXPECT_EQ(g_creates, 0);
    EXPECT_EQ(GDget_local(other, nullptr), &c);
    // An object made afterwards starts without a record.
    build("group top { group mid { group leaf; }; };");
    EXPECT_EQ(GDget_local(obj("top.mid.leaf"), nullptr), nullptr);
}

// The removal method of a module sees its record, frees what it owns and detaches it.
struct Owned {
    int* freed;
};
int g_seen_in_delete = 0;
int module_delete(OMobj_id id, int, int) {
    auto* rec = static_cast<Owned*>(GDget_local(id, nullptr));
    if (rec) {
        ++g_seen_in_delete;
        ++*rec->freed;
        GDclear_local(id);
    }
    return 1;
}

TEST_F(LocalRecords, RemovalMethodRunsBeforeTheRecordGoes) {
    OMadd_named_func(&module_delete, "gd_test_module_delete");
    build(R"(
        group mod { omethod+notify_deinst done = "gd_test_module_delete"; };
        group plain;
    )");
    int freed = 0;
    Owned owned{&freed};
    ASSERT_EQ(GDset_local(obj("mod"), &owned), 1);
    Owned unowned{&freed};
    ASSERT_EQ(GDset_local(obj("plain"), &unowned), 1);
    g_seen_in_delete = 0;
    ASSERT_EQ(OMuser_destroy_obj(obj("mod")), 1);
    EXPECT_EQ(g_seen_in_delete, 1);
    EXPECT_EQ(freed, 1);
    ASSERT_EQ(OMuser_destroy_obj(obj("plain")), 1);
    EXPECT_EQ(freed, 1) << "a record without removal method is detached, never freed here";
}

}  // namespace
