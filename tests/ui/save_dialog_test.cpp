// The save dialog: its command block and type list, the file name kept in step with the type,
// typed numbers, the result texts turned into the object's values; the object's count and block
// across several objects; and the window on Qt's off-screen platform, answered by a runner.
#include "src/ui/ui_save_dialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/om/params.h"
#include "platform/os/dialog_service.h"
#include "platform/os/shared_memory.h"
#include "src/app/save_dialog.h"
#include "src/ui/ui_save_dialog_model.h"
#include "tests/support/test_support.h"
#include "tests/ui/dlg_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace kt_savedlg;

// Field i starts at i * kFieldSize and ends at its first zero byte. strnlen stops at kFieldSize,
// so a field without a terminator comes back exactly kFieldSize long instead of running into the
// next one; the full-catalogue test relies on that to spot one.
std::string sdt_field(const std::vector<char>& block, size_t i) {
    const char* f = block.data() + i * kFieldSize;
    return std::string(f, strnlen(f, kFieldSize));
}

// ---- the model, without a display ----

TEST(SaveDialogModel, TheBlockCarriesTheLanguageSixFieldsPerWriterAndTheEndMarker) {
    // Filled with 'Z' rather than zeros, so a field that composeBlock leaves unwritten or
    // unterminated can't pass for an empty one.
    std::vector<char> block(kBlockSize, 'Z');
    // Only the "image" entries reach the block: the "vps" writer is skipped just like the "VRML"
    // one. Suffixes are written in lower case, so "PNG" becomes "png" and "Tif" becomes "tif".
    const std::vector<WriterEntry> writers = {
        {"image", "PNG image", "PNG", false},
        {"VRML", "a world", "wrl", false},  // the window's own type: left out
        {"image", "JPEG image", "jpg", true},
        {"vps", "page", "ps", false},
        {"image", "TIFF image", "Tif", false},
    };
    BlockNotes notes;
    composeBlock(block.data(), "C", writers, &notes);
    // Field 0 is the language. Writer group g starts at field 1 + 6 * g with its tag, description
    // and suffix, and ends with the quality flag. The JPEG flag is therefore field 1 + 6 + 5 = 12,
    // and three groups put the end marker at 1 + 18 = 19.
    const std::vector<std::string> want = {
        "LANG:C",   "__FT:image", "PNG image", "png", "", "", "0",   "__FT:image", "JPEG image",
        "jpg",      "",           "",          "1",   "__FT:image", "TIFF image", "tif", "", "",
        "0",        "__END"};
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(sdt_field(block, i), want[i]) << i;
    EXPECT_EQ(notes.dropped + notes.tooLong + notes.shortened, 0);

    // The types are read back from the block just composed, so this also checks that writer and
    // reader agree on the layout. Three image types come first in catalogue order, then the
    // window's own, which makes PostScript index 3.
    const std::vector<SaveType> types = buildTypeList(blockTexts(block.data()), false, 2);
    ASSERT_EQ(types.size(), 4u);
    EXPECT_EQ(types[1].name, "image");
    EXPECT_EQ(types[1].suffix, "jpg");
    ASSERT_EQ(types[1].formats.size(), 1u);
    EXPECT_EQ(types[1].formats[0].quality, "1");
    EXPECT_EQ(types[3].name, "VPS");
    EXPECT_TRUE(types[3].formats.empty());
    EXPECT_EQ(buildTypeList(blockTexts(block.data()), false, 3).back().name, "VRML");
    EXPECT_EQ(buildTypeList(blockTexts(block.data()), true, 3).size(), 3u)
        << "front-end mode offers neither PostScript nor VRML";
    EXPECT_FALSE(blockIsJapanese(block.data()));
    // The block is reused without clearing it. With no writers the end marker lands in field 1,
    // right after the language, ahead of the groups left from the first call. The notes pointer
    // may be null.
    composeBlock(block.data(), "ja_JP", {}, nullptr);
    EXPECT_TRUE(blockIsJapanese(block.data()));
    EXPECT_EQ(sdt_field(block, 1), "__END");
}

