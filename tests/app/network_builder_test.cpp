// The V texts of the method-network builder: what modes 1, 2 and 3 create, switch on and off,
// the method bar and the switch object, the texts of data read by their readers alone, and
// names that must not reach a text. The definitions are small stand-ins made here, so that the
// texts and the bookkeeping are tested, not the viewer or the method modules.
#include "tests/app/network_fixture.h"

namespace network_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

TEST_F(Network, CreatingThreeModulesSwitchesOnTheFirstAndFollowsEachWithItsProgress) {
    reader("KTfieldReader", "vol");
    // Bounds, isosurface and probe of a volume of code 14.
    const int bits = 0x1000000 | 0x20000 | 0x80;
    int result = 0;
    auto texts = texts_of([&] {
        result =
            KTbuild_network("14", 1, "vol", "Keltrova", "Keltrovacontroller", nullptr, 0, bits);
    });
    EXPECT_EQ(result, 1);
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0],
              "$push\nScheduler.percent_done=70;\n$pop\n"
              "Keltrovacontroller{ macro vol {\n"
              "group &fld_in => Keltrova.vol.out;\n"
              "Keltrova.field_cmdtools.FLDBounds3D FLDBounds3D;\n"
              "$push\nScheduler.percent_done=50;$pop\n"
              "Keltrova.field_cmdtools.FLDIsosurf FLDIsosurf;\n"
              "$push\nScheduler.percent_done=51;$pop\n"
              "Keltrova.field_cmdtools.FLDProbe FLDProbe;\n"
              "$push\nScheduler.percent_done=52;$pop\n"
              "};};");
    EXPECT_EQ(texts[1],
              "$push\nScheduler.percent_done=75;\n$pop\n"
              "$push\nKeltrovacontroller.vol.FLDBounds3D.do=1;\n$pop\n"
              "$push\nScheduler.percent_done=80;\n$pop\n"
              "$push\nScheduler.percent_done=88;\n$pop\n");
    EXPECT_EQ(int_of(inst("Keltrovacontroller.vol.FLDBounds3D.do")), 1);
    EXPECT_EQ(int_of(inst("Keltrovacontroller.vol.FLDIsosurf.do")), 0);
    EXPECT_EQ(int_of(inst("Keltrovacontroller.vol.FLDProbe.do")), 0);
    // The modules find the reader's data through the data set's macro.
    EXPECT_EQ(int_of(inst("Keltrovacontroller.vol.FLDIsosurf.fld_in.n")), 7);
    // The switch object follows every module's "do".
    EXPECT_EQ(int_of(inst("Keltrovacontroller.vol.WSmethod.ON_OFF.FLDBounds3D")), 1);
    EXPECT_EQ(int_of(inst("Keltrovacontroller.vol.WSmethod.ON_OFF.FLDProbe")), 0);
    EXPECT_THAT(last_reports_, IsEmpty());
}

// Modules the tables name whose types are not defined (yet) are left out instead of failing the
// text: here code 14's default list, of which four types exist.
TEST_F(Network, ModulesWithoutADefinitionAreLeftOut) {
    reader("KTfieldReader", "vol");
    EXPECT_EQ(KTbuild_network("14", 1, "vol", "Keltrova", "Keltrovacontroller", nullptr, 0, 0), 1);
    EXPECT_THAT(reports(), IsEmpty());
    int n = 0;
    OMget_num_subobjs(inst("Keltrovacontroller.vol"), &n);
    // fld_in, the four modules and the switch object.
    EXPECT_EQ(n, 6);
    EXPECT_EQ(int_of(inst("Keltrovacontroller.vol.FLDBounds3D.do")), 1);
}

