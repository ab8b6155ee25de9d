/*
 * Fills list controls from an object's strings and keeps the chosen rows in step with that object
 * in both directions. Creation builds the window, puts a Qt list inside it, loads the rows and
 * connects the list's signals last. After that a user's choice travels through the connected
 * callback into the object, while changes to the object arrive through the refresh functions,
 * which reload rows or reapply the selection. Loading runs with the list's signals blocked, so
 * filling the list is not taken for a user's choice.
 */
#include "src/ui/ui_lists.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_binding.h"
#include "src/ui/ui_choice_util.h"
#include "src/ui/ui_panel.h"

// A forwarded click skips Qt's handler, so it raises no itemDoubleClicked and stores no choice.
void ListWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!kt::ui::forward_right_double_click(this, event)) QListWidget::mouseDoubleClickEvent(event);
}

// ---- what both lists share ----

QWidget* UIlistBase::makeWidget(QWidget* parent) {
    return kt::ui::make_face_widget(parent, initialRect);
}

QWidget* UIlistBase::innerControl() {
    return listBox;
}

void UIlistBase::makeList(bool extended) {
    listBox = new ListWidget(widget());
    listBox->setFrameShape(QFrame::StyledPanel);
    listBox->setSelectionMode(extended ? QAbstractItemView::ExtendedSelection
                                       : QAbstractItemView::SingleSelection);
    listBox->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    listBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    listBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    const QSize s = widget()->size();
    // Leaves a 2-pixel border of the container visible on every side: a width of 100 gives a list
    // of 96. The clamp keeps a container narrower than 4 pixels from producing a negative size.
    listBox->setGeometry(2, 2, std::max(0, s.width() - 4), std::max(0, s.height() - 4));
    listBox->show();
}

void UIlistBase::onSize(int type, int cx, int cy) {
    UIwindOnSize(this, type, cx, cy);
    if (!listBox || !widget()) return;
    const QSize s = widget()->size();
    listBox->setGeometry(2, 2, std::max(0, s.width() - 4), std::max(0, s.height() - 4));
}

// Both signals lead to the same callback because double-clicking a row that is already selected
// changes no selection, yet still has to count as a choice. The lambdas capture the raw window
// pointer, so the connections must be cut before the window goes; onDestroy does that.
void UIlistBase::connectChoice(void (*choose)(UIlistBase*)) {
    changedChoice = QObject::connect(listBox, &QListWidget::itemSelectionChanged, listBox,
                                     [this, choose] { choose(this); });
    doubleClicked = QObject::connect(listBox, &QListWidget::itemDoubleClicked, listBox,
                                     [this, choose](QListWidgetItem*) { choose(this); });
}

void UIlistBase::onDestroy() {
    QObject::disconnect(changedChoice);
    QObject::disconnect(doubleClicked);
    // Later calls to the loading and storing methods see null and return early.
    listBox = nullptr;
    UIcontrol::onDestroy();
}

// Appends without clearing, so callers empty the list first. Skipped elements shift the rows after
// them: "a", unset, "c" gives row 0 "a" and row 1 "c", and the result is 2 although n is 3.
int UIlistBase::fillRows(int64_t n) {
    const OMobj_id strings = OMfind_subobj(objectId, OMstr_to_name("strings"), 1);
    const QFontMetrics fm(listBox->font());
    int widest = 0;
    int rows = 0;
    for (int64_t i = 0; i < n; ++i) {
        std::optional<std::string> s = kt::ui::str_element(strings, i);
        if (!s) continue;
        const QString text = QString::fromStdString(*s);
        listBox->addItem(text);
        widest = std::max(widest, fm.horizontalAdvance(text));
        ++rows;
    }
    listBox->horizontalExtent = rows ? widest + 4 : 0;
    return rows;
}

namespace {

void enable_list(UIlistBase* list, OMobj_id obj) {
    if (list->listBox) list->listBox->setEnabled(UIcontrolActive(obj));
}

// The default size follows the font: with an average character width of 7, a height of 13 and a
// leading of 3, the window is 70 by 64 pixels. Negative sizes become 0, and a failed allocation
// returns 0.
template <typename List>
int make_list_window(OMobj_id obj) {
    auto* list = new (std::nothrow) List();
    if (!list) return 0;
    const kt::ui::TextMetrics tm = kt::ui::window_text_metrics(list);
    const int w = UIcontrolInt(obj, "width", 10 * tm.aveCharWidth);
    const int h = UIcontrolInt(obj, "height", 4 * (tm.height + tm.leading));
    return UIcontrolMake(list, obj,
                         QRect(UIcontrolInt(obj, "x", 0), UIcontrolInt(obj, "y", 0),
                               std::max(0, w), std::max(0, h)));
}

}  // namespace

// ---- UIlist ----

