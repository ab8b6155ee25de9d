/*
 * Asks the user a question in a message box and stores the answer as a number in the object that
 * asked. Update reads the object's values, maps them to a button set and an icon code, and calls
 * KTcustomMessageBoxAsk. That function goes to the dialog service when there are no windows, and
 * otherwise runs a CCustomMessageBox and translates its result. The functions for button sets,
 * icon codes, sizes and labels need no display, and both routes use the same labels. The free
 * functions at the end create, destroy and call the binding object by way of its OMXgroup base.
 */
#include "src/ui/ui_custom_message_box.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/base/err.h"
#include "platform/os/dialog_service.h"
#include "platform/os/language.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_dialog_box.h"
#include "src/ui/ui_startup.h"
#include "src/ui/ui_window.h"

// ---- the model ----

int KTcustomMessageBoxButtonSet(int button_type) {
    switch (button_type) {
    case 0: return KT_MSGBOX_YES_NO;
    case 1: return KT_MSGBOX_YES_CANCEL;
    default: return KT_MSGBOX_YES_NO_CANCEL;
    }
}

int KTcustomMessageBoxIconCode(int icon_type) {
    switch (icon_type) {
    case 0: return KT_MSGBOX_ICON_ERROR;
    case 1: return KT_MSGBOX_ICON_QUESTION;
    case 2: return KT_MSGBOX_ICON_INFORMATION;
    default: return KT_MSGBOX_ICON_WARNING;
    }
}

int KTcustomMessageBoxIconImage(int icon_code) {
    // These picture numbers are ordered differently from icon_type: an error is icon_type 0 but
    // picture 2. icon_picture switches on them, so the two functions have to change together.
    switch (icon_code) {
    case KT_MSGBOX_ICON_ERROR: return 2;
    case KT_MSGBOX_ICON_QUESTION: return 1;
    case KT_MSGBOX_ICON_INFORMATION: return 0;
    default: return 3;
    }
}

KTmessageBoxSize KTcustomMessageBoxSize(const std::string& text) {
    std::string t = text;
    // With a closing line feed added, the last line is counted like the others. An empty text
    // becomes one line of no width and gets the minimum size, 300 by 120.
    if (t.empty() || t.back() != '\n') t += '\n';
    // A line feed at the very start belongs to the first line.
    int longest = 0;
    int lines = 0;
    size_t start = 0;
    size_t from = 1;
    while (start < t.size()) {
        // In the first round the search starts at index 1, which skips a leading line feed:
        // "\nabc" counts as one line. The clamp matters for a text that is just "\n", where the
        // last index is 0.
        size_t end = t.find('\n', std::min(from, t.size() - 1));
        if (end == std::string::npos) end = t.size();
        longest = std::max(longest, kt::os::displayWidth(std::string_view(t).substr(start, end - start)));
        ++lines;
        start = end + 1;
        from = start;
    }
    KTmessageBoxSize s;
    // A longest line of 60 columns gives 60 * 7 - 10 = 410 pixels, and four lines give 4 * 15 + 80
    // = 140. The minimum width holds up to 44 columns and the minimum height up to two lines.
    s.width = std::max(longest * 7 - 10, 300);
    s.height = std::max(lines * 15 + 80, 120);
    return s;
}

KTmessageBoxLabels KTcustomMessageBoxLabels(const char* yes, const char* no, const char* cancel) {
    const bool japanese = kt::os::language() == kt::os::Language::Japanese;
    KTmessageBoxLabels l;
    // The & marks the shortcut letter of a Qt button; the Japanese labels carry the same letters
    // Y, N and C in parentheses.
    l.yes = yes ? yes : japanese ? "はい(&Y)" : "&Yes";
    l.no = no ? no : japanese ? "いいえ(&N)" : "&No";
    l.cancel = cancel ? cancel : japanese ? "ｷｬﾝｾﾙ(&C)" : "&Cancel";
    return l;
}

// ---- the box on the display ----

namespace {

QPixmap icon_picture(int icon_code, const QStyle* style) {
    QStyle::StandardPixmap sp = QStyle::SP_MessageBoxWarning;
    switch (KTcustomMessageBoxIconImage(icon_code)) {
    case 0: sp = QStyle::SP_MessageBoxInformation; break;
    case 1: sp = QStyle::SP_MessageBoxQuestion; break;
    case 2: sp = QStyle::SP_MessageBoxCritical; break;
    default: break;
    }
    // Without a style the result is a null pixmap, and the icon label then shows nothing.
    return style ? style->standardIcon(sp).pixmap(32, 32) : QPixmap();
}

}  // namespace

