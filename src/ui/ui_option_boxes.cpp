/*
 * Runs two kinds of button list, radio buttons with at most one choice and check boxes with
 * several. Both keep one vector entry per slot of "cmdList", null where an element got no button.
 * A click goes through clicked(), which turns the button into a command id, to onItemCommand(),
 * which brings the item's "set" and then the box's own selection value up to date. Changes to the
 * object arrive through the Refresh functions, which rebuild or rebind the buttons and bring
 * "set", the check marks and the selection back in step.
 */
#include "src/ui/ui_option_boxes.h"

#include <QCheckBox>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QRadioButton>

#include <algorithm>
#include <cstdio>
#include <new>
#include <optional>
#include <string>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_binding.h"
#include "src/ui/ui_choice_util.h"
#include "src/ui/ui_panel.h"
#include "src/ui/ui_shell.h"

namespace {

// Command ids of the buttons: 100 + slot; clicks are taken from ids up to 300.
constexpr int kFirstId = 100;
constexpr int kLastId = 300;

// A box's button: the pointer over it shows its item's message in the nearest shell's status
// bar, and a right double click goes on to the box.
template <typename Base>
class ItemButton : public Base {
  public:
    ItemButton(const QString& text, QWidget* box) : Base(text, box) {}
    OMobj_id item = OMnull_obj;

  protected:
    void enterEvent(QEnterEvent* event) override {
        Base::enterEvent(event);
        // A null item or a missing "message" gives an empty text, so entering such a button clears
        // what the last one left in the status bar.
        const std::string text =
            OMis_null_obj(item) ? std::string() : kt::ui::str_value(item, "message").value_or("");
        for (UIwindow* w = UIwindow::fromWidget(this->parentWidget()); w; w = w->parentWindow()) {
            if (auto* shell = dynamic_cast<UIshell*>(w)) {
                shell->setStatusText(text.c_str());
                return;
            }
        }
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (!kt::ui::forward_right_double_click(this, event)) Base::mouseDoubleClickEvent(event);
    }
};

using RadioItemButton = ItemButton<QRadioButton>;
using CheckItemButton = ItemButton<QCheckBox>;

// The item is held twice, in the slot's record and in the Qt button, because enterEvent() has just
// the button to go by. Change it through here so that both agree.
void bind_item(OptionButton* b, OMobj_id item) {
    b->item = item;
    if (auto* r = dynamic_cast<RadioItemButton*>(b->button)) r->item = item;
    if (auto* c = dynamic_cast<CheckItemButton*>(b->button)) c->item = item;
}

// A missing or negative "dims" counts as 0, since the result is used as a vector size.
int dims_of(OMobj_id obj) {
    return std::max(0, UIcontrolInt(obj, "dims", 0));
}

}  // namespace

// ---- UIitemBox ----

UIitemBox::~UIitemBox() {
    // Frees the records alone: the Qt buttons are children of the box's widget and go with it.
    for (OptionButton* b : buttons) delete b;
}

QWidget* UIitemBox::makeWidget(QWidget* parent) {
    return kt::ui::make_face_widget(parent, initialRect);
}

OptionButton* UIitemBox::buttonAt(int slot) const {
    if (slot < 0 || slot >= static_cast<int>(buttons.size())) return nullptr;
    return buttons[static_cast<size_t>(slot)];
}

int UIitemBox::slotOf(const QAbstractButton* button) const {
    for (size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i] && buttons[i]->button == button) return static_cast<int>(i);
    return -1;
}

// Works out the grid from the font and the object's values. With "itemWidth" 80 a row steps by 82,
// so buttons start at x 2, 84 and 166; with "itemHeight" 20 and a leading of 2 a column has them
// at y 2, 22 and 42. A column's width is the widget's less 2 pixels on both sides.
UIitemBox::Layout UIitemBox::layout() const {
    const kt::ui::TextMetrics tm = kt::ui::window_text_metrics(this);
    const int leading = tm.leading ? tm.leading : 2;
    Layout l;
    l.horizontal = UIcontrolInt(objectId, "orientation", 0) != 0;
    l.x = 2;
    l.y = leading;
    if (l.horizontal) {
        l.height = tm.height + leading;
        l.width = UIcontrolInt(objectId, "itemWidth", 12 * tm.aveCharWidth);
    } else {
        l.width = (widget() ? widget()->width() : 0) - 4;
        l.height = UIcontrolInt(objectId, "itemHeight", tm.height + leading);
    }
    return l;
}

