/*
 * Shows a label with a drop-down list of the active command items beside it. loadItems() fills the
 * list and records in rowItems which "cmdList" index each row stands for, as skipped items make
 * the two numberings differ. When the list closes, onCloseUp() maps the row back through rowItems,
 * writes "selectedItem" and lets markChosen() move the items' "set". The label is measured before
 * the list is placed, because comboRect() gives the list the width the label leaves.
 */
#include "src/ui/ui_option_menu.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <new>
#include <optional>
#include <string>

#include "src/ui/ui_access.h"
#include "src/ui/ui_binding.h"
#include "src/ui/ui_choice_util.h"
#include "src/ui/ui_combo_box.h"
#include "src/ui/ui_panel.h"

QWidget* UIoptionMenu::makeWidget(QWidget* parent) {
    return kt::ui::make_face_widget(parent, initialRect);
}

QWidget* UIoptionMenu::innerControl() {
    return dropDown;
}

// An "optionLabel" of 0 means no label; otherwise "label" is shown, or the object's own name when
// "label" has no value.
void UIoptionMenu::updateLabel() {
    if (UIcontrolInt(objectId, "optionLabel", 1) == 0) {
        labelText.clear();
    } else if (std::optional<std::string> label = kt::ui::str_value(objectId, "label")) {
        labelText = QString::fromStdString(*label);
    } else {
        char name[256] = {};
        const char* user = OMret_obj_user_name(objectId, name, sizeof name);
        labelText = QString::fromUtf8(user ? user : "");
    }
    measureLabel();
}

void UIoptionMenu::measureLabel() {
    const QFontMetrics fm(kt::ui::window_font(this));
    textHeight = fm.height();
    labelWidth = labelText.isEmpty() ? 0 : fm.horizontalAdvance(labelText);
}

// Right-aligns the list and keeps it at least 40 wide. At width 300 with a label of 60 it is
// max(45, 240) - 5 = 235 wide and starts at 65; at width 80 it is 40 wide and starts at 40, over
// the end of the label.
QRect UIoptionMenu::comboRect() const {
    const int w = widget() ? widget()->width() : initialRect.width();
    const int h = widget() ? widget()->height() : initialRect.height();
    const int gap = labelWidth > 0 ? 5 : 0;
    const int width = std::max(gap + 40, w - labelWidth) - gap;
    return {w - width, 0, width, h};
}

int UIoptionMenu::onCreate() {
    UIwindInstance(this);
    dropDown = new ComboBoxWidget(widget());
    dropDown->setEditable(false);
    dropDown->setGeometry(comboRect());
    dropDown->show();
    dropDown->onCloseUp = [this] { onCloseUp(); };
    loadItems();
    applyFont();
    dropDown->setEnabled(UIcontrolActive(objectId));
    widget()->update();
    return 0;
}

void UIoptionMenu::loadItems() {
    if (!dropDown) return;
    dropDown->clear();
    rowItems.clear();
    const std::optional<int> dims = kt::ui::int_value(objectId, "dims");
    if (!dims) return;
    int sel = UIcontrolInt(objectId, "selectedItem", 0);
    // Keeps the index in range: with "dims" 4, a "selectedItem" of 9 becomes 3.
    sel = std::max(0, std::min(sel, *dims - 1));
    if (OMis_null_obj(OMfind_subobj(objectId, OMstr_to_name("cmdList"), 1))) return;
    int row = -1;
    for (int i = 0; i < *dims; ++i) {
        const OMobj_id item = kt::ui::command_item(objectId, i);
        if (OMis_null_obj(item)) continue;
        if (!UIcontrolHas(item, "active") || !UIcontrolHas(item, "label")) continue;
        if (kt::ui::int_value(item, "active") == 0) continue;
        std::string text;
        if (std::optional<std::string> label = kt::ui::str_value(item, "label")) {
            text = *label;
        } else {
            char name[256] = {};
            const char* user = OMret_obj_user_name(item, name, sizeof name);
            text = user ? user : "";
        }
        dropDown->addItem(QString::fromStdString(text));
        // With item 1 of 4 inactive, rowItems is {0, 2, 3}, so a "selectedItem" of 2 is row 1.
        if (i == sel) row = static_cast<int>(rowItems.size());
        rowItems.push_back(i);
    }
    dropDown->setGeometry(comboRect());
    dropDown->setMaxVisibleItems(std::max<int>(1, static_cast<int>(rowItems.size())));
    // The selected item is not in the list, so the first listed one takes its place; an empty list
    // leaves the items' "set" untouched.
    if (row == -1) {
        if (rowItems.empty()) return;
        sel = rowItems.front();
        row = 0;
    }
    markChosen(sel);
    dropDown->setCurrentIndex(row);
}

