/*
 * Runs two answer dialogs bound to objects: one picks or types a string, the other edits a single
 * line. The templates sbx_instance and sbx_update serve both: an instance event sizes, creates,
 * places and shows a box, and later events find it through the object's handle and refresh it.
 * UIaskBox::onCreate lays out the prompt and the buttons and calls the box's own makeInput for the
 * control between them. Changed object values reach the widgets through refresh; the button
 * handlers write the widgets' state back. Each refresh saves "shown" before the shell's own
 * refresh runs, because modalityStep needs the earlier value.
 */
#include "src/ui/ui_selection_box.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>

#include <algorithm>
#include <new>
#include <optional>
#include <string>

#include "platform/om/params.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_binding.h"
#include "src/ui/ui_startup.h"

namespace {

// Shown, and measured for the width, when the object's "prompt" cannot be read.
constexpr const char* kSelectionPrompt = "Selection: ";
constexpr const char* kPromptPrompt = "Prompt: ";
// Below the line of the prompt: the list and the button row, or the edit field and the row.
constexpr int kSelectionExtra = 204;
// Margin 10, field 24, gap 10, buttons 24, margin 10 make 78; with the 150 high holder in place of
// the field they make 204. A change to a control's height in makeInput has to be matched here.
constexpr int kPromptExtra = 78;
constexpr int kButtonHeight = 24;
constexpr int kMargin = 10;

// A missing subobject gives -1, so it does not count as changed against a reference of -1 or more.
int sbx_seq_of(OMobj_id obj, const char* name) {
    OMobj_id sub = OMfind_subobj(obj, OMstr_to_name(name), 1);
    if (OMis_null_obj(sub)) return -1;
    return OMget_obj_seq(sub, OMnull_obj, 3);
}

bool sbx_changed(OMobj_id obj, const char* name, int ref) {
    return sbx_seq_of(obj, name) > ref;
}

std::string sbx_text(OMobj_id obj, const char* name, const char* fallback) {
    const std::optional<std::string> t = kt::om::Params(obj).get_string(name);
    return t ? *t : fallback;
}

// Measures in the application's font, not the box's "fontSet", so the size can be worked out
// before a widget exists. applyFont changes the look later but not the layout.
QFontMetrics sbx_metrics() {
    return QFontMetrics(QApplication::font());
}

// Index "selectedItem" held to the n items: below 0 the first, from n on the last, none (-1)
// for an empty list.
int sbx_clamp(int index, int n) {
    // With 3 items, 7 becomes 2 and -4 becomes 0. The test for an empty list comes first because
    // std::clamp needs its upper bound not to be below the lower.
    if (n <= 0) return -1;
    return std::clamp(index, 0, n - 1);
}

// Makes and places a box for the object and shows it as the object says.
template <class Box>
int sbx_instance(OMobj_id obj, const char* defaultPrompt, int extraHeight) {
    if (UIoffscreenMode) return 0;
    QWidget* parent = UIobject(obj);
    auto* box = new (std::nothrow) Box();
    if (!box) return 0;
    box->objectId = obj;
    if (!UIwindows_available()) {
        // No display: the object keeps a window object without a widget, as shells do.
        OMpush_ctx(obj, 4, 0, 0);
        UIsetNamePtrVal(obj, "cxxhandle", box);
        OMpop_ctx(obj);
        return 1;
    }
    const kt::om::Params p(obj);
    // Set before create, since onCreate lays the controls out by these two fields and works them
    // out itself only when they are not positive.
    UIaskBox::clientSize(obj, defaultPrompt, extraHeight, &box->createWidth, &box->createHeight);
    const std::optional<int> x = p.get<int>("x");
    const std::optional<int> y = p.get<int>("y");
    const bool visible = p.get("visible", 0) != 0;
    const bool modal = p.get("isModal", 0) != 0;
    if (!box->create(nullptr)) {
        delete box;
        return 0;
    }
    QWidget* w = box->widget();
    // Done before the box is shown: in Qt, changing the flags of a visible window hides it.
    if (modal) w->setWindowFlags(w->windowFlags() | Qt::WindowStaysOnTopHint);
    int left = x.value_or(w->x());
    int top = y.value_or(w->y());
    // Only a coordinate the object does not give is centred on the parent. A parent 600 wide at
    // screen x 100 and a box 300 wide give left = 100 + (600 - 300) / 2 = 250. The hidden shell is
    // no place to centre on.
    if (parent && parent != UIhiddenShellWidget() && (!x || !y)) {
        const QRect pr(parent->mapToGlobal(QPoint(0, 0)), parent->size());
        if (!x) left = pr.left() + (pr.width() - w->width()) / 2;
        if (!y) top = pr.top() + (pr.height() - w->height()) / 2;
    }
    // With neither a coordinate nor a usable parent the box stays where it was created.
    if (x || y || (parent && parent != UIhiddenShellWidget())) w->move(left, top);
    box->title = UIdialogCaption(obj);
    if (visible) {
        w->show();
        box->shown = 1;
        // A modal box made invisible leaves the parent alone; modalityStep disables it once
        // "visible" is set.
        if (modal) box->disableParent();
    }
    return 1;
}

// The update method of either box: the instance makes it, later events refresh it.
template <class Box>
int sbx_update(OMobj_id obj, int mask, int seq, const char* defaultPrompt, int extraHeight) {
    if (UIoffscreenMode) return 0;
    if (mask & OM_EVENT_INST) return sbx_instance<Box>(obj, defaultPrompt, extraHeight);
    // The cast also turns away a handle to some other kind of window, and the update then returns
    // 0.
    auto* box = dynamic_cast<Box*>(UIgetCxxHandle(obj));
    if (!box) return 0;
    box->updateSeq = seq;
    // A box made without a display has no widget; its update still counts as done.
    if (box->hasWidget()) box->refresh(obj);
    return 1;
}

}  // namespace

