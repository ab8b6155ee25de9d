// The network built for a data file: the viewer of its data type, a reader named after the
// file that keeps its own file name, the method modules the user's method bits choose, and the
// bookkeeping of the readers loaded; added data keep the network, other data replace it.
#include "platform/os/registry_store.h"
#include "tests/app/network_fixture.h"

namespace network_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

TEST_F(Network, ADataFileGetsAViewerAReaderAndItsMethodModules) {
    open("/data/pulse.fld", 14);
    EXPECT_EQ(text_of(inst("Keltrova.pulse_fld.filename")), "/data/pulse.fld");
    char type[256];
    ASSERT_EQ(OMget_user_class_name(inst("Keltrova.pulse_fld"), type, sizeof type), 1);
    EXPECT_STREQ(type, "Keltrova.KTfieldReader");
    ASSERT_EQ(OMget_user_class_name(inst("Keltrova.KTviewer"), type, sizeof type), 1);
    EXPECT_STREQ(type, "Keltrova.KTviewer3D");
    // The viewer's window takes the controller's values and is shown.
    EXPECT_EQ(int_of(inst("Keltrova.KTviewer.viewer_params.width")), 300);
    EXPECT_EQ(int_of(inst("Keltrova.KTviewer.viewer_params.visible")), 1);
    EXPECT_EQ(int_of(inst("Keltrovacontroller.Params.params.viewer3d")), 1);
    EXPECT_EQ(int_of(inst("Keltrovacontroller.Params.params.fe_anim3d_index")), 1);
    // Code 14's default list, of which the stand-ins define four; the first is switched on.
    EXPECT_EQ(int_of(inst("Keltrovacontroller.pulse_fld.FLDBounds3D.do")), 1);
    EXPECT_EQ(int_of(inst("Keltrovacontroller.pulse_fld.FLDProbe.do")), 0);
    EXPECT_EQ(int_of(inst("Keltrovacontroller.pulse_fld.FLDProbe.fld_in.n")), 7);

    EXPECT_THAT(strings("list"), ElementsAre("pulse_fld"));
    EXPECT_THAT(strings("ktconfig"), ElementsAre("14"));
    EXPECT_THAT(strings("list_alias"), ElementsAre("pulse.fld"));
    EXPECT_EQ(int_of(inst("Keltrovacontroller.Params.data.dataname_config")), 14);
    EXPECT_EQ(text_of(inst("Keltrovacontroller.Params.data.data_name")), "pulse_fld");
    EXPECT_EQ(int_of(inst("Keltrovacontroller.Params.data.done")), 1);
    EXPECT_EQ(int_of(inst("Keltrovacontroller.Params.data.saved")), 0);
    // No "BITFLAG" in the profile: no bits.
    double bits = -1;
    OMget_real_val(inst("Keltrovacontroller.Params.params.method_bit"), &bits);
    EXPECT_EQ(bits, 0.0);
    EXPECT_THAT(reports(), IsEmpty());
}