CCustomMessageBox::CCustomMessageBox(QWidget* owner, const std::string& text,
                                     const std::string& caption, int button_set, int icon_code,
                                     const char* yes, const char* no, const char* cancel)
    : QDialog(owner), button_set_(button_set), size_(KTcustomMessageBoxSize(text)) {
    setObjectName("CCustomMessageBox");
    // Only its buttons close the box: no close button on its caption, above other windows.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowStaysOnTopHint);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(QString::fromStdString(caption));
    // The icon is a picture the box owns: it goes with the box.
    icon_ = icon_picture(icon_code, style());
    icon_label_ = new QLabel(this);
    icon_label_->setObjectName("icon");
    icon_label_->setPixmap(icon_);
    text_ = new QLabel(QString::fromStdString(text), this);
    text_->setObjectName("text");
    // QLabel would otherwise guess the format and could treat a message with angle brackets as
    // rich text.
    text_->setTextFormat(Qt::PlainText);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text_->setWordWrap(true);
    const KTmessageBoxLabels labels = KTcustomMessageBoxLabels(yes, no, cancel);
    yes_button_ = new QPushButton(QString::fromStdString(labels.yes), this);
    yes_button_->setObjectName("yes");
    // Enter presses Yes even while No or Cancel has the focus, because those two have autoDefault
    // off and do not take over as default button. Space presses the focused button.
    yes_button_->setDefault(true);
    yes_button_->setAutoDefault(true);
    no_button_ = new QPushButton(QString::fromStdString(labels.no), this);
    no_button_->setObjectName("no");
    no_button_->setAutoDefault(false);
    cancel_button_ = new QPushButton(QString::fromStdString(labels.cancel), this);
    cancel_button_->setObjectName("cancel");
    cancel_button_->setAutoDefault(false);
    connect(yes_button_, &QPushButton::clicked, this, &QDialog::accept);
    connect(no_button_, &QPushButton::clicked, this, [this] {
        // No and Cancel both finish with QDialog::Rejected, so this flag is what tells them apart
        // afterwards. It is set before reject() so that code run by the closing already sees it.
        no_ = true;
        reject();
    });
    connect(cancel_button_, &QPushButton::clicked, this, &QDialog::reject);
    // The layout measures the three buttons and the text, so it comes after they have been created
    // and labelled.
    layOut();
}

void CCustomMessageBox::layOut() {
    // The buttons' size: the largest label's, never below the classic 56 by 23 pixels.
    int bw = 56, bh = 23;
    // The button that is hidden further down is measured too, so its label can also widen the
    // others.
    for (QPushButton* b : {yes_button_, no_button_, cancel_button_}) {
        const QSize hint = b->sizeHint();
        bw = std::max(bw, hint.width());
        bh = std::max(bh, hint.height());
    }
    int W = size_.width;
    int H = size_.height;
    // The size follows the text; a font wider or taller than the classic one still shows it
    // whole, and three buttons still fit side by side.
    W = std::max(W, 3 * bw + 40);
    // The wrapped height depends on the width, so W has to be final here. The text is inset by 60
    // on the left and 10 on the right.
    const int text_h = text_->heightForWidth(W - 70);
    H = std::max(H, text_h + 65);
    setFixedSize(W, H);
    icon_label_->setGeometry(8, 12, 40, 40);
    text_->setGeometry(60, 15, W - 70, H - 65);
    // In a box of 300 by 120 with buttons of 56 by 23, the row starts at y = 87 while the text
    // area ends at 70.
    const int y = H - bh - 10;
    const int cx = W / 2, half = bw / 2;
    for (QPushButton* b : {yes_button_, no_button_, cancel_button_}) b->resize(bw, bh);
    // With two buttons, the pair is centred around a gap of 10: at W = 300 and bw = 56, they start
    // at 89 and 155. The unused button is hidden explicitly, which answer_by_script relies on.
    switch (button_set_) {
    case KT_MSGBOX_YES_NO:
        yes_button_->move(cx - bw - 5, y);
        no_button_->move(cx + 5, y);
        cancel_button_->hide();
        break;
    case KT_MSGBOX_YES_CANCEL:
        yes_button_->move(cx - bw - 5, y);
        cancel_button_->move(cx + 5, y);
        no_button_->hide();
        break;
    default:
        // The middle button is centred and the others stand 5 pixels away from it: at W = 300 and
        // bw = 56, they start at 61, 122 and 183. An unknown button set also ends up here and
        // shows all three.
        yes_button_->move(cx - half - bw - 5, y);
        no_button_->move(cx - half, y);
        cancel_button_->move(cx + half + 5, y);
        break;
    }
}