// ---- shared by both boxes ----

UIaskBox::UIaskBox(const char* defaultPrompt, int extraHeight)
    : defaultPrompt_(defaultPrompt), extraHeight_(extraHeight) {}

UIaskBox::~UIaskBox() = default;

int UIaskBox::lineHeight() {
    const QFontMetrics fm = sbx_metrics();
    return fm.height() + fm.leading();
}

int UIaskBox::buttonWidth() {
    const QFontMetrics fm = sbx_metrics();
    int widest = 0;
    for (const char* word : {"OK", "Apply", "Cancel"})
        widest = std::max(widest, fm.horizontalAdvance(QString::fromLatin1(word)));
    // The words' widths and a padding that shrinks as the font grows; a font taller than the
    // button still leaves the words room.
    const int padding = 3 * (kButtonHeight - fm.height());
    // A font 16 high gives 3 * (24 - 16) = 24 of padding; one 22 high would give 6 and is raised
    // to 8.
    return widest + std::max(padding, 8);
}

void UIaskBox::clientSize(OMobj_id obj, const char* defaultPrompt, int extraHeight, int* width,
                          int* height) {
    // Three buttons, a margin of 10 at either side and two gaps of 4 make 3 * b + 28; the prompt
    // needs just its two margins.
    const int b = buttonWidth();
    const QString text = QString::fromStdString(sbx_text(obj, "prompt", defaultPrompt));
    const int prompt_width = sbx_metrics().horizontalAdvance(text);
    *width = std::max(3 * b + 28, prompt_width + 20);
    *height = lineHeight() + extraHeight;
}

