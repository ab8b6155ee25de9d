/*
 * Shows an object's number in a Qt edit control and writes back what the user types. Key and focus
 * events of the control pass through UIeditKeys, which sends messages to the owning UIfield; its
 * message method turns them into commit, nextField or takeFocus. A commit parses the text, holds
 * it to the bounds and sets the "value" subobject. In the other direction, UIfieldRefresh sees
 * changed parameters and has displayValue format the number again. The control reaches its field
 * only through keys.owner, which is cleared before either of them goes away.
 */
#include "src/ui/ui_field.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextDocument>
#include <QTextOption>

#include <new>
#include <type_traits>

#include "platform/base/err.h"
#include "src/ui/ui_binding.h"
#include "src/ui/ui_control_rules.h"
#include "src/ui/ui_scale_format.h"

namespace {

// Any code other than 1 or 2 means left.
Qt::Alignment field_alignment(int alignment) {
    switch (alignment) {
    case 1: return Qt::AlignHCenter | Qt::AlignVCenter;
    case 2: return Qt::AlignRight | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

// The value parameters of a field, read the same way wherever they are used.
struct FieldValues {
    bool has_min = false, has_max = false;
    double min = 0.0, max = 0.0;
    int decimals = 2;
    int format = 1;
    bool has_value = false;
    double value = 0.0;
};

// With no value set, the field starts from the minimum if there is one, else from 0; has_value
// tells that case from a real 0.
FieldValues field_values(OMobj_id obj) {
    FieldValues f;
    f.has_min = UIcontrolReal(obj, "min", &f.min);
    f.has_max = UIcontrolReal(obj, "max", &f.max);
    f.decimals = UIcontrolDecimals(obj);
    f.format = UIcontrolInt(obj, "format", 1);
    f.has_value = UIcontrolReal(obj, "value", &f.value);
    if (!f.has_value) f.value = f.has_min ? f.min : 0.0;
    return f;
}

}  // namespace

// ---- the edit controls ----

bool UIeditKeys::keyPress(QWidget* edit, QKeyEvent* e) {
    // A commit can run code that deletes the edit control, and this object with it. The guarded
    // pointer turns null then, and the owner is copied to a local so that no member is read
    // afterwards. Returning true means the key is used up; false leaves it to Qt.
    QPointer<QWidget> alive(edit);
    UIfield* field = owner;
    if (!field) return false;
    const int key = e->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        UIsend(field, UI_MSG_COMMIT_TEXT, UI_COMMIT_ENTER, nullptr);
        if (alive) UIsend(field, UI_MSG_FOCUS_NEXT, 0, nullptr);
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        UIsend(field, UI_MSG_COMMIT_TEXT, UI_COMMIT_ENTER, nullptr);
        if (!alive) return true;
        // Moving the focus to the field's window takes it from the edit control, so focusOut
        // follows with a commit request of its own.
        if (e->modifiers() & Qt::ControlModifier) {
            if (field->widget()) field->widget()->setFocus(Qt::OtherFocusReason);
            return true;
        }
        // A multi-line text breaks the line after the commit; one line takes no line break.
        return !multiLine;
    }
    // Escape does not put the old text back here. It only gives up the focus, and the commit
    // request that follows carries UI_COMMIT_FOCUS_LOST, for which UIcontrolCommits decides
    // whether the text is taken.
    if (key == Qt::Key_Escape) {
        if (field->widget()) field->widget()->setFocus(Qt::OtherFocusReason);
        return true;
    }
    // Only typed keys are checked here. Pasted text does not come this way, so commit still has to
    // cope with text that is no number.
    if (digitFilter) {
        for (QChar c : e->text()) {
            const unsigned ch = c.unicode();
            if (ch < 0x20 || ch == 0x7f) continue;  // editing keys, not characters
            if (!kt::ui::edit_accepts_char(ch, true)) {
                QApplication::beep();
                return true;
            }
        }
    }
    return false;
}

void UIeditKeys::focusOut(QFocusEvent* e) {
    // A context menu of the control takes the focus for a moment: the editing goes on.
    if (!owner || e->reason() == Qt::PopupFocusReason) return;
    UIsend(owner, UI_MSG_COMMIT_TEXT, UI_COMMIT_FOCUS_LOST, nullptr);
}

// True stops the event before Qt's own handling, so the control neither moves its cursor nor
// selects on these clicks.
bool UIeditKeys::mouseEvent(QEvent* e) {
    if (!owner) return false;
    if (e->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) {
        const QPoint p = static_cast<QMouseEvent*>(e)->position().toPoint();
        owner->onRButtonDblClk(0, p.x(), p.y());
        return true;
    }
    // While the layout is edited the right button belongs to the editor.
    if (e->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(e)->button() == Qt::RightButton && UIlayoutEditing())
        return true;
    return false;
}

template <class Edit>
UIeditControl<Edit>::UIeditControl(UIfield* owner, QWidget* parent) : Edit(parent) {
    keys.owner = owner;
    // QPlainTextEdit can be told to use Tab for moving the focus, which would bypass the commit.
    // QLineEdit has no such setting, hence the compile-time test.
    if constexpr (std::is_base_of_v<QPlainTextEdit, Edit>) this->setTabChangesFocus(false);
}

template <class Edit>
void UIeditControl<Edit>::keyPressEvent(QKeyEvent* e) {
    // When the control was deleted during a commit, keyPress returns true, so the base class is
    // never called on a dead object.
    if (!keys.keyPress(this, e)) Edit::keyPressEvent(e);
}

template <class Edit>
void UIeditControl<Edit>::focusOutEvent(QFocusEvent* e) {
    // Qt finishes its own focus handling first, because the commit may delete the control and
    // nothing may touch it afterwards.
    Edit::focusOutEvent(e);
    keys.focusOut(e);
}

template <class Edit>
bool UIeditControl<Edit>::event(QEvent* e) {
    // Tab must reach keyPressEvent instead of moving the focus by Qt's own order.
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            keyPressEvent(k);
            return true;
        }
    }
    if (keys.mouseEvent(e)) return true;
    return Edit::event(e);
}