TEST(SaveDialogModel, AFullCatalogueAndLongTextsStayInsideTheBlockAndTheirFields) {
    // The 64 extra bytes are a guard area: composeBlock must leave their 'Z' untouched even when
    // the catalogue overflows.
    std::vector<char> block(kBlockSize + 64, 'Z');
    std::vector<WriterEntry> writers;
    for (int i = 0; i < 50; ++i)
        writers.push_back({"image", std::string(300, 'c'), "s" + std::to_string(i), false});
    // Inserted at the front, so the writer with the overlong suffix is index 0 and the "s0" writer
    // moves to index 1, the one whose comment is replaced below.
    writers.insert(writers.begin(), WriterEntry{"image", "long suffix", std::string(300, 'x'), false});
    // A description cut inside a two-byte character loses the whole character.
    writers[1].comment = std::string(254, 'a') + "\xc3\xa9";
    BlockNotes notes;
    composeBlock(block.data(), "C", writers, &notes);
    // A suffix that doesn't fit drops its writer altogether, since a cut suffix would be a
    // different one. A long description is only shortened.
    EXPECT_EQ(notes.tooLong, 1);
    // Of the 51 writers one is counted as too long and uses up no group, which leaves 50 competing
    // for kMaxWriterGroups places.
    EXPECT_EQ(notes.dropped, 50 - kMaxWriterGroups);
    // Every remaining writer has an overlong description, yet only those that got a group are
    // counted as shortened.
    EXPECT_EQ(notes.shortened, kMaxWriterGroups);
    // Field 2 is the first group's description. Finding the "s0" writer's text there shows that
    // the rejected writer left no gap.
    EXPECT_EQ(sdt_field(block, 2), std::string(254, 'a'));
    for (size_t f = 0; f < kFieldCount; ++f) EXPECT_LT(sdt_field(block, f).size(), kFieldSize);
    // Even with all groups taken there is room for the end marker behind the last one, so a reader
    // always finds it.
    EXPECT_EQ(sdt_field(block, 1 + 6 * kMaxWriterGroups), "__END");
    EXPECT_EQ(std::string(block.data() + kBlockSize, 64), std::string(64, 'Z')) << "past the block";
    // Front-end mode adds no types of the window's own, so the size of the list is exactly the
    // number of groups in the block.
    EXPECT_EQ(buildTypeList(blockTexts(block.data()), true, 2).size(), size_t(kMaxWriterGroups));
}

TEST(SaveDialogModel, TheNameFollowsTheTypeAndAnAcceptedNameGetsAKnownExtension) {
    const std::vector<SaveType> types = {
        {"image", "PNG", "png", {}}, {"image", "JPEG", "jpg", {}}, {"VPS", "PS", "ps", {}},
        {"VRML", "World", "wrl", {}}};
    // The name is cut at its first point, not its last: "a.b.png" with "jpg" gives "a.jpg". A name
    // without a point simply gets the suffix added.
    struct Case {
        const char* name;
        const char* suffix;
        const char* want;
    } const names[] = {{"scene.png", "ps", "scene.ps"}, {"", "wrl", "Keltrova.wrl"},
                       {"a.b.png", "jpg", "a.jpg"}, {"plain", "png", "plain.png"}};
    for (const Case& c : names) EXPECT_EQ(nameForType(c.name, c.suffix), c.want) << c.name;

    // "chosen" is the index of the type selected in the window, "type" the index the accepted name
    // ends up with, or -1 when it is refused.
    struct Accept {
        int chosen;
        const char* path;
        bool ok;
        const char* want;
        int type;
    } const accepts[] = {
        {0, "/d/picture", true, "/d/picture.png", 0},
        {0, "/d.x/picture", true, "/d.x/picture.png", 0},
        {0, "/d/picture.", true, "/d/picture.png", 0},
        {0, "/d/picture.PNG", true, "/d/picture.PNG", 0},
        {0, "/d/picture.WRL", true, "/d/picture.WRL", 3},
        {1, "/d/picture.ps", true, "/d/picture.ps", 2},
        {0, "/d/picture.foo", false, "/d/picture.foo", -1},
    };
    // Only a point in the last path component counts, so "/d.x/picture" still gets ".png", and a
    // trailing point isn't doubled. Extensions match without regard to case, but the path keeps
    // the user's spelling. A known extension of another type wins over the chosen one: ".WRL"
    // moves type 0 to 3.
    for (const Accept& a : accepts) {
        const AcceptedName r = acceptName(types, a.chosen, a.path);
        EXPECT_EQ(r.ok, a.ok) << a.path;
        EXPECT_EQ(r.path, a.want) << a.path;
        EXPECT_EQ(r.type, a.type) << a.path;
    }
    EXPECT_EQ(acceptName(types, 0, "/d/picture.foo").unknownExtension, "foo");
    // An extension in the name decides over the stored index 2. One that no type has falls back to
    // 0, not to the stored index, which is used only for a name without extension. An index past
    // the four types, such as 9, also gives 0.
    EXPECT_EQ(initialType(types, 2, "view.WRL"), 3);
    EXPECT_EQ(initialType(types, 2, "view.none"), 0);
    EXPECT_EQ(initialType(types, 2, "view"), 2);
    EXPECT_EQ(initialType(types, 9, "view"), 0);
}