QRect UIitemBox::slotRect(const Layout& l, int n) const {
    const int w = std::max(0, l.width), h = std::max(0, l.height);
    if (l.horizontal) return {l.x + n * l.step(), l.y, w, h};
    return {l.x, l.y + n * l.step(), w, h};
}

// Deletes the Qt buttons too, as the widget may live on and still show them. itemCount is left as
// it is, so a caller that goes on using the box must set it.
void UIitemBox::deleteButtons() {
    for (OptionButton* b : buttons) {
        if (!b) continue;
        delete b->button;
        delete b;
    }
    buttons.clear();
}

OMobj_id UIitemBox::readItem(int slot, bool report, bool toStderr) const {
    const OMobj_id item = kt::ui::command_item(objectId, slot);
    if (OMis_null_obj(item)) return OMnull_obj;
    if (!kt::ui::is_command_item(item)) {
        if (report) std::fputs(notOptionMessage(), toStderr ? stderr : stdout);
        return OMnull_obj;
    }
    return item;
}

void UIitemBox::buildButtons() {
    const int dims = dims_of(objectId);
    deleteButtons();
    buttons.assign(static_cast<size_t>(dims), nullptr);
    itemCount = dims;
    const Layout l = layout();
    int placed = 0;
    for (int slot = 0; slot < dims; ++slot) {
        const OMobj_id item = readItem(slot, true, true);
        if (OMis_null_obj(item)) continue;
        QAbstractButton* button = newButton(QString::fromStdString(kt::ui::item_label(item)));
        // The position follows the number of buttons placed, not the slot: if slot 1 of 3 is no
        // command item, slots 0 and 2 take places 0 and 1 without a hole.
        button->setGeometry(slotRect(l, placed++));
        button->show();
        auto* b = new OptionButton(button, OMnull_obj);
        bind_item(b, item);
        buttons[static_cast<size_t>(slot)] = b;
    }
}

// Existing buttons keep their place, and changes happen at the tail: going from 3 to 5 slots adds
// empty buttons for slots 3 and 4, going back deletes them from the end. A null entry left by the
// first build stays null. The caller binds items and texts afterwards.
void UIitemBox::resizeButtons() {
    const int dims = dims_of(objectId);
    while (static_cast<int>(buttons.size()) > dims) {
        if (OptionButton* b = buttons.back()) {
            delete b->button;
            delete b;
        }
        buttons.pop_back();
    }
    if (dims > static_cast<int>(buttons.size())) {
        const Layout l = layout();
        for (int slot = static_cast<int>(buttons.size()); slot < dims; ++slot) {
            QAbstractButton* button = newButton(QString());
            button->setGeometry(slotRect(l, slot));
            button->show();
            buttons.push_back(new OptionButton(button, OMnull_obj));
        }
    }
    itemCount = dims;
}

void UIitemBox::clicked(QAbstractButton* button) {
    const int slot = slotOf(button);
    if (slot < 0) return;
    const int id = kFirstId + slot;
    // Slot 200 gives id 300 and is the last that reacts; a click on slot 201 or above is dropped.
    if (id > kLastId) return;
    onItemCommand(id);
}

void UIitemBox::applyFont() {
    if (!fontSet) return;
    const QFont font = kt::ui::window_font(this);
    for (OptionButton* b : buttons)
        if (b) b->button->setFont(font);
    if (widget()) widget()->update();
}