int UIlist::onCreate() {
    UIwindInstance(this);
    makeList(false);
    applyFont();
    // The list's own face, read once: later changes of "font" do not apply.
    if (std::optional<std::string> face = kt::ui::str_value(objectId, "font")) {
        // Has to be set before loadStrings, since fillRows measures the text with the list's
        // current font.
        QFont font(QString::fromStdString(*face));
        font.setWeight(QFont::Normal);
        listBox->setFont(font);
    }
    loadStrings();
    enable_list(this, objectId);
    connectChoice([](UIlistBase* l) { static_cast<UIlist*>(l)->onCommand(); });
    return 0;
}

void UIlist::loadStrings() {
    if (!listBox) return;
    // Clearing the list and setting the current row would otherwise call onCommand and write a
    // passing state back into the object.
    const QSignalBlocker quiet(listBox);
    listBox->clear();
    int n = 0;
    // Without a readable count the list stays empty, and the stored selection is left untouched.
    if (UIgetNameIntVal(objectId, "stringdims", &n) != 1) return;
    const int rows = fillRows(n);
    int sel = -1;
    if (UIgetNameIntVal(objectId, "selectedItem", &sel) != 1 || sel < 0) sel = -1;
    // A selection past the end moves to the last element: 7 with n = 3 becomes 2, and with n = 0
    // it becomes -1, meaning none.
    if (sel >= n) sel = n - 1;
    if (sel != -1) {
        int now = 0;
        // Written back only if clamping changed the value, so an ordinary reload does not modify
        // the object. A negative stored value is not rewritten, because sel is -1 then.
        if (UIgetNameIntVal(objectId, "selectedItem", &now) != 1 || now != sel) {
            OMpush_ctx(objectId, 1, 1, 0);
            UIsetNameIntVal(objectId, "selectedItem", sel);
            OMpop_ctx(objectId);
        }
    }
    // Strings without a value add no row, so sel may name a row that is not there.
    if (sel >= rows) sel = -1;
    listBox->setCurrentRow(sel);
    if (sel == -1) listBox->clearSelection();
    QListWidgetItem* item = sel != -1 ? listBox->item(sel) : nullptr;
    const std::string text = item ? item->text().toStdString() : std::string();
    const OMobj_id selected = OMfind_subobj(objectId, OMstr_to_name("selectedText"), 1);
    // A row with empty text is treated like no row here: selectedText becomes null.
    if (!text.empty()) {
        OMset_str_val(selected, text.c_str());
    } else if (!OMis_null_obj(selected)) {
        OMset_obj_val(selected, OMnull_obj, 0);
    }
}

void UIlist::onCommand() {
    if (!listBox) return;
    const QList<QListWidgetItem*> chosen = listBox->selectedItems();
    // This is the row in the list, not the index in "strings": with "a", unset, "c", choosing "c"
    // stores 1. No selection stores -1 and a null text.
    const int row = chosen.isEmpty() ? -1 : listBox->row(chosen.front());
    const UIuserEdit edit(objectId);
    const OMobj_id selected = OMfind_subobj(objectId, OMstr_to_name("selectedText"), 1);
    if (row >= 0) {
        OMset_str_val(selected, listBox->item(row)->text().toStdString().c_str());
    } else if (!OMis_null_obj(selected)) {
        OMset_obj_val(selected, OMnull_obj, 0);
    }
    UIsetNameIntVal(objectId, "selectedItem", row);
}

int UIlistUpdate(OMobj_id obj, int mask, int seq) {
    return UIcontrolUpdate<UIlist>(obj, mask, seq, UIlistRefresh, UIlistCreate);
}

int UIlistCreate(OMobj_id obj) {
    if (!UIcontrolsCanCreate()) return 0;
    return make_list_window<UIlist>(obj);
}

// Reloads everything on each refresh without asking what changed, so a new selectedItem is picked
// up by the same path as new strings. Nothing is done in off-screen mode.
void UIlistRefresh(UIlist* list, OMobj_id obj) {
    if (!list || !list->hasWidget() || UIoffscreenMode) return;
    UIwindRefresh(list, obj);
    list->loadStrings();
    enable_list(list, obj);
}

// ---- UImultiList ----

int UImultiList::onCreate() {
    UIwindInstance(this);
    makeList(true);
    applyFont();
    loadStrings();
    enable_list(this, objectId);
    connectChoice([](UIlistBase* l) { static_cast<UImultiList*>(l)->onCommand(); });
    return 0;
}

