// Binding of windows to their objects: the binding when a window is made, the refresh of what
// every window class shares, and the unbinding when the object goes.
#pragma once

#include "platform/om/om.h"

class QFont;
class QImage;
class UIwindow;

// Binds the window (whose objectId is set) to its object: "cxxhandle" and "handle" written, then
// background picture, colours, cursor, font and visibility from the object → 1.
int UIwindInstance(UIwindow* window);
// Applies the common values that changed since the object's "update": geometry, visibility,
// parent, picture, cursor, font, colours.
void UIwindRefresh(UIwindow* window, OMobj_id obj);
// The destroy method of window objects → 1, or 0 when the object has no window.
int UIwindDestroy(OMobj_id obj, int mask, int seq);
// The reference of the refreshes: a value changed when its sequence number is greater. That of
// the object's "update", or, when later, the last one the window's update method has seen.
int UIreference_seq(const UIwindow* window, OMobj_id obj);
// New size, same place.
void UIwindSetSize(UIwindow* window, int width, int height);

// Hooks of the parts of the layer that make colours, cursors and fonts from objects; without
// them the window keeps the defaults (no colour, no cursor, no font set).
struct UIappearanceHooks {
    // "#rrggbb" or one of the colour names → 0x00bbggrr, -1 for anything else.
    int (*colorFromName)(const char* name) = nullptr;
    // (object, name of the cursor sub-object, reference sequence number or -1).
    void (*cursorFromObject)(OMobj_id obj, const char* name, int seq) = nullptr;
    // (window, name of the font sub-object, reference sequence number or -1).
    void (*fontFromAttributes)(UIwindow* window, const char* name, int seq) = nullptr;
    // Loads a picture file into image → true when loaded.
    bool (*loadPixmapFile)(const char* path, QImage* image) = nullptr;
    // The font of a window's font set (UIwindow::fontSet) → true when it has one.
    bool (*fontOfSet)(void* fontSet, QFont* font) = nullptr;
};
void UIset_appearance_hooks(const UIappearanceHooks& hooks);
const UIappearanceHooks& UIappearance();
