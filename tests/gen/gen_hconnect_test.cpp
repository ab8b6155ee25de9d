// Hierarchical connection: list parsing and matching as tables, the search up the hierarchy
// (first acceptor, "<stop>"), references made at instancing and taken at removal, ordered
// lists; and the instancer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/err_capture.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/gen/gen_hconnect.h"
#include "src/gen/gen_register.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

// Splitting happens at blanks outside parentheses. A pair around the whole list is dropped, so
// "(Grid Xform)" gives two tokens, while inside a token a run of blanks shrinks to one. At most
// ten tokens are kept: of twelve letters the last two fall away and the status is still 1.
TEST(GenHconnList, ParsesTokensAndReportsUnbalancedParentheses) {
    struct Case {
        const char* text;
        int status;
        std::vector<std::string> tokens;
        const char* message;
    } cases[] = {
        {"Mesh(Grid Xform) !Field", 1, {"Mesh(Grid Xform)", "!Field"}, nullptr},
        {"(Grid Xform)", 1, {"Grid", "Xform"}, nullptr},
        {"  A(b    c)\tD", 1, {"A(b c)", "D"}, nullptr},
        {"a b c d e f g h i j k l", 1, {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}, nullptr},
        {"a))", -1, {}, "mismatching parens in: a))"},
        {"Mesh(Grid", -1, {}, "mismatching paren's in: Mesh(Grid"},
        {"", 1, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The capture is made anew for each row, so its count covers the messages of that one
        // parse.
        kt_test::Capture cap;
        std::vector<std::string> got;
        EXPECT_EQ(GMODhconn_parse_list(c.text, &got), c.status);
        EXPECT_EQ(got, c.tokens);
        if (c.message) {
            ASSERT_EQ(cap.count(), 1u);
            EXPECT_EQ(cap.records()[0].text, c.message);
        } else {
            EXPECT_EQ(cap.count(), 0u);
        }
    }
}

TEST(GenHconnList, MatchesTokensAndLists) {
    struct Token {
        const char *pattern, *offer;
        // The result is 1 for a match, 0 for none and 2 for an exclusion, which needs the "!" on
        // exactly one side; with it on both sides the tokens are simply equal. In parentheses,
        // "Grid" is found in the offered "Grid Xform" but not in "Xform".
        int want;
    } tokens[] = {
        {"Field", "Field", 1}, {"!Field", "Field", 2},        {"Field", "!Field", 2},
        {"!Field", "!Field", 1}, {"*", "Anything", 1},        {"Field", "Mesh", 0},
        {"Mesh(Grid)", "Mesh(Grid Xform)", 1},                {"Mesh(Grid)", "Mesh(Xform)", 0},
    };
    for (const Token& t : tokens) {
        SCOPED_TRACE(std::string(t.pattern) + " / " + t.offer);
        EXPECT_EQ(GMODhconn_match_token(t.pattern, t.offer), t.want);
    }
    // Field matches Field, but Mesh meets !Mesh, a token result of 2, and that one exclusion turns
    // the whole list into 0.
    EXPECT_EQ(GMODhconn_match_lists("Field !Mesh", "Field Mesh"), 0) << "the exclusion wins";
    EXPECT_EQ(GMODhconn_match_lists("Field Mesh", "Mesh"), 1);
    EXPECT_EQ(GMODhconn_match_lists("", "Mesh"), 0);
}

class GenHconnect : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_EQ(KTgen_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"vis_gen_connect.v"}));
    }
    // The instances go first, since removing them can queue notifies; those are run before the
    // reset takes the object manager's state away.
    void TearDown() override {
        kt_test::destroyInstances();
        OMrun_pending_notifies();
        OMtest_reset();
    }
    // Runs the pending notifies after the parse, so the modules have reacted when it returns. A
    // failed ASSERT here leaves only this helper, and the calling test goes on.
    void parse(const std::string& text) {
        ASSERT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1) << text;
        OMrun_pending_notifies();
    }
    OMobj_id obj(const char* path) { return OMfind_str_subobj(OMinst_obj, path, 0); }
    // Flags an object for the search. The tests call it before they create the hconnect, because
    // the link is made at instancing.
    void candidate(const char* path, int flag = 1) {
        OMset_obj_iprop(obj(path), OMstr_to_name("hconnect"), flag);
    }
    std::vector<OMobj_id> refs(const char* path) {
        std::vector<OMobj_id> out;
        OMget_array_refs(obj(path), &out);
        return out;
    }
};