void UIitemBox::onSize(int type, int cx, int cy) {
    UIwindOnSize(this, type, cx, cy);
    // Only a column follows the box's width; in a row the width comes from "itemWidth" or the
    // font. The 4 pixels match layout().
    if (!widget() || UIcontrolInt(objectId, "orientation", 0) != 0) return;
    const int width = std::max(0, widget()->width() - 4);
    for (OptionButton* b : buttons) {
        if (!b) continue;
        const QRect r = b->button->geometry();
        b->button->setGeometry(r.x(), r.y(), width, r.height());
    }
}

void UIitemBox::onDestroy() {
    deleteButtons();
    UIwindow::onDestroy();
}

// ---- UIradioBox ----

QAbstractButton* UIradioBox::newButton(const QString& text) {
    auto* b = new RadioItemButton(text, widget());
    // The box keeps one choice itself: Qt's own exclusivity would refuse to clear it.
    b->setAutoExclusive(false);
    b->setFocusPolicy(Qt::ClickFocus);
    applyColoursTo(b, QPalette::Window);
    // Without exclusivity Qt toggles a radio button on a click, so clicking the chosen one would
    // clear it; it is checked again before the box is told.
    QObject::connect(b, &QAbstractButton::clicked, b, [this, b] {
        b->setChecked(true);
        clicked(b);
    });
    return b;
}

void UIradioBox::setChecked(OptionButton* b, bool checked) {
    if (b) b->button->setChecked(checked);
}

int UIradioBox::onCreate() {
    UIwindInstance(this);
    createButtons();
    if (!UIcontrolActive(objectId)) widget()->setEnabled(false);
    return 0;
}

void UIradioBox::createButtons() {
    buildButtons();
    reconcile();
}

// Rebinds the buttons, since "cmdList" may hold other elements under the same slots. A button
// whose element is no command item stays, with no text and a null item, and reconcile() passes
// over it.
void UIradioBox::updateButtons() {
    resizeButtons();
    for (int slot = 0; slot < itemCount; ++slot) {
        OptionButton* b = buttonAt(slot);
        if (!b) continue;
        const OMobj_id item = readItem(slot, true, false);
        bind_item(b, item);
        b->button->setText(OMis_null_obj(item) ? QString()
                                                : QString::fromStdString(kt::ui::item_label(item)));
    }
    reconcile();
}

// Settles on one choice from two sources. A "selectedItem" within range wins: with 2 and "set"
// flags 1, 0, 0, item 0 is cleared and item 2 set. Without one, the first item with "set" wins:
// flags 0, 1, 1 choose slot 1, clear item 2 and write 1 to "selectedItem".
void UIradioBox::reconcile() {
    int sel = -1;
    if (UIgetNameIntVal(objectId, "selectedItem", &sel) != 1) sel = -1;
    selectedIndex = sel < itemCount ? sel : -1;
    for (int slot = 0; slot < itemCount; ++slot) {
        OptionButton* b = buttonAt(slot);
        if (!b || OMis_null_obj(b->item)) continue;
        const OMobj_id item = b->item;
        const std::optional<int> set = kt::ui::int_value(item, "set");
        if (set && *set != 0) {
            if (selectedIndex < 0 || slot == sel) {
                selectedIndex = slot;
            } else {
                const UIuserEdit edit(item);
                UIsetNameIntVal(item, "set", 0);
            }
        } else if (slot == selectedIndex) {
            const UIuserEdit edit(item);
            UIsetNameIntVal(item, "set", 1);
        }
        if (UIcontrolHas(item, "active")) b->button->setEnabled(UIcontrolActive(item));
        // Bound buttons are unchecked in the loop and the chosen one is checked after it, as Qt
        // does not clear the others with exclusivity off.
        setChecked(b, false);
    }
    if (selectedIndex >= 0) {
        setChecked(buttonAt(selectedIndex), true);
        if (selectedIndex != sel) {
            const UIuserEdit edit(objectId);
            UIsetNameIntVal(objectId, "selectedItem", selectedIndex);
        }
    }
    applyFont();
}

