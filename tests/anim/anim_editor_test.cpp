// The interpolator editor's values: which interpolators are keyed at a time, which fields are
// shown, a key's value into the fields and back (transform keys as angles and scale factors).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/mat.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "src/anim/anim_editor.h"
#include "src/anim/anim_methods.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

using namespace AnimatorClass;

// Scale (2, 3, 4), then turns of 30, 20 and 10 degrees about x, y and z, moved by (7, 8, 9).
std::vector<float> editorKey() {
    Matr4 rx, ry, rz, a, r, s, m;
    MATmat4_x_rotate(rx, 30);
    MATmat4_y_rotate(ry, 20);
    MATmat4_z_rotate(rz, 10);
    // Matrices here act on row vectors, so the leftmost factor applies first: x, then y, then z.
    MATmat4_multiply(rx, ry, a);
    MATmat4_multiply(a, rz, r);
    MATmat4_scale(s, 2, 3, 4);
    // With the scale on the left it applies before the turns, which multiplies the rows of the
    // rotation by 2, 3 and 4. The length of each row therefore gives its scale factor back.
    MATmat4_multiply(s, r, m);
    // The translation is the last row, elements 12 to 14 of the flat key. It is written after the
    // products, so it is neither scaled nor turned.
    m[3][0] = 7;
    m[3][1] = 8;
    m[3][2] = 9;
    return std::vector<float>(&m[0][0], &m[0][0] + 16);
}

// Writes the numbers as V source text. std::to_string gives six decimals, so a key read back from
// the network differs slightly from the computed one and is compared with a tolerance.
std::string floatList(const std::vector<float>& v) {
    std::string s;
    for (float f : v) s += (s.empty() ? "" : ",") + std::to_string(f);
    return s;
}

// ctl stands in for the control, with just the fields the editor reads and writes, and grp holds
// interpolators with known keys. The tests move one key's values between the two groups. No
// recording takes place, so key times and values are exactly those in the text.
class InterpEditor : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_anim.v"}));
        ASSERT_EQ(KTanim_register(), 1);
        // Has to be computed before the network text is put together, because it becomes xf's
        // second key, at time 10.
        key_ = editorKey();
        const std::string ident = "1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1";
        ASSERT_EQ(OMparse_buffer(OMinst_obj, (
            "group ctl {\n"
            "  int interpEditorVisible = 0; string interpolatorList[]; float interpTimes[];\n"
            "  int interpType = 0; int quatOrEuler = 0; int iScalar; int iValue1; int iValue2; int iValue3;\n"
            "  double fScalar; double fValue1; double fValue2; double fValue3;\n"
            "  double matValue1; double matValue2; double matValue3; double matValue4; double matValue5; double matValue6;\n"
            "  int iFrame1Visible; int iFrame2Visible; int fFrame1Visible; int fFrame2Visible; int fFrame3Visible;\n"
            "};\n"
            "group grp {\n"
            "  ANIM.ScalarInterpolator level { keysArray = {0, 5, 10}; valuesArray = {1.5, 2.5, 3.5}; interpType = 2; };\n"
            "  ANIM.ArrayInterpolator color { keysArray = {0, 10.0005}; valuesArray = {1.0,2.0,3.0, 4.0,5.0,6.0}; };\n"
            "  ANIM.ArrayInterpolator counts { keysArray = {5, 20}; valuesArray = {7,8,9, 10,11,12}; interpType = 1; };\n"
            "  ANIM.TransformMatrixInterpolator xf { keysArray = {0, 10}; valuesArray = {" + ident + ", " +
            floatList(key_) + "}; quatOrEuler = 1; };\n"
            "  ANIM.StringInterpolator label { keysArray = {10}; valuesArray = {\"a\"}; };\n"
            "};\n").c_str(), 0), 1);
        ctl_ = OMfind_str_subobj(OMinst_obj, "ctl", 0);
        grp_ = OMfind_str_subobj(OMinst_obj, "grp", 0);
    }
    void TearDown() override { OMtest_reset(); }
    OMobj_id interp(const char* name) const { return OMfind_str_subobj(grp_, name, 0); }
    // The default -999 is a value no test expects, so a missing field fails the comparison instead
    // of passing as 0.
    double real(const char* name) const { return kt::om::Params(ctl_).get<double>(name, -999); }
    int integer(const char* name) const { return kt::om::Params(ctl_).get<int>(name, -999); }
    // Returns the blocks of all keys one after another: for xf that is 2 keys of 16 values, with
    // the second key starting at element 16.
    std::vector<float> values(const char* name) const {
        const ArrBlock<const float> a = kt::om::Params(interp(name)).get_array<float>("valuesArray");
        return std::vector<float>(a.get(), a.get() + a.size());
    }
    std::vector<float> key_;
    OMobj_id ctl_, grp_;
};

