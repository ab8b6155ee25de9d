/*
 * A Qt file dialog for saving, extended with an option area whose panel follows the chosen file
 * type. The constructor copies a shared-memory block, builds the type list from it and offers one
 * name filter per type. Picking a filter leads to typeChanged, which adapts the file name and sets
 * up the matching panel with its defaults. On acceptance the path is checked, the final type is
 * settled, collect turns the panel into texts in results_, and the question about replacing a file
 * comes last. The filter order and the type list must stay in step, since one index serves both.
 */
#include "src/ui/ui_save_dialog.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QShowEvent>
#include <QToolButton>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/base/err.h"
#include "platform/os/dialog_service.h"
#include "platform/os/shared_memory.h"
#include "src/ui/ui_file_columns.h"

namespace fs = std::filesystem;
using kt_savedlg::SaveType;
using kt_savedlg::Text;

// The process id keeps running programs apart: base "X" in process 412 gives "X-412". Whoever
// writes the block must therefore do so in the process that opens the dialog, or it is not found.
std::string KTsaveDialogBlockName(const char* base) {
    return std::string(base) + "-" + std::to_string(::getpid());
}

namespace {

QString sdw_q(const std::string& s) {
    return QString::fromStdString(s);
}

QComboBox* sdw_combo(QWidget* parent, const char* name, std::initializer_list<const char*> items) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    for (const char* i : items) c->addItem(i);
    return c;
}

QLineEdit* sdw_edit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
}

// Visibility and enabling go together because collect later reads isEnabled to learn whether a
// panel has been set up.
void sdw_show(QWidget* w, bool shown) {
    if (!w) return;
    w->setVisible(shown);
    w->setEnabled(shown);
}

}  // namespace

CKTsaveDialog::CKTsaveDialog(const std::string& title, const std::string& fileName, int selected,
                             int cameraType, bool confirm, QWidget* parent, bool frontEnd)
    : QFileDialog(parent), frontEnd_(frontEnd), confirm_(confirm) {
    // The option area goes into the dialog's own layout and the name field is looked up as a child
    // widget; a native dialog would offer neither. The option is set before anything makes Qt
    // build its widgets.
    setOption(QFileDialog::DontUseNativeDialog, true);
    // The question before replacing a file is the dialog's own, asked once the name is final.
    setOption(QFileDialog::DontConfirmOverwrite, true);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setObjectName("KTsaveDialog");

    // The block as the newest save dialog object wrote it: copied whole, read field by field.
    std::vector<char> block(kt_savedlg::kBlockSize, '\0');
    kt::os::SharedMemory shm =
        kt::os::SharedMemory::open(KTsaveDialogBlockName(kKTsaveDialogCommand), kt_savedlg::kBlockSize);
    if (!shm.valid()) {
        // These two messages are in English because the language flag is part of the block that
        // could not be read.
        message(kt_savedlg::text(Text::NoBlock, false));
    } else if (!shm.map()) {
        message(kt_savedlg::text(Text::NoBlockView, false));
    } else {
        // The private copy lets the mapping be closed at once, so later writes to the shared block
        // cannot change this dialog.
        std::memcpy(block.data(), shm.data(), kt_savedlg::kBlockSize);
        haveBlock_ = true;
    }
    shm.close();

    if (haveBlock_) {
        japanese_ = kt_savedlg::blockIsJapanese(block.data());
        types_ = kt_savedlg::buildTypeList(kt_savedlg::blockTexts(block.data()), frontEnd, cameraType);
    }
    QStringList filters;
    // Filter n belongs to types_[n]. typeChanged, chooseType and accept all rely on this, so no
    // type may be skipped or reordered here.
    for (const SaveType& t : types_) filters << sdw_q(kt_savedlg::filterText(t));
    if (!filters.isEmpty()) setNameFilters(filters);

    if (!title.empty()) {
        setWindowTitle(sdw_q(title));
    } else {
        setWindowTitle(kt_savedlg::text(Text::SaveAs, japanese_));
    }
    setLabelText(QFileDialog::Accept, "&Save");
    setLabelText(QFileDialog::Reject, "Cancel");
    // The folder and type rows' labels take no mnemonic in Qt's dialog.
    setLabelText(QFileDialog::FileType, "Save as type");
    setLabelText(QFileDialog::FileName, "File &name");
    setLabelText(QFileDialog::LookIn, "Save in");

    // Without a type list current_ stays -1, and every later step that would set up a panel tests
    // for that.
    current_ = types_.empty() ? -1 : kt_savedlg::initialType(types_, selected, fileName);
    if (current_ >= 0) selectNameFilter(filters[current_]);
    if (!fileName.empty()) selectFile(sdw_q(fileName));

    buildOptionArea();
    // Connected after the option area exists, because typeChanged works on its panels. A filter
    // text that is not in the list gives -1 and is ignored.
    connect(this, &QFileDialog::filterSelected, this, [this](const QString& f) {
        const int n = static_cast<int>(nameFilters().indexOf(f));
        if (n >= 0) typeChanged(n);
    });
    UIfitFileDialogColumns(*this);
}