void UImultiList::loadStrings() {
    // storeSelection sets kBusy while it writes. A reload triggered by those writes would clear
    // the rows it is still reading, so it is turned away here.
    if (!listBox || (flags & kBusy)) return;
    {
        const QSignalBlocker quiet(listBox);
        listBox->clear();
        rowCount = 0;
        int64_t n = 0;
        if (OMget_long_val(OMfind_subobj(objectId, OMstr_to_name("stringdims"), 1), &n) != 1)
            return;
        rowCount = fillRows(n);
        const OMobj_id items = OMfind_subobj(objectId, OMstr_to_name("selectedItems"), 1);
        int count = 0;
        if (!OMis_null_obj(items) && OMget_array_size(items, &count) == 1) {
            for (int k = 0; k < count; ++k) {
                int r = 0;
                if (OMget_iarray_val(items, k, &r) != 1) continue;
                // Out-of-range entries are skipped and duplicates do no harm: 4, 1, 1, 9 with five
                // rows selects rows 1 and 4.
                if (QListWidgetItem* row = r >= 0 && r < rowCount ? listBox->item(r) : nullptr)
                    row->setSelected(true);
            }
        }
    }
    // Writes the cleaned selection back, so the example above is stored as 1, 4.
    storeSelection();
}

void UImultiList::storeSelection() {
    // An empty list stores nothing, which keeps the object's selection until there are rows to
    // apply it to.
    if (!listBox || rowCount == 0) return;
    std::vector<int> rows;
    // Walking the rows from the top gives ascending numbers, whatever order the user clicked them
    // in.
    for (int r = 0; r < listBox->count(); ++r)
        if (listBox->item(r)->isSelected()) rows.push_back(r);
    const int m = static_cast<int>(rows.size());
    OMpush_ctx(objectId, 1, 0, 0);
    flags |= kBusy;
    const OMobj_id items = OMfind_subobj(objectId, OMstr_to_name("selectedItems"), 0);
    if (!OMis_null_obj(items)) {
        int size = 0;
        // Resized only when the length differs. With nothing chosen the array shrinks to 0 and no
        // values are written.
        if (OMget_array_size(items, &size) != 1 || size != m) OMset_array_size(items, m);
        // The values are copied because the vector ends with this call.
        if (m > 0) OMset_array(items, DTYPE_INT, rows.data(), m, OM_SET_ARRAY_COPY);
    }
    const OMobj_id texts = OMfind_subobj(objectId, OMstr_to_name("selectedText"), 0);
    if (!OMis_null_obj(texts)) {
        int size = 0;
        if (OMget_array_size(texts, &size) != 1 || size != m) OMset_array_size(texts, m);
        for (int k = 0; k < m; ++k)
            OMset_str_array_val(texts, k, listBox->item(rows[k])->text().toStdString().c_str());
    }
    flags &= ~kBusy;
    OMpop_ctx(objectId);
}

void UImultiList::applySelection() {
    if (!listBox) return;
    const OMobj_id items = OMfind_subobj(objectId, OMstr_to_name("selectedItems"), 1);
    int type = DTYPE_INT;
    int* values = nullptr;
    int count = 0;
    // An unreadable array returns before any row is deselected, so the selection on show stays as
    // it was.
    if (OMget_array_sz(items, &type, &values, &count, OM_GET_ARRAY_RD) != 1 || !values) return;
    const ArrBlock<const int> held(values, count);
    // Without this, the first deselected row would run onCommand and store a half-applied
    // selection.
    const QSignalBlocker quiet(listBox);
    for (int r = 0; r < rowCount && r < listBox->count(); ++r) listBox->item(r)->setSelected(false);
    for (int k = 0; k < count; ++k) {
        const int r = held[k];
        if (r >= 0 && r < listBox->count()) listBox->item(r)->setSelected(true);
    }
}

void UImultiList::onCommand() {
    storeSelection();
}

int UImultiListUpdate(OMobj_id obj, int mask, int seq) {
    return UIcontrolUpdate<UImultiList>(obj, mask, seq, UImultiListRefresh, UImultiListCreate);
}

int UImultiListCreate(OMobj_id obj) {
    // Off screen too, as long as there is an application to make widgets with.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return 0;
    return make_list_window<UImultiList>(obj);
}

void UImultiListRefresh(UImultiList* list, OMobj_id obj) {
    if (!list || !list->hasWidget() || !list->listBox) return;
    // Read before the reload, because clearing the list loses the scroll position.
    const int top = list->listBox->verticalScrollBar()->value();
    list->beginRefresh();
    UIwindRefresh(list, obj);
    // Reloading the strings also applies selectedItems, so the second branch is needed only when
    // the strings stayed the same.
    if (list->changed("strings")) {
        list->loadStrings();
    } else if (list->changed("selectedItems")) {
        list->applySelection();
    }
    enable_list(list, obj);
    // The list scrolls per item, so the saved position is comparable to a row count: a top of 12
    // is dropped if 10 rows remain.
    if (top < list->rowCount) {
        // The rows were laid out afresh: the scroll range is known only after the layout.
        list->listBox->doItemsLayout();
        list->listBox->verticalScrollBar()->setValue(top);
    }
}