TEST_F(InterpEditor, ListsTheInterpolatorsKeyedAtATime) {
    std::vector<std::string> names;
    // counts has keys at 5 and 20 only and is left out. A string interpolator is listed like the
    // others, although the editor has no fields for it.
    ASSERT_EQ(getInterpList(grp_, 10.0f, &names), 1);
    EXPECT_EQ(names, (std::vector<std::string>{"level", "color", "xf", "label"})) << "10.0005 counts as 10";
    // No key at a time is a success with an empty result. The same vector is passed again, so the
    // names from the call before must have been cleared.
    ASSERT_EQ(getInterpList(grp_, 3.0f, &names), 1);
    EXPECT_TRUE(names.empty());

    // Writes the names into ctl in the order of the group: level and counts have a key at 5.
    ASSERT_EQ(updateInterpolatorList(grp_, ctl_, 5.0f), 1);
    const kt::om::Params c(ctl_);
    ASSERT_EQ(c.array_size("interpolatorList"), 2);
    EXPECT_EQ(c.get_string("interpolatorList", 0), "level");
    EXPECT_EQ(c.get_string("interpolatorList", 1), "counts");

    std::vector<float> times;
    ASSERT_EQ(getInterpTimesList(interp("counts"), &times), 1);
    EXPECT_EQ(times, (std::vector<float>{5, 20}));
}

TEST_F(InterpEditor, PicksAnInterpolatorByItsListEntry) {
    // 128 characters is the longest name accepted. An object with that name is added to the group,
    // so entry 4 can be found, while entry 2 is one character longer and is refused.
    const std::string name128(128, 'n');
    ASSERT_EQ(OMparse_buffer(grp_, ("int " + name128 + ";").c_str(), 0), 1);
    const std::vector<std::string> names = {"level", "", std::string(129, 'n'), "nosuch", name128};
    struct Case {
        int64_t index;
        int ok;
    } cases[] = {{0, 1}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {-1, 0}, {5, 0}};
    // Refused are an empty entry (1), one that is too long (2), one naming no object (3) and the
    // indices just outside the list, -1 and 5.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        kt_test::Capture cap;
        OMobj_id id = OMnull_obj;
        std::string name;
        EXPECT_EQ(getInterpIdAndName(grp_, names, c.index, &id, &name), c.ok);
        // Exactly one report for each refusal and none on success.
        EXPECT_EQ(cap.count(), c.ok ? 0u : 1u);
        if (c.ok) {
            EXPECT_EQ(name, names[static_cast<size_t>(c.index)]);
            EXPECT_FALSE(OMis_null_obj(id));
        }
    }
}

TEST_F(InterpEditor, ShowsTheOneGroupOfFieldsThatFits) {
    // The order matters, since shown in the cases below is an index into this array.
    const char* frames[] = {"iFrame1Visible", "iFrame2Visible", "fFrame1Visible", "fFrame2Visible", "fFrame3Visible"};
    // Type 3 is int, 4 float and 8 string. A float array of one element gets the scalar field. Two
    // floats, 16 ints in a row, a string and type 5 fit no group, and then none may be visible.
    struct Case {
        int type;
        std::vector<int64_t> dims;
        int shown;  // index into frames, -1 none
    } cases[] = {{3, {}, 0}, {3, {3}, 1}, {4, {1}, 2}, {4, {3}, 3}, {4, {4, 4}, 4},
                 {4, {2}, -1}, {8, {1}, -1}, {3, {16}, -1}, {5, {3}, -1}};
    for (const Case& c : cases) {
        // Packs type and rank into one number for the failure message: a 4 by 4 float matrix shows
        // as 402.
        SCOPED_TRACE(c.type * 100 + static_cast<int>(c.dims.size()));
        // All five flags are set beforehand, so a group that setUIFormat forgets to hide is
        // noticed.
        for (const char* f : frames) kt::om::Params(ctl_).set(f, 1);
        ASSERT_EQ(setUIFormat(ctl_, c.type, static_cast<int>(c.dims.size()), c.dims.data()), 1);
        EXPECT_EQ(integer("interpEditorVisible"), 1);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(integer(frames[i]), i == c.shown ? 1 : 0) << frames[i];
    }
    // Two times are put in first, so that the emptying done by closing the dialog can be seen.
    kt::om::Params(ctl_).set_array<float>("interpTimes", std::vector<float>{1, 2}.data(), 2);
    EXPECT_EQ(deleteUIEditorDialog(ctl_), 1);
    EXPECT_EQ(integer("interpEditorVisible"), 0);
    EXPECT_EQ(kt::om::Params(ctl_).array_size("interpTimes"), 0);
}

