// The removal of loaded data: everything at once, or the readers named by their display names
// with their method modules; the bookkeeping keeps the readers that stay, in their order.
#include "tests/app/network_fixture.h"

namespace network_test {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class Removal : public Network {
  protected:
    void SetUp() override {
        Network::SetUp();
        open("/data/a.fld", 14);
        open("/data/b.inp", 42, 3);
        open("/data/c.fld", 14, 3);
        ASSERT_THAT(strings("list"), ElementsAre("a_fld", "b_inp", "c_fld"));
        reports();
    }
    static void remove(const std::string& names) {
        ASSERT_EQ(OMparse_buffer(
                      OMinst_obj,
                      ("Keltrovacontroller.Params.data { del_names = " + names + "; delete = 1; };")
                          .c_str(),
                      0),
                  1);
    }
};

// The first removal of a session is also the method's first run, where every value counts as
// changed: it must not take "delete_all" for changed.
TEST_F(Removal, RemovingOneReaderLeavesTheOthersInOrder) {
    const OMobj_id viewer = inst("Keltrova.KTviewer");
    remove("{\"b.inp\"}");
    EXPECT_THAT(strings("list"), ElementsAre("a_fld", "c_fld"));
    EXPECT_THAT(strings("ktconfig"), ElementsAre("14", "14"));
    EXPECT_THAT(strings("list_alias"), ElementsAre("a.fld", "c.fld"));
    EXPECT_FALSE(exists("Keltrova.b_inp"));
    EXPECT_FALSE(exists("Keltrovacontroller.b_inp"));
    EXPECT_TRUE(exists("Keltrova.a_fld"));
    EXPECT_TRUE(exists("Keltrovacontroller.c_fld.FLDProbe"));
    EXPECT_EQ(inst("Keltrova.KTviewer"), viewer);
    EXPECT_EQ(int_of(inst("Keltrovacontroller.Params.data.done")), 1);
    EXPECT_EQ(int_of(inst("Keltrovacontroller.Params.data.saved")), 0);
    EXPECT_THAT(reports(), IsEmpty());
}

TEST_F(Removal, RemovingEveryReaderByNameClearsTheNetworkAsRemovingAllDoes) {
    remove("{\"c.fld\", \"a.fld\", \"b.inp\"}");
    EXPECT_THAT(strings("list"), IsEmpty());
    EXPECT_THAT(strings("list_alias"), IsEmpty());
    EXPECT_THAT(strings("ktconfig"), IsEmpty());
    EXPECT_FALSE(exists("Keltrova.KTviewer"));
    for (const char* gone : {"a_fld", "b_inp", "c_fld"}) {
        EXPECT_FALSE(exists(std::string("Keltrova.") + gone));
        EXPECT_FALSE(exists(std::string("Keltrovacontroller.") + gone));
    }
    EXPECT_EQ(int_of(inst("Keltrovacontroller.Params.data.empty")), 1);
}

TEST_F(Removal, RemovingAllClearsTheNetwork) {
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "Keltrovacontroller.Params.data.delete_all = 1;", 0), 1);
    EXPECT_THAT(strings("list"), IsEmpty());
    EXPECT_FALSE(exists("Keltrova.KTviewer"));
    EXPECT_FALSE(exists("Keltrovacontroller.a_fld"));
    EXPECT_TRUE(exists("Keltrova"));
}

// A name that is no reader's display name removes nothing, whatever else carries that name.
TEST_F(Removal, ANameOfNoReaderRemovesNothing) {
    remove("{\"Params\", \"UI\", \"KTviewer\", \"Control\", \"nothing\"}");
    EXPECT_THAT(strings("list"), ElementsAre("a_fld", "b_inp", "c_fld"));
    EXPECT_THAT(strings("list_alias"), ElementsAre("a.fld", "b.inp", "c.fld"));
    for (const char* kept : {"Keltrovacontroller.Params.data", "Keltrovacontroller.UI.MethodBar",
                             "Keltrovacontroller.Control", "Keltrova.KTviewer", "Keltrova.a_fld",
                             "Keltrovacontroller.b_inp"})
        EXPECT_TRUE(exists(kept)) << kept;
}

TEST_F(Removal, OfTwoReadersShownAlikeOnlyTheFirstGoes) {
    ASSERT_EQ(
        OMparse_buffer(OMinst_obj,
                       "Keltrovacontroller.Params.data.list_alias = {\"x\", \"b_inp\", \"x\"};", 0),
        1);
    remove("{\"x\"}");
    EXPECT_THAT(strings("list"), ElementsAre("b_inp", "c_fld"));
    EXPECT_FALSE(exists("Keltrova.a_fld"));
    EXPECT_TRUE(exists("Keltrova.c_fld"));
}

TEST_F(Removal, NothingToRemoveChangesNothing) {
    remove("{}");
    EXPECT_THAT(strings("list"), ElementsAre("a_fld", "b_inp", "c_fld"));
    EXPECT_EQ(KTdelete_modules_update(data(), 0, 1 << 30), 0);
}

}  // namespace network_test
