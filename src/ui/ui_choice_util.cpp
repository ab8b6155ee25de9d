/*
 * Wraps the object layer's status-code reads so that a failed read becomes an empty optional or
 * the null id. Text arrives in a heap buffer that the reader here must free, so it is copied into
 * a std::string first. The other helpers choose a window's font and carry a right double click up
 * the widget tree.
 */
#include "src/ui/ui_choice_util.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>

#include <cstdlib>
#include <memory>

#include "src/ui/ui_access.h"
#include "src/ui/ui_binding.h"

namespace kt::ui {

namespace {
struct FreeText {
    void operator()(char* s) const { std::free(s); }
};
}  // namespace

QFont window_font(const UIwindow* window) {
    QFont font = QApplication::font();
    if (window && window->fontSet && UIappearance().fontOfSet) {
        QFont set;
        // The application's font stays in place when the lookup fails, because the looked-up font
        // is taken over only on success.
        if (UIappearance().fontOfSet(window->fontSet, &set)) font = set;
    }
    return font;
}

TextMetrics window_text_metrics(const UIwindow* window) {
    const QFontMetrics fm(window_font(window));
    return {fm.height(), fm.leading(), fm.averageCharWidth()};
}

std::optional<int> int_value(OMobj_id obj, const char* name) {
    int v = 0;
    if (UIgetNameIntVal(obj, name, &v) != 1) return std::nullopt;
    return v;
}

std::optional<std::string> str_value(OMobj_id obj, const char* name) {
    char* raw = nullptr;
    if (UIgetNameStrVal(obj, name, &raw, 0) != 1 || !raw) {
        // Covers a buffer that was set although the status is not 1; freeing null does nothing.
        std::free(raw);
        return std::nullopt;
    }
    std::unique_ptr<char, FreeText> text(raw);
    return std::string(text.get());
}

std::optional<std::string> str_element(OMobj_id array, int64_t i) {
    char* raw = nullptr;
    if (OMget_str_array_val(array, i, &raw, 0) != 1 || !raw) {
        std::free(raw);
        return std::nullopt;
    }
    std::unique_ptr<char, FreeText> text(raw);
    return std::string(text.get());
}

OMobj_id command_item(OMobj_id obj, int i) {
    if (i < 0) return OMnull_obj;
    const OMobj_id list = OMfind_subobj(obj, OMstr_to_name("cmdList"), 1);
    if (OMis_null_obj(list)) return OMnull_obj;
    OMobj_id elem = OMnull_obj;
    // Two steps are needed: the array yields an element, and OMget_obj_val then follows it to the
    // item.
    if (OMget_array_val(list, i, &elem, 0) != 1 || OMis_null_obj(elem)) return OMnull_obj;
    OMobj_id item = OMnull_obj;
    if (OMget_obj_val(elem, &item) != 1 || OMis_null_obj(item)) return OMnull_obj;
    return item;
}

bool is_command_item(OMobj_id item) {
    static const char* const kPaths[] = {"UIoption", "UI.UIoption"};
    for (const char* path : kPaths) {
        const OMobj_id templ = OMfind_str_subobj(OMtempl_obj, path, 1);
        if (!OMis_null_obj(templ) && OMmatch_obj(templ, item, 0x21)) return true;
    }
    return false;
}

std::string item_label(OMobj_id item) {
    if (std::optional<std::string> label = str_value(item, "label")) return *label;
    const char* name = OMret_obj_name(item);
    return name ? name : "";
}

bool forward_right_double_click(QWidget* inner, QMouseEvent* event) {
    if (!inner || event->button() != Qt::RightButton) return false;
    // The walk starts at the parent, so a window bound to the inner control itself is passed over.
    // With the control at (10, 20) in its parent, a click at (5, 5) arrives there as (15, 25).
    for (QWidget* p = inner->parentWidget(); p; p = p->parentWidget()) {
        UIwindow* w = UIwindow::fromWidget(p);
        if (!w) continue;
        const QPoint at = inner->mapTo(p, event->position().toPoint());
        unsigned keys = UI_MK_RBUTTON;
        if (event->modifiers() & Qt::ControlModifier) keys |= UI_MK_CONTROL;
        if (event->modifiers() & Qt::ShiftModifier) keys |= UI_MK_SHIFT;
        w->onRButtonDblClk(keys, at.x(), at.y());
        return true;
    }
    return false;
}

}  // namespace kt::ui