// Stores the caller's values and sets up the current type again. That puts the panel back to its
// defaults, so call this before the user has begun to edit.
void CKTsaveDialog::setImageValues(int sizeChoice, int width, int height, int renderer,
                                   bool sizeActive) {
    sizeChoice_ = sizeChoice;
    width_in_ = width;
    height_in_ = height;
    renderer_in_ = renderer;
    sizeActive_ = sizeActive;
    // The panel shows what was handed in from the start.
    if (current_ >= 0) typeChanged(current_);
}

void CKTsaveDialog::setStartFolder(const std::string& folder) {
    // With the error code, a folder that cannot be examined counts as absent instead of throwing,
    // and the dialog keeps the directory it has.
    std::error_code ec;
    if (!folder.empty() && fs::is_directory(folder, ec)) setDirectory(sdw_q(folder));
}

// Derived from results_, which only a successful collect fills, so it is meaningful after the
// dialog was accepted.
std::string CKTsaveDialog::chosenFolder() const {
    return QFileInfo(sdw_q(results_.path)).absolutePath().toStdString();
}

// "fileNameEdit" is the object name Qt gives the field in its own, non-native dialog. The result
// can be null, and callers test it.
QLineEdit* CKTsaveDialog::fileNameField() const {
    return findChild<QLineEdit*>("fileNameEdit");
}

void CKTsaveDialog::message(const std::string& text) const {
    kt::os::DialogRequest r;
    r.buttons = kt::os::DialogButtons::Ok;
    r.icon = kt::os::DialogIcon::Warning;
    r.caption = "Keltrova";
    r.text = text;
    kt::os::ask(r);
}

// ---- the option area ----