TEST_F(InterpEditor, KeysGoIntoTheFieldsAndBack) {
    // The key at 5 is the second of level's three, hence 2.5. The interpolator's own interpType is
    // copied into ctl along with the value.
    ASSERT_EQ(setInterpUIValues(interp("level"), 4, 5.0f, ctl_), 1);
    EXPECT_DOUBLE_EQ(real("fScalar"), 2.5);
    EXPECT_EQ(integer("interpType"), 2);
    // color's second key is stored at 10.0005. Asking for 10 still finds it, by the same tolerance
    // as in the list.
    ASSERT_EQ(setInterpUIValues(interp("color"), 4, 10.0f, ctl_), 1);
    EXPECT_DOUBLE_EQ(real("fValue1"), 4);
    EXPECT_DOUBLE_EQ(real("fValue3"), 6);
    ASSERT_EQ(setInterpUIValues(interp("counts"), 3, 20.0f, ctl_), 1);
    EXPECT_EQ(integer("iValue1"), 10);
    EXPECT_EQ(integer("iValue3"), 12);
    EXPECT_EQ(integer("interpType"), 1);

    // Edited ints go back into their key only.
    const kt::om::Params c(ctl_);
    c.set("iValue2", 99);
    c.set("interpType", 3);
    int iv[3], type = -1;
    ASSERT_EQ(getInterpUIValues(ctl_, iv, 3, &type), 1);
    // The time picks the key: 20 is the second one, so elements 3 to 5 are replaced and the block
    // 7, 8, 9 of the key at 5 stays. The edited interpType is stored for the whole interpolator.
    ASSERT_EQ(setInterpValues(interp("counts"), iv, 3, 20.0f, type), 1);
    const ArrBlock<const int> ints = kt::om::Params(interp("counts")).get_array<int>("valuesArray");
    EXPECT_EQ(std::vector<int>(ints.get(), ints.get() + ints.size()), (std::vector<int>{7, 8, 9, 10, 99, 12}));
    EXPECT_EQ(kt::om::Params(interp("counts")).get<int>("interpType", -1), 3);

    // Strings have no fields: nothing shown, nothing changed.
    c.set("fScalar", 42.0);
    // The call succeeds although there is nothing to show. The 42 set before it proves that the
    // field was not touched.
    EXPECT_EQ(setInterpUIValues(interp("label"), 8, 10.0f, ctl_), 1);
    EXPECT_DOUBLE_EQ(real("fScalar"), 42.0);
}