int UIaskBox::onCreate() {
    UIdialogBox::onCreate();
    QWidget* c = client();
    if (!c || !widget()) return 0;
    // Covers a box whose size was not set beforehand.
    if (createWidth <= 0 || createHeight <= 0)
        clientSize(objectId, defaultPrompt_, extraHeight_, &createWidth, &createHeight);
    const int width = createWidth;
    const int height = createHeight;
    widget()->resize(width, height);
    const int h = lineHeight();
    const int b = buttonWidth();

    // The controls are children of the client window, which deletes them with itself; the pointers
    // kept here do not own them.
    prompt = new QLabel(QString::fromStdString(sbx_text(objectId, "prompt", defaultPrompt_)), c);
    prompt->setGeometry(kMargin, kMargin, width - 2 * kMargin, h);
    input_ = makeInput(c, width, h);

    // The row is placed from the bottom edge, so it depends on the height from clientSize leaving
    // room for the input above.
    const int top = height - kButtonHeight - kMargin;
    auto button = [&](const char* name, const char* fallback, int left) {
        auto* btn = new QPushButton(QString::fromStdString(sbx_text(objectId, name, fallback)), c);
        btn->setGeometry(left, top, b, kButtonHeight);
        return btn;
    };
    okButton = button("okLabelString", "&OK", kMargin);
    applyButton = button("applyLabelString", "&Apply", (width - b) / 2);
    cancelButton = button("cancelLabelString", "&Cancel", width - b - kMargin);
    okButton->setDefault(true);
    // The button is also the connection's context object, so the connection ends when the button
    // is destroyed.
    QObject::connect(okButton, &QPushButton::clicked, okButton, [this] { onOk(); });
    QObject::connect(applyButton, &QPushButton::clicked, applyButton, [this] { onApply(); });
    QObject::connect(cancelButton, &QPushButton::clicked, cancelButton, [this] { onCancel(); });
    // Comes last because it sets the font on controls that must exist by now.
    applyFont();
    return 0;
}

void UIaskBox::applyFont() {
    if (!fontSet || !UIappearance().fontOfSet) return;
    QFont font;
    if (!UIappearance().fontOfSet(fontSet, &font)) return;
    // For the selection box input_ is the holder, from which the edit field and the list inherit
    // the font.
    for (QWidget* w : {input_, static_cast<QWidget*>(prompt), static_cast<QWidget*>(okButton),
                       static_cast<QWidget*>(applyButton), static_cast<QWidget*>(cancelButton)})
        if (w) w->setFont(font);
}

void UIaskBox::onKeyDown(int key) {
    // Enter and Escape answer the box wherever the focus is; the shell's accelerators do not
    // apply inside it.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        onOk();
        return;
    }
    if (key == Qt::Key_Escape) {
        onCancel();
        return;
    }
    UIdialogBox::onKeyDown(key);
}

void UIaskBox::hideAfterAnswer() {
    UIsetNameIntVal(objectId, "visible", 0);
    releaseParent();
    if (QWidget* w = widget()) w->hide();
    // Cleared so that a later refresh passes 0 to modalityStep and does not release the parent a
    // second time.
    shown = 0;
}

// Writes no input back, so "text" keeps its last applied value. In a bracket, the pop comes after
// the box is hidden and "shown" cleared, and nothing of the box is touched after it.
void UIaskBox::onCancel() {
    const bool bracket = answersInOneBracket();
    const OMobj_id obj = objectId;
    if (bracket) OMpush_ctx(obj, 1, 0, 0);
    UIsetNameIntVal(obj, "visible", 0);
    UIsetNameIntVal(obj, "cancel", 1);
    releaseParent();
    if (QWidget* w = widget()) w->hide();
    shown = 0;
    if (bracket) OMpop_ctx(obj);
}

void UIaskBox::modalityStep(OMobj_id obj, int ref, int shownBefore) {
    // Without a newer "visible" nothing happens, so changing "isModal" alone on an open box
    // neither disables nor releases the parent.
    if (!sbx_changed(obj, "visible", ref)) return;
    const kt::om::Params p(obj);
    if (p.get("visible", 0) != 0) {
        if (p.get("isModal", 0) != 0) disableParent();
    } else if (shownBefore == 1) {
        // Whatever "isModal" says now: a parent this box disabled is given back.
        releaseParent();
    }
}

// ---- selection box ----

UIselectionBox::UIselectionBox() : UIaskBox(kSelectionPrompt, kSelectionExtra) {}