TEST(SaveDialogModel, NumbersAreDigitsWithOnePointAndALeadingSign) {
    // A point may stand at either end of the digits. Exponents, blanks and a sign anywhere but in
    // front are refused.
    for (const char* yes : {"", "75", "160.0", "-1.5", "+3", ".5", "7."}) EXPECT_TRUE(isNumber(yes)) << yes;
    for (const char* no : {"12a", "1.2.3", "1-", "--1", " 1", "1e3"}) EXPECT_FALSE(isNumber(no)) << no;
}

TEST(SaveDialogModel, ResultTextsBecomeTheValuesOfTheirType) {
    RunResult r;
    // The first text is the selected index, then path, type name and the option texts. For an
    // image these are quality, size, width, height and renderer, so "0" for quality becomes 75 and
    // "7" for renderer becomes 0.
    convertResult({"1", "/d/a.jpg", "image", {"0", "1", "800", "600", "7"}}, &r);
    EXPECT_EQ(r.selected, 1);
    EXPECT_EQ(r.outType, 1);
    EXPECT_EQ(r.image.quality, 75) << "a quality below 1 is the default";
    EXPECT_EQ(r.image.size, 1);
    EXPECT_EQ(r.image.width, 800);
    EXPECT_EQ(r.image.renderer, 0) << "a renderer other than 0 and 1 is the software one";

    RunResult v;
    // The fourth option is the paper size; 0 here keeps the typed millimetres that follow it,
    // 150.5 by 90.
    convertResult({"2", "/d/a.ps", "VPS", {"1", "2", "1", "0", "150.5", "90", "2", "1", "0.25"}}, &v);
    EXPECT_EQ(v.outType, 2);
    EXPECT_EQ(v.vps.format, 1);
    EXPECT_EQ(v.vps.backMode, 2);
    EXPECT_EQ(v.vps.orientation, 1);
    EXPECT_EQ(v.vps.size, 0);
    EXPECT_DOUBLE_EQ(v.vps.widthMM, 150.5);
    EXPECT_DOUBLE_EQ(v.vps.heightMM, 90);
    EXPECT_EQ(v.vps.colorSub, 2);
    EXPECT_EQ(v.vps.depthSort, 1);
    EXPECT_DOUBLE_EQ(v.vps.colorTol, 0.25);
    // The same v is passed again on purpose: its width is still 150.5 from the call above, so
    // reading 0 shows that size 3 clears it. The type name is matched in either case.
    convertResult({"2", "/d/a.ps", "vps", {"0", "0", "0", "3", "", "", "0", "0", "0.10"}}, &v);
    EXPECT_EQ(v.vps.widthMM, 0) << "a page has no size of its own";

    RunResult w;
    convertResult({"3", "/d/a.wrl", "vrml", {"1", "1"}}, &w);
    EXPECT_EQ(w.outType, 3);
    EXPECT_EQ(w.vrml.protocol, 1);
    EXPECT_EQ(w.vrml.indent, 1);

    RunResult u;
    // Preset to a value convertResult wouldn't produce by itself, to show that the image options
    // aren't reset.
    u.image.width = 321;
    convertResult({"-1", "/d/a.foo", "", {}}, &u);
    EXPECT_EQ(u.outType, 1);
    EXPECT_EQ(u.image.width, 321) << "another type name leaves the options as they were";
}