TEST_F(InterpEditor, TransformKeysAreEditedAsAnglesAndScales) {
    ASSERT_EQ(setInterpUIValues(interp("xf"), 4, 10.0f, ctl_), 1);
    EXPECT_EQ(integer("quatOrEuler"), 1);
    // The fields hold the x, y and z angles first and then the three scale factors, the same
    // numbers editorKey() was built from.
    const double expect[] = {30, 20, 10, 2, 3, 4};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(real(("matValue" + std::to_string(i + 1)).c_str()), expect[i], 1e-3) << i;

    // A turn edited: composed back from the fields, written into the key, which keeps its
    // translation.
    kt::om::Params(ctl_).set("matValue3", 55.0);
    float m[16];
    int mode = -1, type = -1;
    ASSERT_EQ(getInterpUIValues(ctl_, m, 16, &mode, &type), 1);
    EXPECT_EQ(mode, 1);
    // The fields carry no translation, so the matrix composed from them has zeros there.
    EXPECT_EQ(m[12], 0.0f);
    // The zeros in m must not overwrite the key's translation: the rest of the block is replaced
    // and 7, 8, 9 stay.
    ASSERT_EQ(setInterpValues(interp("xf"), m, 16, 10.0f, mode, type), 1);
    const std::vector<float> v = values("xf");
    ASSERT_EQ(v.size(), 32u);
    // The second key starts at 16 and its translation at 12 within the block, giving elements 28
    // to 30.
    EXPECT_EQ(std::vector<float>(v.begin() + 28, v.begin() + 31), (std::vector<float>{7, 8, 9}));
    EXPECT_EQ(std::vector<float>(v.begin(), v.begin() + 16)[0], 1.0f) << "the other key is untouched";
    ASSERT_EQ(setInterpUIValues(interp("xf"), 4, 10.0f, ctl_), 1);
    // Reading the key again shows that editing the z angle left the x angle and the scale factors
    // alone.
    EXPECT_NEAR(real("matValue3"), 55, 1e-3);
    EXPECT_NEAR(real("matValue1"), 30, 1e-3);
    EXPECT_NEAR(real("matValue5"), 3, 1e-4);

    // Angles 0 and scales 2, 3, 4 compose to the diagonal.
    const kt::om::Params c(ctl_);
    for (const char* f : {"matValue1", "matValue2", "matValue3"}) c.set(f, 0.0);
    c.set("matValue4", 2.0);
    c.set("matValue5", 3.0);
    c.set("matValue6", 4.0);
    ASSERT_EQ(getInterpUIValues(ctl_, m, 16, &mode, &type), 1);
    // Compared exactly, as no rounding is expected with zero angles. A negative zero would still
    // compare equal to 0.
    EXPECT_EQ(std::vector<float>(m, m + 16), (std::vector<float>{2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}));
}

TEST_F(InterpEditor, ABlockOfTheWrongSizeWritesNothing) {
    const std::vector<float> before = values("color");
    const float three[3] = {9, 9, 9};
    kt_test::Capture cap;
    // A transform key takes 16 values, so a block of 3 is refused even though a key at 10 exists.
    EXPECT_EQ(setInterpValues(interp("xf"), three, 3, 10.0f, 0, 0), 0);
    EXPECT_EQ(setInterpValues(interp("color"), three, 3, 7.0f, 0, 0), 0) << "no key at 7";
    const int one[1] = {1};
    // Here the key at 5 exists, but counts has three values per key and is given one.
    EXPECT_EQ(setInterpValues(interp("counts"), one, 1, 5.0f, 0), 0);
    EXPECT_EQ(cap.count(), 3u);
    // The arrays keep their contents and length, so a refused write does not leave a key half
    // replaced.
    EXPECT_EQ(values("color"), before);
    EXPECT_EQ(values("xf").size(), 32u);
}

