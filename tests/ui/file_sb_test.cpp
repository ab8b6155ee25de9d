// The file selection box: where the dialog starts and what it offers, built from "filename" and
// "searchPattern"; the answer written back from the event loop; open, save and folder modes.
#include "src/ui/ui_file_sb.h"

#include <QFileDialog>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/ui/dlg_test_support.h"

namespace {

namespace fs = std::filesystem;
using dlg_test::DlgTest;

// Checks the file selection box in two stages: first the plan worked out from the object's
// members, which opens nothing, then real dialogs answered by a callback. As the dialog runs
// inside the call that sets "visible", the callback has to be installed beforehand. The answer is
// not written when that call returns but from the event loop, so tests run processEvents() before
// they read the results. Until then the object stays bound to its dialog manager. The last tests
// cover an object removed while its dialog is open and the mode without windows.
class FileSelectionBox : public DlgTest {
  protected:
    void SetUp() override {
        DlgTest::SetUp();
        dir_ = fs::temp_directory_path() / ("kt_fsb_" + std::to_string(::getpid()));
        // Clears what an earlier run with the same process id may have left behind.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "dir with spaces");
    }
    void TearDown() override {
        fs::remove_all(dir_);
        DlgTest::TearDown();
    }
    std::string touch(const std::string& rel) {
        // u8path takes the name as UTF-8 whatever the locale is, which the names with Cyrillic and
        // accented letters need.
        const fs::path p = dir_ / fs::u8path(rel);
        std::ofstream(p) << "x\n";
        return p.string();
    }
    fs::path dir_;
};

TEST_F(FileSelectionBox, StartFolderFileAndPatternComeFromFilenameAndSearchPattern) {
    ::setenv("KT_FSB_ROOT", "/srv/runs", 1);
    struct Case {
        const char* values;
        const char* folder;
        const char* file;
        const char* pattern;
    } const cases[] = {
        {"filename = \"/data/run1/mesh.inp\";", "/data/run1", "mesh.inp", "*.inp"},
        {"searchPattern = \"*.fld\";", "/cwd", "", "*.fld"},
        {"searchPattern = \"results.txt\";", "/cwd", "results.txt", "*.txt"},
        {"searchPattern = \"README\";", "/cwd", "README", "*.*"},
        {"filename = \"out.dat.gz\";", "/cwd", "out.dat.gz", "*.dat.gz"},
        {"", "/cwd", "", ""},
        {"filename = \"sub/a.txt\";", "/cwd/sub", "a.txt", "*.txt"},
        {"filename = \"\";", "/cwd", "", "*.*"},
        {"filename = \"/top.inp\";", "/", "top.inp", "*.inp"},
        {"searchPattern = \"/data/x/*.a;*.b\";", "/data/x", "", "*.a;*.b"},
        {"filename = \"/r/f.inp\"; searchPattern = \"/other/*.x\";", "/r", "f.inp", "*.x"},
        {"filename = \"/r/f.inp\"; searchPattern = \"named.dat\";", "/r", "f.inp", "*.dat"},
        {"filename = \"$KT_FSB_ROOT/run 2/mesh.inp\";", "/srv/runs/run 2", "mesh.inp", "*.inp"},
        {"filename = \"C:\\\\data\\\\b.txt\";", "/cwd/C:/data", "b.txt", "*.txt"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        const std::string name = "fsp" + std::to_string(i++);
        const OMobj_id obj = make("UI.UIfileSB " + name + " { " + c.values + " };", name.c_str());
        // "/cwd" stands in for the current folder, so the results do not depend on where the tests
        // run. Relative names are joined to it: "sub/a.txt" starts in "/cwd/sub". A drive letter
        // gets no special meaning, so "C:" ends up as a folder below "/cwd".
        const UIfileSBPlan plan = UIfileSBMakePlan(obj, "/cwd");
        EXPECT_FALSE(plan.folderMode);
        EXPECT_FALSE(plan.save);
        EXPECT_EQ(plan.startFolder, c.folder);
        EXPECT_EQ(plan.startFile, c.file);
        // An empty "filename" and a missing one differ: the first gives "*.*", the second an empty
        // pattern.
        EXPECT_EQ(plan.pattern, c.pattern);
    }
    ::unsetenv("KT_FSB_ROOT");
}

TEST_F(FileSelectionBox, ModesAndTitle) {
    const OMobj_id dirm = make(
        "UI.UIfileSB fsm1 { typeMask = \"directory\"; filename = \"/data/x\"; title = \"Where?\"; "
        "};",
        "fsm1");
    UIfileSBPlan plan = UIfileSBMakePlan(dirm, "/cwd");
    EXPECT_TRUE(plan.folderMode);
    // In folder mode "filename" is the start folder as a whole; its last part is not split off as
    // a file.
    EXPECT_EQ(plan.startFolder, "/data/x");
    EXPECT_TRUE(plan.hasTitle);
    EXPECT_EQ(plan.title, "Where?");
    const OMobj_id dirc = make("UI.UIfileSB fsm2 { typeMask = \"directory\"; };", "fsm2");
    // Without a "filename" the folder mode starts in the current folder handed in.
    EXPECT_EQ(UIfileSBMakePlan(dirc, "/cwd").startFolder, "/cwd");
    const OMobj_id other_case =
        make("UI.UIfileSB fsm3 { typeMask = \"Directory\"; confirmFileWrite = 1; };", "fsm3");
    plan = UIfileSBMakePlan(other_case, "/cwd");
    EXPECT_FALSE(plan.folderMode) << "only the exact word is the folder mode";
    EXPECT_TRUE(plan.save);
    // hasTitle is separate from the title, so a box without one can be told from a box that names
    // it.
    EXPECT_FALSE(plan.hasTitle);
}

// Semicolons become the spaces Qt expects between patterns. Both "*.*" and an empty pattern turn
// into "*", which also matches names without a dot.
TEST_F(FileSelectionBox, FiltersNameTheExtensionAndEveryFile) {
    struct Case {
        const char* pattern;
        const char* first;
    } const cases[] = {
        {"*.inp", "File Extension (*.inp)"},
        {"*.a;*.b", "File Extension (*.a *.b)"},
        {"*.*", "File Extension (*)"},
        {"", "File Extension (*)"},
    };
    for (const Case& c : cases) {
        const QStringList f = UIfileSBFilters(c.pattern);
        // ASSERT ends the test here, since the next lines index both entries.
        ASSERT_EQ(f.size(), 2);
        EXPECT_EQ(f[0].toStdString(), c.first);
        EXPECT_EQ(f[1].toStdString(), "All Files (*)");
    }
}

TEST_F(FileSelectionBox, AChosenFileReachesFilenameExactlyFromTheEventLoop) {
    const std::string start = touch("dir with spaces/start.fld");
    const std::string wanted = touch("dir with spaces/Ünïcödé файл 1.fld");
    const OMobj_id obj = make("UI.UIfileSB fsc { title = \"Open data\"; };", "fsc");
    // Set before the dialog opens: start folder, preselected file and the "*.fld" filter are all
    // derived from this path.
    set_str(obj, "filename", start);
    answer([&](QDialog& d) {
        auto* fd = qobject_cast<QFileDialog*>(&d);
        EXPECT_NE(fd, nullptr);
        if (!fd) return 0;
        EXPECT_TRUE(fd->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(fd->acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_EQ(fd->fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(fd->windowTitle().toStdString(), "Open data");
        EXPECT_EQ(fd->directory().absolutePath().toStdString(),
                  (dir_ / "dir with spaces").string());
        EXPECT_EQ(fd->selectedFiles().value(0).toStdString(), start);
        EXPECT_EQ(fd->nameFilters().value(0).toStdString(), "File Extension (*.fld)");
        // While the dialog runs, its object refuses a second one.
        EXPECT_EQ(UIfileSBUpdate(obj, 0, 0), 0);
        fd->selectFile(QString::fromStdString(wanted));
        // accept() is protected in QFileDialog but public in QDialog; the virtual call still runs
        // the file dialog's version.
        static_cast<QDialog*>(fd)->accept();
        return fd->result();
    });
    set_int(obj, "visible", 1);
    EXPECT_EQ(dialogs_run, 1);
    EXPECT_NE(UIgetCxxHandle(obj), nullptr) << "bound until the answer arrives";
    // The dialog has closed, yet the old name is still there: the answer waits in the event loop.
    EXPECT_EQ(str_of(obj, "filename"), start);
    // The choice is delivered during this call; without it the checks below would still see the
    // state before the choice.
    QApplication::processEvents();
    EXPECT_EQ(str_of(obj, "filename"), wanted);
    EXPECT_EQ(int_of(obj, "ok"), 1);
    // A choice sets ok and leaves cancel alone; the next test checks the reverse.
    EXPECT_EQ(int_of(obj, "cancel"), -12345);
    EXPECT_EQ(int_of(obj, "visible"), 0);
    // Once the answer is written the object lets go of its dialog, both in its binding and in the
    // stored window pointer.
    EXPECT_EQ(UIgetCxxHandle(obj), nullptr);
    EXPECT_EQ(ptr_of(obj, "handle.window"), nullptr);
}

TEST_F(FileSelectionBox, ACancelledDialogChangesNothingButCancelAndVisible) {
    const std::string start = touch("dir with spaces/keep me.txt");
    const OMobj_id obj = make("UI.UIfileSB fsx { };", "fsx");
    set_str(obj, "filename", start);
    answer([](QDialog& d) {
        d.reject();
        return d.result();
    });
    set_int(obj, "visible", 1);
    QApplication::processEvents();
    EXPECT_EQ(str_of(obj, "filename"), start);
    EXPECT_EQ(int_of(obj, "cancel"), 1);
    EXPECT_EQ(int_of(obj, "ok"), -12345);
    EXPECT_EQ(int_of(obj, "visible"), 0);
    EXPECT_EQ(UIgetCxxHandle(obj), nullptr);
}

TEST_F(FileSelectionBox, SaveTakesANewNameAndAsksBeforeOverwriting) {
    // The file is not created, so accepting it raises no question about overwriting, which would
    // have nobody to answer it.
    const std::string fresh = (dir_ / "dir with spaces" / "new result.dat").string();
    const OMobj_id obj =
        make("UI.UIfileSB fss { confirmFileWrite = 1; searchPattern = \"*.dat\"; };", "fss");
    answer([&](QDialog& d) {
        auto* fd = qobject_cast<QFileDialog*>(&d);
        if (!fd) return 0;
        EXPECT_EQ(fd->acceptMode(), QFileDialog::AcceptSave);
        // The option is off, which means Qt asks before an existing file is taken.
        EXPECT_FALSE(fd->testOption(QFileDialog::DontConfirmOverwrite));
        fd->selectFile(QString::fromStdString(fresh));
        static_cast<QDialog*>(fd)->accept();
        return fd->result();
    });
    set_int(obj, "visible", 1);
    QApplication::processEvents();
    EXPECT_EQ(str_of(obj, "filename"), fresh);
    EXPECT_EQ(int_of(obj, "ok"), 1);
    EXPECT_FALSE(fs::exists(fresh)) << "the dialog only names the file";
}

TEST_F(FileSelectionBox, TheFolderModeChoosesAFolderAndInstancingOpensAtOnce) {
    const fs::path start = dir_ / "dir with spaces";
    const fs::path chosen = dir_ / "dir with spaces" / "Ordner ä";
    // The chosen folder has to exist, because the dialog's folder mode accepts existing folders.
    fs::create_directories(chosen);
    // Installed before the object is made: with visible = 1 the dialog already runs during make(),
    // and a later callback would miss it.
    answer([&](QDialog& d) {
        auto* fd = qobject_cast<QFileDialog*>(&d);
        if (!fd) return 0;
        EXPECT_EQ(fd->fileMode(), QFileDialog::Directory);
        EXPECT_EQ(fd->directory().absolutePath().toStdString(), start.string());
        // Moves the dialog into the folder first, then names that folder itself as the choice.
        fd->setDirectory(QString::fromStdString(chosen.string()));
        fd->selectFile(QString::fromStdString(chosen.string()));
        static_cast<QDialog*>(fd)->accept();
        return fd->result();
    });
    const OMobj_id obj =
        make("UI.UIfileSB fsd { typeMask = \"directory\"; visible = 1; filename = \"" +
                 start.string() + "\"; };",
             "fsd");
    EXPECT_EQ(dialogs_run, 1) << "made visible, the dialog opens when the object is made";
    QApplication::processEvents();
    EXPECT_EQ(str_of(obj, "filename"), chosen.string());
    EXPECT_EQ(int_of(obj, "ok"), 1);
    EXPECT_EQ(int_of(obj, "visible"), 0);
}

// The object goes while its dialog is open (a script or a timer removes it): the dialog closes,
// nothing is written and the manager goes once the dialog has returned.
TEST_F(FileSelectionBox, AnObjectRemovedWhileItsDialogIsOpenTakesTheDialogDownSafely) {
    const OMobj_id obj = make("UI.UIfileSB fsgone { };", "fsgone");
    bool closed_by_removal = false;
    answer([&](QDialog& d) {
        // The object is destroyed from within its own dialog's run. The dialog must still be there
        // when control comes back, since its result is read on the next line.
        OMuser_destroy_obj(obj);
        // Read inside the callback, since the reference d is not to be used once the dialog has
        // returned.
        closed_by_removal = d.result() == QDialog::Rejected && !d.isVisible();
        return d.result();
    });
    set_int(obj, "visible", 1);
    EXPECT_TRUE(closed_by_removal);
    // Gives the cleanup put off until after the dialog's return its chance to run before the
    // object is looked up.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(OMis_valid_obj(obj), 0);
}

TEST_F(FileSelectionBox, OffScreenOrUnboundNothingOpens) {
    const OMobj_id obj = make("UI.UIfileSB fso { };", "fso");
    // No dialog is bound at this point, so there is nothing to destroy and the call answers 0.
    EXPECT_EQ(UIfileSBDestroy(obj, 0, 0), 0);
    UIoffscreenMode = 1;
    set_int(obj, "visible", 1);
    EXPECT_EQ(UIfileSBUpdate(obj, 0, 0), 0);
    // Update and instance both refuse while there are no windows, even though "visible" is set,
    // and the object stays unbound.
    EXPECT_EQ(UIfileSBInstance(obj, 0, 0), 0);
    EXPECT_EQ(dialogs_run, 0);
    EXPECT_EQ(UIgetCxxHandle(obj), nullptr);
}

}  // namespace