TEST(SaveDialogModel, TextsAreEnglishOrJapanese) {
    EXPECT_EQ(textWith(Text::NoFolder, false, "/x"), "Directory:/x is not Exists.");
    EXPECT_EQ(textWith(Text::NoFolder, true, "/x"), "ディレクトリ：/xは存在しません。");
    EXPECT_STREQ(text(Text::NotANumber, true), "正数値を入力して下さい");
    // Checks only that the extension appears in quotes with its point put back; acceptName reports
    // it without one.
    EXPECT_NE(textWith(Text::UnknownExtension, false, "foo").find("\".foo\""), std::string::npos);
}

// ---- the object and its window ----

class SaveDialog : public dlg_test::DlgTest {
  protected:
    // The class is registered before its definitions are loaded, and the catalogue and environment
    // are in place before a test makes its first dialog object.
    void SetUp() override {
        DlgTest::SetUp();
        ASSERT_EQ(KTsave_dialog_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"Keltrova_save_dialog.v"}));
        catalogue_ = fs::path(dir_.path()) / "writer.db";
        // The temporary stream is closed at the end of this statement, so the catalogue is
        // complete on disk before anything reads it. The "-quality" option of the jpg line is what
        // gives that writer a quality flag of "1" in the command block.
        std::ofstream(catalogue_) << "# Keltrova Writer Module Library Version: 1.0\n"
                                     "builtin image png \"\" \"\" \"PNG image\"\n"
                                     "builtin image jpg \"-quality\" \"\" \"JPEG image\"\n"
                                     "builtin vrml wrl \"\" \"\" \"not offered here\"\n"
                                     "builtin image x \"\" \"\" \"ZIV image\"\n";
        env_.set("KT_WRITER_DB_FILE", catalogue_.string());
        env_.set("KT_DIALOG_ANSWER", "");
        // An existing folder to save into, because the dialog refuses a name whose folder is
        // missing.
        fs::create_directories(fs::path(dir_.path()) / "out");
    }
    void TearDown() override {
        // Answers queued for message boxes outlive the dialog that should use them; clearing them
        // keeps a leftover from answering a box in the next test.
        kt::os::setDialogTestAnswers({});
        DlgTest::TearDown();
    }
    // With camera_type 3 and the catalogue above, the window lists png 0, jpg 1, x 2, PostScript 3
    // and VRML 4. The indexes passed to chooseType and read from selectedItem rest on this order.
    OMobj_id dialog(const char* name, const std::string& values = "") {
        return make("Keltrova.KTUIsaveDialog " + std::string(name) + " { camera_type = 3; " +
                        values + " };",
                    name);
    }
    // Opens the counter block anew on each call and reads its ten zero-padded digits. A block that
    // is gone gives an empty text, so a comparison fails instead of reading through a null
    // pointer.
    static std::string count_text() {
        kt::os::SharedMemory m =
            kt::os::SharedMemory::open(KTsaveDialogBlockName(kKTsaveDialogRefCount), 20);
        if (!m.valid() || !m.map()) return "";
        return std::string(static_cast<const char*>(m.data()), 10);
    }
    static std::string str(OMobj_id o, const char* path) {
        return kt::om::Params(o).get_string(path).value_or("<none>");
    }
    kt_test::TempDir dir_;
    fs::path catalogue_;
    // Declared after dir_, so it is destroyed first: the variables are put back before the folder
    // holding the catalogue goes.
    kt_test::EnvGuard env_;
};

