// Records attached to objects: made once by their create function, found through references,
// and gone with their object, after the object's removal methods have seen them.
#include <cstdlib>

#include "platform/base/func_registry.h"
#include "tests/platform/gd/gd_test_util.h"

namespace {

using gd_test::GdTest;

// The table keeps every kind alike; these records are attached as views.
constexpr GDlocal_kind kKind = GDlocal_kind::view;

struct Counted {
    int tag;
};

int g_creates = 0;
int create_counted(OMobj_id id) {
    ++g_creates;
    static Counted record{7};
    return GDset_local(id, kKind, &record);
}

int create_nothing(OMobj_id) {
    ++g_creates;
    return 0;
}

int create_recursive(OMobj_id id) {
    ++g_creates;
    // Asking for the record being made gives none instead of recursing.
    EXPECT_EQ(GDget_local(id, kKind, &create_recursive), nullptr);
    return 0;
}

using LocalRecords = GdTest;

TEST_F(LocalRecords, MadeOnceAndFoundAgain) {
    build("group a; group b; group &ref => a;");
    g_creates = 0;
    void* first = GDget_local(obj("a"), kKind, &create_counted);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GDget_local(obj("a"), kKind, &create_counted), first);
    EXPECT_EQ(GDget_local(obj("a"), kKind, nullptr), first);
    // A reference stands for the group it leads to.
    EXPECT_EQ(GDget_local(obj("ref"), kKind, &create_counted), first);
    EXPECT_EQ(g_creates, 1);
    EXPECT_EQ(GDget_local(obj("b"), kKind, nullptr), nullptr);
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
        EXPECT_EQ(GDget_local(c.id, kKind, c.create), nullptr) << c.what;
        EXPECT_EQ(g_creates, c.creates) << c.what;
    }
}

TEST_F(LocalRecords, ClearDetachesWithoutFreeing) {
    build("group a;");
    Counted rec{1};
    ASSERT_EQ(GDset_local(obj("a"), kKind, &rec), 1);
    EXPECT_EQ(GDclear_local(obj("a"), kKind), 1);
    EXPECT_EQ(GDget_local(obj("a"), kKind, nullptr), nullptr);
    EXPECT_EQ(GDclear_local(obj("a"), kKind), 0);
    EXPECT_EQ(rec.tag, 1);
    EXPECT_EQ(GDset_local(OMnull_obj, kKind, &rec), OM_ERR_MISSING);
}

TEST_F(LocalRecords, DestroyedObjectsNeverYieldARecord) {
    build("group top { group mid { group leaf; }; }; group other;");
    Counted a{1}, b{2}, c{3};
    OMobj_id top = obj("top"), leaf = obj("top.mid.leaf"), other = obj("other");
    ASSERT_EQ(GDset_local(top, kKind, &a), 1);
    ASSERT_EQ(GDset_local(leaf, kKind, &b), 1);
    ASSERT_EQ(GDset_local(other, kKind, &c), 1);
    ASSERT_EQ(OMuser_destroy_obj(top), 1);
    g_creates = 0;
    EXPECT_EQ(GDget_local(top, kKind, &create_counted), nullptr);
    EXPECT_EQ(GDget_local(leaf, kKind, &create_counted), nullptr);
    EXPECT_EQ(g_creates, 0);
    EXPECT_EQ(GDget_local(other, kKind, nullptr), &c);
    // An object made afterwards starts without a record.
    build("group top { group mid { group leaf; }; };");
    EXPECT_EQ(GDget_local(obj("top.mid.leaf"), kKind, nullptr), nullptr);
}

// The removal method of a module sees its record, frees what it owns and detaches it.
struct Owned {
    int* freed;
};
int g_seen_in_delete = 0;
int module_delete(OMobj_id id, int, int) {
    auto* rec = static_cast<Owned*>(GDget_local(id, kKind, nullptr));
    if (rec) {
        ++g_seen_in_delete;
        ++*rec->freed;
        GDclear_local(id, kKind);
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
    ASSERT_EQ(GDset_local(obj("mod"), kKind, &owned), 1);
    Owned unowned{&freed};
    ASSERT_EQ(GDset_local(obj("plain"), kKind, &unowned), 1);
    g_seen_in_delete = 0;
    ASSERT_EQ(OMuser_destroy_obj(obj("mod")), 1);
    EXPECT_EQ(g_seen_in_delete, 1);
    EXPECT_EQ(freed, 1);
    ASSERT_EQ(OMuser_destroy_obj(obj("plain")), 1);
    EXPECT_EQ(freed, 1) << "a record without removal method is detached, never freed here";
}

}  // namespace