void UIradioBox::selectItem(int id) {
    const int slot = id - kFirstId;
    const OMobj_id item = kt::ui::command_item(objectId, slot);
    if (OMis_null_obj(item)) return;
    const UIuserEdit edit(objectId);
    UIsetNameIntVal(item, "set", 1);
    const int previous = selectedIndex;
    if (previous >= 0 && previous < itemCount && previous != slot) {
        setChecked(buttonAt(previous), false);
        const OMobj_id old = kt::ui::command_item(objectId, previous);
        if (!OMis_null_obj(old)) UIsetNameIntVal(old, "set", 0);
    }
    // Updated before "selectedItem" is written, so that a refresh for that write finds the same
    // index in UIradioBoxRefresh() and stops.
    selectedIndex = slot;
    if (kt::ui::int_value(objectId, "selectedItem") != slot)
        UIsetNameIntVal(objectId, "selectedItem", slot);
}

namespace {

template <typename Box>
int make_item_box(OMobj_id obj) {
    if (!UIcontrolsCanCreate()) return 0;
    auto* box = new (std::nothrow) Box();
    if (!box) return 0;
    return UIcontrolMake(box, obj,
                         QRect(UIcontrolInt(obj, "x", 0), UIcontrolInt(obj, "y", 0),
                               std::max(0, UIcontrolInt(obj, "width", 100)),
                               std::max(0, UIcontrolInt(obj, "height", 0))));
}

// The refresh steps both boxes share → true when the buttons were rebuilt.
template <typename Box>
bool refresh_items(Box* box, OMobj_id obj) {
    box->beginRefresh();
    UIwindRefresh(box, obj);
    if (box->changed("active")) box->widget()->setEnabled(UIcontrolActive(obj));
    if (box->changed("color"))
        for (OptionButton* b : box->buttons)
            if (b) box->applyColoursTo(b->button, QPalette::Window);
    // A layout change needs the buttons made anew, because resizeButtons() gives a position to new
    // ones only. Starting from an empty vector it creates all "dims" slots, including those that
    // are no command item, which get an empty button at their place.
    if (box->changed("itemHeight") || box->changed("orientation") || box->changed("itemWidth")) {
        box->deleteButtons();
        box->itemCount = 0;
        box->updateButtons();
        // Updating the buttons has settled the selection as well, so true tells the callers to
        // skip their own selection steps.
        return true;
    }
    if (box->changed("cmdList") || box->changed("dims")) {
        box->updateButtons();
        return true;
    }
    return false;
}

}  // namespace

int UIradioBoxUpdate(OMobj_id obj, int mask, int seq) {
    return UIcontrolUpdate<UIradioBox>(obj, mask, seq, UIradioBoxRefresh, UIradioBoxCreate);
}

int UIradioBoxCreate(OMobj_id obj) {
    return make_item_box<UIradioBox>(obj);
}

void UIradioBoxRefresh(UIradioBox* box, OMobj_id obj) {
    if (!box || !box->hasWidget() || UIoffscreenMode) return;
    if (refresh_items(box, obj)) return;
    if (!box->changed("selectedItem")) return;
    int v = 0;
    if (UIgetNameIntVal(obj, "selectedItem", &v) != 1 || v == box->selectedIndex) return;
    if (v >= 0 && v < box->itemCount) {
        if (OptionButton* b = box->buttonAt(v)) b->button->setChecked(true);
        // The update ends in reconcile(), which reads the new index, moves "set" from the old item
        // to the new one and stores selectedIndex.
        box->updateButtons();
    } else {
        // An index with no item is undone: the choice stays where it was.
        UIsetNameIntVal(obj, "selectedItem", box->selectedIndex);
    }
}

// ---- UIoptionBox ----

QAbstractButton* UIoptionBox::newButton(const QString& text) {
    auto* b = new CheckItemButton(text, widget());
    b->setFocusPolicy(Qt::ClickFocus);
    applyColoursTo(b, QPalette::Window);
    // A check box has already toggled when clicked() is emitted, so the handler reads its new
    // state.
    QObject::connect(b, &QAbstractButton::clicked, b, [this, b] { clicked(b); });
    return b;
}

