#include "src/ui/ui_file_columns.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTreeView>

#include <algorithm>

namespace {

// The dialog's list of files with their details.
QTreeView* file_columns_view(QFileDialog& dialog) {
    if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) return view;
    return dialog.findChild<QTreeView*>();
}

void file_columns_fit(QFileDialog& dialog, QTreeView& view) {
    QHeaderView* header = view.header();
    if (header->count() < 2) return;
    // Before the dialog is shown its layout has not placed the list yet.
    if (QLayout* layout = dialog.layout()) layout->activate();
    int others = 0;
    for (int c = 1; c < header->count(); ++c) {
        if (header->isSectionHidden(c)) continue;
        view.resizeColumnToContents(c);
        others += header->sectionSize(c);
    }
    // What the longest name of the rows shown needs (the list's own measure, public in its base).
    const int rows = static_cast<QAbstractItemView&>(view).sizeHintForColumn(0);
    const int name = std::max(rows, header->sectionSizeHint(0));
    const int frame = 2 * view.frameWidth() + view.verticalScrollBar()->sizeHint().width();
    const int lacking = name + others + frame - view.width();
    if (lacking <= 0) return;
    int width = dialog.width() + lacking;
    if (const QScreen* screen = dialog.screen())
        width = std::min(width, screen->availableGeometry().width());
    if (width > dialog.width()) dialog.resize(width, dialog.height());
}

}  // namespace

void UIfitFileDialogColumns(QFileDialog& dialog) {
    QTreeView* view = file_columns_view(dialog);
    if (!view) return;
    // The name column takes what the others leave; they keep the width of what they show.
    view->header()->setStretchLastSection(false);
    view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < view->header()->count(); ++c)
        view->header()->setSectionResizeMode(c, QHeaderView::Interactive);
    // The folder's entries arrive after the dialog has opened, and again at every folder chosen.
    if (auto* model = qobject_cast<QFileSystemModel*>(view->model())) {
        const QPointer<QFileDialog> guard(&dialog);
        const QPointer<QTreeView> list(view);
        QObject::connect(model, &QFileSystemModel::directoryLoaded, view, [guard, list] {
            if (guard && list) file_columns_fit(*guard, *list);
        });
    }
    file_columns_fit(dialog, *view);
}