// The counter block exists from the first object on, the command block only once a dialog has been
// opened. Both stay while one object is left and vanish with the last.
TEST_F(SaveDialog, ObjectsShareOneCountedBlockThatGoesWithTheLast) {
    OMobj_id a = dialog("first");
    ASSERT_FALSE(OMis_null_obj(a));
    EXPECT_EQ(count_text(), "0000000001");
    EXPECT_FALSE(kt::os::SharedMemory::open(KTsaveDialogBlockName(kKTsaveDialogCommand), kBlockSize).valid())
        << "the command block is made when a dialog opens";
    // Throws away what was recorded so far, including anything the failed open just above may have
    // reported, and starts a new capture.
    ERRcapture_stop();
    ERRcapture_start();
    UIoffscreenMode = 1;
    ASSERT_EQ(UIsetNameIntVal(a, "visible", 1), 1);
    KTUIsaveDialogUpdate(a, 0, 0);
    EXPECT_EQ(int_of(a, "cancel"), 1);
    {
        kt::os::SharedMemory m = kt::os::SharedMemory::open(
            KTsaveDialogBlockName(kKTsaveDialogCommand), kBlockSize);
        ASSERT_TRUE(m.valid() && m.map());
        // Copied out because sdt_field takes a vector; the mapping itself ends with this scope.
        std::vector<char> copy(static_cast<char*>(m.data()), static_cast<char*>(m.data()) + kBlockSize);
        EXPECT_EQ(sdt_field(copy, 0), "LANG:C");
        EXPECT_EQ(sdt_field(copy, 3), "png");
        EXPECT_EQ(sdt_field(copy, 12), "1") << "the JPEG writer has a quality factor";
        EXPECT_EQ(sdt_field(copy, 19), "__END") << "three image writers; the VRML entry is the window's";
    }
    OMobj_id b = dialog("second");
    EXPECT_EQ(count_text(), "0000000002");
    // With the process id in the name, two sessions running at once don't share or delete each
    // other's blocks.
    EXPECT_NE(KTsaveDialogBlockName(kKTsaveDialogCommand).find(std::to_string(::getpid())),
              std::string::npos)
        << "a block of this process's own";
    OMuser_destroy_obj(a);
    EXPECT_EQ(count_text(), "0000000001");
    OMuser_destroy_obj(b);
    ERRcapture_stop();
    ERRcapture_start();
    EXPECT_FALSE(kt::os::SharedMemory::open(KTsaveDialogBlockName(kKTsaveDialogCommand), kBlockSize).valid());
    EXPECT_FALSE(kt::os::SharedMemory::open(KTsaveDialogBlockName(kKTsaveDialogRefCount), 20).valid());
}