void CKTsaveDialog::buildOptionArea() {
    options_ = new QGroupBox("Options", this);
    options_->setObjectName("options");
    auto* outer = new QHBoxLayout(options_);

    // Image panel.
    imagePanel_ = new QWidget(options_);
    imagePanel_->setObjectName("imagePanel");
    auto* ig = new QGridLayout(imagePanel_);
    ig->setContentsMargins(0, 0, 0, 0);
    subFormat_ = sdw_combo(imagePanel_, "subFormat", {});
    // A new sub-format can change both whether quality applies and which depths are possible, so
    // both rules run again.
    connect(subFormat_, &QComboBox::currentIndexChanged, this, [this] {
        applyQualityRule();
        applyDepthRule();
    });
    ig->addWidget(new QLabel("Sub-Format", imagePanel_), 0, 0);
    ig->addWidget(subFormat_, 0, 1);
    qualityLabel_ = new QLabel("Quality Factor", imagePanel_);
    quality_ = sdw_edit(imagePanel_, "quality");
    quality_->setMaximumWidth(quality_->fontMetrics().horizontalAdvance("00000") + 12);
    qualityUp_ = new QToolButton(imagePanel_);
    qualityUp_->setArrowType(Qt::UpArrow);
    qualityUp_->setObjectName("qualityUp");
    qualityDown_ = new QToolButton(imagePanel_);
    qualityDown_->setArrowType(Qt::DownArrow);
    qualityDown_->setObjectName("qualityDown");
    // The arrows move qualityPos_ within 1 to 100, so a step up from 100 stays there. setText does
    // not emit textEdited, so the handler below does not run for a step.
    auto step = [this](int by) {
        qualityPos_ = std::clamp(qualityPos_ + by, 1, 100);
        quality_->setText(QString::number(qualityPos_));
    };
    connect(qualityUp_, &QToolButton::clicked, this, [step] { step(1); });
    connect(qualityDown_, &QToolButton::clicked, this, [step] { step(-1); });
    // The text is read again after checkTyped, which may have replaced it. qualityPos_ is what
    // collect writes: 250 typed is kept as 100, and a number that toInt cannot read leaves the
    // last position in place.
    connect(quality_, &QLineEdit::textEdited, this, [this] {
        checkTyped(quality_, "75");
        bool ok = false;
        const int v = quality_->text().toInt(&ok);
        if (ok) qualityPos_ = std::clamp(v, 1, 100);
    });
    auto* qrow = new QHBoxLayout;
    qrow->addWidget(quality_);
    qrow->addWidget(qualityUp_);
    qrow->addWidget(qualityDown_);
    qrow->addStretch(1);
    ig->addWidget(qualityLabel_, 1, 0);
    ig->addLayout(qrow, 1, 1);
    auto* drow = new QHBoxLayout;
    // Ascending order matters: applyDepthRule checks the last button it enables, which is thus the
    // deepest. The button's text is also the token it looks for.
    for (const char* d : {"1", "4", "8", "16", "24"}) {
        auto* b = new QRadioButton(d, imagePanel_);
        b->setObjectName(QString("depth") + d);
        depths_.push_back(b);
        drow->addWidget(b);
    }
    drow->addStretch(1);
    ig->addLayout(drow, 2, 0, 1, 2);
    size_ = sdw_combo(imagePanel_, "imageSize", {});
    connect(size_, &QComboBox::currentIndexChanged, this, [this] { sizeRule(); });
    ig->addWidget(new QLabel("Size", imagePanel_), 0, 2);
    ig->addWidget(size_, 0, 3);
    widthLabel_ = new QLabel("Width", imagePanel_);
    heightLabel_ = new QLabel("Height", imagePanel_);
    width_ = sdw_edit(imagePanel_, "imageWidth");
    height_ = sdw_edit(imagePanel_, "imageHeight");
    ig->addWidget(widthLabel_, 1, 2);
    ig->addWidget(width_, 1, 3);
    ig->addWidget(heightLabel_, 2, 2);
    ig->addWidget(height_, 2, 3);
    ig->setColumnStretch(1, 1);
    ig->setColumnStretch(3, 1);
    outer->addWidget(imagePanel_);

    // Never shown: the renderer is the one handed in, and colour depths have no group of their
    // own on screen.
    hiddenGroup_ = new QWidget(options_);
    auto* hg = new QHBoxLayout(hiddenGroup_);
    hg->addWidget(new QLabel("Renderer", hiddenGroup_));
    // Although hidden, this combo is read by collect; setUpImagePanel sets it from the value
    // handed in, 1 for the second entry and the first for anything else.
    renderer_ = sdw_combo(hiddenGroup_, "renderer", {"Software", "OpenGL"});
    hg->addWidget(renderer_);
    hg->addWidget(new QGroupBox("Color Depth", hiddenGroup_));
    outer->addWidget(hiddenGroup_);

    // Vector PostScript panel.
    vpsPanel_ = new QWidget(options_);
    vpsPanel_->setObjectName("vpsPanel");
    auto* vg = new QGridLayout(vpsPanel_);
    vg->setContentsMargins(0, 0, 0, 0);
    colorMode_ = sdw_combo(vpsPanel_, "colorMode", {"Color", "Greyscale"});
    background_ = sdw_combo(vpsPanel_, "background", {"White", "Black", "keep"});
    orientation_ = sdw_combo(vpsPanel_, "orientation", {"Landscape", "Potrait"});
    // collect writes the index, so the order of the entries is part of the result. paperRule takes
    // entry 0 as the free size, and setUpVpsPanel starts at entry 3, A4.
    paper_ = sdw_combo(vpsPanel_, "paperSize", {"EPS(user)", "A(letter)", "B", "A4", "A3"});
    connect(paper_, &QComboBox::currentIndexChanged, this, [this] { paperRule(); });
    widthMMLabel_ = new QLabel("Width(mm)", vpsPanel_);
    heightMMLabel_ = new QLabel("Height(mm)", vpsPanel_);
    widthMM_ = sdw_edit(vpsPanel_, "widthMM");
    heightMM_ = sdw_edit(vpsPanel_, "heightMM");
    connect(widthMM_, &QLineEdit::textEdited, this, [this] { checkTyped(widthMM_, "160.0"); });
    connect(heightMM_, &QLineEdit::textEdited, this, [this] { checkTyped(heightMM_, "120.0"); });
    colorSub_ = sdw_combo(vpsPanel_, "colorSubdivision", {"None(flat)", "precompute", "postcompute"});
    colorTol_ = sdw_edit(vpsPanel_, "colorTolerance");
    depthSort_ = sdw_combo(vpsPanel_, "depthSort", {"Default", "NNS"});
    int row = 0;
    // Adds a label and its field side by side in the current row; row is captured by reference, so
    // each ++row moves the next pairs down. The two millimetre labels are passed in because
    // paperRule enables and disables them later.
    auto pair = [&](int col, const char* label, QWidget* w, QLabel* l = nullptr) {
        vg->addWidget(l ? l : new QLabel(label, vpsPanel_), row, col);
        vg->addWidget(w, row, col + 1);
    };
    pair(0, "Color Mode", colorMode_);
    pair(2, "Size", paper_);
    pair(4, "Color Subdivision", colorSub_);
    ++row;
    pair(0, "Background", background_);
    pair(2, "Width(mm)", widthMM_, widthMMLabel_);
    pair(4, "Color Tolerance", colorTol_);
    ++row;
    pair(0, "Orientation", orientation_);
    pair(2, "Height(mm)", heightMM_, heightMMLabel_);
    pair(4, "Depth Sort", depthSort_);
    outer->addWidget(vpsPanel_);

    // VRML panel.
    vrmlPanel_ = new QWidget(options_);
    vrmlPanel_->setObjectName("vrmlPanel");
    auto* rg = new QGridLayout(vrmlPanel_);
    rg->setContentsMargins(0, 0, 0, 0);
    version_ = sdw_combo(vrmlPanel_, "vrmlVersion", {"Version 1.0", "Version 2.0"});
    indent_ = sdw_combo(vrmlPanel_, "vrmlIndent", {"Off", "On"});
    rg->addWidget(new QLabel("Version", vrmlPanel_), 0, 0);
    rg->addWidget(version_, 0, 1);
    rg->addWidget(new QLabel("Indent", vrmlPanel_), 1, 0);
    rg->addWidget(indent_, 1, 1);
    rg->setColumnStretch(2, 1);
    outer->addWidget(vrmlPanel_);

    // All panels start hidden and disabled until typeChanged picks one.
    hideAllPanels();
    // Below the file dialog's own rows, across all its columns.
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        // rowCount is the first row after the existing ones, so nothing of Qt's own layout is
        // covered.
        grid->addWidget(options_, grid->rowCount(), 0, 1, grid->columnCount());
    } else if (layout()) {
        layout()->addWidget(options_);
    }
}