TEST_F(GenHconnect, TheFirstAcceptorUpTheTreeIsLinkedAndUnlinked) {
    parse("group top { string accept = \"Field\"; string accept_name = \"in\"; group &in[];"
          " group near { string accept = \"Mesh\"; string accept_name = \"in\"; group &in[]; };"
          " group mid { group inner; }; };");
    candidate("top");
    candidate("top.near");
    // "<-.thing" is read from H, so it names the thing beside H. With direction 1 the reference is
    // put into the acceptor's list, here top.in.
    parse("top.mid.inner { group thing; GMOD.hconnect H { offer = \"Field\"; offer_name = "
          "\"<-.thing\"; direction = 1; }; };");
    EXPECT_EQ(kt::om::Params(obj("top.mid.inner.H")).get("accepted", -1), 1);
    ASSERT_EQ(refs("top.in").size(), 1u) << "the candidate near it does not accept a Field";
    EXPECT_EQ(refs("top.in")[0], obj("top.mid.inner.thing"));
    // A leading minus in V deletes the object, which is how the tests take a connection down.
    parse("-top.mid.inner.H;");
    EXPECT_TRUE(refs("top.in").empty()) << "removal takes the link away";
}

// The wall stands beside low, so the search from low meets it before it comes to top. Without the
// stop top would accept the Field, and accepted would be 1.
TEST_F(GenHconnect, AStopEndsTheSearch) {
    parse("group top { string accept = \"Field\"; string accept_name = \"in\"; group &in[];"
          " group wall { string accept = \"<stop>\"; }; group low { group thing; }; };");
    candidate("top");
    candidate("top.wall");
    parse("top.low { GMOD.hconnect H { offer = \"Field\"; offer_name = \"<-.thing\"; "
          "direction = 1; }; };");
    EXPECT_EQ(kt::om::Params(obj("top.low.H")).get("accepted", -1), 0);
    EXPECT_TRUE(refs("top.in").empty());
}

TEST_F(GenHconnect, OrderedListsAndDirectReferences) {
    parse("group top { string accept = \"Field\"; string accept_name = \"in\"; group &in[];"
          " group a; group b; group c; };");
    candidate("top");
    // The blanks to fill are the module's name, the group it offers and an optional order, so the
    // last one may be empty.
    const char* make = "top { GMOD.hconnect %s { offer = \"Field\"; offer_name = \"<-.%s\"; "
                       "direction = 1; %s }; };";
    char text[512];
    std::snprintf(text, sizeof text, make, "Ha", "a", "int order = 2;");
    parse(text);
    std::snprintf(text, sizeof text, make, "Hc", "c", "");
    parse(text);
    std::snprintf(text, sizeof text, make, "Hb", "b", "int order = 1;");
    parse(text);
    // The modules are made in the sequence a, c, b with orders 2, none, 1. The list must come out
    // as b, a, c: rising order first, and the entry without an order last.
    const std::vector<OMobj_id> want = {obj("top.b"), obj("top.a"), obj("top.c")};
    EXPECT_EQ(refs("top.in"), want);

    parse("group up { string accept = \"Grid\"; string accept_name = \"target\"; group target;"
          " group down { group &ref; }; };");
    candidate("up");
    // No direction is given here, and the reference goes the other way: the offering side's ref
    // receives the acceptor's target, and removal empties ref again.
    parse("up.down { GMOD.hconnect H { offer = \"Grid\"; offer_name = \"<-.ref\"; }; };");
    EXPECT_EQ(refs("up.down.ref"), std::vector<OMobj_id>{obj("up.target")});
    parse("-up.down.H;");
    EXPECT_TRUE(refs("up.down.ref").empty());
}

TEST_F(GenHconnect, InstancerSetsTheGroupsInstancedProperty) {
    parse("group G; GMOD.instancer I { &Group => G; Value = 0; active = 2; };");
    // Starting at -1 keeps a property that was never read from passing as 0 or 1.
    int inst = -1;
    parse("I.Value = 1;");
    ASSERT_EQ(OMget_obj_iprop(obj("G"), OM_prop_instanced, &inst), 1);
    EXPECT_EQ(inst, 1);
    parse("I.Value = 0;");
    OMget_obj_iprop(obj("G"), OM_prop_instanced, &inst);
    EXPECT_EQ(inst, 1) << "active 2 only instances";
    parse("I.active = 1;");
    // Value already holds 0 from the step before. The property is read only after both statements,
    // so the test does not tell which of them clears it.
    parse("I.Value = 0;");
    OMget_obj_iprop(obj("G"), OM_prop_instanced, &inst);
    EXPECT_EQ(inst, 0);
}

}  // namespace