// ---- kinds ----

namespace {

constexpr GDlocal_kind kRecordKinds[] = {
    GDlocal_kind::view,  GDlocal_kind::camera,     GDlocal_kind::object,
    GDlocal_kind::output, GDlocal_kind::light,     GDlocal_kind::light_info,
    GDlocal_kind::props, GDlocal_kind::modes,      GDlocal_kind::texture,
    GDlocal_kind::pick_info,
};

using LocalKinds = GdTest;

// A record attached as one kind is never handed out, replaced, made again or detached as
// another; one attempt to attach another kind is reported, once.
TEST_F(LocalKinds, ARecordIsReadOnlyAsTheKindItWasAttachedAs) {
    for (GDlocal_kind held : kRecordKinds) {
        build("group a;");
        Counted rec{1}, other{2};
        ASSERT_EQ(GDset_local(obj("a"), held, &rec), 1);
        EXPECT_EQ(GDlocal_kind_of(obj("a")), held);
        for (GDlocal_kind asked : kRecordKinds) {
            if (asked == held) continue;
            const std::string what =
                std::string(GDlocal_kind_name(held)) + " asked as " + GDlocal_kind_name(asked);
            g_creates = 0;
            EXPECT_EQ(GDget_local(obj("a"), asked, &create_counted), nullptr) << what;
            EXPECT_EQ(g_creates, 0) << what;
            EXPECT_EQ(GDclear_local(obj("a"), asked), 0) << what;
            EXPECT_EQ(GDset_local(obj("a"), asked, nullptr), 1) << what;
            EXPECT_EQ(GDset_local(obj("a"), asked, &other), OM_ERR_TYPE) << what;
            EXPECT_EQ(reports(), std::vector<std::string>{"GDset_local: a is " +
                                                          std::string(GDlocal_kind_name(held)) +
                                                          ": it cannot hold the record of " +
                                                          GDlocal_kind_name(asked)})
                << what;
            EXPECT_EQ(GDset_local(obj("a"), asked, &other), OM_ERR_TYPE) << what;
            EXPECT_EQ(reports(), std::vector<std::string>{}) << what << " (again)";
            EXPECT_EQ(GDget_local(obj("a"), held, nullptr), &rec) << what;
        }
        EXPECT_EQ(GDclear_local(obj("a"), held), 1);
        EXPECT_EQ(GDlocal_kind_of(obj("a")), GDlocal_kind::none);
        ASSERT_EQ(OMuser_destroy_obj(obj("a")), 1);
    }
}

// Objects made from the graphics display's templates (or templates of their own made from
// them) are of that kind before they hold a record: no record of another kind is made or
// attached for them. A plain group takes any kind.
TEST_F(LocalKinds, ObjectsMadeFromATemplateTakeNoRecordOfAnotherKind) {
    ASSERT_EQ(OMparse_buffer(OMtempl_obj, "GDM.DefaultProps MyProps { int extra; };", 0), 1);
    build(R"(
        GDM.DefaultProps p;
        MyProps mine;
        GDM.DefaultModes m;
        GDM.DefaultTexture t;
        GDM.DefaultPickInfo pi;
        GDM.DefaultXform x;
        GDM.DefaultPickCtrl pc;
        GDM.DefaultLightInfo li;
        group &ref => p;
        group plain;
    )");
    const struct {
        const char* path;
        GDlocal_kind kind;
        size_t reports;  // a reference stands for its group, whose refusals were reported
    } cases[] = {
        {"p", GDlocal_kind::props, 1},
        {"mine", GDlocal_kind::props, 1},
        {"ref", GDlocal_kind::props, 0},
        {"m", GDlocal_kind::modes, 1},
        {"t", GDlocal_kind::texture, 1},
        {"pi", GDlocal_kind::pick_info, 1},
        {"x", GDlocal_kind::xform, 1},
        {"pc", GDlocal_kind::pick_ctrl, 1},
        {"li", GDlocal_kind::light_info, 1},
        {"li.Light2", GDlocal_kind::light, 1},
        {"li.Light1.xform", GDlocal_kind::xform, 1},
        {"plain", GDlocal_kind::none, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GDlocal_kind_of(obj(c.path)), c.kind) << c.path;
        for (GDlocal_kind asked : kRecordKinds) {
            if (asked == c.kind || c.kind == GDlocal_kind::none) continue;
            const std::string what = std::string(c.path) + " as " + GDlocal_kind_name(asked);
            g_creates = 0;
            EXPECT_EQ(GDget_local(obj(c.path), asked, &create_counted), nullptr) << what;
            EXPECT_EQ(g_creates, 0) << what;
            Counted rec{1};
            EXPECT_EQ(GDset_local(obj(c.path), asked, &rec), OM_ERR_TYPE) << what;
            EXPECT_EQ(reports().size(), c.reports) << what;
        }
    }
    // Any kind suits a plain group; the first record decides.
    GDlocal_create_func make_texture = [](OMobj_id id) {
        static Counted record{9};
        return GDset_local(id, GDlocal_kind::texture, &record);
    };
    EXPECT_NE(GDget_local(obj("plain"), GDlocal_kind::texture, make_texture), nullptr);
    EXPECT_EQ(GDlocal_kind_of(obj("plain")), GDlocal_kind::texture);
    EXPECT_EQ(GDclear_local(obj("plain"), GDlocal_kind::texture), 1);
}

// A reference naming an object of another kind is reported once per owner, reference and
// target, as one line naming the reference and the kind expected; one naming an object of
// the kind expected, or of no known kind, is taken silently.
TEST_F(LocalKinds, AWrongReferenceIsReportedOncePerCause) {
    build(R"(
        group o;
        group o2;
        GDM.DefaultProps p;
        GDM.DefaultModes m;
        group plain;
    )");
    const struct {
        const char* owner;
        const char* name;
        const char* target;
        GDlocal_kind expected;
        bool fits;
        const char* report;
    } cases[] = {
        {"o", "props", "p", GDlocal_kind::props, true, nullptr},
        {"o", "props", "plain", GDlocal_kind::props, true, nullptr},
        {"o", "props", "m", GDlocal_kind::props, false,
         "GDtest_attach: \"o.props\" names m, modes, not properties: ignored"},
        // The same cause again: nothing more.
        {"o", "props", "m", GDlocal_kind::props, false, nullptr},
        // Another reference, another owner, another target: each a cause of its own.
        {"o", "modes", "p", GDlocal_kind::modes, false,
         "GDtest_attach: \"o.modes\" names p, properties, not modes: ignored"},
        {"o2", "props", "m", GDlocal_kind::props, false,
         "GDtest_attach: \"o2.props\" names m, modes, not properties: ignored"},
        {"o", "objects[1]", "m", GDlocal_kind::object, false,
         "GDtest_attach: \"o.objects[1]\" names m, modes, not a graphics object: ignored"},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.owner) + "." + c.name + " -> " + c.target;
        EXPECT_EQ(GDref_fits("GDtest_attach", obj(c.owner), c.name, obj(c.target), c.expected),
                  c.fits)
            << what;
        const std::vector<std::string> want =
            c.report ? std::vector<std::string>{c.report} : std::vector<std::string>{};
        EXPECT_EQ(reports(), want) << what;
    }
    // A record of another kind is not made through a reference either.
    g_creates = 0;
    EXPECT_EQ(GDget_local_ref("GDtest_attach", obj("o"), "modes", obj("p"), GDlocal_kind::modes,
                              &create_counted),
              nullptr);
    EXPECT_EQ(g_creates, 0);
    EXPECT_EQ(reports(), std::vector<std::string>{});
    // The target made again is a new cause.
    ASSERT_EQ(OMuser_destroy_obj(obj("m")), 1);
    build("GDM.DefaultModes m;");
    EXPECT_FALSE(GDref_fits("GDtest_attach", obj("o"), "props", obj("m"), GDlocal_kind::props));
    EXPECT_EQ(reports().size(), 1u);
}

}  // namespace