// Goes through the whole "cmdList", so items missing from the list lose a stale "set" too. A "set"
// without a value counts as 0, and flags that are already right are not written.
void UIoptionMenu::markChosen(int c) {
    const std::optional<int> dims = kt::ui::int_value(objectId, "dims");
    if (!dims || OMis_null_obj(OMfind_subobj(objectId, OMstr_to_name("cmdList"), 1))) return;
    for (int i = 0; i < *dims; ++i) {
        const OMobj_id item = kt::ui::command_item(objectId, i);
        if (OMis_null_obj(item) || !UIcontrolHas(item, "set")) continue;
        const std::optional<int> set = kt::ui::int_value(item, "set");
        if (set && *set != 0 && i != c) UIsetNameIntVal(item, "set", 0);
        if ((!set || *set == 0) && i == c) UIsetNameIntVal(item, "set", 1);
    }
}

void UIoptionMenu::onCloseUp() {
    if (!dropDown) return;
    const int row = dropDown->currentIndex();
    // Qt gives row -1 when nothing is current, as in an empty list.
    if (row < 0 || row >= static_cast<int>(rowItems.size())) return;
    const int i = rowItems[static_cast<size_t>(row)];
    {
        const UIuserEdit edit(objectId);
        UIsetNameIntVal(objectId, "selectedItem", i);
    }
    markChosen(i);
}

void UIoptionMenu::onPaint(QPainter& painter) {
    if (labelText.isEmpty()) return;
    painter.save();
    painter.setFont(kt::ui::window_font(this));
    const QColor fg = foregroundColor == -1 ? QColor(Qt::black) : UIqcolor(foregroundColor);
    painter.setPen(fg);
    const QFontMetrics fm(painter.font());
    // drawText() takes the baseline, so the ascent is added to put the top of the text 3 pixels
    // down.
    painter.drawText(0, 3 + fm.ascent(), labelText);
    painter.restore();
}

void UIoptionMenu::onDestroy() {
    // The callback holds this object, so it is removed before the pointer is dropped. The list
    // itself is a child of the box's widget and is not deleted here.
    if (dropDown) dropDown->onCloseUp = nullptr;
    dropDown = nullptr;
    UIcontrol::onDestroy();
}

void UIoptionMenu::onSize(int type, int cx, int cy) {
    UIwindOnSize(this, type, cx, cy);
    if (dropDown) dropDown->setGeometry(comboRect());
}

void UIoptionMenu::applyFont() {
    if (!fontSet || !dropDown) return;
    dropDown->setFont(kt::ui::window_font(this));
    measureLabel();
    if (widget()) widget()->update();
}

int UIoptionMenuUpdate(OMobj_id obj, int mask, int seq) {
    return UIcontrolUpdate<UIoptionMenu>(obj, mask, seq, UIoptionMenuRefresh, UIoptionMenuCreate);
}

int UIoptionMenuCreate(OMobj_id obj) {
    if (!UIcontrolsCanCreate()) return 0;
    auto* menu = new (std::nothrow) UIoptionMenu();
    if (!menu) return 0;
    // updateLabel() reads the label through objectId, and the default size needs the measured
    // label, so both steps come before UIcontrolMake().
    menu->objectId = obj;
    menu->updateLabel();
    const int w = UIcontrolInt(obj, "width", menu->labelWidth + 150);
    const int h = UIcontrolInt(obj, "height", menu->textHeight);
    return UIcontrolMake(menu, obj,
                         QRect(UIcontrolInt(obj, "x", 0), UIcontrolInt(obj, "y", 0),
                               std::max(0, w), std::max(0, h)));
}

void UIoptionMenuRefresh(UIoptionMenu* menu, OMobj_id obj) {
    if (!menu || !menu->hasWidget() || UIoffscreenMode) return;
    menu->beginRefresh();
    UIwindRefresh(menu, obj);
    // The list is filled again on any refresh, whichever value changed, so new labels or "active"
    // flags of the items show up.
    menu->loadItems();
    if (menu->changed("label") || menu->changed("optionLabel")) {
        menu->updateLabel();
        if (menu->dropDown) menu->dropDown->setGeometry(menu->comboRect());
        menu->widget()->update();
    }
    if (menu->changed("active") && menu->dropDown) menu->dropDown->setEnabled(UIcontrolActive(obj));
}