TEST_F(SaveDialog, PickingPostScriptFollowsTheNameAndOkWritesItsOptionsOnly) {
    const std::string out = (fs::path(dir_.path()) / "out").string();
    OMobj_id d = dialog("sd", "filename = \"scene.png\"; current_directory = \"" + out + "\";");
    const fs::path cwd = fs::current_path();
    // The lambda runs later, inside the update call that opens the dialog. It plays the user, and
    // the code it returns is taken as the dialog's result.
    answer([&](QDialog& dlg) {
        auto* sd = dynamic_cast<CKTsaveDialog*>(&dlg);
        EXPECT_NE(sd, nullptr);
        // An EXPECT doesn't stop the lambda and an ASSERT can't be used in a function returning a
        // value, so a failed cast has to leave here before the pointer is used.
        if (!sd) return int(QDialog::Rejected);
        EXPECT_EQ(sd->fileNameField()->text(), "scene.png");
        EXPECT_FALSE(sd->imagePanel()->isHidden());
        sd->chooseType(3);  // png, jpg, x, then Vector PostScript
        EXPECT_EQ(sd->fileNameField()->text(), "scene.ps");
        EXPECT_TRUE(sd->imagePanel()->isHidden());
        EXPECT_FALSE(sd->vpsPanel()->isHidden());
        EXPECT_EQ(sd->paperSize()->currentText(), "A4");
        // The millimetre fields are open only for a size of the user's own; with a named page such
        // as A4 they are disabled, and no width is written to the object below.
        EXPECT_FALSE(sd->widthMM()->isEnabled());
        sd->findChild<QComboBox*>("background")->setCurrentIndex(1);
        // Called through the base class, where accept is public. The call is virtual, so the
        // dialog's own checks still run.
        static_cast<QDialog*>(sd)->accept();
        return sd->result();
    });
    ASSERT_EQ(UIsetNameIntVal(d, "visible", 1), 1);
    KTUIsaveDialogUpdate(d, 0, 0);
    // Setting "visible" and calling the update by hand must together open the dialog just once.
    EXPECT_EQ(dialogs_run, 1);
    EXPECT_EQ(int_of(d, "ok"), 1);
    EXPECT_EQ(int_of(d, "visible"), 0);
    EXPECT_EQ(int_of(d, "out_type"), 2);
    EXPECT_EQ(int_of(d, "selectedItem"), 3);
    EXPECT_EQ(str(d, "filename"), out + "/scene.ps");
    EXPECT_EQ(str(d, "current_directory"), out);
    EXPECT_EQ(int_of(d, "vps_options.size"), 3);
    EXPECT_EQ(int_of(d, "vps_options.backMode"), 1);
    double mm = -1;
    // Compares the return code, not the number: the value must be unset, which a width of 0 would
    // not show.
    EXPECT_NE(OMget_real_val(OMfind_str_subobj(d, "vps_options.widthMM", 0), &mm), 1)
        << "a page has no width of its own";
    EXPECT_EQ(int_of(d, "image_options.width"), 640) << "the image options are left alone";
    EXPECT_EQ(fs::current_path(), cwd) << "the process's current folder is not changed";
}

TEST_F(SaveDialog, AnotherTypesSuffixSwitchesAndAnUnknownOneIsRefused) {
    const std::string out = (fs::path(dir_.path()) / "out").string();
    OMobj_id d = dialog("sd", "filename = \"v.png\"; current_directory = \"" + out + "\";");
    // Stays -1 if the lambda leaves early, so the check for 1 below can't pass without the refusal
    // having been tried.
    int refused = -1;
    answer([&](QDialog& dlg) {
        auto* sd = dynamic_cast<CKTsaveDialog*>(&dlg);
        if (!sd) return int(QDialog::Rejected);
        // Queued before accept, because the unknown extension brings up a message box that would
        // otherwise have nobody to answer it.
        kt::os::setDialogTestAnswers({kt::os::DialogAnswer::Ok});
        sd->fileNameField()->setText("picture.foo");
        static_cast<QDialog*>(sd)->accept();
        refused = sd->result() == QDialog::Accepted ? 0 : 1;
        EXPECT_TRUE(sd->isVisible() || sd->result() != QDialog::Accepted);
        // The second try in the same open dialog. ".WRL" isn't the png type it opened with, so the
        // type switches to VRML, index 4, while the upper-case spelling is kept.
        sd->fileNameField()->setText("picture.WRL");
        static_cast<QDialog*>(sd)->accept();
        return sd->result();
    });
    ASSERT_EQ(UIsetNameIntVal(d, "visible", 1), 1);
    KTUIsaveDialogUpdate(d, 0, 0);
    EXPECT_EQ(refused, 1) << "an extension no type has keeps the dialog open";
    EXPECT_EQ(int_of(d, "ok"), 1);
    EXPECT_EQ(int_of(d, "out_type"), 3);
    EXPECT_EQ(int_of(d, "selectedItem"), 4);
    EXPECT_EQ(str(d, "filename"), out + "/picture.WRL");
}

