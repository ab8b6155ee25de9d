// A guarded parse: every change of a text from elsewhere is asked about before it is applied;
// what the guard refuses is left out whole and can still be applied later in the text's order;
// a survey asks about everything and changes nothing. The policy of a kind of file: what it may
// declare, set and command, and the hazards named by the program.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/v/trust.h"
#include "tests/platform/v/parse_apply_util.h"

namespace {

using parse_test::TreeTest;

// Refuses declarations of type "Danger", values given to objects named "exe" and "$save".
class ListGuard : public OMparse_guard {
  public:
    bool allow(const OMparse_change& c) override {
        std::string what;
        switch (c.kind) {
            case OMparse_change::Kind::Declare:
                what = "declare " + c.name;
                asked.push_back(what);
                return c.type.find("Danger") == std::string::npos;
            case OMparse_change::Kind::Value:
                what = std::string("value ") + OMret_obj_name(c.target);
                asked.push_back(what);
                return std::string(OMret_obj_name(c.target)) != "exe";
            case OMparse_change::Kind::Command:
                asked.push_back("$" + c.name);
                return c.name != "save";
            case OMparse_change::Kind::Reach:
                asked.push_back(std::string("reach ") + OMret_obj_name(c.target));
                return true;
            case OMparse_change::Kind::Destroy:
                asked.push_back(std::string("destroy ") + OMret_obj_name(c.target));
                return true;
        }
        return false;
    }
    std::vector<std::string> asked;
};

class ParseGuard : public TreeTest {
  protected:
    void SetUp() override {
        TreeTest::SetUp();
        build("library Lib { group Danger { int go = 0; }; group Safe { string exe; int n; }; };",
              OMtempl_obj);
    }
};

TEST_F(ParseGuard, RefusedChangesWaitAndApplyInTheTextsOrder) {
    const std::string out = ::testing::TempDir() + "/guard_saved.v";
    std::remove(out.c_str());
    const std::string text = "Lib.Safe s { n = 1; exe = \"a\"; };\n"
                             "Lib.Danger d { go = 1; };\n"
                             "s.exe = \"b\";\n"
                             "$save s > " + out + "\n"
                             "s.n = 2;\n";
    ListGuard guard;
    EXPECT_EQ(OMparse_buffer_guarded(OMinst_obj, text.c_str(), "t.v", &guard), 1);
    EXPECT_EQ(reports(), std::vector<std::string>{});
    EXPECT_EQ(ival("s.n"), 2);
    EXPECT_EQ(sval("s.exe"), std::nullopt);
    EXPECT_TRUE(OMis_null_obj(obj("d")));
    EXPECT_FALSE(std::filesystem::exists(out));
    // The refused declaration's block was not asked about: none of it applied.
    EXPECT_EQ(guard.asked,
              (std::vector<std::string>{"declare s", "reach n", "value n", "reach exe",
                                        "value exe", "declare d", "reach exe", "value exe",
                                        "$save", "reach n", "value n"}));
    ASSERT_TRUE(guard.any_held());
    EXPECT_EQ(guard.apply_held(), 1);
    EXPECT_FALSE(guard.any_held());
    EXPECT_EQ(sval("s.exe"), "b");
    EXPECT_EQ(ival("d.go"), 1);
    EXPECT_TRUE(std::filesystem::exists(out));
    std::remove(out.c_str());
}

TEST_F(ParseGuard, ASurveyAsksAndChangesNothing) {
    build("Lib.Safe s { n = 1; };");
    ListGuard guard;
    OMcheck_buffer_guarded(OMinst_obj, "s.n = 5;\ns.exe = \"x\";\n-s;\nLib.Danger d;\n$pop\n", "t.v",
                           &guard);
    EXPECT_EQ(reports(), std::vector<std::string>{});
    EXPECT_EQ(guard.asked,
              (std::vector<std::string>{"reach n", "value n", "reach exe", "value exe", "destroy s",
                                        "declare d", "$pop"}));
    EXPECT_EQ(ival("s.n"), 1);
    EXPECT_FALSE(OMis_null_obj(obj("s")));
    EXPECT_TRUE(OMis_null_obj(obj("d")));
}

// A survey hears of what the block of a declaration would declare too, however deep, with
// its type resolved (unknown: no template), though none of it is made; a refused declaration's
// block is not asked about.
TEST_F(ParseGuard, ASurveyHearsOfTheDeclarationsInsideADeclaration) {
    struct TypeGuard : ListGuard {
        bool allow(const OMparse_change& c) override {
            if (c.kind == OMparse_change::Kind::Declare)
                types.push_back(c.name + (OMis_null_obj(c.classes.at(0)) ? " -" : " +"));
            return ListGuard::allow(c);
        }
        std::vector<std::string> types;
    } guard;
    OMcheck_buffer_guarded(OMinst_obj,
                           "group g { Lib.Safe s { n = 2; Nowhere.T t; }; x { Lib.Safe u; }; };\n"
                           "Lib.Danger d { Nowhere.T v; };\n",
                           "t.v", &guard);
    EXPECT_EQ(reports(), std::vector<std::string>{});
    EXPECT_EQ(guard.types, (std::vector<std::string>{"g -", "s +", "t -", "u +", "d +"}));
    EXPECT_TRUE(OMis_null_obj(obj("g")));
    EXPECT_TRUE(OMis_null_obj(obj("d")));
}

// The trust guard: hazards by template, inside a template a macro drives, by value name; the
// kind's commands; no change to the templates; and the reach of the kind.
TEST_F(ParseGuard, TheTrustGuardHoldsBackHazardsAndWhatIsOutOfReach) {
    static const OMtrust_hazard table[] = {
        {"Danger", "starts a program"},
        {"exe", "chooses a program", OMtrust_hazard::Value},
    };
    OMtrust_add_hazards(table, std::size(table));
    build("library Wrap { macro Driven { int go; Lib.Danger inner { go => <-.go; }; };"
          " macro Idle { Lib.Danger inner; }; };",
          OMtempl_obj);
    build("group app { int v = 0; Wrap.Driven dw; }; group other { int v = 0; };");
    struct Case {
        const char* text;
        const char* held;  // "" when nothing is held
    };
    const Case cases[] = {
        {"app { Lib.Danger d; };", "\"d\" of type Lib.Danger (starts a program)"},
        {"app { Wrap.Driven w; };", "\"w\" of type Wrap.Driven (starts a program)"},
        {"app { Wrap.Idle w2; };", ""},
        {"app { Lib.Safe s { exe = \"x\"; }; };", "(chooses a program)"},
        {"app { Lib.Safe s2 { n = 3; }; };", ""},
        {"app.v = 1;", ""},
        {"app.dw.go = 1;", "(starts a program)"},
        {"other.v = 1;", "is not something a test file sets"},
        {"Templates.Lib.Safe.n = 4;", "changes the program's templates"},
        {"$link app.v other.v", "is not something a test file does"},
        {"$push\n$pop", ""},
        {"Lib.Safe s3<cstruct=\"OMjournal\">;", "binds code of the program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        OMtrust_policy policy;
        policy.kind = "test file";
        policy.commands = {"push", "pop"};
        policy.reach = [](OMobj_id id) {
            for (OMobj_id a = id; !OMis_null_obj(a); a = OMret_obj_parent(a))
                if (a == obj("app")) return true;
            return false;
        };
        OMtrust_guard guard(policy, "t.v");
        OMparse_buffer_guarded(OMinst_obj, c.text, "t.v", &guard);
        if (*c.held) {
            EXPECT_NE(guard.held_text().find(c.held), std::string::npos) << guard.held_text();
        } else {
            EXPECT_EQ(guard.held_text(), "");
        }
        reports();
    }
    EXPECT_EQ(ival("other.v"), 0);
    EXPECT_EQ(ival("app.v"), 1);
}

}  // namespace