namespace {

kt::os::DialogButtons buttons_of_set(int button_set) {
    switch (button_set) {
    case KT_MSGBOX_YES_NO: return kt::os::DialogButtons::YesNo;
    case KT_MSGBOX_YES_CANCEL: return kt::os::DialogButtons::YesCancel;
    default: return kt::os::DialogButtons::YesNoCancel;
    }
}

kt::os::DialogIcon icon_of_code(int icon_code) {
    switch (icon_code) {
    case KT_MSGBOX_ICON_ERROR: return kt::os::DialogIcon::Error;
    case KT_MSGBOX_ICON_QUESTION: return kt::os::DialogIcon::Question;
    case KT_MSGBOX_ICON_INFORMATION: return kt::os::DialogIcon::Information;
    default: return kt::os::DialogIcon::Warning;
    }
}

int result_of(kt::os::DialogAnswer a) {
    switch (a) {
    case kt::os::DialogAnswer::Yes: return 0;
    case kt::os::DialogAnswer::No: return 1;
    case kt::os::DialogAnswer::Cancel: return 2;
    // An answer that is none of the three becomes -1, which Update does not store.
    default: return -1;
    }
}

// The box placed over the window the user works in when its owner is not on the screen (the
// hidden shell owns the boxes of objects without a parent).
void place_over_main(QDialog& box) {
    QWidget* owner = box.parentWidget();
    // With a visible owner the box is not moved here, and Qt places it over its parent.
    if (owner && owner->window()->isVisible()) return;
    QWidget* over = nullptr;
    const OMobj_id main = UIget_main_shell();
    // The main shell's window comes first, then the active window, and last the free area of the
    // primary screen.
    if (!OMis_null_obj(main)) {
        if (UIwindow* w = UIgetCxxHandle(main); w && w->widget()) over = w->widget()->window();
    }
    if (!over) over = QApplication::activeWindow();
    QRect area;
    if (over && over->isVisible()) {
        area = over->frameGeometry();
    } else if (QScreen* s = QApplication::primaryScreen()) {
        area = s->availableGeometry();
    }
    // This needs the box's final size, which the constructor has already fixed in layOut. With no
    // usable area the box stays where Qt puts it.
    if (area.isValid()) box.move(area.center() - QPoint(box.width() / 2, box.height() / 2));
}

// On a display, a run that answers its boxes itself (KT_DIALOG_ANSWER) presses the button of the
// word; a word the box has no button for presses the one that changes nothing.
void answer_by_script(CCustomMessageBox& box, const kt::os::DialogRequest& request,
                      const char* word) {
    kt::os::DialogAnswer a = kt::os::DialogAnswer::None;
    // Yes is shown in every button set, so its word needs no check. For No and Cancel, isHidden()
    // reports the explicit hide() from layOut, even though the box itself is not on the screen
    // yet.
    if (::strcasecmp(word, "yes") == 0 || ::strcasecmp(word, "ok") == 0) a = kt::os::DialogAnswer::Yes;
    if (::strcasecmp(word, "no") == 0 && !box.noButton()->isHidden()) a = kt::os::DialogAnswer::No;
    if (::strcasecmp(word, "cancel") == 0 && !box.cancelButton()->isHidden())
        a = kt::os::DialogAnswer::Cancel;
    if (a == kt::os::DialogAnswer::None) a = kt::os::defaultAnswer(request);
    ERRprint(2, "dialog: %s: %s [%s]\n", ERRone_line(request.caption).c_str(),
             ERRone_line(request.text).c_str(), kt::os::dialogAnswerName(a));
    QPushButton* b = a == kt::os::DialogAnswer::Yes  ? box.yesButton()
                     : a == kt::os::DialogAnswer::No ? box.noButton()
                                                     : box.cancelButton();
    QPointer<QPushButton> target(b);
    // The click has to wait for the event loop that exec() starts; clicked now, it would close a
    // box that is not running yet, and exec() would then wait for an answer. The timer belongs to
    // the box and the pointer empties itself, so neither outlives its widget.
    QTimer::singleShot(0, &box, [target] {
        if (target) target->click();
    });
}

}  // namespace