int UIoptionBox::onCreate() {
    UIwindInstance(this);
    createButtons();
    if (!UIcontrolActive(objectId)) widget()->setEnabled(false);
    return 0;
}

// The checks come first from the items' "set". A non-empty "selectedItems" then overrides them; an
// empty or missing one must not be applied, as applySelection() would take it as nothing chosen
// and clear the flags. storeSelection() finally writes the result back as an array.
void UIoptionBox::createButtons() {
    buildButtons();
    for (OptionButton* b : buttons) {
        if (!b) continue;
        if (std::optional<int> set = kt::ui::int_value(b->item, "set")) b->button->setChecked(*set != 0);
        if (std::optional<int> active = kt::ui::int_value(b->item, "active"))
            b->button->setEnabled(*active != 0);
    }
    applyFont();
    int size = 0;
    const OMobj_id items = OMfind_subobj(objectId, OMstr_to_name("selectedItems"), 1);
    if (!OMis_null_obj(items) && OMget_array_size(items, &size) == 1 && size > 0) applySelection();
    storeSelection();
}

void UIoptionBox::updateButtons() {
    // Writing "selectedItems" in storeSelection() can bring an update back here; the flag stops it
    // from starting a second store inside the first.
    if (flags & kBusy) return;
    resizeButtons();
    for (int slot = 0; slot < itemCount; ++slot) {
        OptionButton* b = buttonAt(slot);
        if (!b) continue;
        const OMobj_id item = readItem(slot, true, true);
        bind_item(b, item);
        if (OMis_null_obj(item)) {
            b->button->setText(QString());
            continue;
        }
        b->button->setText(QString::fromStdString(kt::ui::item_label(item)));
        if (std::optional<int> set = kt::ui::int_value(item, "set");
            set && (*set != 0) != b->button->isChecked())
            b->button->setChecked(*set != 0);
        if (std::optional<int> active = kt::ui::int_value(item, "active"))
            b->button->setEnabled(*active != 0);
    }
    applyFont();
    // Here the check marks, just taken from "set", win over "selectedItems": they are stored
    // first, so applySelection() compares the items with the fresh array. The other order would
    // put the old selection back over the changed flags.
    storeSelection();
    applySelection();
}

void UIoptionBox::applySelection() {
    const OMobj_id items = OMfind_subobj(objectId, OMstr_to_name("selectedItems"), 1);
    int type = DTYPE_INT;
    int* values = nullptr;
    int count = 0;
    // An array that cannot be read counts as empty, which clears "set" on the items.
    if (OMis_null_obj(items) ||
        OMget_array_sz(items, &type, &values, &count, OM_GET_ARRAY_RD) != 1 || !values)
        count = 0;
    const ArrBlock<const int> held(values, count);
    // Honoured while the indices ascend: the first one out of order ends the matching.
    int j = 0;
    // With {1, 3} slots 1 and 3 are wanted. With {3, 1} only slot 3 is, since the scan has passed
    // slot 1 by the time j reaches it; a repeated or out-of-range index blocks the ones after it
    // in the same way.
    for (int slot = 0; slot < itemCount; ++slot) {
        bool wanted = false;
        if (j < count && held[j] == slot) {
            wanted = true;
            ++j;
        }
        const OMobj_id item = kt::ui::command_item(objectId, slot);
        if (OMis_null_obj(item)) continue;
        const int set = kt::ui::int_value(item, "set").value_or(0);
        // Items already in step are skipped, which keeps a refresh from writing in circles. The
        // match is exact: a wanted item whose "set" is 2 is rewritten to 1.
        if (set == (wanted ? 1 : 0)) continue;
        if (OptionButton* b = buttonAt(slot)) b->button->setChecked(wanted);
        const UIuserEdit edit(item);
        UIsetNameIntVal(item, "set", wanted ? 1 : 0);
    }
}