void CKTsaveDialog::hideAllPanels() {
    sdw_show(imagePanel_, false);
    sdw_show(hiddenGroup_, false);
    sdw_show(vpsPanel_, false);
    sdw_show(vrmlPanel_, false);
}

// Changes the type from code. Qt emits filterSelected for a choice made by the user, so
// typeChanged is called here directly.
void CKTsaveDialog::chooseType(int n) {
    const QStringList filters = nameFilters();
    if (n < 0 || n >= filters.size()) return;
    selectNameFilter(filters[n]);
    typeChanged(n);
}

void CKTsaveDialog::showEvent(QShowEvent* event) {
    QFileDialog::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored; setting up the panel again then would discard what the user entered.
    if (current_ >= 0 && !event->spontaneous()) typeChanged(current_);
}

// Makes type n current: the name in the field is adapted to the type's suffix, then the one
// matching panel is shown. The set-up methods restore defaults, so edits in a panel are lost when
// the type changes. A type with none of the three names shows no panel.
void CKTsaveDialog::typeChanged(int n) {
    if (n < 0 || n >= static_cast<int>(types_.size())) return;
    current_ = n;
    const SaveType& t = types_[size_t(n)];
    if (QLineEdit* name = fileNameField()) {
        const std::string now = kt_savedlg::nameForType(name->text().toStdString(), t.suffix);
        name->setText(sdw_q(now));
    }
    hideAllPanels();
    if (kt_savedlg::sameText(t.name, "image")) {
        setUpImagePanel();
    } else if (kt_savedlg::sameText(t.name, "vrml")) {
        setUpVrmlPanel();
    } else if (kt_savedlg::sameText(t.name, "vps")) {
        setUpVpsPanel();
    }
}