TEST_F(Network, DataDrawnByTheirReaderAreLinkedToTheViewerInModeOneAndNeedNothingElse) {
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "Keltrova { Keltrova.KTviewer3D KTviewer; };", 0), 1);
    reader("KTgeomReader", "part");
    auto texts = texts_of([&] {
        EXPECT_EQ(KTbuild_network("1", 1, "part", "Keltrova", "Keltrovacontroller", nullptr, 0, 0),
                  1);
    });
    EXPECT_THAT(texts,
                ElementsAre("$push\n$link Keltrova.KTviewer.objs_in Keltrova.part.obj\n$pop\n"
                            "Keltrovacontroller{macro part{group &fld_in => "
                            "Keltrova.part.out;};};\n"
                            "$push\nScheduler.percent_done=80;\n$pop\n"));
    OMobj_id first;
    ASSERT_EQ(OMget_array_val(inst("Keltrova.KTviewer.objs_in"), 0, &first, 0), 1);
    EXPECT_EQ(first, inst("Keltrova.part.obj"));
    EXPECT_FALSE(OMis_null_obj(inst("Keltrovacontroller.part")));

    for (const char* code : {"1", "2", "3", "46", "49", "50", "51", "52", "53", "54", "68", "70"}) {
        for (int mode : {2, 3}) {
            SCOPED_TRACE(std::string(code) + " mode " + std::to_string(mode));
            EXPECT_THAT(texts_of([&] {
                            EXPECT_EQ(KTbuild_network(code, mode, "part", "Keltrova",
                                                      "Keltrovacontroller", nullptr, 0, 0),
                                      1);
                        }),
                        IsEmpty());
        }
    }
    EXPECT_EQ(KTbuild_network(nullptr, 1, "part", "Keltrova", "Keltrovacontroller", nullptr, 0, 0),
              0);
}

TEST_F(Network, RestoringSwitchesOnTheActiveModulesAndShowsTheSubVisualisationBar) {
    reader("KTfieldReader", "sample1");
    char active[] = "FLDScatUni3D";
    char* actives[] = {active};
    // Marker, scatter and the scattered isosurface of code 5.
    const int bits = 0x10000 | 0x100 | 0x20000;
    auto texts = texts_of([&] {
        EXPECT_EQ(
            KTbuild_network("5", 3, "sample1", "Keltrova", "Keltrovacontroller", actives, 1, bits),
            1);
    });
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0],
              "$push\nScheduler.percent_done=70;\n$pop\n"
              "Keltrovacontroller{ macro sample1 {\n"
              "group &fld_in => Keltrova.sample1.out;\n"
              "Keltrova.field_cmdtools.FLDMarker FLDMarker{do=0;};\n"
              "Keltrova.field_cmdtools.FLDScatUni3D FLDScatUni3D{do=1;};\n"
              "Keltrova.field_cmdtools.FLDIsosurf_ScatUni3D FLDIsosurf_ScatUni3D{do=0;};\n"
              "};};\n"
              "$push\nScheduler.percent_done=88;\n$pop\n");
    EXPECT_EQ(int_of(inst("Keltrovacontroller.sample1.FLDScatUni3D.do")), 1);
    EXPECT_EQ(int_of(inst("Keltrovacontroller.sample1.FLDMarker.do")), 0);
    EXPECT_EQ(int_of(inst("Keltrovacontroller.UI.MethodBar.height")), 150);
    EXPECT_EQ(int_of(inst("Keltrovacontroller.UI.SubVizToolbar.visible")), 1);
}

TEST_F(Network, SwitchingOffADataSetOfKindThreeSetsTheMethodBarHeight) {
    reader("KTfieldReader", "s");
    ASSERT_EQ(KTbuild_network("5", 1, "s", "Keltrova", "Keltrovacontroller", nullptr, 0, 0x10000),
              1);
    EXPECT_EQ(int_of(inst("Keltrovacontroller.s.FLDMarker.do")), 1);
    EXPECT_EQ(KTbuild_network("5", 2, "s", "Keltrova", "Keltrovacontroller", nullptr, 0, 0x10000),
              1);
    EXPECT_EQ(int_of(inst("Keltrovacontroller.s.FLDMarker.do")), 0);
    EXPECT_EQ(int_of(inst("Keltrovacontroller.UI.MethodBar.height")), 103);
    EXPECT_THAT(reports(), IsEmpty());
    // Kind 0 leaves the bar alone.
    OMset_int_val(inst("Keltrovacontroller.UI.MethodBar.height"), 5);
    reader("KTfieldReader", "v14");
    ASSERT_EQ(KTbuild_network("14", 1, "v14", "Keltrova", "Keltrovacontroller", nullptr, 0, 0x80),
              1);
    ASSERT_EQ(KTbuild_network("14", 2, "v14", "Keltrova", "Keltrovacontroller", nullptr, 0, 0x80),
              1);
    EXPECT_EQ(int_of(inst("Keltrovacontroller.UI.MethodBar.height")), 5);
}