TEST_F(SaveDialog, TypedNumbersAreCheckedAndAMissingFolderIsRefused) {
    OMobj_id d = dialog("sd", "filename = \"q.jpg\";");
    answer([&](QDialog& dlg) {
        auto* sd = dynamic_cast<CKTsaveDialog*>(&dlg);
        if (!sd) return int(QDialog::Rejected);
        EXPECT_TRUE(sd->quality()->isEnabled()) << "JPEG has a quality factor";
        // Two answers for two message boxes, in order: one for the text that is no number, one for
        // the missing folder.
        kt::os::setDialogTestAnswers({kt::os::DialogAnswer::Ok, kt::os::DialogAnswer::Ok});
        sd->quality()->setFocus();
        // Selected first, so the typing replaces the old text. The digits alone are accepted; it
        // is the "a" that triggers the message and brings back 75, not 12.
        sd->quality()->selectAll();
        QTest::keyClicks(sd->quality(), "12a");
        EXPECT_EQ(sd->quality()->text(), "75") << "a text that is no number is set back";
        sd->fileNameField()->setText("/no/such/folder/q.jpg");
        static_cast<QDialog*>(sd)->accept();
        EXPECT_NE(sd->result(), QDialog::Accepted);
        // Ends as a cancel, so the object must keep its old name although another path was typed.
        return int(QDialog::Rejected);
    });
    ASSERT_EQ(UIsetNameIntVal(d, "visible", 1), 1);
    KTUIsaveDialogUpdate(d, 0, 0);
    EXPECT_EQ(int_of(d, "cancel"), 1);
    EXPECT_EQ(int_of(d, "ok"), 0);
    EXPECT_EQ(str(d, "filename"), "q.jpg") << "a cancel leaves the name";
}

TEST_F(SaveDialog, WithoutWindowsTheAnswerAcceptsTheDialogAsItOpens) {
    const std::string out = (fs::path(dir_.path()) / "out").string();
    // The name has no extension and selectedItem is 1, so the dialog opens on jpg and accepting it
    // yields "shot.jpg".
    OMobj_id d = dialog("sd", "filename = \"shot\"; selectedItem = 1; current_directory = \"" +
                                  out + "\";");
    UIoffscreenMode = 1;
    env_.set("KT_DIALOG_ANSWER", "ok");
    ASSERT_EQ(UIsetNameIntVal(d, "visible", 1), 1);
    KTUIsaveDialogUpdate(d, 0, 0);
    // The runner is never called off screen; the result comes from KT_DIALOG_ANSWER alone, yet
    // passes through the same name completion.
    EXPECT_EQ(dialogs_run, 0);
    EXPECT_EQ(int_of(d, "ok"), 1);
    EXPECT_EQ(str(d, "filename"), out + "/shot.jpg");
    EXPECT_EQ(int_of(d, "image_options.quality"), 75);

    env_.set("KT_DIALOG_ANSWER", "cancel");
    // "ok" is still 1 from the first run and is reset by hand, as a caller would before showing
    // the dialog again.
    ASSERT_EQ(UIsetNameIntVal(d, "ok", 0), 1);
    ASSERT_EQ(UIsetNameIntVal(d, "visible", 1), 1);
    KTUIsaveDialogUpdate(d, 0, 0);
    EXPECT_EQ(int_of(d, "cancel"), 1);
    EXPECT_EQ(int_of(d, "ok"), 0);
}

// Under a file-size limit smaller than the command block, making the objects says nothing (a
// run that never saves has no use for the block); opening the dialog says once why it cannot
// open, and the session goes on.
TEST_F(SaveDialog, ASmallFileSizeLimitIsToldOnlyWhenTheDialogOpens) {
    UIoffscreenMode = 1;
    env_.set("KT_DIALOG_ANSWER", "ok");
    // 1024 bytes leave room for the 20-byte counter block, so making the object works, but not for
    // the command block. The limit lasts until the end of the test and so covers the dialog's
    // opening.
    kt_test::FileSizeLimit small(1024);
    ASSERT_TRUE(small.ok());
    ERRcapture_stop();
    ERRcapture_start();
    OMobj_id d = dialog("sd", "filename = \"shot.png\";");
    ASSERT_FALSE(OMis_null_obj(d));
    EXPECT_EQ(ERRcapture_peek().size(), 0u);
    ASSERT_EQ(UIsetNameIntVal(d, "visible", 1), 1);
    KTUIsaveDialogUpdate(d, 0, 0);
    const std::vector<ErrRecord> said = ERRcapture_stop();
    ERRcapture_start();
    ASSERT_EQ(said.size(), 1u);
    // Only the beginning of the block's name is compared, as the rest contains the process id.
    EXPECT_NE(said[0].text.find("cannot size shared memory \"KTsaveDialog_Command"), std::string::npos)
        << said[0].text;
    // The answer was set to "ok", but a dialog that couldn't open still ends as a cancel and
    // clears "visible", so a caller isn't left waiting for it.
    EXPECT_EQ(int_of(d, "cancel"), 1);
    EXPECT_EQ(int_of(d, "ok"), 0);
    EXPECT_EQ(int_of(d, "visible"), 0);
}

