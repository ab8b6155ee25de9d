// The application's file and folder choosers: filters from the groups of file types, one file,
// several files, save, cancel, and the folder chooser's start folder made and removed again.
#include "src/ui/ui_file_choosers.h"

#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/om/params.h"
#include "src/ui/ui_file_sb.h"
#include "tests/ui/dlg_test_support.h"

namespace {

namespace fs = std::filesystem;
using dlg_test::DlgTest;

// Plays the user in front of the file and folder choosers and checks what they write back to their
// objects. A test installs a callback with answer(), then sets "visible" to 1; the dialog opens
// inside that call, the callback inspects it and accepts or rejects it, and the results can be
// read as soon as the call returns. Each test works in a temporary folder of its own, made in
// SetUp and removed in TearDown. Filter building and column widths are checked as well, the latter
// also for the file selection box.
class FileChoosers : public DlgTest {
  protected:
    void SetUp() override {
        DlgTest::SetUp();
        // The process id keeps test programs running at the same time out of each other's folder.
        dir_ = fs::temp_directory_path() / ("kt_fch_" + std::to_string(::getpid()));
        // A run that ended early may have left a folder of this name; its files would change what
        // the dialogs list.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "data set");
    }
    void TearDown() override {
        fs::remove_all(dir_);
        DlgTest::TearDown();
    }
    // The folder part of rel has to exist already, because opening a stream creates a file but no
    // folders.
    std::string touch(const std::string& rel) {
        const fs::path p = dir_ / rel;
        std::ofstream(p) << "x\n";
        return p.string();
    }
    static QFileDialog* file_dialog(QDialog& d) {
        auto* fd = qobject_cast<QFileDialog*>(&d);
        // ASSERT cannot be used in a function that returns a value, so a wrong dialog is recorded
        // here and the callers test for null themselves.
        EXPECT_NE(fd, nullptr);
        return fd;
    }
    // A single name goes in as a full path. Several go in as quoted base names with spaces
    // between, the form Qt's name field takes for more than one file, as in "a 1.fld" "b.fld";
    // without the quotes the space in the first name would split it. The dialog must therefore
    // already stand in the files' folder.
    static int accept_files(QFileDialog* fd, const QStringList& names) {
        if (names.size() == 1) {
            fd->selectFile(names.front());
        } else {
            QStringList quoted;
            for (const QString& n : names) quoted << "\"" + QFileInfo(n).fileName() + "\"";
            fd->selectFile(quoted.join(' '));
        }
        // QFileDialog makes accept() protected, while QDialog has it public. The call through the
        // base is virtual, so the file dialog's own checks of the names still run.
        static_cast<QDialog*>(fd)->accept();
        return fd->result();
    }
    fs::path dir_;
};

// A group counts only with a pattern: "Images" has a name but no types and is left out. The order
// is fixed by the chooser, so "Geometry" precedes "All" although the object lists them the other
// way round. With no group at all, one entry for every file is offered.
TEST_F(FileChoosers, FiltersComeFromTheGroupsInTheirOrder) {
    struct Case {
        const char* values;
        std::vector<std::pair<std::string, std::string>> pairs;
        // The same pairs in Qt's form: semicolons become spaces, and "*.*" becomes "*", since Qt
        // would take "*.*" to ask for a dot in the name.
        QStringList qt;
    } const cases[] = {
        {"field_types_name = \"Fields\"; field_types = \"*.fld\";",
         {{"Fields(*.fld)", "*.fld"}},
         {"Fields (*.fld)"}},
        {"", {{"All files(*.*)", "*.*"}}, {"All files (*)"}},
        {"all_types_name = \"All\"; all_types = \"*.fld;*.dat\"; geom_types_name = \"Geometry\"; "
         "geom_types = \"*.geo\"; image_types_name = \"Images\";",
         {{"Geometry(*.geo)", "*.geo"}, {"All(*.fld;*.dat)", "*.fld;*.dat"}},
         {"Geometry (*.geo)", "All (*.fld *.dat)"}},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        const std::string name = "fcf" + std::to_string(i++);
        const OMobj_id obj =
            make("Keltrova.KTUIfileDialog " + name + " { " + c.values + " };", name.c_str());
        const auto pairs = KTUIfileDialogFilters(obj);
        EXPECT_EQ(pairs, c.pairs);
        EXPECT_EQ(KTUIfileDialogNameFilters(pairs), c.qt);
    }
}

TEST_F(FileChoosers, OneFileIsChosenWithItsTitleAndFolder) {
    touch("data set/start.fld");
    // Accents and a space in the name check that the path survives the way from Qt's strings back
    // into the object.
    const std::string wanted = touch("data set/Résumé 2.fld");
    const OMobj_id obj = make(
        "Keltrova.KTUIfileDialog fc1 { title = \"Read field\"; field_types_name = \"Fields\"; "
        "field_types = \"*.fld\"; "
        "kltv_types_name = \"Keltrova\"; kltv_types = \"*.kltv\"; nNO = 2; default_ext = \".fld\"; "
        "filename = \"start.fld\"; };",
        "fc1");
    // The folder has to be set before "visible", because setting that opens the dialog at once.
    set_str(obj, "current_directory", (dir_ / "data set").string());
    answer([&](QDialog& d) {
        QFileDialog* fd = file_dialog(d);
        if (!fd) return 0;
        EXPECT_EQ(fd->windowTitle().toStdString(), "Read field");
        EXPECT_EQ(fd->fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(fd->directory().absolutePath().toStdString(), (dir_ / "data set").string());
        EXPECT_EQ(fd->selectedFiles().value(0).toStdString(),
                  (dir_ / "data set" / "start.fld").string());
        // nNO counts from one: 2 selects the second filter offered, after "Fields".
        EXPECT_EQ(fd->selectedNameFilter().toStdString(), "Keltrova (*.kltv)");
        // The object says ".fld"; Qt wants the suffix without its dot.
        EXPECT_EQ(fd->defaultSuffix().toStdString(), "fld");
        EXPECT_EQ(fd->parentWidget(), UIhiddenShellWidget()->window())
            << "not modal: the hidden shell owns it";
        return accept_files(fd, {QString::fromStdString(wanted)});
    });
    set_int(obj, "visible", 1);
    EXPECT_EQ(dialogs_run, 1);
    EXPECT_EQ(str_of(obj, "filename"), wanted);
    EXPECT_EQ(str_of(obj, "filetitle"), "Résumé 2.fld");
    // After a choice the folder comes back with a slash at its end, though it was set without one.
    EXPECT_EQ(str_of(obj, "current_directory"), (dir_ / "data set").string() + "/");
    EXPECT_EQ(int_of(obj, "ok"), 1);
    EXPECT_EQ(int_of(obj, "visible"), 0);
}

TEST_F(FileChoosers, SeveralFilesComeBackAsPathsAFolderAndAJoinedName) {
    const std::string a = touch("data set/a 1.fld");
    const std::string b = touch("data set/b.fld");
    const OMobj_id obj =
        make("Keltrova.KTUIfileDialog fc2 { allow_multi_select = 1; filename = \"ignored.fld\"; };",
             "fc2");
    const std::string folder = (dir_ / "data set").string();
    set_str(obj, "current_directory", folder);
    answer([&](QDialog& d) {
        QFileDialog* fd = file_dialog(d);
        if (!fd) return 0;
        EXPECT_EQ(fd->fileMode(), QFileDialog::ExistingFiles);
        return accept_files(fd, {QString::fromStdString(a), QString::fromStdString(b)});
    });
    set_int(obj, "visible", 1);
    EXPECT_EQ(int_of(obj, "multi_filenum"), 2);
    const kt::om::Params p(obj);
    // The array is sized to the choice, and its entries are full paths, unlike the joined form in
    // "filename".
    EXPECT_EQ(p.array_size("multi_filenames"), 2);
    EXPECT_EQ(p.get_string("multi_filenames", 0).value_or(""), a);
    EXPECT_EQ(p.get_string("multi_filenames", 1).value_or(""), b);
    EXPECT_EQ(str_of(obj, "multi_file_directory"), folder);
    // The joined name is the folder followed by each base name, with "*" before every one of them.
    EXPECT_EQ(str_of(obj, "filename"), folder + "*a 1.fld*b.fld");
    EXPECT_EQ(int_of(obj, "ok"), 1);

    // One file in this mode: its path alone.
    answer([&](QDialog& d) {
        QFileDialog* fd = file_dialog(d);
        return fd ? accept_files(fd, {QString::fromStdString(b)}) : 0;
    });
    set_int(obj, "visible", 1);
    EXPECT_EQ(int_of(obj, "multi_filenum"), 1);
    // The array has to shrink from two entries to one, or a path of the previous choice would
    // remain in it.
    EXPECT_EQ(p.array_size("multi_filenames"), 1);
    EXPECT_EQ(str_of(obj, "filename"), b);
}

TEST_F(FileChoosers, SaveOwnedByTheParentAndCancelStillWritesTheFolder) {
    // The shell is made first because the chooser's parent link refers to it by name.
    make("UI.UIshell fc_owner { width = 200; height = 100; };", "fc_owner");
    const OMobj_id obj = make(
        "Keltrova.KTUIfileDialog fc3 { parent => <-.fc_owner; isModal = 1; confirmFileWrite = 1; "
        "filename = \"out.kltv\"; };",
        "fc3");
    // Nothing creates this file: in save mode a new name has to be accepted, and a name not yet in
    // use raises no question about overwriting.
    const std::string target = (dir_ / "data set" / "new out.kltv").string();
    set_str(obj, "current_directory", (dir_ / "data set").string());
    QWidget* owner = UIgetCxxHandle(OMfind_str_subobj(OMinst_obj, "fc_owner", 0))->widget();
    answer([&](QDialog& d) {
        QFileDialog* fd = file_dialog(d);
        if (!fd) return 0;
        EXPECT_EQ(fd->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(fd->parentWidget(), owner);
        return accept_files(fd, {QString::fromStdString(target)});
    });
    set_int(obj, "visible", 1);
    EXPECT_EQ(str_of(obj, "filename"), target);

    ::setenv("KT_FCH_DIR", dir_.c_str(), 1);
    set_str(obj, "current_directory", "$KT_FCH_DIR/data set");
    // The save before left ok at 1; cleared here, it shows that a cancel does not set it again.
    set_int(obj, "ok", 0);
    answer([](QDialog& d) {
        d.reject();
        return d.result();
    });
    set_int(obj, "visible", 1);
    EXPECT_EQ(int_of(obj, "cancel"), 1);
    EXPECT_EQ(int_of(obj, "ok"), 0);
    EXPECT_EQ(int_of(obj, "visible"), 0);
    // A cancel keeps the file chosen before, while the folder is still written back, with the
    // variable replaced by its value.
    EXPECT_EQ(str_of(obj, "filename"), target);
    EXPECT_EQ(str_of(obj, "current_directory"), (dir_ / "data set").string())
        << "expanded and written back";
    ::unsetenv("KT_FCH_DIR");
}

TEST_F(FileChoosers, TheFolderChooserMakesAMissingStartFolderAndRemovesItOnCancel) {
    const fs::path missing = dir_ / "new folder ü";
    // Remembered because choosing a folder must leave the process's working folder alone, which
    // the last check compares.
    const fs::path cwd = fs::current_path();
    const OMobj_id obj =
        make("Keltrova.KTUIdirectoryDialog dc1 { title = \"Output folder\"; };", "dc1");
    // The slash at the end is part of the case: the dialog's folder and the path written back are
    // both expected without it.
    set_str(obj, "directory", missing.string() + "/");
    bool existed_while_open = false;
    answer([&](QDialog& d) {
        QFileDialog* fd = file_dialog(d);
        if (!fd) return 0;
        // Looked up while the dialog is open, because by the time set_int returns the cancel has
        // already removed the folder.
        existed_while_open = fs::is_directory(missing);
        EXPECT_EQ(fd->fileMode(), QFileDialog::Directory);
        EXPECT_EQ(fd->windowTitle().toStdString(), "Output folder");
        EXPECT_EQ(fd->directory().absolutePath().toStdString(), missing.string());
        d.reject();
        return d.result();
    });
    set_int(obj, "visible", 1);
    EXPECT_TRUE(existed_while_open);
    EXPECT_FALSE(fs::exists(missing)) << "made for the chooser, removed on cancel";
    EXPECT_EQ(int_of(obj, "cancel"), 1);
    EXPECT_EQ(int_of(obj, "visible"), 0);

    // Chosen: the folder stays and is written back.
    answer([&](QDialog& d) {
        QFileDialog* fd = file_dialog(d);
        if (!fd) return 0;
        // The cancel removed the folder, so it has to be made a second time on opening before it
        // can be selected here.
        fd->selectFile(QString::fromStdString(missing.string()));
        static_cast<QDialog*>(fd)->accept();
        return fd->result();
    });
    set_int(obj, "visible", 1);
    EXPECT_TRUE(fs::is_directory(missing));
    EXPECT_EQ(str_of(obj, "directory"), missing.string());
    EXPECT_EQ(int_of(obj, "ok"), 1);
    EXPECT_EQ(fs::current_path(), cwd) << "the process's folder is not changed";
}

// The dialog shown until its list holds the folder's `files` entries (and what their arrival
// set off has run); then the first column whose text is cut or that lies beyond the list's
// right edge, or "" when every column shows what it holds.
std::string fch_cut_column(QFileDialog& dialog, int files) {
    dialog.show();
    // "treeView" is the object name of the detailed list in Qt's own file dialog; a dialog without
    // such a list ends the check with a message.
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!view || !view->model()) return "no list of files";
    QElapsedTimer clock;
    clock.start();
    // Qt reads the folder in the background and adds the rows through the event loop, so events
    // are run until enough have come. The limit of 20 seconds turns a folder that is not read into
    // a message instead of a hang.
    while (clock.elapsed() < 20000 && view->model()->rowCount(view->rootIndex()) < files)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
    const QHeaderView* header = view->header();
    // What a column's rows need, as the list measures it.
    const auto needs = [view](int c) { return static_cast<QAbstractItemView*>(view)->sizeHintForColumn(c); };
    // Reported separately, so that a list still empty at the time limit is not taken for one whose
    // columns fit.
    if (view->model()->rowCount(view->rootIndex()) < files || header->count() < 4)
        return "the folder was not read";
    for (int c = 0; c < header->count(); ++c) {
        if (header->isSectionHidden(c)) continue;
        const std::string title = view->model()->headerData(c, Qt::Horizontal).toString().toStdString();
        // A section narrower than its rows need shows them cut. The measuring goes through the
        // base class because QTreeView makes sizeHintForColumn protected.
        if (header->sectionSize(c) < needs(c))
            return title + " cut: " + std::to_string(header->sectionSize(c)) + " of " +
                   std::to_string(needs(c));
        // A column can be wide enough and still be out of sight: one starting at 180 and 90 wide
        // ends at 270, past the edge of a viewport of 250.
        if (header->sectionViewportPosition(c) + header->sectionSize(c) > view->viewport()->width())
            return title + " beyond the right edge";
    }
    return "";
}

TEST_F(FileChoosers, TheColumnsShowNamesSizesTypesAndDatesWhole) {
    // A name of some length, a size of several digits, a type named in words.
    std::ofstream(dir_ / "data set" / "temperature of the second run.txt")
        << std::string(300000, 'x');
    touch("data set/mesh.fld");
    const std::string folder = (dir_ / "data set").string();
    struct Case {
        const char* chooser;
        std::function<std::string()> run;
    } const cases[] = {
        {"the application's file chooser",
         [&] {
             // Stays in place if the dialog does not come up, so that case fails instead of
             // passing with an empty text.
             std::string cut = "not opened";
             const OMobj_id obj = make("Keltrova.KTUIfileDialog fc5 { };", "fc5");
             set_str(obj, "current_directory", folder);
             answer([&](QDialog& d) {
                 if (QFileDialog* fd = file_dialog(d)) cut = fch_cut_column(*fd, 2);
                 d.reject();
                 return d.result();
             });
             set_int(obj, "visible", 1);
             return cut;
         }},
        {"the file selection box",
         [&] {
             UIfileSBPlan plan;
             plan.startFolder = folder;
             // This dialog is built straight from a plan, with no object and no parent, so the
             // unique_ptr has to delete it.
             std::unique_ptr<QFileDialog> d(UIfileSBMakeDialog(plan, nullptr));
             return fch_cut_column(*d, 2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chooser);
        EXPECT_EQ(c.run(), "");
    }
}

TEST_F(FileChoosers, NothingOpensUnlessVisibleIsSet) {
    const OMobj_id f = make("Keltrova.KTUIfileDialog fc4 { };", "fc4");
    const OMobj_id d = make("Keltrova.KTUIdirectoryDialog dc2 { };", "dc2");
    // Called directly with "visible" unset, the update reports success, opens nothing and leaves
    // the folder member untouched.
    EXPECT_EQ(KTUIfileDialogUpdate(f, 0, 0), 1);
    EXPECT_EQ(KTUIdirectoryDialogUpdate(d, 0, 0), 1);
    EXPECT_EQ(dialogs_run, 0);
    EXPECT_EQ(str_of(f, "current_directory"), "<unset>");

    // Without windows no dialog can be shown: both answer Cancel.
    UIoffscreenMode = 1;
    set_int(f, "visible", 1);
    set_int(d, "visible", 1);
    UIoffscreenMode = 0;
    EXPECT_EQ(dialogs_run, 0);
    for (OMobj_id obj : {f, d}) {
        // A cancel is written even though no dialog ran, so whatever waits for an answer gets one,
        // and "visible" is cleared as after a real dialog.
        EXPECT_EQ(int_of(obj, "cancel"), 1);
        EXPECT_EQ(int_of(obj, "visible"), 0);
    }
}

}  // namespace
