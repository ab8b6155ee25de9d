// The object hierarchy: both sides of every parent-child link, children listed twice, trees
// that would contain themselves refused, and objects that go leaving no pointer behind.
#include <string>
#include <vector>

#include "tests/gd/obj_test_util.h"

namespace {

using obj_test::ObjTest;

std::vector<GDobject*> children_of(const GDobject* o) {
    return std::vector<GDobject*>(o->children, o->children + o->nchildren);
}
std::vector<GDobject*> parents_of(const GDobject* o) {
    return std::vector<GDobject*>(o->parents, o->parents + o->nparents);
}

class ObjTree : public ObjTest {};

TEST_F(ObjTree, AttachLinksBothSidesAndAddsTheReferenceWhenAsked) {
    GDobject* a = object("a");
    GDobject* b = object("b");
    GDobject* c = object("c");
    ASSERT_EQ(GDobject_attach_object(id("a"), id("b"), 1), 1);
    ASSERT_EQ(GDobject_attach_object(id("a"), id("c"), 0), 1);
    EXPECT_EQ(children_of(a), (std::vector<GDobject*>{b, c}));
    EXPECT_EQ(parents_of(b), std::vector<GDobject*>{a});
    EXPECT_EQ(parents_of(c), std::vector<GDobject*>{a});
    // Only b was added to the object's list.
    int n = 0;
    ASSERT_EQ(OMget_num_refs(id("a.objects"), &n), 1);
    EXPECT_EQ(n, 1);
    OMobj_id first = OMnull_obj;
    ASSERT_EQ(OMget_array_ref(id("a.objects"), 0, &first), 1);
    EXPECT_EQ(first, id("b"));
    EXPECT_TRUE(reports().empty());
}

TEST_F(ObjTree, ChildAttachedTwiceIsListedTwiceButHasTheParentOnce) {
    GDobject* a = object("a");
    GDobject* b = object("b");
    ASSERT_EQ(GDobject_attach_object(id("a"), id("b"), 0), 1);
    ASSERT_EQ(GDobject_attach_object(id("a"), id("b"), 0), 1);
    EXPECT_EQ(children_of(a), (std::vector<GDobject*>{b, b}));
    EXPECT_EQ(parents_of(b), std::vector<GDobject*>{a});
    // Letting go of the parents takes both entries.
    ASSERT_EQ(GDobject_detach_parents(id("b")), 1);
    EXPECT_EQ(a->nchildren, 0);
    EXPECT_EQ(a->children, nullptr);
    EXPECT_EQ(b->nparents, 0);
    EXPECT_EQ(b->parents, nullptr);
    EXPECT_TRUE(reports().empty());
}

TEST_F(ObjTree, DetachingTheLastChildFreesTheList) {
    GDobject* a = object("a");
    GDobject* b = object("b");
    ASSERT_EQ(GDobject_attach_object(id("a"), id("b"), 0), 1);
    ASSERT_EQ(GDobject_detach_object(id("a"), id("b")), 1);
    EXPECT_EQ(a->nchildren, 0);
    EXPECT_EQ(a->children, nullptr);
    EXPECT_EQ(b->nparents, 0);
    EXPECT_EQ(b->parents, nullptr);
    EXPECT_TRUE(reports().empty());
}

// One detach undoes one attach: a child listed twice stays the parent's child, so that a
// parent never lists a child that no longer names it (which would dangle once the child goes).
TEST_F(ObjTree, DetachingOneOfTwoEntriesKeepsBothSidesLinked) {
    GDobject* a = object("a");
    GDobject* b = object("b");
    ASSERT_EQ(GDobject_attach_object(id("a"), id("b"), 0), 1);
    ASSERT_EQ(GDobject_attach_object(id("a"), id("b"), 0), 1);
    ASSERT_EQ(GDobject_detach_object(id("a"), id("b")), 1);
    EXPECT_EQ(children_of(a), std::vector<GDobject*>{b});
    EXPECT_EQ(parents_of(b), std::vector<GDobject*>{a});
    // The child goes: the parent keeps nothing of it.
    ASSERT_EQ(OMuser_destroy_obj(id("b")), 1);
    EXPECT_EQ(a->nchildren, 0);
    EXPECT_TRUE(reports().empty());
}

TEST_F(ObjTree, DetachingChildrenListedTwiceReportsNothing) {
    GDobject* a = object("a");
    GDobject* b = object("b");
    ASSERT_EQ(GDobject_attach_object(id("a"), id("b"), 0), 1);
    ASSERT_EQ(GDobject_attach_object(id("a"), id("b"), 0), 1);
    ASSERT_EQ(GDobject_detach_children(id("a")), 1);
    EXPECT_EQ(a->nchildren, 0);
    EXPECT_EQ(b->nparents, 0);
    EXPECT_TRUE(reports().empty());
}

TEST_F(ObjTree, BrokenLinksAreReportedAndTheRestStillGoes) {
    GDobject* a = object("a");
    GDobject* b = object("b");
    GDobject* c = object("c");
    ASSERT_EQ(GDobject_attach_object(id("a"), id("b"), 0), 1);
    ASSERT_EQ(GDobject_attach_object(id("a"), id("c"), 0), 1);
    // b loses its side of the link behind the hierarchy's back.
    std::free(b->parents);
    b->parents = nullptr;
    b->nparents = 0;
    ASSERT_EQ(GDobject_detach_children(id("a")), 1);
    EXPECT_EQ(reports(), std::vector<std::string>{"GDobject_detach_children: Child has no parents"});
    EXPECT_EQ(a->nchildren, 0);
    EXPECT_EQ(c->nparents, 0);
}

struct Refusal {
    const char* what;
    bool link_b_under_a;
    bool alternate;      // b holds a as its alternate object
    const char* parent;
    const char* child;
    const char* report;
};

class ObjTreeRefusal : public ObjTest, public ::testing::WithParamInterface<Refusal> {};

// A tree that contains itself would be walked without end: such an attach changes nothing and
// says which objects were asked for.
TEST_P(ObjTreeRefusal, ChangesNothingAndNamesBothObjects) {
    const Refusal& r = GetParam();
    GDobject* a = object("a");
    GDobject* b = object("b");
    GDobject* c = object("c");
    if (r.link_b_under_a) {
        ASSERT_EQ(GDobject_attach_object(id("a"), id("b"), 0), 1);
        ASSERT_EQ(GDobject_attach_object(id("b"), id("c"), 0), 1);
    }
    if (r.alternate) {
        ASSERT_EQ(GDobject_attach_altobj(id("b"), id("a"), 0), 1);
    }
    const auto before_a = children_of(a), before_b = children_of(b), before_c = children_of(c);
    const auto parents_a = parents_of(a);
    int refs_before = 0;
    OMget_num_refs(id(std::string(r.parent) + ".objects"), &refs_before);

    EXPECT_EQ(GDobject_attach_object(id(r.parent), id(r.child), 1), 0) << r.what;

    EXPECT_EQ(reports(), std::vector<std::string>{r.report}) << r.what;
    EXPECT_EQ(children_of(a), before_a);
    EXPECT_EQ(children_of(b), before_b);
    EXPECT_EQ(children_of(c), before_c);
    EXPECT_EQ(parents_of(a), parents_a);
    int refs_after = 0;
    OMget_num_refs(id(std::string(r.parent) + ".objects"), &refs_after);
    EXPECT_EQ(refs_after, refs_before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ObjTreeRefusal,
    ::testing::Values(
        Refusal{"itself", false, false, "a", "a",
                "GDobject_attach_object: cannot attach a under itself"},
        Refusal{"its parent", true, false, "b", "a",
                "GDobject_attach_object: cannot attach a under b, which lies below it"},
        Refusal{"its grandparent", true, false, "c", "a",
                "GDobject_attach_object: cannot attach a under c, which lies below it"},
        Refusal{"the object whose alternate it is", false, true, "a", "b",
                "GDobject_attach_object: cannot attach b under a, which lies below it"}),
    [](const ::testing::TestParamInfo<Refusal>& i) { return std::to_string(i.index); });

TEST_F(ObjTree, AlternateThatHoldsTheObjectIsRefused) {
    GDobject* a = object("a");
    object("b");
    ASSERT_EQ(GDobject_attach_object(id("b"), id("a"), 0), 1);
    EXPECT_EQ(GDobject_attach_altobj(id("a"), id("a"), 0), 0);
    EXPECT_EQ(GDobject_attach_altobj(id("a"), id("b"), 0), 0);
    EXPECT_EQ(a->altobj, nullptr);
    EXPECT_EQ(reports(),
              (std::vector<std::string>{
                  "GDobject_attach_altobj: cannot make a its own alternate object",
                  "GDobject_attach_altobj: cannot make b the alternate object of a: it holds "
                  "that object"}));
}

// A chain thousands of levels deep: the refusal of its top under its bottom is found without
// running out of stack, and the deep chain is taken apart again.
TEST_F(ObjTree, DeepChainRefusesItsTopUnderItsBottom) {
    const std::vector<GDobject*> n = chain(5000);
    EXPECT_EQ(GDobject_attach_object(n.back()->id, n.front()->id, 0), 0);
    EXPECT_EQ(reports().size(), 1u);
    EXPECT_EQ(GDobject_not_ancestor(n.back(), n.front()->id), 0);
    EXPECT_EQ(GDobject_not_ancestor(n.front(), n[1]->id), 1);
}

// The search for a tree that would contain itself looks down from the child and up from the
// parent (through parents and the objects holding an alternate): a path is found whichever
// way it runs, through children or alternates, and objects beside the tree join it freely.
TEST_F(ObjTree, CyclesAreFoundThroughChildrenAndAlternatesFromEitherEnd) {
    const std::vector<GDobject*> n = chain(3000);
    GDobject* holder = object("holder");
    GDobject* leaf = object("leaf");
    GDobject* aside = object("aside");
    ASSERT_EQ(GDobject_attach_altobj(id("holder"), n.front()->id, 0), 1);
    struct Case {
        const char* what;
        GDobject* parent;
        GDobject* child;
        bool taken;
    };
    const Case cases[] = {
        {"a leaf under the bottom", n.back(), leaf, true},
        {"the top under that leaf", leaf, n.front(), false},
        {"the alternate's holder under the bottom", n.back(), holder, false},
        {"the holder under an object beside the tree", aside, holder, true},
        {"that object under the bottom", n.back(), aside, false},
        {"the middle under the holder", holder, n[1500], true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GDobject_attach_object(c.parent->id, c.child->id, 0), c.taken ? 1 : 0) << c.what;
        EXPECT_EQ(reports().size(), c.taken ? 0u : 1u) << c.what;
    }
    EXPECT_EQ(children_of(leaf), std::vector<GDobject*>{});
    EXPECT_EQ(parents_of(holder), std::vector<GDobject*>{aside});
}

// Ancestors reached along many paths are looked at once each: a lattice of 40 levels, two
// objects per level, each under both of the level above (2^40 paths to the top).
TEST_F(ObjTree, LatticeOfSharedParentsIsSearchedOnce) {
    constexpr int kLevels = 40;
    std::string text;
    for (int i = 0; i < kLevels; ++i)
        text += "ObjTestObject l" + std::to_string(i) + "a; ObjTestObject l" + std::to_string(i) + "b;";
    parse(text);
    for (int i = 1; i < kLevels; ++i)
        for (const char* up : {"a", "b"})
            for (const char* down : {"a", "b"})
                ASSERT_EQ(GDobject_attach_object(id("l" + std::to_string(i - 1) + up),
                                                 id("l" + std::to_string(i) + down), 0),
                          1);
    EXPECT_EQ(GDobject_not_ancestor(record("l39a"), id("l0b")), 0);
    EXPECT_EQ(GDobject_not_ancestor(record("l39a"), id("l39b")), 1);
    EXPECT_EQ(GDobject_attach_object(id("l39b"), id("l0a"), 0), 0);
}

TEST_F(ObjTree, DeletedObjectLeavesNoLinkBehind) {
    GDobject* a = object("a");
    object("b");
    GDobject* c = object("c");
    GDview* v = view("v");
    GDcamera* cam = camera("cam");
    ASSERT_EQ(GDobject_attach_object(id("a"), id("b"), 0), 1);
    ASSERT_EQ(GDobject_attach_object(id("b"), id("c"), 0), 1);
    ASSERT_EQ(GDview_attach_object(id("v"), id("b"), 0), 1);
    // Listed twice by the view and the camera: neither may keep a stale entry.
    ASSERT_EQ(GDview_attach_object(id("v"), id("b"), 0), 1);
    ASSERT_EQ(GDcamera_attach_object(id("cam"), id("b"), 0), 1);
    ASSERT_EQ(GDcamera_attach_object(id("cam"), id("b"), 0), 1);
    ASSERT_EQ(v->nobjs, 2);
    ASSERT_EQ(cam->nobjs, 2);

    ASSERT_EQ(OMuser_destroy_obj(id("b")), 1);

    EXPECT_EQ(a->nchildren, 0);
    EXPECT_EQ(c->nparents, 0);
    EXPECT_EQ(v->nobjs, 0);
    EXPECT_EQ(v->objs, nullptr);
    EXPECT_EQ(cam->nobjs, 0);
    EXPECT_EQ(cam->objs, nullptr);
    EXPECT_EQ(GDlocal<GDobject>(id("b")), nullptr);
    EXPECT_TRUE(reports().empty());
}

TEST_F(ObjTree, DeletedAlternateIsLetGoByItsHolder) {
    GDobject* a = object("a");
    object("alt");
    ASSERT_EQ(GDobject_attach_altobj(id("a"), id("alt"), 0), 1);
    ASSERT_NE(a->altobj, nullptr);
    ASSERT_EQ(OMuser_destroy_obj(id("alt")), 1);
    EXPECT_EQ(a->altobj, nullptr);
}

TEST_F(ObjTree, AlternateTakesTheObjectsCameraDimension) {
    GDobject* a = object("a");
    GDobject* alt = object("alt");
    a->camera_dim = 3;
    ASSERT_EQ(GDobject_attach_altobj(id("a"), id("alt"), 1), 1);
    EXPECT_EQ(alt->camera_dim, 3);
    OMobj_id ref = OMnull_obj;
    EXPECT_EQ(GDget_refer_db(id("a"), "altobj", &ref), 1);
    EXPECT_EQ(ref, id("alt"));
    ASSERT_EQ(GDobject_detach_altobj(id("a"), 1), 1);
    EXPECT_EQ(a->altobj, nullptr);
    EXPECT_EQ(GDget_refer_db(id("a"), "altobj", &ref), 0);
}

// ---- attribute bindings ----

struct Binding {
    const char* name;      // the reference
    const char* templ;     // the attribute object's template
    int (*attach)(OMobj_id, OMobj_id, int);
    int (*detach)(OMobj_id, int);
    const void* (*held)(const GDobject*);
};

class ObjBinding : public ObjTest, public ::testing::WithParamInterface<Binding> {};

TEST_P(ObjBinding, AttachWritesTheReferenceWhenAskedAndDetachClearsIt) {
    const Binding& b = GetParam();
    GDobject* o = object("o");
    parse(std::string(b.templ) + " attr;");
    ASSERT_EQ(b.attach(id("o"), id("attr"), 1), 1) << b.name;
    EXPECT_NE(b.held(o), nullptr) << b.name;
    OMobj_id ref = OMnull_obj;
    EXPECT_EQ(GDget_refer_db(id("o"), b.name, &ref), 1) << b.name;
    EXPECT_EQ(ref, id("attr")) << b.name;
    ASSERT_EQ(b.detach(id("o"), 1), 1) << b.name;
    EXPECT_EQ(b.held(o), nullptr) << b.name;
    EXPECT_EQ(GDget_refer_db(id("o"), b.name, &ref), 0) << b.name;
    // Without the flag the reference is left alone.
    ASSERT_EQ(b.attach(id("o"), id("attr"), 0), 1) << b.name;
    EXPECT_EQ(GDget_refer_db(id("o"), b.name, &ref), 0) << b.name;
    ASSERT_EQ(b.detach(id("o"), 0), 1) << b.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ObjBinding,
    ::testing::Values(
        Binding{"props", "GDM.DefaultProps", GDobject_attach_props, GDobject_detach_props,
                [](const GDobject* o) -> const void* { return o->props; }},
        Binding{"modes", "GDM.DefaultModes", GDobject_attach_modes, GDobject_detach_modes,
                [](const GDobject* o) -> const void* { return o->modes; }},
        Binding{"texture", "GDM.DefaultTexture", GDobject_attach_texture, GDobject_detach_texture,
                [](const GDobject* o) -> const void* { return o->texture; }},
        Binding{"pick_info", "GDM.DefaultPickInfo", GDobject_attach_pick_info,
                GDobject_detach_pick_info,
                [](const GDobject* o) -> const void* { return o->pick_info; }},
        Binding{"xform", "GDM.DefaultXform", GDobject_attach_xform, GDobject_detach_xform,
                [](const GDobject* o) -> const void* { return o->xform; }},
        Binding{"alt_xform", "GDM.DefaultXform", GDobject_attach_alt_xform,
                GDobject_detach_alt_xform,
                [](const GDobject* o) -> const void* { return o->alt_xform; }},
        Binding{"txtr_xform", "GDM.DefaultXform", GDobject_attach_txtr_xform,
                GDobject_detach_txtr_xform,
                [](const GDobject* o) -> const void* { return o->txtr_xform; }}),
    [](const ::testing::TestParamInfo<Binding>& i) { return std::string(i.param.name); });

TEST_F(ObjTree, TransformRecordIsPrivateAndDetachOnlyDropsAReference) {
    GDobject* o = object("o");
    parse("GDM.DefaultXform x { xlate = {1,2,3}; };");
    ASSERT_EQ(GDobject_attach_xform(id("o"), id("x"), 0), 1);
    GDxform* r = o->xform;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->ref_count, 1);
    EXPECT_EQ(r->xlate[2], 3.0f);
    // A frame copy holds the record too: detaching leaves it to the copy.
    GDxform_ref_inc(r);
    ASSERT_EQ(GDobject_detach_xform(id("o"), 0), 1);
    EXPECT_EQ(o->xform, nullptr);
    EXPECT_EQ(r->ref_count, 1);
    EXPECT_EQ(GDxform_ref_dec(r), 0);
}

TEST_F(ObjTree, DatamapBindingKeepsItsSequenceNumber) {
    GDobject* o = object("o");
    parse("group map { int v = 1; };");
    ASSERT_EQ(GDobject_attach_dmap(id("o"), id("map"), 0), 1);
    EXPECT_EQ(o->dmap, id("map"));
    EXPECT_EQ(o->dmap_seq, OMget_obj_seq(id("map"), OMnull_obj, 3));
    ASSERT_EQ(GDobject_detach_dmap(id("o"), 0), 1);
    EXPECT_TRUE(OMis_null_obj(o->dmap));
    EXPECT_EQ(o->dmap_seq, 0);
}

// The properties record stays readable while the object points at it, even after its object
// went, until the object lets go.
TEST_F(ObjTree, PropertiesRecordOutlivesItsObjectWhileHeld) {
    GDobject* o = object("o");
    parse("GDM.DefaultProps p { color = {1,0,0}; };");
    ASSERT_EQ(GDobject_attach_props(id("o"), id("p"), 0), 1);
    ASSERT_EQ(OMuser_destroy_obj(id("p")), 1);
    ASSERT_NE(o->props, nullptr);
    EXPECT_EQ(o->props->color[0], 1.0f);
    ASSERT_EQ(GDobject_detach_props(id("o"), 0), 1);
    EXPECT_EQ(o->props, nullptr);
}

TEST_F(ObjTree, MissingRecordsMakeEveryOperationANoOp) {
    object("a");
    EXPECT_EQ(GDobject_attach_object(id("a"), OMnull_obj, 1), 0);
    EXPECT_EQ(GDobject_attach_object(OMnull_obj, id("a"), 1), 0);
    EXPECT_EQ(GDobject_detach_children(OMnull_obj), 0);
    EXPECT_EQ(GDobject_attach_props(OMnull_obj, OMnull_obj, 0), 0);
    EXPECT_EQ(record("a")->nchildren, 0);
    EXPECT_TRUE(reports().empty());
}

}  // namespace