QWidget* UIselectionBox::makeInput(QWidget* client, int width, int h) {
    // An edit field over a list that is always open.
    auto* holder = new QWidget(client);
    // The prompt starts at 10 and is h high, so the holder begins right under it.
    holder->setGeometry(kMargin, h + kMargin, width - 2 * kMargin, 150);
    edit = new QLineEdit(holder);
    edit->setGeometry(0, 0, holder->width(), std::max(h + 6, 22));
    list = new QListWidget(holder);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setGeometry(0, edit->height(), holder->width(), holder->height() - edit->height());
    // The setText here does not start the typing handler below, because textEdited reports only
    // the user's edits.
    QObject::connect(list, &QListWidget::currentRowChanged, list, [this](int row) {
        // A row the user picks fills the edit field (typing moves the row with signals held).
        if (row < 0 || !list->item(row)) return;
        edit->setText(list->item(row)->text());
        edit->setModified(false);
        edit->selectAll();
    });
    // With "Red", "Green" and "Grey", typing "gr" picks row 1, "grey" row 2 and "x" none. The
    // blocked list signals keep the row handler from replacing the half-typed text with the
    // item's.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [this](const QString& text) {
        // Typing picks the first item that starts with the text, or none.
        const QSignalBlocker block(list);
        int found = -1;
        for (int i = 0; i < list->count() && !text.isEmpty(); ++i) {
            if (list->item(i)->text().startsWith(text, Qt::CaseInsensitive)) {
                found = i;
                break;
            }
        }
        list->setCurrentRow(found);
        if (found < 0) list->clearSelection();
    });
    // A double click applies the choice and leaves the box open.
    QObject::connect(list, &QListWidget::itemDoubleClicked, list,
                     [this](QListWidgetItem*) { onApply(); });
    // Needs both edit and list, since select returns at once if either is null.
    fillList();
    return holder;
}

int UIselectionBox::currentItem() const {
    if (!list) return -1;
    const int row = list->currentRow();
    // The current row alone is not enough: it must also be selected to count as the choice.
    return row >= 0 && list->item(row) && list->item(row)->isSelected() ? row : -1;
}

void UIselectionBox::select(int index) {
    if (!list || !edit) return;
    // The field is set directly below, so the list's row handler must not run as well.
    const QSignalBlocker block(list);
    if (index < 0 || index >= list->count()) {
        // An index past the items that could be read selects nothing and clears the field.
        list->setCurrentRow(-1);
        list->clearSelection();
        edit->clear();
    } else {
        list->setCurrentRow(index);
        edit->setText(list->item(index)->text());
    }
    edit->setModified(false);
    // With the whole text selected, the next key typed replaces it.
    edit->selectAll();
}

void UIselectionBox::fillList() {
    if (!list) return;
    const kt::om::Params p(objectId);
    const std::optional<int> dims = p.get<int>("stringdims");
    if (!dims) return;
    const int n = *dims;
    {
        // Clearing and refilling would otherwise fire the row handler and overwrite the edit field
        // along the way.
        const QSignalBlocker block(list);
        list->clear();
        for (int i = 0; i < n; ++i) {
            const std::optional<std::string> s = p.get_string("strings", i);
            if (s) list->addItem(QString::fromStdString(*s));
        }
    }
    select(sbx_clamp(p.get("selectedItem", 0), n));
}

void UIselectionBox::writeChoice() {
    const OMobj_id obj = objectId;
    UIsetNameStrVal(obj, "text", edit ? edit->text().toStdString().c_str() : "");
    // Text that matches no item is still a valid answer: it is written with "selectedItem" -1.
    UIsetNameIntVal(obj, "selectedItem", currentItem());
    UIsetNameIntVal(obj, "ok", 1);
}

void UIselectionBox::onApply() {
    const OMobj_id obj = objectId;
    OMpush_ctx(obj, 1, 0, 0);
    writeChoice();
    OMpop_ctx(obj);
}

void UIselectionBox::onOk() {
    const OMobj_id obj = objectId;
    // The bracket spans hideAfterAnswer too, so the input, "ok" and "visible" 0 go out together.
    OMpush_ctx(obj, 1, 0, 0);
    writeChoice();
    hideAfterAnswer();
    OMpop_ctx(obj);
}

