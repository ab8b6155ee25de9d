// The viewer window's defaults editor: the default setting (1 to 5) and, for each setting, the
// renderer, the window's width and height, and the stereo switch, kept in the user's settings
// store under "Viewer". OK stores what is shown; Cancel leaves the store as it was.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/os/registry_store.h"
#include "src/params/env_params_store.h"

namespace {

// Edits five in-memory settings through one shared set of widgets. The values are read from a
// store snapshot into an array, and the combo box picks which entry the widgets show. On each
// switch, show first has keep copy the widgets back into the entry being left, then loads the new
// one. Accepting the dialog runs keep once more and writes the whole array, the default's number
// and the stereo flag in a single setValues call.
struct Setting {
    int renderer = 1;
    int width = 600;
    int height = 450;
};

// Any status other than Ok yields the fallback, so a failed lookup looks the same as a stored
// default.
int read(const kt::os::RegistrySnapshot& snap, const std::string& name, int fallback) {
    uint32_t v = 0;
    return snap.getDword(kt_env::kViewerKey, name, &v) == kt::os::RegStatus::Ok
               ? static_cast<int>(v)
               : fallback;
}

// Value names count from 1 while the array counts from 0: settings[1] is stored under
// "KTVVIEW2_WIDTH" and its siblings.
std::string prefix(int n) {
    return "KTVVIEW" + std::to_string(n);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    kt::os::RegistryStore store = kt::os::RegistryStore::forUser();
    const kt::os::RegistrySnapshot snap(store);
    std::array<Setting, 5> settings;
    for (int n = 1; n <= 5; ++n) {
        Setting& s = settings[static_cast<size_t>(n - 1)];
        s.renderer = read(snap, prefix(n) + "_RENDERER", 1);
        s.width = read(snap, prefix(n) + "_WIDTH", 600);
        s.height = read(snap, prefix(n) + "_HEIGHT", 450);
    }
    int current = read(snap, "DEFAULT", 1);
    // current - 1 later indexes the five-entry array, so a stored 0 or 6 must become 1 here.
    if (current < 1 || current > 5) current = 1;

    QDialog dialog;
    dialog.setWindowTitle("Viewer window defaults");
    auto* form = new QFormLayout(&dialog);
    auto* which = new QComboBox;
    for (int n = 1; n <= 5; ++n) which->addItem(QString("Setting %1").arg(n));
    auto* renderer = new QComboBox;
    renderer->addItem("Software", 0);
    renderer->addItem("OpenGL", 1);
    auto* width = new QSpinBox;
    auto* height = new QSpinBox;
    for (QSpinBox* b : {width, height}) {
        // setValue clamps to this range: a stored width of 5 shows as 16, and keep then takes 16
        // into the array.
        b->setRange(16, 16384);
        b->setSuffix(" pixels");
    }
    auto* stereo = new QCheckBox("Stereo display");
    stereo->setChecked(read(snap, "STEREO", 0) != 0);
    form->addRow("Default setting", which);
    form->addRow("Renderer", renderer);
    form->addRow("Width", width);
    form->addRow("Height", height);
    form->addRow(stereo);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    // -1 means nothing is shown yet, which stops the first keep from overwriting a loaded setting
    // with the widgets' initial values.
    int shown = -1;
    const auto keep = [&] {
        if (shown < 0) return;
        Setting& s = settings[static_cast<size_t>(shown)];
        s.renderer = renderer->currentData().toInt();
        s.width = width->value();
        s.height = height->value();
    };
    const auto show = [&](int i) {
        // Must run before shown changes, or the old setting's edits would land in the new one.
        keep();
        shown = i;
        const Setting& s = settings[static_cast<size_t>(i)];
        const int at = renderer->findData(s.renderer);
        // findData gives -1 for an unknown renderer number; the first entry, Software, is selected
        // instead.
        renderer->setCurrentIndex(at < 0 ? 0 : at);
        width->setValue(s.width);
        height->setValue(s.height);
    };
    QObject::connect(which, &QComboBox::currentIndexChanged, show);
    which->setCurrentIndex(current - 1);
    // The combo box already stands at index 0, so setCurrentIndex(0) emits no signal and only this
    // call fills the widgets. For other indexes it merely repeats the load.
    show(current - 1);
    if (dialog.exec() != QDialog::Accepted) return 0;
    // Edits made since the last switch exist only in the widgets until now.
    keep();

    std::vector<kt::os::RegistryWrite> writes;
    const auto dword = [&](const std::string& name, int v) {
        kt::os::RegistryWrite w;
        w.keyPath = kt_env::kViewerKey;
        w.valueName = name;
        w.isDword = true;
        w.dword = static_cast<uint32_t>(v);
        writes.push_back(w);
    };
    dword("DEFAULT", which->currentIndex() + 1);
    dword("STEREO", stereo->isChecked() ? 1 : 0);
    for (int n = 1; n <= 5; ++n) {
        const Setting& s = settings[static_cast<size_t>(n - 1)];
        dword(prefix(n) + "_RENDERER", s.renderer);
        dword(prefix(n) + "_WIDTH", s.width);
        dword(prefix(n) + "_HEIGHT", s.height);
    }
    if (store.setValues(writes) != kt::os::RegStatus::Ok) {
        std::fprintf(stderr, "kteditpanel: the viewer defaults could not be stored in %s\n",
                     store.filePath().c_str());
        return 1;
    }
    return 0;
}