TEST_F(InterpEditor, MatrixAngles) {
    const double ident[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Filled with 9, so that an angle the call does not write is noticed.
    double d[3] = {9, 9, 9};
    ASSERT_EQ(matrixToEuler(ident, d), 1);
    EXPECT_EQ(d[0], 0.0);
    EXPECT_EQ(d[1], 0.0);
    EXPECT_EQ(d[2], 0.0);
    // -0.0 compares equal to 0.0, so the check above cannot see the sign and signbit has to.
    EXPECT_TRUE(std::signbit(d[2])) << "z is negated";
    // m[2] = 1: the y turn at -90 degrees, z 0.
    const double lock[16] = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1};
    ASSERT_EQ(matrixToEuler(lock, d), 1);
    // y is minus the arcsine of m[2], so 1 gives -90 degrees. At that angle the x and z turns act
    // about the same axis and cannot be told apart, so z is fixed at 0.
    EXPECT_NEAR(d[1], -90, 1e-9);
    EXPECT_EQ(d[2], 0.0);
    // 1.5 is outside the range of a sine, so no angle exists and the call answers 0.
    const double beyond[16] = {0, 0, 1.5, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(matrixToEuler(beyond, d), 0);
    // The angles build the rotation back.
    const double angles[3] = {-40, 25, 70};
    float r[16];
    eulerToMatrix(angles, r);
    double rd[16];
    // eulerToMatrix writes floats while matrixToEuler reads doubles. The float rounding is why the
    // angles are compared to 1e-3 only.
    for (int i = 0; i < 16; ++i) rd[i] = r[i];
    ASSERT_EQ(matrixToEuler(rd, d), 1);
    // The y angle of 25 lies between -90 and 90, where the decomposition gives back the same three
    // angles and not an equivalent set.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(d[i], angles[i], 1e-3);
    EXPECT_EQ(isNearZero(1e-36), 1);
    // The bound itself, 1e-35, no longer counts as near zero.
    EXPECT_EQ(isNearZero(1e-35), 0);
}

// Holders of an application's properties, in list order; the interpolator names are chosen so
// that a short name is the start of more than one of them.
TEST_F(InterpEditor, FindsAHolderByTheStartOfItsInterpolatorName) {
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             "group app { int count = 2; float color[3]; float xf[4][4]; string label = \"a\"; };", 0),
              1);
    const OMobj_id app = OMfind_str_subobj(OMinst_obj, "app", 0);
    AnimObjList holders(1);
    // Builds a holder and appends it, so the order of the calls is the search order. Without prop
    // the holder has no object id and its dimensions cannot be read. Without interp its name fills
    // the whole array with no terminator.
    auto add = [&](const char* prop, const char* interp, int type) {
        auto* h = new AnimObj<int>(0);
        if (prop) h->setObjId(OMfind_str_subobj(app, prop, 0));
        if (interp) std::snprintf(h->interpName, sizeof h->interpName, "%s", interp);
        else std::memset(h->interpName, 'n', sizeof h->interpName);  // fills it, unterminated
        h->dataType = type;
        holders.append(h);
    };
    add("count", "counts", 3);
    add("color", "color", 4);
    add("xf", "xf", 4);
    add("label", "label", 8);
    add(nullptr, "lost", 4);  // its property was never found
    add("count", nullptr, 3);
    // The search ends at this null item, so the holder added next is never reached.
    UtListAppend(holders.list.head, holders.list.tail, nullptr);
    add("count", "hidden", 3);  // beyond the end of the walk

    const std::string name128(128, 'n'), name129(129, 'n');
    struct Case {
        // The pointers into name128 and name129 stay valid because both strings outlive the table.
        const char* name;
        int ok;
        int type;
        std::vector<int64_t> dims;  // rank = its size
        std::string error;          // the message of getInterpType
    } cases[] = {
        {"counts", 1, 3, {}, ""},
        {"co", 1, 3, {}, ""},  // "counts" comes before "color"
        {"col", 1, 4, {3}, ""},
        {"xf", 1, 4, {4, 4}, ""},
        {"label", 1, 8, {}, ""},
        {name128.c_str(), 1, 3, {}, ""},
        {name129.c_str(), 0, -1, {}, "Interpolator not found: " + name129},
        {"xf2", 0, -1, {}, "Interpolator not found: xf2"},
        {"hidden", 0, -1, {}, "Interpolator not found: hidden"},
        {"lost", 0, -1, {}, "Error getting interpolator: lost dimensions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name).substr(0, 12));
        kt_test::Capture cap;
        // Starting at 99 shows that type is written on failure too, where it becomes -1. That
        // holds for "lost" as well, although its holder was found and has type 4.
        int type = 99, rank = -1;
        int64_t dims[8] = {};
        EXPECT_EQ(getInterpType(&holders, c.name, &type, &rank, dims), c.ok);
        EXPECT_EQ(type, c.type);
        int drank = -1;
        int64_t ddims[8] = {};
        // Runs the same search through the second routine, which has to agree on the result and
        // the dimensions.
        EXPECT_EQ(getInterpDimensions(&holders, c.name, &drank, ddims), c.ok);
        if (c.ok) {
            EXPECT_EQ(cap.count(), 0u);
            // The vector is built from rank elements, so a scalar with rank 0 compares equal to
            // the empty list.
            EXPECT_EQ(std::vector<int64_t>(dims, dims + rank), c.dims);
            EXPECT_EQ(std::vector<int64_t>(ddims, ddims + drank), c.dims);
            continue;
        }
        const std::vector<ErrRecord> r = cap.records();
        // One record from each of the two calls, in that order. The ASSERT protects the indexing
        // that follows.
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].routine, "AnimatorClass::getInterpType");
        EXPECT_EQ(r[0].text, c.error);
        EXPECT_EQ(r[1].routine, "AnimatorClass::getInterpDimensions");
        // The dimensions message of this routine ends with a comma.
        EXPECT_EQ(r[1].text, c.error + (std::string(c.name) == "lost" ? "," : ""));
    }
}

}  // namespace