void CKTsaveDialog::setUpImagePanel() {
    sdw_show(imagePanel_, true);
    const SaveType& t = types_[size_t(current_)];
    {
        // Clearing and filling the combo would run the rules on a half-built list. They are
        // silenced here and called once below, when the list and the index are final.
        const QSignalBlocker quiet(subFormat_);
        subFormat_->clear();
        for (const auto& f : t.formats) subFormat_->addItem(sdw_q(f.name));
        subFormat_->setCurrentIndex(subFormat_->count() > 0 ? 0 : -1);
    }
    // With a single sub-format there is nothing to choose.
    subFormat_->setEnabled(subFormat_->count() > 1);
    applyQualityRule();
    applyDepthRule();
    {
        const QSignalBlocker quiet(size_);
        size_->clear();
        // "User" exists only when the size may be set. Otherwise index 1 cannot occur, so sizeRule
        // keeps the width and height fields disabled while they still show the values handed in.
        if (sizeActive_) {
            size_->addItems({"Default", "User"});
            size_->setCurrentIndex(sizeChoice_ == 1 ? 1 : 0);
        } else {
            size_->addItem("Default");
            size_->setCurrentIndex(0);
        }
    }
    size_->setEnabled(sizeActive_);
    renderer_->setCurrentIndex(renderer_in_ == 1 ? 1 : 0);
    width_->setText(QString::number(width_in_));
    height_->setText(QString::number(height_in_));
    // Called directly because the signals of the size combo were blocked while it was filled.
    sizeRule();
}

// Quality can be edited only where the sub-format's quality entry is "1", and each such choice
// starts again at 75. The enabled state also tells collect whether to write a quality or leave it
// blank.
void CKTsaveDialog::applyQualityRule() {
    const int f = subFormat_->currentIndex();
    const auto& formats = types_[size_t(current_)].formats;
    const bool on = f >= 0 && size_t(f) < formats.size() && formats[size_t(f)].quality == "1";
    quality_->setEnabled(on);
    qualityLabel_->setEnabled(on);
    qualityUp_->setEnabled(on);
    qualityDown_->setEnabled(on);
    if (on) {
        qualityPos_ = 75;
        quality_->setText("75");
    }
}

void CKTsaveDialog::applyDepthRule() {
    const int f = subFormat_->currentIndex();
    const auto& formats = types_[size_t(current_)].formats;
    const std::string list = f >= 0 && size_t(f) < formats.size() ? formats[size_t(f)].depths : "";
    QRadioButton* last = nullptr;
    for (QRadioButton* b : depths_) {
        // The commas make the match exact: with the list ",8,24," the buttons 8 and 24 are
        // enabled, while 4 is not found inside 24. The list needs a comma at both ends for its
        // first and last entries to match.
        const std::string token = "," + b->text().toStdString() + ",";
        const bool on = list.find(token) != std::string::npos;
        // Qt does not let the checked button of an exclusive group be unchecked directly, so
        // exclusiveness is lifted while the old choice is cleared.
        b->setAutoExclusive(false);
        b->setChecked(false);
        b->setAutoExclusive(true);
        b->setEnabled(on);
        if (on) last = b;
    }
    if (last) last->setChecked(true);
}

