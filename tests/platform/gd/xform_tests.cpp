// Transforms: the composite (translation by minus the centre, then the matrix, then the
// translation and the pivot added), concatenation order, write-through to the object, private
// records and their reference counts.
#include <cstdlib>
#include <cstring>
#include <functional>

#include "tests/platform/gd/gd_test_util.h"

namespace {

using gd_test::GdTest;

using M16 = float[16];

// Turns (1, 0, 0) into (0, -1, 0), as the z rotation builder does.
const float kRz90[16] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Matrices are stored row by row and multiply row vectors from the right, so a translation sits in
// elements 12 to 14.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const float kScale2[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
// Stretches x only, so that it does not commute with the rotation. A uniform scale would give the
// same product in either order and hide a swapped concatenation.
const float kScaleX2[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Takes 16 consecutive floats, which is why callers pass the address of element [0][0] for a
// record's two-dimensional matrices.
void expect_matrix(const float* got, const float* want, const char* what) {
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(got[k], want[k], 1e-6) << what << " element " << k;
}

// Each test starts with a default transform x and with holder.xform, a reference to it, so that
// calls can be made both directly and through the reference.
class Xform : public GdTest {
  protected:
    void SetUp() override {
        GdTest::SetUp();
        build("GDM.DefaultXform x; group holder { group &xform => <-.x; };");
        x = obj("x");
    }
    OMobj_id x = OMnull_obj;
};

TEST_F(Xform, CompositeTurnsAboutTheCentreThenTranslates) {
    // With the translation, row 3 of the rotated case is (0, 1, 0) + (5, 6, 7) = (5, 7, 7). For
    // the scale it is (-1, -1, -1) x 2 = (-2, -2, -2). The translation is added after the matrix
    // and is therefore not rotated or scaled.
    struct Case {
        const char* what;
        const float* mat;
        float center[3];
        float xlate[3];
        float comp[16];
    } cases[] = {
        {"identity",
         kIdentity,
         {0, 0, 0},
         {0, 0, 0},
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        // Row 3 = (-1, 0, 0) x Rz90 = (0, 1, 0): the centre lands on the origin.
        {"rotation about (1,0,0)",
         kRz90,
         {1, 0, 0},
         {0, 0, 0},
         {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1}},
        {"rotation about (1,0,0), translated",
         kRz90,
         {1, 0, 0},
         {5, 6, 7},
         {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 5, 7, 7, 1}},
        {"translation cancels the centre",
         kIdentity,
         {1, 2, 3},
         {1, 2, 3},
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"scale about (1,1,1)",
         kScale2,
         {1, 1, 1},
         {0, 0, 0},
         {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, -2, -2, -2, 1}},
    };
    for (const Case& c : cases) {
        // All three parts are set in every case, so nothing carries over from the case before on
        // the shared x.
        ASSERT_EQ(GDxform_set_matrix(x, c.mat), 1);
        ASSERT_EQ(GDxform_set_center(x, c.center), 1);
        ASSERT_EQ(GDxform_set_xlate(x, c.xlate), 1);
        M16 comp;
        ASSERT_EQ(GDxform_get_comp_matrix(x, comp), 1);
        expect_matrix(comp, c.comp, c.what);
        // The same through a reference to the transform.
        ASSERT_EQ(GDxform_get_comp_matrix(obj("holder.xform"), comp), 1);
        expect_matrix(comp, c.comp, c.what);
        // A private record adds its pivot offset to the translation.
        GDxform* rec = GDxform_alloc(x);
        ASSERT_NE(rec, nullptr);
        expect_matrix(&rec->comp[0][0], c.comp, c.what);
        const float pivot[3] = {0.5f, -1, 2};
        // The pivot is written straight into the record, so comp is out of date until
        // GDxform_update recomputes it. The object's own composite does not include it.
        std::memcpy(rec->pivot, pivot, sizeof pivot);
        ASSERT_EQ(GDxform_update(x, rec), 1);
        float with_pivot[16];
        std::memcpy(with_pivot, c.comp, sizeof with_pivot);
        // For the translated rotation, (5, 7, 7) + (0.5, -1, 2) gives (5.5, 6, 9).
        for (int k = 0; k < 3; ++k) with_pivot[12 + k] += pivot[k];
        expect_matrix(&rec->comp[0][0], with_pivot, c.what);
        // The record was never counted, so this single release frees it.
        GDxform_ref_dec(rec);
    }
}

TEST_F(Xform, ConcatenationPostMultipliesAndAdds) {
    ASSERT_EQ(GDxform_set_matrix(x, kScaleX2), 1);
    ASSERT_EQ(GDxform_concat_matrix(x, kRz90), 1);
    M16 m;
    ASSERT_EQ(GDxform_get_matrix(x, m), 1);
    // ScaleX2 x Rz90: the scale acts first.
    const float want[16] = {0, -2, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Row 0 is 2 x (0, -1, 0) = (0, -2, 0) and row 1 stays (1, 0, 0). The opposite order would
    // leave row 0 at (0, -1, 0) and double row 1 to (2, 0, 0).
    expect_matrix(m, want, "scale then rotation");

    const float a[3] = {1, 2, 3}, b[3] = {0.5f, 0.5f, -3};
    ASSERT_EQ(GDxform_set_xlate(x, a), 1);
    ASSERT_EQ(GDxform_concat_xlate(x, b), 1);
    // The centre starts from b and adds a, the reverse of the translation, so both must end at
    // (1.5, 2.5, 0).
    ASSERT_EQ(GDxform_set_center(x, b), 1);
    ASSERT_EQ(GDxform_concat_center(x, a), 1);
    float t[3], c[3];
    ASSERT_EQ(GDxform_get_xlate(x, t), 1);
    ASSERT_EQ(GDxform_get_center(x, c), 1);
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(t[k], a[k] + b[k]);
        EXPECT_FLOAT_EQ(c[k], a[k] + b[k]);
    }

    ASSERT_EQ(GDxform_reset(x), 1);
    ASSERT_EQ(GDxform_get_matrix(x, m), 1);
    expect_matrix(m, kIdentity, "reset");
    ASSERT_EQ(GDxform_get_xlate(x, t), 1);
    ASSERT_EQ(GDxform_get_center(x, c), 1);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(t[k], 0);
        EXPECT_EQ(c[k], 0);
    }
}

TEST_F(Xform, EveryChangeIsWrittenToTheObject) {
    const float v[3] = {1, 1, 1};
    // The operations run in order on the same x, so reset comes last and has values to undo.
    struct Op {
        const char* what;
        std::function<int()> run;
    } ops[] = {
        {"set matrix", [&] { return GDxform_set_matrix(x, kRz90); }},
        {"concat matrix", [&] { return GDxform_concat_matrix(x, kRz90); }},
        {"set xlate", [&] { return GDxform_set_xlate(x, v); }},
        {"concat xlate", [&] { return GDxform_concat_xlate(x, v); }},
        {"set center", [&] { return GDxform_set_center(x, v); }},
        {"concat center", [&] { return GDxform_concat_center(x, v); }},
        {"reset", [&] { return GDxform_reset(x); }},
    };
    for (const auto& op : ops) {
        int before = seq("x");
        ASSERT_EQ(op.run(), 1) << op.what;
        // Anything watching the object learns of a change through its sequence number, so an
        // operation that altered only a local record would fail here.
        EXPECT_GT(seq("x"), before) << op.what;
    }
}

TEST_F(Xform, FailuresLeaveOutputsAlone) {
    build("group not_a_transform { int a; };");
    M16 m;
    // The outputs are filled with a rotation and with nines rather than defaults, so a getter that
    // wrote an identity or zeros before failing would be seen.
    std::memcpy(m, kRz90, sizeof m);
    float v[3] = {9, 9, 9};
    // Covers both a null object and a real group that lacks a transform's members; either must
    // give a negative result.
    for (OMobj_id id : {OMnull_obj, obj("not_a_transform")}) {
        EXPECT_LT(GDxform_get_matrix(id, m), 0);
        EXPECT_LT(GDxform_get_comp_matrix(id, m), 0);
        EXPECT_LT(GDxform_get_center(id, v), 0);
        EXPECT_LT(GDxform_set_xlate(id, v), 0);
        EXPECT_LT(GDxform_concat_matrix(id, kRz90), 0);
        EXPECT_LT(GDxform_reset(id), 0);
    }
    expect_matrix(m, kRz90, "untouched");
    EXPECT_EQ(v[0], 9);
}

TEST_F(Xform, RollingRecordKeepsItsProgress) {
    GDxform* rec = GDxform_alloc(x);
    ASSERT_NE(rec, nullptr);
    // The matrix and translation are changed in the record only, bypassing the setters, so they
    // differ from the object as they would partway through a roll.
    std::memcpy(rec->mat, kRz90, sizeof rec->mat);
    rec->xlate[0] = 4;
    rec->rolling = 1;
    // The object is written while the record rolls (an update from elsewhere).
    const float c[3] = {1, 0, 0};
    ASSERT_EQ(GDxform_set_center(x, c), 1);
    ASSERT_EQ(GDxform_set_matrix(x, kScale2), 1);
    // While rolling is set, the update leaves the record's matrix and translation alone but takes
    // the new centre and recomputes the composite.
    ASSERT_EQ(GDxform_update(x, rec), 1);
    expect_matrix(&rec->mat[0][0], kRz90, "matrix kept while rolling");
    EXPECT_EQ(rec->xlate[0], 4);
    EXPECT_EQ(rec->center[0], 1);
    // Row 3 is (-1, 0, 0) x Rz90 + (4, 0, 0) = (4, 1, 0). Had the object's kScale2 been used, the
    // y element would be 0 instead of 1.
    EXPECT_NEAR(rec->comp[3][0], 4, 1e-6) << "composite of the kept matrix and new centre";
    EXPECT_NEAR(rec->comp[3][1], 1, 1e-6);
    rec->rolling = 0;
    // With the flag cleared, the same call lets the object win again and the rolled matrix is
    // overwritten.
    ASSERT_EQ(GDxform_update(x, rec), 1);
    expect_matrix(&rec->mat[0][0], kScale2, "matrix refreshed after the roll");
    GDxform_ref_dec(rec);
}

TEST_F(Xform, PrivateRecordsAndReferences) {
    // A null object is allowed: the record then starts from identity matrices, belongs to no
    // object and has a count of 0.
    GDxform* blank = GDxform_alloc(OMnull_obj);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->ref_count, 0);
    EXPECT_TRUE(OMis_null_obj(blank->obj));
    expect_matrix(&blank->mat[0][0], kIdentity, "blank matrix");
    expect_matrix(&blank->comp[0][0], kIdentity, "blank composite");
    expect_matrix(&blank->roll_mat[0][0], kIdentity, "blank roll");
    // Freed by the release that takes the count to 0 (the sanitizer sees a leak or a double
    // free otherwise).
    EXPECT_EQ(GDxform_ref_inc(blank), 1);
    EXPECT_EQ(GDxform_ref_inc(blank), 2);
    EXPECT_EQ(GDxform_ref_dec(blank), 1);
    EXPECT_EQ(GDxform_ref_dec(blank), 0);

    // A byte copy made the only holder of itself, as frame snapshots are.
    GDxform* live = GDxform_alloc(obj("holder.xform"));
    ASSERT_NE(live, nullptr);
    // The reference is resolved on allocation, so the record names x itself and not holder.xform.
    EXPECT_EQ(live->obj, x);
    GDxform_ref_inc(live);
    auto* snap = static_cast<GDxform*>(std::malloc(sizeof(GDxform)));
    // The copy takes the count along with everything else, so GDxform_ref_set has to make it 1
    // before the copy can be released by itself.
    std::memcpy(snap, live, sizeof(GDxform));
    GDxform_ref_inc(live);
    EXPECT_EQ(GDxform_ref_set(snap), 1);
    EXPECT_EQ(snap->ref_count, 1);
    // This release frees snap, so it must not be freed by hand. The count of live is separate and
    // still stands at 2.
    EXPECT_EQ(GDxform_ref_dec(snap), 0);
    EXPECT_EQ(GDxform_ref_dec(live), 1);
    EXPECT_EQ(GDxform_ref_dec(live), 0);

    // A record made but never counted goes with one release, as the scene core's cameras do.
    EXPECT_EQ(GDxform_ref_dec(GDxform_alloc(x)), 0);
    // The counting functions accept null and return 0, so callers may release a record they never
    // had. GDxform_update reports a null record as an argument error instead.
    EXPECT_EQ(GDxform_ref_inc(nullptr), 0);
    EXPECT_EQ(GDxform_ref_dec(nullptr), 0);
    EXPECT_EQ(GDxform_ref_set(nullptr), 0);
    EXPECT_EQ(GDxform_update(x, nullptr), OM_ERR_ARG);
}

}  // namespace