TEST_F(Network, AddedDataJoinTheNetworkAndOtherDataReplaceIt) {
    open("/data/pulse.fld", 14);
    const OMobj_id viewer = inst("Keltrova.KTviewer");
    open("/data/beam.inp", 42, 3);
    // The same base name again gets a name of its own, shown with its tail.
    open("/other/pulse.fld", 14, 3);
    EXPECT_EQ(inst("Keltrova.KTviewer"), viewer);
    EXPECT_THAT(strings("list"), ElementsAre("pulse_fld", "beam_inp", "pulse_fld#1"));
    EXPECT_THAT(strings("ktconfig"), ElementsAre("14", "42", "14"));
    EXPECT_THAT(strings("list_alias"), ElementsAre("pulse.fld", "beam.inp", "pulse.fld #1"));
    EXPECT_EQ(text_of(inst("Keltrova.pulse_fld#1.filename")), "/other/pulse.fld");
    char type[256];
    ASSERT_EQ(OMget_user_class_name(inst("Keltrova.beam_inp"), type, sizeof type), 1);
    EXPECT_STREQ(type, "Keltrova.KTucdReader");
    EXPECT_TRUE(exists("Keltrovacontroller.beam_inp.UCDProbe"));

    // Replacing: every reader, its data set and the viewer go before the new ones come.
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "Keltrova { group Demo; };", 0), 1);
    open("/data/part.stl", 54);
    for (const char* gone :
         {"Keltrova.pulse_fld", "Keltrova.beam_inp", "Keltrova.pulse_fld#1",
          "Keltrovacontroller.pulse_fld", "Keltrovacontroller.beam_inp", "Keltrova.Demo"})
        EXPECT_FALSE(exists(gone)) << gone;
    EXPECT_NE(inst("Keltrova.KTviewer"), viewer);
    EXPECT_THAT(strings("list"), ElementsAre("part_stl"));
    EXPECT_THAT(strings("list_alias"), ElementsAre("part.stl"));
    EXPECT_EQ(int_of(inst("Keltrovacontroller.Params.data.empty")), 1);
    // The triangles are drawn by their reader: its object is in the viewer.
    OMobj_id first;
    ASSERT_EQ(OMget_array_val(inst("Keltrova.KTviewer.objs_in"), 0, &first, 0), 1);
    EXPECT_EQ(first, inst("Keltrova.part_stl.obj"));
    // The last data with method modules stay named.
    EXPECT_EQ(text_of(inst("Keltrovacontroller.Params.data.data_name")), "pulse_fld#1");
    EXPECT_THAT(reports(), IsEmpty());
}

TEST_F(Network, OnlyANewCodeOrAnUntouchedCodeBuilds) {
    open("/data/pulse.fld", 14);
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             "Keltrovacontroller.Params.data.filename = \"/data/other.fld\";", 0),
              1);
    EXPECT_THAT(strings("list"), ElementsAre("pulse_fld"));
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "Keltrovacontroller.Params.data.case = 3;", 0), 1);
    EXPECT_THAT(strings("list"), ElementsAre("pulse_fld"));
    // A new code builds, with whatever file name is there.
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "Keltrovacontroller.Params.data.config = 10;", 0), 1);
    EXPECT_THAT(strings("list"), ElementsAre("pulse_fld", "other_fld"));
}