void CKTsaveDialog::sizeRule() {
    const bool user = size_->currentIndex() == 1;
    for (QWidget* w : {static_cast<QWidget*>(widthLabel_), static_cast<QWidget*>(heightLabel_),
                       static_cast<QWidget*>(width_), static_cast<QWidget*>(height_)})
        w->setEnabled(user);
}

void CKTsaveDialog::setUpVpsPanel() {
    sdw_show(vpsPanel_, true);
    colorMode_->setCurrentIndex(0);
    background_->setCurrentIndex(0);
    orientation_->setCurrentIndex(0);
    {
        // The rule runs once at the end instead, after the texts are in place; it is needed there
        // even when the index did not change.
        const QSignalBlocker quiet(paper_);
        paper_->setCurrentIndex(3);
    }
    widthMM_->setText("160.0");
    heightMM_->setText("120.0");
    depthSort_->setCurrentIndex(0);
    colorSub_->setCurrentIndex(0);
    colorTol_->setText("0.10");
    paperRule();
}

void CKTsaveDialog::paperRule() {
    // Only the free size, entry 0, takes typed millimetres; the named papers leave both fields
    // disabled, and collect then writes blanks for them.
    const bool user = paper_->currentIndex() == 0;
    for (QWidget* w : {static_cast<QWidget*>(widthMMLabel_), static_cast<QWidget*>(heightMMLabel_),
                       static_cast<QWidget*>(widthMM_), static_cast<QWidget*>(heightMM_)})
        w->setEnabled(user);
}

void CKTsaveDialog::setUpVrmlPanel() {
    sdw_show(vrmlPanel_, true);
    version_->setCurrentIndex(0);
    indent_->setCurrentIndex(0);
}

// Checks a field after each edit by the user. The fallback is put in before the message is shown,
// so the field already holds a number again when the user comes back to it.
void CKTsaveDialog::checkTyped(QLineEdit* e, const char* fallback) {
    if (resetting_ || kt_savedlg::isNumber(e->text().toStdString())) return;
    resetting_ = true;
    e->setText(fallback);
    resetting_ = false;
    message(kt_savedlg::text(Text::NotANumber, japanese_));
}

// ---- acceptance ----

bool CKTsaveDialog::collect(const std::string& path, int type) {
    kt_savedlg::ResultTexts r;
    r.typeIndex = std::to_string(type);
    r.path = path;
    r.typeName = type >= 0 && type < static_cast<int>(types_.size()) ? types_[size_t(type)].name : "";
    auto num = [](int v) { return std::to_string(v); };
    // Reports which field is not a number and lets the caller stop; unlike checkTyped it leaves
    // the text for the user to correct.
    auto must = [this](QLineEdit* e, Text which) {
        if (kt_savedlg::isNumber(e->text().toStdString())) return true;
        message(kt_savedlg::text(which, japanese_));
        return false;
    };
    if (kt_savedlg::sameText(r.typeName, "image")) {
        // The panel of a type picked on the keyboard is set up only now.
        if (!imagePanel_->isEnabled()) setUpImagePanel();
        r.options.push_back(quality_->isEnabled() ? num(qualityPos_) : "");
        r.options.push_back(num(size_->currentIndex()));
        // Both are checked for the default size too, because they are written in either case.
        if (!must(width_, Text::BadWidth) || !must(height_, Text::BadHeight)) return false;
        r.options.push_back(width_->text().toStdString());
        r.options.push_back(height_->text().toStdString());
        r.options.push_back(num(std::max(0, renderer_->currentIndex())));
    } else if (kt_savedlg::sameText(r.typeName, "vrml")) {
        if (!vrmlPanel_->isEnabled()) setUpVrmlPanel();
        r.options.push_back(num(version_->currentIndex()));
        r.options.push_back(num(indent_->currentIndex()));
    } else if (kt_savedlg::sameText(r.typeName, "vps")) {
        if (!vpsPanel_->isEnabled()) setUpVpsPanel();
        r.options.push_back(num(colorMode_->currentIndex()));
        r.options.push_back(num(background_->currentIndex()));
        r.options.push_back(num(orientation_->currentIndex()));
        r.options.push_back(num(paper_->currentIndex()));
        if (paper_->currentIndex() == 0) {
            if (!must(widthMM_, Text::BadWidth) || !must(heightMM_, Text::BadHeight)) return false;
            r.options.push_back(widthMM_->text().toStdString());
            r.options.push_back(heightMM_->text().toStdString());
        } else {
            // Two blanks hold the places of width and height, so the colour subdivision stays the
            // seventh option for every paper.
            r.options.push_back("");
            r.options.push_back("");
        }
        r.options.push_back(num(colorSub_->currentIndex()));
        r.options.push_back(num(depthSort_->currentIndex()));
        if (!must(colorTol_, Text::BadColorTolerance)) return false;
        r.options.push_back(colorTol_->text().toStdString());
    } else {
        // A catalogue writer of another kind: the dialog closes, and the saver says what it
        // cannot write.
        message(kt_savedlg::text(Text::UnknownType, japanese_));
    }
    results_ = std::move(r);
    return true;
}

