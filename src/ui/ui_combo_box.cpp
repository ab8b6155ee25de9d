/*
 * Shows an object's strings as a drop-down list and writes the user's choice back to the object.
 * Creation lays a non-editable combo over a face widget and fills it; a refresh fills it again
 * from the object. A choice travels the other way, through the activated signal into onSelect. The
 * combo pointer is set by makeCombo and cleared in onDestroy, so loadStrings does nothing outside
 * that span.
 */
#include "src/ui/ui_combo_box.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QSignalBlocker>

#include <algorithm>
#include <new>
#include <optional>
#include <string>

#include "src/ui/ui_access.h"
#include "src/ui/ui_binding.h"
#include "src/ui/ui_choice_util.h"
#include "src/ui/ui_panel.h"

// ---- ComboBoxWidget ----

void ComboBoxWidget::hidePopup() {
    QAbstractItemView* list = view();
    // Must be read before the base call, which hides the list. Hiding a list that is already
    // closed then reports nothing.
    const bool open = list && list->window() && list->window()->isVisible();
    QComboBox::hidePopup();
    // Qt closes the list before it takes the row chosen in it: the report waits until the
    // choice is in place, and is dropped when the control goes first.
    if (open && onCloseUp)
        QMetaObject::invokeMethod(
            this, [this] { if (onCloseUp) onCloseUp(); }, Qt::QueuedConnection);
}

void ComboBoxWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!kt::ui::forward_right_double_click(this, event)) QComboBox::mouseDoubleClickEvent(event);
}

namespace kt::ui {
int shown_rows(OMobj_id obj) {
    // A count of zero or less becomes one row.
    return std::max(1, UIcontrolInt(obj, "numShowItems", 4));
}
}  // namespace kt::ui

// ---- UIcomboBox ----

UIcomboBox::~UIcomboBox() = default;

QWidget* UIcomboBox::makeWidget(QWidget* parent) {
    return kt::ui::make_face_widget(parent, initialRect);
}


QWidget* UIcomboBox::innerControl() {
    return combo;
}

void UIcomboBox::makeCombo(int width, int dropHeight) {
    combo = new ComboBoxWidget(widget());
    combo->setEditable(false);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    const int closed = widget() ? widget()->height() : 0;
    combo->setGeometry(0, 0, std::max(0, width), std::max(0, closed));
    const kt::ui::TextMetrics tm = kt::ui::window_text_metrics(this);
    const int line = std::max(1, tm.height + tm.leading);
    // dropHeight covers the closed control plus its open list, so the closed part comes off first.
    // With 24 closed, a line of 16 and a dropHeight of 88, (88 - 24) / 16 gives 4 rows; a partial
    // row is dropped.
    setShownRows(std::max(1, (dropHeight - closed) / line));
    combo->show();
    // Qt emits activated only for a choice by the user, so setting the index in code does not
    // reach onSelect. With combo as the context object, the connection ends when the combo is
    // destroyed.
    picked = QObject::connect(combo, &QComboBox::activated, combo, [this](int row) { onSelect(row); });
}

void UIcomboBox::setShownRows(int rows) {
    if (combo) combo->setMaxVisibleItems(std::max(1, rows));
}

int UIcomboBox::onCreate() {
    UIwindInstance(this);
    const QRect r = widget()->geometry();
    const kt::ui::TextMetrics tm = kt::ui::window_text_metrics(this);
    const int n = kt::ui::shown_rows(objectId);
    // Adds whole lines, leading included, which makeCombo divides back into the same row count.
    makeCombo(r.width(), r.height() + n * (tm.height + tm.leading));
    applyFont();
    loadStrings();
    return 0;
}

void UIcomboBox::onSize(int type, int cx, int cy) {
    UIwindOnSize(this, type, cx, cy);
    if (combo && widget()) combo->setGeometry(0, 0, widget()->width(), widget()->height());
}

void UIcomboBox::onDestroy() {
    // Cut before the pointer is cleared, so no late choice arrives. The combo is not deleted here:
    // it is a child of widget(), and Qt deletes children with their parent.
    QObject::disconnect(picked);
    combo = nullptr;
    UIcontrol::onDestroy();
}