TEST_F(Network, TheViewerFitsTheDataType) {
    struct Case {
        int code;
        const char* viewer;
        const char* reader;
        int viewer3d;
        int anim3d;
    } cases[] = {
        {2, "Keltrova.KTviewer2D", "Keltrova.KTimageReader", 0, 0},
        {69, "Keltrova.FEKTviewer3D", nullptr, 1, 0},
        {0, "Keltrova.KTviewer3D", "group", 1, 1},
        {46, "Keltrova.KTviewer3D", "Keltrova.KTpdbReader", 1, 1},
        {48, "Keltrova.KTviewer3D", "Keltrova.KTcubeReader", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        OMset_int_val(inst("Keltrovacontroller.Params.params.fe_anim3d_index"), 0);
        open("/data/file.dat", c.code);
        char type[256] = "";
        OMget_user_class_name(inst("Keltrova.KTviewer"), type, sizeof type);
        EXPECT_STREQ(type, c.viewer);
        EXPECT_EQ(int_of(inst("Keltrovacontroller.Params.params.viewer3d")), c.viewer3d);
        EXPECT_EQ(int_of(inst("Keltrovacontroller.Params.params.fe_anim3d_index")), c.anim3d);
        if (c.reader) {
            char rtype[256] = "";
            OMget_user_class_name(inst("Keltrova.file_dat"), rtype, sizeof rtype);
            EXPECT_STREQ(rtype, c.reader);
        }
        reports();
    }
}

// The reader's name is its data set's name under the controller too, and the texts find both
// by searching outward: a file named like a part of the controller or the instance root gets a
// name of its own. A file name with quotes and semicolons stays the reader's file name as it is.
TEST_F(Network, ReaderNamesAreUniqueAgainstTheControllerAndFileNamesStayAsTheyAre) {
    open("/data/UI", 14);
    open("/data/Keltrovacontroller", 14, 3);
    const std::string odd = "/data/a\"b;c=1 $d.fld";
    open(odd, 14, 3);
    EXPECT_THAT(strings("list"), ElementsAre("UI#1", "Keltrovacontroller#1", "a_b_c_1__d_fld"));
    EXPECT_THAT(strings("list_alias"), ElementsAre("UI #1", "Keltrovacontroller #1", "a\"b;c=1 $d.fld"));
    EXPECT_EQ(text_of(inst("Keltrova.a_b_c_1__d_fld.filename")), odd);
    EXPECT_TRUE(exists("Keltrovacontroller.UI.MethodBar"));
    EXPECT_TRUE(exists("Keltrovacontroller.UI#1.FLDBounds3D"));
    EXPECT_THAT(reports(), IsEmpty());
}

// The next file opened, or added, changes the controller's file name: a reader that followed
// it would read the new file in place of its own.
TEST_F(Network, TheReaderKeepsItsOwnFileName) {
    ASSERT_EQ(
        OMparse_buffer(OMinst_obj,
                       "Keltrovacontroller.Params.params.read_data_file = \"/data/a.fld\";", 0),
        1);
    open("/data/a.fld", 14);
    ASSERT_EQ(
        OMparse_buffer(OMinst_obj,
                       "Keltrovacontroller.Params.params.read_data_file = \"/data/b.fld\";", 0),
        1);
    EXPECT_EQ(text_of(inst("Keltrova.a_fld.filename")), "/data/a.fld");
}

TEST_F(Network, TheMethodBitsOfTheProfileChooseTheModules) {
    kt::os::RegistryStore store(registry_.path());
    ASSERT_EQ(store.setDword("SOFTWARE\\Norvane\\Keltrova12.0\\Method", "BITFLAG", 0x20000 | 0x80),
              kt::os::RegStatus::Ok);
    EXPECT_EQ(KTread_method_bitflag(), 0x20000 | 0x80);
    open("/data/pulse.fld", 14);
    double bits = -1;
    OMget_real_val(inst("Keltrovacontroller.Params.params.method_bit"), &bits);
    EXPECT_EQ(bits, double(0x20000 | 0x80));
    EXPECT_TRUE(exists("Keltrovacontroller.pulse_fld.FLDIsosurf"));
    EXPECT_TRUE(exists("Keltrovacontroller.pulse_fld.FLDProbe"));
    EXPECT_FALSE(exists("Keltrovacontroller.pulse_fld.FLDBounds3D"));
    EXPECT_EQ(int_of(inst("Keltrovacontroller.pulse_fld.FLDIsosurf.do")), 1);
}

TEST_F(Network, WithoutTheApplicationObjectNoReaderIsMade) {
    ASSERT_EQ(
        OMparse_buffer(OMinst_obj, "Keltrovacontroller.Params.data.appl_name = \"Other\";", 0), 1);
    open("/data/pulse.fld", 14);
    EXPECT_EQ(int_of(inst("Keltrovacontroller.Params.data.err_no")), -22);
    EXPECT_THAT(strings("list"), IsEmpty());
    EXPECT_FALSE(exists("Keltrova.pulse_fld"));
    EXPECT_FALSE(exists("Other"));
}

// Nothing to open (the object just made, a file refused before it was typed): the network
// stays as it is.
TEST_F(Network, NoFileNameBuildsNothing) {
    open("/data/pulse.fld", 14);
    open("", 10);
    EXPECT_THAT(strings("list"), ElementsAre("pulse_fld"));
    EXPECT_TRUE(exists("Keltrova.pulse_fld"));
}

}  // namespace network_test