template <class Edit>
void UIeditControl<Edit>::contextMenuEvent(QContextMenuEvent* e) {
    // This goes with the right press swallowed in mouseEvent: during layout editing the control's
    // own menu must not open either.
    if (UIlayoutEditing()) return;
    Edit::contextMenuEvent(e);
}

// The member bodies are defined in this source file, so both variants must be instantiated here
// for other files to link against them.
template class UIeditControl<QLineEdit>;
template class UIeditControl<QPlainTextEdit>;

// ---- UIfield ----

QString UIfield::editText() const {
    if (auto* line = qobject_cast<QLineEdit*>(edit_)) return line->text();
    if (auto* text = qobject_cast<QPlainTextEdit*>(edit_)) return text->toPlainText();
    return {};
}

void UIfield::setEditText(const QString& text) {
    // Setting the same text again would still move the cursor and drop the selection and undo
    // history, so a refresh without a change leaves the user's editing alone.
    if (editText() == text) return;
    if (auto* line = qobject_cast<QLineEdit*>(edit_)) line->setText(text);
    if (auto* plain = qobject_cast<QPlainTextEdit*>(edit_)) plain->setPlainText(text);
}

void UIfield::setReadOnly(bool on) {
    if (auto* line = qobject_cast<QLineEdit*>(edit_)) line->setReadOnly(on);
    if (auto* text = qobject_cast<QPlainTextEdit*>(edit_)) text->setReadOnly(on);
}