int KTcustomMessageBoxAsk(QWidget* owner, const std::string& text, const std::string& caption,
                          int button_set, int icon_code, const char* yes, const char* no,
                          const char* cancel) {
    kt::os::DialogRequest request;
    request.buttons = buttons_of_set(button_set);
    request.icon = icon_of_code(icon_code);
    request.caption = caption;
    request.text = text;
    // No widget may be created without windows, so the labels travel in the request instead.
    if (!UIwindows_available()) {
        const KTmessageBoxLabels labels = KTcustomMessageBoxLabels(yes, no, cancel);
        request.yesLabel = labels.yes;
        request.noLabel = labels.no;
        request.cancelLabel = labels.cancel;
        return result_of(kt::os::ask(request));
    }
    CCustomMessageBox box(owner ? owner->window() : nullptr, text, caption, button_set, icon_code,
                          yes, no, cancel);
    place_over_main(box);
    int r;
    // A dialog runner comes before KT_DIALOG_ANSWER, so the word from the environment is ignored
    // while a runner is set.
    if (UIhas_dialog_runner()) {
        r = UIrunDialog(box);
    } else {
        if (const char* word = std::getenv("KT_DIALOG_ANSWER"); word && *word)
            answer_by_script(box, request, word);
        r = box.exec();
    }
    if (r == QDialog::Accepted) return 0;
    // Escape rejects without setting the flag and so counts as Cancel, also in a box with just Yes
    // and No.
    if (r == QDialog::Rejected) return box.noPressed() ? 1 : 2;
    return -1;
}

// ---- the object's binding ----

Keltrova_KTUIcustomMessageBox::Keltrova_KTUIcustomMessageBox(OMobj_id id)
    : OMXgroup(id, nullptr, OMX_TOP, nullptr, "Keltrova.KTUIcustomMessageBox") {}

void* Keltrova_KTUIcustomMessageBox::class_cast(const char* name) {
    // A null or different name is passed on to the base class.
    return name && std::strcmp(name, "Keltrova_KTUIcustomMessageBox") == 0
               ? this
               : OMXgroup::class_cast(name);
}

OMXgroup* Keltrova_KTUIcustomMessageBox__inst(OMobj_id id) {
    auto* object = new (std::nothrow) Keltrova_KTUIcustomMessageBox(id);
    if (!object) return nullptr;
    // The class pointer is set up once the object is complete, and __free releases it before the
    // delete.
    object->init_class_ptr();
    return object;
}

void Keltrova_KTUIcustomMessageBox__free(OMXgroup* group) {
    if (!group) return;
    group->free_class_ptr();
    delete group;
}

int Keltrova_KTUIcustomMessageBox__Update__stub(OMXgroup* group, int mask, int seq) {
    // The cast goes by class name first, so a group of another class gives 0 and its memory is not
    // read as this type.
    auto* box = group ? static_cast<Keltrova_KTUIcustomMessageBox*>(
                            group->class_cast("Keltrova_KTUIcustomMessageBox"))
                      : nullptr;
    return box ? box->Update(mask, seq) : 0;
}

namespace {

// A text value; unset or missing gives no text.
bool read_text(OMobj_id obj, const char* name, std::string* out) {
    char* t = nullptr;
    if (UIgetNameStrVal(obj, name, &t, 0) != 1 || !t) return false;
    *out = t;
    // The text handed over is allocated, and it is released here once copied.
    std::free(t);
    return true;
}

}  // namespace

int Keltrova_KTUIcustomMessageBox::Update(int, int) {
    const OMobj_id obj = obj_id();
    int visible = 0;
    if (UIgetNameIntVal(obj, "visible", &visible) != 1 || visible == 0) return 1;
    // These stay 0 when the object has no such value, which means Yes and No with the error icon.
    int button_type = 0, icon_type = 0;
    UIgetNameIntVal(obj, "button_type", &button_type);
    UIgetNameIntVal(obj, "icon_type", &icon_type);
    std::string text, caption, yes, no, cancel;
    read_text(obj, "Text", &text);
    read_text(obj, "Caption", &caption);
    // Whether a label exists is kept apart from its text: a missing one is passed as null and gets
    // the default, while an empty one stays empty.
    const bool has_yes = read_text(obj, "label_yes", &yes);
    const bool has_no = read_text(obj, "label_no", &no);
    const bool has_cancel = read_text(obj, "label_cancel", &cancel);
    QWidget* owner = nullptr;
    if (UIwindows_available()) {
        UIwindow* w = UIgetParentCxxHandle(obj);
        owner = w ? w->widget() : nullptr;
    }
    const int result = KTcustomMessageBoxAsk(
        owner, text, caption, KTcustomMessageBoxButtonSet(button_type),
        KTcustomMessageBoxIconCode(icon_type), has_yes ? yes.c_str() : nullptr,
        has_no ? no.c_str() : nullptr, has_cancel ? cancel.c_str() : nullptr);
    OMpush_ctx(obj, 1, 0, 0);
    // The answer is stored before "visible" is cleared, so it is in place by the time "visible"
    // turns 0. On -1 the earlier "result" is kept, but "visible" is cleared all the same.
    if (result >= 0) UIsetNameIntVal(obj, "result", result);
    UIsetNameIntVal(obj, "visible", 0);
    OMpop_ctx(obj);
    return 1;
}