void UIcomboBox::loadStrings() {
    if (!combo) return;
    int n = 0;
    // Leaves before the clear, so the present entries stay when the count cannot be read.
    if (UIgetNameIntVal(objectId, "stringdims", &n) != 1) return;
    // Keeps the combo's own signals silent while it is emptied, filled and given its index.
    const QSignalBlocker quiet(combo);
    combo->clear();
    const OMobj_id strings = OMfind_subobj(objectId, OMstr_to_name("strings"), 1);
    for (int i = 0; i < n; ++i)
        if (std::optional<std::string> s = kt::ui::str_element(strings, i))
            combo->addItem(QString::fromStdString(*s));
    // Here -1 means no selection, also for a negative or unreadable value. An index past the end
    // falls back to the last entry: with 3 strings, 7 becomes 2, and with none it becomes -1.
    int s = -1;
    if (UIgetNameIntVal(objectId, "selectedItem", &s) != 1 || s < 0) s = -1;
    if (s >= n) s = n - 1;
    // Entries that did not read are not in the list: the last entry stands for any beyond it.
    if (s >= combo->count()) s = combo->count() - 1;
    combo->setCurrentIndex(s);
    if (s != -1)
        UIsetNameStrVal(objectId, "selectedText", combo->itemText(s).toStdString().c_str());
}

void UIcomboBox::onSelect(int row) {
    if (!combo || row < 0 || row >= combo->count()) return;
    // Copied before either write, so a reload of the list set off by a write could not change it.
    const std::string text = combo->itemText(row).toStdString();
    // Lives until the function returns, so both writes happen within its scope.
    const UIuserEdit edit(objectId);
    UIsetNameStrVal(objectId, "selectedText", text.c_str());
    UIsetNameIntVal(objectId, "selectedItem", row);
}

// ---- KTUIcomboBox ----

int KTUIcomboBox::onCreate() {
    UIwindInstance(this);
    const QRect r = widget()->geometry();
    const kt::ui::TextMetrics tm = kt::ui::window_text_metrics(this);
    const int lines = kt::ui::shown_rows(objectId);
    makeCombo(r.width(), r.height() + tm.height * lines);
    applyFont();
    loadStrings();
    combo->setEnabled(UIcontrolActive(objectId));
    return 0;
}

void KTUIcomboBox::onSize(int type, int cx, int cy) {
    UIwindOnSize(this, type, cx, cy);
    if (!combo || !widget()) return;
    combo->setGeometry(0, 0, widget()->width(), widget()->height());
    // The row count is read from the object again at each resize, which the base class does not
    // do.
    setShownRows(kt::ui::shown_rows(objectId));
}

// ---- methods ----

namespace {

// Creates either box type from the object's position and size, with negative sizes raised to 0.
// The result is null when controls cannot be created now or when making the window fails.
template <typename Box>
Box* make_combo_window(OMobj_id obj) {
    if (!UIcontrolsCanCreate()) return nullptr;
    const QRect rect(UIcontrolInt(obj, "x", 0), UIcontrolInt(obj, "y", 0),
                     std::max(0, UIcontrolInt(obj, "width", 100)),
                     std::max(0, UIcontrolInt(obj, "height", 100)));
    auto* box = new (std::nothrow) Box();
    if (!box || !UIcontrolMake(box, obj, rect)) return nullptr;
    return box;
}

}  // namespace

int UIcomboBoxInstance(OMobj_id obj) {
    return make_combo_window<UIcomboBox>(obj) ? 1 : 0;
}

int UIcomboBoxUpdate(OMobj_id obj, int mask, int seq) {
    return UIcontrolUpdate<UIcomboBox>(obj, mask, seq, UIcomboBoxRefresh, UIcomboBoxInstance);
}

// The strings are reloaded on each refresh, while the row count and the enabled state are touched
// only when their values changed.
void UIcomboBoxRefresh(UIcomboBox* box, OMobj_id obj) {
    if (!box || !box->hasWidget() || UIoffscreenMode) return;
    box->beginRefresh();
    UIwindRefresh(box, obj);
    if (box->changed("numShowItems")) box->setShownRows(kt::ui::shown_rows(obj));
    box->loadStrings();
    if (box->changed("active") && box->combo) box->combo->setEnabled(UIcontrolActive(obj));
}

int KTUIcomboBoxUpdate(OMobj_id obj, int, int seq) {
    // The cast gives null when there is no handle or it belongs to another type; the answer is
    // then 0 and no window is created.
    auto* box = dynamic_cast<UIcomboBox*>(UIgetCxxHandle(obj));
    if (!box) return 0;
    box->updateSeq = seq;
    UIcomboBoxRefresh(box, obj);
    return 1;
}

int KTUIcomboBoxCreate(OMobj_id obj) {
    make_combo_window<KTUIcomboBox>(obj);
    return 0;
}

int KTUIcomboBoxInstance(OMobj_id obj, int, int) {
    return KTUIcomboBoxCreate(obj);
}