void UIselectionBox::refresh(OMobj_id obj) {
    const int shown_before = shown;
    // The reference and both change flags are taken before the shell's refresh and fillList, so
    // that they describe the object as this event found it.
    const int ref = UIreference_seq(this, obj);
    const bool text_changed = sbx_changed(obj, "text", ref);
    const bool item_changed = sbx_changed(obj, "selectedItem", ref);
    UIdialogBoxRefresh(this, obj);
    fillList();
    const kt::om::Params p(obj);
    // Runs after fillList because it searches the new rows. The first item equal to the text wins;
    // without one, the selection fillList made stays.
    if (text_changed && list) {
        if (const std::optional<std::string> t = p.get_string("text")) {
            const QList<QListWidgetItem*> hits =
                list->findItems(QString::fromStdString(*t), Qt::MatchExactly);
            if (!hits.isEmpty()) select(list->row(hits.front()));
        }
    }
    // Comes after the text, so when both changed "selectedItem" decides.
    if (item_changed) select(sbx_clamp(p.get("selectedItem", 0), p.get("stringdims", 0)));
    modalityStep(obj, ref, shown_before);
}

// ---- prompt box ----

UIpromptBox::UIpromptBox() : UIaskBox(kPromptPrompt, kPromptExtra) {}

QWidget* UIpromptBox::makeInput(QWidget* client, int width, int h) {
    edit = new QLineEdit(client);
    edit->setGeometry(kMargin, h + kMargin, width - 2 * kMargin, 24);
    if (const std::optional<std::string> t = kt::om::Params(objectId).get_string("text"))
        edit->setText(QString::fromStdString(*t));
    return edit;
}

void UIpromptBox::onApply() {
    const OMobj_id obj = objectId;
    UIsetNameStrVal(obj, "text", edit ? edit->text().toStdString().c_str() : "");
    // Written after "text": with no bracket round the two, whatever reacts to "ok" finds the new
    // text in place.
    UIsetNameIntVal(obj, "ok", 1);
}

void UIpromptBox::onOk() {
    onApply();
    hideAfterAnswer();
}

void UIpromptBox::refresh(OMobj_id obj) {
    const int shown_before = shown;
    const int ref = UIreference_seq(this, obj);
    const bool text_changed = sbx_changed(obj, "text", ref);
    UIdialogBoxRefresh(this, obj);
    // Set only on a change of "text", so a refresh for another reason keeps what the user is
    // typing.
    if (text_changed && edit) {
        if (const std::optional<std::string> t = kt::om::Params(obj).get_string("text"))
            edit->setText(QString::fromStdString(*t));
    }
    modalityStep(obj, ref, shown_before);
}

// ---- methods ----

int UIselectionBoxInstance(OMobj_id obj, int, int) {
    // The prompt and height must be the pair the constructor passes on, or the measured size and
    // the layout would disagree.
    return sbx_instance<UIselectionBox>(obj, kSelectionPrompt, kSelectionExtra);
}

int UIselectionBoxUpdate(OMobj_id obj, int mask, int seq) {
    return sbx_update<UIselectionBox>(obj, mask, seq, kSelectionPrompt, kSelectionExtra);
}

void UIselectionBoxClientSize(OMobj_id obj, int* width, int* height) {
    // Gives the size from the object alone, without making a box.
    UIaskBox::clientSize(obj, kSelectionPrompt, kSelectionExtra, width, height);
}

int UIpromptBoxInstance(OMobj_id obj, int, int) {
    return sbx_instance<UIpromptBox>(obj, kPromptPrompt, kPromptExtra);
}

int UIpromptBoxUpdate(OMobj_id obj, int mask, int seq) {
    return sbx_update<UIpromptBox>(obj, mask, seq, kPromptPrompt, kPromptExtra);
}

void UIpromptBoxClientSize(OMobj_id obj, int* width, int* height) {
    UIaskBox::clientSize(obj, kPromptPrompt, kPromptExtra, width, height);
}