TEST_F(SaveDialog, AnImageOfTheUsersSizeTakesTheTypedWidthAndHeight) {
    const std::string out = (fs::path(dir_.path()) / "out").string();
    OMobj_id d = dialog("sd", "filename = \"v.png\"; current_directory = \"" + out + "\";");
    answer([&](QDialog& dlg) {
        auto* sd = dynamic_cast<CKTsaveDialog*>(&dlg);
        if (!sd) return int(QDialog::Rejected);
        sd->show();
        // Index 1 is jpg. Index 1 of the size list below is the user's own size, which opens the
        // width and height fields.
        sd->chooseType(1);
        EXPECT_FALSE(sd->imageWidth()->isEnabled()) << "the default size takes no width";
        sd->imageSize()->setCurrentIndex(1);
        EXPECT_TRUE(sd->imageWidth()->isEnabled());
        sd->imageWidth()->setText("320");
        sd->imageHeight()->setText("200");
        sd->fileNameField()->setText("shot.jpg");
        static_cast<QDialog*>(sd)->accept();
        return sd->result();
    });
    ASSERT_EQ(UIsetNameIntVal(d, "visible", 1), 1);
    KTUIsaveDialogUpdate(d, 0, 0);
    EXPECT_EQ(int_of(d, "ok"), 1);
    EXPECT_EQ(int_of(d, "out_type"), 1);
    EXPECT_EQ(int_of(d, "image_options.size"), 1);
    EXPECT_EQ(int_of(d, "image_options.width"), 320);
    EXPECT_EQ(int_of(d, "image_options.height"), 200);
    EXPECT_EQ(int_of(d, "image_options.quality"), 75);
    EXPECT_EQ(str(d, "filename"), out + "/shot.jpg");
}

TEST_F(SaveDialog, TheJapaneseLanguageSettingGivesJapaneseMessages) {
    {
        // The setting holds only inside this block; after it the menu's object text goes back to
        // the "C" locale.
        kt_test::EnvGuard lang("XP_LANG", std::string("ja_JP"));
        EXPECT_NE(KTsave_dialog_menu_object().find("locale = \"ja_JP\""), std::string::npos);
    }
    EXPECT_NE(KTsave_dialog_menu_object().find("locale = \"C\""), std::string::npos);
    // XP_LANG is restored by now, so it is the object's own locale value that turns the dialog
    // Japanese.
    OMobj_id d = dialog("sd", "filename = \"q.jpg\"; locale = \"ja_JP\";");
    answer([&](QDialog& dlg) {
        auto* sd = dynamic_cast<CKTsaveDialog*>(&dlg);
        if (!sd) return int(QDialog::Rejected);
        EXPECT_TRUE(sd->japanese());
        kt::os::setDialogTestAnswers({kt::os::DialogAnswer::Ok});
        sd->quality()->setFocus();
        // A single letter is enough to make the quality text no number and raise the message,
        // which the queued answer closes.
        QTest::keyClicks(sd->quality(), "x");
        return int(QDialog::Rejected);
    });
    ERRcapture_stop();
    ERRcapture_start();
    ASSERT_EQ(UIsetNameIntVal(d, "visible", 1), 1);
    KTUIsaveDialogUpdate(d, 0, 0);
    std::string told;
    // The message box's text is found among the captured reports, which is how a test without a
    // visible screen can read what the user was told.
    for (const std::string& line : kt_test::report_lines(ERRcapture_stop())) told += line + "\n";
    ERRcapture_start();
    EXPECT_NE(told.find("正数値を入力して下さい"), std::string::npos) << told;
}

}  // namespace