// Takes the place of Qt's own acceptance for files. Each refusal returns early and leaves the
// dialog open with the user's entries, so the checks run from the cheapest to the question about
// replacing.
void CKTsaveDialog::accept() {
    QLineEdit* field = fileNameField();
    const QString typed = field ? field->text().trimmed() : QString();
    if (typed.isEmpty()) return;
    // A relative name counts from the folder the dialog shows, not from the process's working
    // directory: "a.eps" while /tmp is shown becomes /tmp/a.eps.
    const QString full = QDir::isAbsolutePath(typed) ? typed : directory().absoluteFilePath(typed);
    // A folder typed is entered, as the file dialog does.
    if (QFileInfo(full).isDir()) {
        QFileDialog::accept();
        return;
    }
    const std::string folder = QFileInfo(full).absolutePath().toStdString();
    std::error_code ec;
    // Only the last part of the path may be new; missing folders are reported, not created.
    if (!fs::is_directory(folder, ec)) {
        message(kt_savedlg::textWith(Text::NoFolder, japanese_, folder));
        return;
    }
    // The index is -1 when no filter matches, as with an empty type list. cleanPath then resolves
    // steps such as "..", so /a/b/../c.eps is judged as /a/c.eps.
    const int chosen = static_cast<int>(nameFilters().indexOf(selectedNameFilter()));
    const kt_savedlg::AcceptedName name =
        kt_savedlg::acceptName(types_, chosen, QDir::cleanPath(full).toStdString());
    if (!name.ok) {
        message(kt_savedlg::textWith(Text::UnknownExtension, japanese_, name.unknownExtension));
        return;
    }
    // The name can settle on another type than the chosen filter. The switch must come before
    // collect, which reads the panel of the final type; that panel then holds its defaults.
    if (name.type != chosen && name.type >= 0) chooseType(name.type);
    if (!collect(name.path, name.type)) return;
    // Asked about the final path, whose ending may differ from what was typed. If the file system
    // cannot answer, exists gives false and no question appears. Any answer but Yes keeps the
    // dialog open.
    if (confirm_ && fs::exists(name.path, ec)) {
        kt::os::DialogRequest r;
        r.buttons = kt::os::DialogButtons::YesNo;
        r.icon = kt::os::DialogIcon::Question;
        r.caption = "Keltrova";
        r.text = japanese_ ? name.path + "は既に存在します。\n上書きしますか?"
                           : name.path + " already exists.\nDo you want to replace it?";
        if (kt::os::ask(r) != kt::os::DialogAnswer::Yes) return;
    }
    if (field) field->setText(QFileInfo(sdw_q(name.path)).fileName());
    // Goes past QFileDialog::accept, which would judge the name again by its own rules; the
    // outcome is already in results_.
    QDialog::accept();
}