// Names reach the texts as they stand: one that is not a plain object name (a quote, a
// semicolon, a blank) would end the statement it stands in and run the rest as V. Such a
// call builds nothing and says why.
TEST_F(Network, ANameThatIsNoObjectNameBuildsNothing) {
    reader("KTfieldReader", "vol");
    struct Case {
        const char* name;
        const char* appl;
        const char* control;
    } cases[] = {
        {"vol;Keltrovacontroller.UI.MethodBar.visible=0;x", "Keltrova", "Keltrovacontroller"},
        {"vol\" x", "Keltrova", "Keltrovacontroller"},
        {"", "Keltrova", "Keltrovacontroller"},
        {nullptr, "Keltrova", "Keltrovacontroller"},
        {"vol", "Keltrova{group x;}", "Keltrovacontroller"},
        {"vol", "Keltrova", "Keltrovacontroller\n$quit"},
        {"9vol", "Keltrova", "Keltrovacontroller"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "<null>");
        auto texts = texts_of([&] {
            EXPECT_EQ(KTbuild_network("14", 1, c.name, c.appl, c.control, nullptr, 0, 0x80), 0);
        });
        EXPECT_THAT(texts, IsEmpty());
        const auto& r = last_reports_;
        ASSERT_EQ(r.size(), 1u);
        EXPECT_THAT(r[0], HasSubstr("is not a valid object name"));
    }
    EXPECT_EQ(int_of(inst("Keltrovacontroller.UI.MethodBar.visible")), 1);
    // "#" belongs to the names the object manager makes unique.
    reader("KTfieldReader", "vol#1");
    EXPECT_EQ(KTbuild_network("14", 1, "vol#1", "Keltrova", "Keltrovacontroller", nullptr, 0, 0x80),
              1);
    EXPECT_EQ(int_of(inst("Keltrovacontroller.vol#1.FLDProbe.do")), 1);
    EXPECT_THAT(reports(), IsEmpty());
}

TEST_F(Network, AnOlderApplicationFileKeepsTheSingleModules) {
    reader("KTfieldReader", "old");
    reader("KTfieldReader", "cur");
    const auto names = [&](const char* name) {
        int n = 0;
        OMget_num_subobjs(inst((std::string("Keltrovacontroller.") + name).c_str()), &n);
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) {
            OMobj_id s;
            OMget_array_subobj(inst((std::string("Keltrovacontroller.") + name).c_str()), i, &s, 0);
            out.emplace_back(OMret_obj_name(s));
        }
        return out;
    };
    // Code 8's scattered particle paths; only the single form has a stand-in here.
    ASSERT_EQ(OMparse_buffer(OMtempl_obj,
                             "library Keltrova { field_cmdtools {"
                             " KTmethod_standin FLDAdvect3D_ScatUni3D;"
                             " KTmethod_standin FLDArAdvect3D_ScatUni3D; }; };",
                             0),
              1);
    KTset_appl_header_version(11.0f);
    ASSERT_EQ(KTbuild_network("8", 1, "old", "Keltrova", "Keltrovacontroller", nullptr, 0, 0x800),
              1);
    KTset_appl_header_version(12.0f);
    ASSERT_EQ(KTbuild_network("8", 1, "cur", "Keltrova", "Keltrovacontroller", nullptr, 0, 0x800),
              1);
    EXPECT_THAT(names("old"), ElementsAre("fld_in", "FLDAdvect3D_ScatUni3D", "WSmethod"));
    EXPECT_THAT(names("cur"), ElementsAre("fld_in", "FLDArAdvect3D_ScatUni3D", "WSmethod"));
}

TEST_F(Network, ALongTextIsReportedWithTheLimit) {
    std::string text = "int x;\n" + std::string(40960, ' ');
    KTparse_vtext(OMinst_obj, "int y;");
    EXPECT_EQ(kt_network::longest_text(), 6u);
    printed();
    env_.set("KT_DEBUG", "1");
    KTparse_vtext(OMinst_obj, text.c_str());
    env_.unset("KT_DEBUG");
    EXPECT_EQ(kt_network::longest_text(), text.size());
    EXPECT_THAT(printed(), HasSubstr("debug: " + std::to_string(text.size()) + "\n"));
    EXPECT_FALSE(OMis_null_obj(inst("x")));
}

}  // namespace network_test
