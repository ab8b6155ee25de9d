/*
 * Keeps a text field and its object in step. UItextCreate works out the size and makes the
 * control, onCreate fills the edit control from the object, commit writes the user's text back,
 * and UItextRefresh carries later object changes into the field. Text crosses between the two
 * through toEdit and fromEdit, which have to stay inverse to each other. Sizes given in rows or
 * columns are turned into pixels by font metrics, and the result is stored in the object only when
 * it differs.
 */
#include "src/ui/ui_text.h"

#include <QApplication>
#include <QFontMetrics>
#include <QWidget>

#include <algorithm>
#include <new>

#include "src/ui/ui_appearance.h"
#include "src/ui/ui_binding.h"
#include "src/ui/ui_control_rules.h"
#include "src/ui/ui_scale_format.h"

namespace {

// The metrics of a font as rows and columns use them.
struct TextMetrics {
    // Leading can be negative in some fonts; metrics_of raises it to 0 so that it never shrinks a
    // row.
    int height = 0;
    int external_leading = 0;
    int max_char_width = 0;
};

TextMetrics metrics_of(const QFont& font) {
    const QFontMetrics fm(font);
    return {fm.height(), std::max(0, fm.leading()), fm.maxWidth()};
}

// Later sources override earlier ones: the application font, then the widget's own, then the
// window's font set if it can be resolved. A null window gives the application font, which
// UItextCreate uses because no control exists yet.
TextMetrics window_metrics(UIwindow* w) {
    QFont font = QApplication::font();
    if (w && w->widget()) font = w->widget()->font();
    if (w && w->fontSet && UIappearance().fontOfSet) UIappearance().fontOfSet(w->fontSet, &font);
    return metrics_of(font);
}

}  // namespace

QString UItext::toEdit(const std::string& text) {
    // The control's own line form is the line feed: each pair shows as one line break.
    QString shown = QString::fromStdString(kt::ui::text_to_edit(text));
    // The object's "a\nb" becomes "a\r\nb" in the conversion above and "a\nb" again here.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

// Runs toEdit backwards. It expects bare line feeds, as a pair already present would gain a second
// carriage return.
std::string UItext::fromEdit(const QString& shown) {
    QString pairs = shown;
    pairs.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    std::string text = pairs.toStdString();
    kt::ui::text_from_edit(text);
    return text;
}

// Nothing is written during destruction, without an edit control, or when the object's rules turn
// this reason down.
void UItext::commit(int reason) {
    if (destroying_ || !edit_) return;
    const OMobj_id obj = objectId;
    if (!UIcontrolCommits(obj, reason)) return;
    const std::string text = fromEdit(editText());
    // The guard lives to the end of the function, so the write below falls within its scope.
    UIuserEdit edit(obj);
    UIsetNameStrVal(obj, "text", text.c_str());
}

int UItext::onCreate() {
    UIwindInstance(this);
    if (widget()) widget()->setWindowTitle(QStringLiteral("Text Widget"));
    const std::string text = UIcontrolString(objectId, "text", "");
    const bool multi = UIcontrolInt(objectId, "multiLine", 0) != 0;
    // The edit control has to be made first, since the font, text, read-only and enabled settings
    // below apply to it.
    makeEdit(UIcontrolInt(objectId, "alignment", 0), multi, false);
    applyFont();
    setEditText(toEdit(text));
    setReadOnly(UIcontrolInt(objectId, "outputOnly", 0) != 0);
    if (edit_) edit_->setEnabled(UIcontrolActive(objectId));
    return 0;
}

int UItextUpdate(OMobj_id obj, int mask, int seq) {
    return UIcontrolUpdate<UItext>(obj, mask, seq, UItextRefresh, UItextCreate);
}

// Starts from a default size, then lets "rows" replace the height and "columns" the width, each
// independently of the other.
int UItextCreate(OMobj_id obj) {
    if (!UIcontrolsCanCreate()) return 0;
    const TextMetrics m = window_metrics(nullptr);
    const int x = UIcontrolInt(obj, "x", 0), y = UIcontrolInt(obj, "y", 0);
    int width = 0, height = 0;
    UIcomputeDefaultSize(obj, 4, "Text Widget", &width, &height);
    bool write_width = false, write_height = false;
    int rows = 0, columns = 0;
    if (UIgetNameIntVal(obj, "rows", &rows) == 1) {
        height = kt::ui::text_rows_height(rows, m.height, m.external_leading);
        int old = 0;
        // The size is written back only if "height" is missing or different: a stored 20 against a
        // computed 48 is written, a stored 48 is left alone. "width" follows the same rule.
        write_height = UIgetNameIntVal(obj, "height", &old) != 1 || old != height;
    }
    if (UIgetNameIntVal(obj, "columns", &columns) == 1) {
        width = kt::ui::text_columns_width(columns, m.max_char_width);
        int old = 0;
        write_width = UIgetNameIntVal(obj, "width", &old) != 1 || old != width;
    }
    auto* text = new (std::nothrow) UItext();
    if (!text) return 0;
    if (!UIcontrolMake(text, obj, QRect(x, y, width, height))) return 0;
    if (write_width || write_height) {
        UIuserEdit edit(obj);
        if (write_width) UIsetNameIntVal(obj, "width", width);
        if (write_height) UIsetNameIntVal(obj, "height", height);
    }
    return 1;
}

void UItextRefresh(UItext* text, OMobj_id obj) {
    if (!text || UIoffscreenMode || !text->widget()) return;
    // Comes before the changed() tests below, which decide what this refresh has to apply.
    text->beginRefresh();
    UIwindRefresh(text, obj);
    text->setReadOnly(UIcontrolInt(obj, "outputOnly", 0) != 0);
    if (text->changed("text")) text->setEditText(UItext::toEdit(UIcontrolString(obj, "text", "")));
    if (text->changed("multiLine") || text->changed("alignment")) {
        text->makeEdit(UIcontrolInt(obj, "alignment", 0), UIcontrolInt(obj, "multiLine", 0) != 0,
                       false);
        text->applyFont();
    }
    // Starting from the current size means that a change of "rows" alone keeps the width, and a
    // change of "columns" alone keeps the height.
    QRect r = text->widget()->rect();
    bool sized = false, write_width = false, write_height = false;
    const TextMetrics m = window_metrics(text);
    int rows = 0, columns = 0, old = 0;
    if (text->changed("rows") && UIgetNameIntVal(obj, "rows", &rows) == 1) {
        r.setHeight(kt::ui::text_rows_height(rows, m.height, m.external_leading));
        // The old value is compared only when the read succeeded, so a leftover from an earlier
        // read cannot matter.
        write_height = UIgetNameIntVal(obj, "height", &old) != 1 || old != r.height();
        sized = true;
    }
    if (text->changed("columns") && UIgetNameIntVal(obj, "columns", &columns) == 1) {
        r.setWidth(kt::ui::text_columns_width(columns, m.max_char_width));
        write_width = UIgetNameIntVal(obj, "width", &old) != 1 || old != r.width();
        sized = true;
    }
    if (sized) {
        // Both dimensions are applied in one resize, even when the object already holds the right
        // numbers.
        UIwindSetSize(text, r.width(), r.height());
        if (write_width || write_height) {
            UIuserEdit edit(obj);
            if (write_width) UIsetNameIntVal(obj, "width", r.width());
            if (write_height) UIsetNameIntVal(obj, "height", r.height());
        }
    }
    if (text->changed("active") && text->edit()) text->edit()->setEnabled(UIcontrolActive(obj));
    if (text->changed("color"))
        text->applyColoursTo(text->edit(), QPalette::Base, QColor(Qt::white));
}
