// What the choice controls (radio and option boxes, option menus, lists, combo boxes) share
// beyond the control base: the text metrics of a window's font, values that may not read, and
// command items resolved from a "cmdList".
#pragma once

#include <QFont>
#include <QMouseEvent>

#include <optional>
#include <string>

#include "platform/om/om.h"
#include "src/ui/ui_window.h"

namespace kt::ui {

// The font metrics the layouts of the controls are made of (pixels).
struct TextMetrics {
    int height = 0;       // ascent + descent
    int leading = 0;      // external leading
    int aveCharWidth = 0;
};
// Of the window's font set, else of the application's font.
TextMetrics window_text_metrics(const UIwindow* window);
// The font of the window's font set, or the application's font.
QFont window_font(const UIwindow* window);

// A value of the object, or nothing when missing or unreadable.
std::optional<int> int_value(OMobj_id obj, const char* name);
std::optional<std::string> str_value(OMobj_id obj, const char* name);
// Element i of a string array, or nothing when it does not read or has no value.
std::optional<std::string> str_element(OMobj_id array, int64_t i);

// Element i of the object's "cmdList", resolved to the item object; the null id when it cannot
// be fetched or refers to nothing.
OMobj_id command_item(OMobj_id obj, int i);
// Whether the item is a command item (made from UIoption or a type derived from it).
bool is_command_item(OMobj_id item);
// The item's "label", or its own name when the label has no value.
std::string item_label(OMobj_id item);

// A right double click on an inner control handed to the nearest window of the layer above it,
// at the place in that window, with the button and modifier keys → false when no window took it
// (the control then handles the click itself).
bool forward_right_double_click(QWidget* inner, QMouseEvent* event);

}  // namespace kt::ui