void UIfield::makeEdit(int alignment, bool multi_line, bool digit_filter) {
    QWidget* w = widget();
    if (!w) return;
    // Three cases follow: a control of the wrong kind is replaced, a missing one is created, and
    // one that fits only gets the new filter and alignment.
    alignment_ = alignment;
    const bool was_multi = qobject_cast<QPlainTextEdit*>(edit_) != nullptr;
    if (edit_ && was_multi != multi_line) {
        const QString text = editText();
        const QRect area = edit_->geometry();
        const bool read_only = qobject_cast<QLineEdit*>(edit_)
                                   ? static_cast<QLineEdit*>(edit_.data())->isReadOnly()
                                   : static_cast<QPlainTextEdit*>(edit_.data())->isReadOnly();
        const bool enabled = edit_->isEnabled();
        QWidget* old = edit_;
        // With edit_ empty, the nested makeEdit takes the creation branch and cannot recurse
        // again. Text, area, read-only and enabled state were saved above and are put back on the
        // new control.
        edit_ = nullptr;
        // Its focus-out must not commit on its way out.
        if (auto* l = dynamic_cast<UIeditLine*>(old)) l->keys.owner = nullptr;
        if (auto* t = dynamic_cast<UIeditText*>(old)) t->keys.owner = nullptr;
        old->hide();
        // Deletion waits for the event loop, so a call made from within one of the old control's
        // events does not pull it away under its own feet.
        old->deleteLater();
        makeEdit(alignment, multi_line, digit_filter);
        setEditText(text);
        setReadOnly(read_only);
        if (edit_) {
            edit_->setGeometry(area);
            edit_->setEnabled(enabled);
        }
        return;
    }
    if (!edit_) {
        if (multi_line) {
            auto* t = new UIeditText(this, w);
            t->keys.multiLine = true;
            edit_ = t;
        } else {
            edit_ = new UIeditLine(this, w);
        }
        edit_->setGeometry(w->rect());
        edit_->show();
        applyEditColours();
    }
    if (auto* l = dynamic_cast<UIeditLine*>(edit_.data())) {
        l->keys.digitFilter = digit_filter;
        l->setAlignment(field_alignment(alignment));
    }
    if (auto* t = dynamic_cast<UIeditText*>(edit_.data())) {
        t->keys.digitFilter = digit_filter;
        QTextOption option = t->document()->defaultTextOption();
        // A text document's option is given only the horizontal part; the vertical centring is
        // masked off.
        option.setAlignment(field_alignment(alignment) & Qt::AlignHorizontal_Mask);
        t->document()->setDefaultTextOption(option);
    }
}

void UIfield::applyEditColours() {
    applyColoursTo(edit_, QPalette::Base, QColor(Qt::white));
}

void UIfield::displayValue() {
    const OMobj_id obj = objectId;
    FieldValues f = field_values(obj);
    // An out-of-range value is corrected in the object too, not just on the screen: with a maximum
    // of 10, a value of 12 is written back as 10.
    if (f.has_min && f.value < f.min) {
        f.value = f.min;
        UIsetNameRealVal(obj, "value", f.value);
    } else if (f.has_max && f.value > f.max) {
        f.value = f.max;
        UIsetNameRealVal(obj, "value", f.value);
    }
    // During destruction the parameter may still be corrected, but the edit control is left alone.
    if (!destroying_) {
        setEditText(QString::fromUtf8(UIformatValue(obj, &f.value, f.decimals, f.format)));
        if (changed("alignment")) makeEdit(UIcontrolInt(obj, "alignment", 0), false, true);
        setReadOnly(UIcontrolInt(obj, "outputOnly", 0) != 0);
    }
}

void UIfield::commit(int reason) {
    const OMobj_id obj = objectId;
    if (destroying_ || !edit_) return;
    // An output-only field never writes, whatever event asked for the commit.
    if (UIcontrolInt(obj, "outputOnly", 0) != 0) return;
    if (!UIcontrolCommits(obj, reason)) return;
    FieldValues f = field_values(obj);
    OMobj_id value_obj = OMfind_subobj(obj, OMstr_to_name("value"), 0);
    if (OMis_null_obj(value_obj)) return;
    // Only the first line counts: "12" followed by a line with "7" is read as 12.
    const QString first = editText().section('\n', 0, 0);
    const std::string typed = first.toStdString();
    double v = 0.0;
    if (!kt::ui::parse_typed_number(typed.c_str(), &v)) {
        // No number: the value stays, and the field shows it again.
        QApplication::beep();
        ERRerror("UIfield::commit", 1, ERR_WARNING, "\"%s\" is not a number: the value is left as it was",
                 typed.c_str());
        double shown = f.value;
        setEditText(QString::fromUtf8(UIformatValue(obj, &shown, f.decimals, f.format)));
        return;
    }
    // Held to the bounds before it is written, so that no module sees a value out of range.
    if (f.has_min && v < f.min) {
        v = f.min;
    } else if (f.has_max && v > f.max) {
        v = f.max;
    }
    // The text is put in its final form before the value is set, because setting it can run other
    // code, a refresh of this field included. No member is touched after that.
    setEditText(QString::fromUtf8(UIformatValue(obj, &v, f.decimals, f.format)));
    // This object has to live until the value is set, so it stays a named local in the same scope.
    UIuserEdit edit(value_obj);
    OMset_real_val(value_obj, v);
}

