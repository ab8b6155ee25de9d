// The application's own message box (objects of the type Keltrova.KTUIcustomMessageBox): a
// question with Yes and No, Yes and Cancel, or all three, one of four icons, labels the object
// may give, and a size that follows its text. The answer goes into "result": 0 Yes, 1 No,
// 2 Cancel. Without windows the question goes through the system's dialog service, which
// answers it from KT_DIALOG_ANSWER (or a test's script) as it answers every question.
#pragma once

#include <QDialog>
#include <QPixmap>

#include <string>

#include "platform/om/om.h"
#include "platform/om/omx.h"

class QLabel;
class QPushButton;

// ---- the box's model (no display needed) ----

// Button sets and icon codes as the object's values give them.
enum : int {
    KT_MSGBOX_YES_NO = 0x100000,
    KT_MSGBOX_YES_CANCEL = 0x200000,
    KT_MSGBOX_YES_NO_CANCEL = 0x400000,
};
enum : int {
    KT_MSGBOX_ICON_ERROR = 16,
    KT_MSGBOX_ICON_QUESTION = 32,
    KT_MSGBOX_ICON_WARNING = 48,
    KT_MSGBOX_ICON_INFORMATION = 64,
};
// "button_type" 0 → Yes and No, 1 → Yes and Cancel, any other → all three.
int KTcustomMessageBoxButtonSet(int button_type);
// "icon_type" 0 → error, 1 → question, 2 → information, any other → warning.
int KTcustomMessageBoxIconCode(int icon_type);
// The picture of an icon code in the icon strip: 0 information, 1 question, 2 error, 3 warning.
int KTcustomMessageBoxIconImage(int icon_code);

// The box's size in pixels from its text: the longest line's displayed width in columns (a wide
// character takes two) times 7, less 10, at least 300; 15 pixels a line plus 80, at least 120.
// A text that does not end in a line feed is counted as if it did.
struct KTmessageBoxSize {
    int width = 0;
    int height = 0;
};
KTmessageBoxSize KTcustomMessageBoxSize(const std::string& text);

// The labels of the three buttons: the given ones (null: the default, "&Yes", "&No", "&Cancel",
// or their Japanese forms when the user's language is Japanese; an empty one stays empty).
struct KTmessageBoxLabels {
    std::string yes, no, cancel;
};
KTmessageBoxLabels KTcustomMessageBoxLabels(const char* yes, const char* no, const char* cancel);

// ---- the box on the display ----

class CCustomMessageBox : public QDialog {
  public:
    // labels may be null (the defaults); icon_code one of KT_MSGBOX_ICON_*.
    CCustomMessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                      int button_set, int icon_code, const char* yes, const char* no,
                      const char* cancel);
    // Yes accepts; No and Cancel (and Escape) reject, and No also sets the No flag.
    bool noPressed() const { return no_; }
    QPushButton* yesButton() const { return yes_button_; }
    QPushButton* noButton() const { return no_button_; }
    QPushButton* cancelButton() const { return cancel_button_; }
    QLabel* textLabel() const { return text_; }
    // The icon the box shows; it belongs to the box and goes with it.
    const QPixmap& iconPixmap() const { return icon_; }
    KTmessageBoxSize boxSize() const { return size_; }

  private:
    void layOut();

    bool no_ = false;
    QPixmap icon_;
    int button_set_;
    KTmessageBoxSize size_;
    QLabel* icon_label_ = nullptr;
    QLabel* text_ = nullptr;
    QPushButton* yes_button_ = nullptr;
    QPushButton* no_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
};

// Shows the box for an object's values and waits for the answer → 0 Yes, 1 No, 2 Cancel, -1
// when it could not be shown. On the display a dialog runner (tests) or KT_DIALOG_ANSWER answers
// it; without windows the dialog service does.
int KTcustomMessageBoxAsk(QWidget* owner, const std::string& text, const std::string& caption,
                          int button_set, int icon_code, const char* yes, const char* no,
                          const char* cancel);

// The object's binding: the object manager makes one per instanced box and calls its method
// through the stub.
class Keltrova_KTUIcustomMessageBox : public OMXgroup {
  public:
    explicit Keltrova_KTUIcustomMessageBox(OMobj_id id);
    void* class_cast(const char* name) override;
    // Shows the box when "visible" is set, stores the answer in "result" and clears "visible"
    // → 1.
    int Update(int mask, int seq);
};

OMXgroup* Keltrova_KTUIcustomMessageBox__inst(OMobj_id id);
void Keltrova_KTUIcustomMessageBox__free(OMXgroup* group);
int Keltrova_KTUIcustomMessageBox__Update__stub(OMXgroup* group, int mask, int seq);