// Collects the checked slots in ascending order, which applySelection() relies on, and applies
// "max" to the buttons. With no slots it returns at once and "selectedItems" keeps its value.
void UIoptionBox::storeSelection() {
    if (itemCount == 0) return;
    int n = 0;
    for (OptionButton* b : buttons)
        if (b && b->button->isChecked()) ++n;
    std::vector<int> chosen;
    chosen.reserve(static_cast<size_t>(n));
    const std::optional<int> max = kt::ui::int_value(objectId, "max");
    // With "max" 2 and two boxes checked, the unchecked ones are disabled; clearing one brings n
    // to 1 and enables them again. The limit does not disable checked ones, or the user could not
    // go back. No "max" means no limit.
    const bool limited = max && n >= *max;
    for (int slot = 0; slot < itemCount; ++slot) {
        OptionButton* b = buttonAt(slot);
        if (!b) continue;
        const OMobj_id item = kt::ui::command_item(objectId, slot);
        if (OMis_null_obj(item)) continue;
        const std::optional<int> active = kt::ui::int_value(item, "active");
        if (b->button->isChecked()) {
            chosen.push_back(slot);
            // A missing "active" compares unequal to 0, so it counts as active.
            if (!b->button->isEnabled() && active != 0) b->button->setEnabled(true);
        } else if (active == 0) {
            b->button->setEnabled(false);
        } else {
            b->button->setEnabled(!limited);
        }
    }
    OMpush_ctx(objectId, 1, 0, 0);
    {
        // The inner block makes quiet and current go away before the context is popped.
        const ErrSquash quiet;
        const OMobj_id items = OMfind_subobj(objectId, OMstr_to_name("selectedItems"), 0);
        int type = DTYPE_INT;
        int* values = nullptr;
        int count = 0;
        const bool read = !OMis_null_obj(items) &&
                          OMget_array_sz(items, &type, &values, &count, OM_GET_ARRAY_RD) == 1 &&
                          values;
        const ArrBlock<const int> current(read ? values : nullptr, read ? count : 0);
        flags |= kBusy;
        const int m = static_cast<int>(chosen.size());
        // An equal array is not written again. An empty choice fails this test on purpose and goes
        // to the size-0 branch.
        const bool same =
            read && count == m && m > 0 && std::equal(chosen.begin(), chosen.end(), values);
        if (!same && !OMis_null_obj(items)) {
            if (m == 0) {
                OMset_array_size(items, 0);
            } else {
                OMset_array(items, DTYPE_INT, chosen.data(), m, OM_SET_ARRAY_COPY);
            }
        }
        flags &= ~kBusy;
    }
    OMpop_ctx(objectId);
}

void UIoptionBox::onItemCommand(int id) {
    const int slot = id - kFirstId;
    OptionButton* b = buttonAt(slot);
    if (!b) return;
    const OMobj_id item = kt::ui::command_item(objectId, slot);
    if (OMis_null_obj(item)) return;
    const int c = b->button->isChecked() ? 1 : 0;
    const std::optional<int> set = kt::ui::int_value(item, "set");
    if (!set || *set != c) {
        const UIuserEdit edit(item);
        UIsetNameIntVal(item, "set", c);
    }
    storeSelection();
}

int UIoptionBoxUpdate(OMobj_id obj, int mask, int seq) {
    return UIcontrolUpdate<UIoptionBox>(obj, mask, seq, UIoptionBoxRefresh, UIoptionBoxCreate);
}

int UIoptionBoxCreate(OMobj_id obj) {
    return make_item_box<UIoptionBox>(obj);
}

void UIoptionBoxRefresh(UIoptionBox* box, OMobj_id obj) {
    if (!box || !box->hasWidget() || UIoffscreenMode) return;
    if (refresh_items(box, obj)) return;
    if (box->changed("selectedItems")) box->applySelection();
    // A new "max" changes no check mark; storing again recounts them and enables or disables the
    // unchecked buttons.
    if (box->changed("max")) box->storeSelection();
}