void UIfield::nextField() {
    UIcontrolFocusNext(this);
}

void UIfield::takeFocus() {
    const bool active = UIcontrolActive(objectId);
    UIcontrolTakeFocus(this, edit_, active);
    if (!active || !edit_) return;
    // Everything is selected so that the first key typed replaces the old value.
    if (auto* l = qobject_cast<QLineEdit*>(edit_)) l->selectAll();
    if (auto* t = qobject_cast<QPlainTextEdit*>(edit_)) {
        t->selectAll();
        t->ensureCursorVisible();
    }
}

QWidget* UIfield::innerControl() {
    return edit_ ? edit_.data() : widget();
}

int UIfield::onCreate() {
    UIwindInstance(this);
    if (widget()) widget()->setWindowTitle(QStringLiteral("Text Widget"));
    // The edit control must exist before displayValue, which writes its text into it.
    makeEdit(UIcontrolInt(objectId, "alignment", 0), false, true);
    applyFont();
    referenceSeq = -1;
    displayValue();
    if (edit_) edit_->setEnabled(UIcontrolActive(objectId));
    return 0;
}

void UIfield::onSize(int type, int cx, int cy) {
    UIwindOnSize(this, type, cx, cy);
    // The edit control fills the whole window, so it follows each change of size.
    if (edit_ && widget()) edit_->setGeometry(widget()->rect());
}

void UIfield::onDestroy() {
    // The flag makes a late commit return at once, and clearing the owners keeps remaining events
    // of the edit control from reaching the field while the base class tears it down.
    destroying_ = true;
    if (auto* l = dynamic_cast<UIeditLine*>(edit_.data())) l->keys.owner = nullptr;
    if (auto* t = dynamic_cast<UIeditText*>(edit_.data())) t->keys.owner = nullptr;
    UIcontrol::onDestroy();
}

intptr_t UIfield::message(int msg, intptr_t wparam, UIwindow* child) {
    switch (msg) {
    case UI_MSG_COMMIT_TEXT:
        // For this message wparam carries the reason, UI_COMMIT_ENTER or UI_COMMIT_FOCUS_LOST,
        // which commit passes on to UIcontrolCommits.
        commit(static_cast<int>(wparam));
        return 0;
    case UI_MSG_FOCUS_NEXT:
        nextField();
        return 0;
    case UI_MSG_TAKE_FOCUS:
        takeFocus();
        return 1;
    default:
        return UIcontrol::message(msg, wparam, child);
    }
}

int UIfieldUpdate(OMobj_id obj, int mask, int seq) {
    return UIcontrolUpdate<UIfield>(obj, mask, seq, UIfieldRefresh, UIfieldCreate);
}

int UIfieldCreate(OMobj_id obj) {
    return UIcontrolCreateLabelled<UIfield>(obj, "Field", 3);
}

void UIfieldRefresh(UIfield* field, OMobj_id obj) {
    if (!field || UIoffscreenMode || !field->widget()) return;
    field->beginRefresh();
    UIwindRefresh(field, obj);
    // One changed name is enough, since displayValue reads the parameters afresh; the break avoids
    // formatting the same value several times.
    for (const char* name :
         {"min", "max", "decimalPoints", "mode", "value", "outputOnly", "format", "alignment"}) {
        if (field->changed(name)) {
            field->displayValue();
            break;
        }
    }
    // displayValue handles neither the enabled state nor the colour, so these two are tested
    // separately.
    if (field->changed("active") && field->edit()) field->edit()->setEnabled(UIcontrolActive(obj));
    if (field->changed("color")) field->applyColoursTo(field->edit(), QPalette::Base, QColor(Qt::white));
}
