// What windows look like by their objects: colours by name, background pictures from files,
// font sets from "fontAttributes" and pointer shapes from cursor objects. The binding and the
// common refresh of windows call these through their hooks (UIinstallAppearance installs them).
//
// Font sets. A window's font set is one of the layer's fonts, made from a description (family,
// height in pixels, weight 100 to 900, slant, set width, font string; each field only when its
// sub-object reads) and kept for the whole run: windows hold them and never free them, and equal
// descriptions share one. A description that gives nothing asks for the default font.
//
// Cursor objects ("cursor" of a window object refers to one):
//   UIcursor        "attach_cursor" (int), "color" (unused): no shape of its own;
//   UIfontCursor    also "cursor_name" and "font_index": a glyph of the X cursor font by name or
//                   by index (2 per glyph); the two are kept in step, but no shape is made;
//   UIpixmapCursor  also "cursor_pixmap" and "mask_pixmap" (with "filename"), and "x", "y",
//                   "width", "height" written from the loaded cursor (hot spot and size).
// Each cursor object keeps its state (the window, the shape, the window's usual pointer) in its
// "local_ptr"; UIcursor_delete releases it. With "attach_cursor" set and a shape loaded, the
// window shows the shape (cursorSet 1); otherwise its usual pointer (cursorSet 0).
#pragma once

#include <QCursor>
#include <QFont>
#include <QImage>

#include <string>

#include "platform/om/om.h"
#include "platform/raster/raster.h"

class UIwindow;

// Installs the hooks of the binding (colours, pictures, cursors, fonts).
void UIinstallAppearance();

// ---- pictures ----

// A raster bitmap as an image of the same pixels (one-bit bitmaps black and white).
QImage UIimageFromBitmap(RSbitmap* bitmap);
// A picture file (UIloadPixmapFile's rules) into image → true when it loaded.
bool UIloadPixmapImage(const char* path, QImage* image);

// ---- fonts ----

struct UIfontDesc {
    std::string family;
    int height = 0;
    int weight = 0;
    int slant = 0;
    int setWidth = 0;
    std::string fontString;
    int mask = 0;  // 1 family, 2 height, 4 weight, 8 slant, 16 set width, 32 font string
};
// The description of a "fontAttributes" object: each of "family", "height", "weight", "slant",
// "set_width" and "fontString" that reads sets its field and its bit of the mask.
UIfontDesc UIfontDescOf(OMobj_id attributes);
// The font set of a description (mask 0: the default font); the layer keeps it.
const QFont* UIinstallFontSet(const UIfontDesc& desc);
// (window, name of its font sub-object, reference sequence number or -1): the window's font set
// from its attributes; a window whose attributes give nothing takes its parent window's font
// set (at binding the default one first; at a refresh below -1 nothing else).
void UIfontFromAttributes(UIwindow* window, const char* name, int seq);

// The font families per language, from the template object "WT_OBJS.WTfonts" (start-up, once,
// before any window): one group per locale, named "default" or after the locale ("ja_JP"), with
// "num_families" and "families" (groups of "family" and "charset" strings), registered with
// LOCALEadd_font_families. Every font set then draws in its own family first, then in the
// families of the user's language, then in the default ones, each as fontconfig finds it.
void WTinit_fonts();
// Each locale group of the group → 1.
int WTinit_font_group(OMobj_id group);
// The families of one locale group → 1 (a group without families registers nothing).
int WTinit_font_locale(OMobj_id locale);

// Metrics of the window's font (its font set, else the default font): ascent, descent, line
// height and average character width in pixels → 1.
struct UItextMetric {
    int ascent = 0;
    int descent = 0;
    int height = 0;
    int aveCharWidth = 0;
};
int UIgetTextMetrics(const UIwindow* window, UItextMetric* metric);

// ---- cursors ----

// The glyph names of the X cursor font, in that font's order: the name at position p has the
// index 2p. Null outside 0 to 76.
const char* UIcursorFontName(int position);
// The position of a name (case counts), or -1.
int UIcursorFontPosition(const char* name);
// (window object, name of its cursor sub-object, reference sequence number, -1 when the window
// was just made): the window's pointer from the cursor object.
void UIcursorFromObject(OMobj_id obj, const char* name, int seq);
// The removal method of cursor objects → 1: releases the state in "local_ptr".
int UIcursor_delete(OMobj_id obj, int mask, int seq);
// Reads a Windows cursor file's first image and hot spot → false (nothing changed) when it is
// no cursor file this reader takes.
bool UIreadCursorFile(const char* path, QImage* image, int* hotX, int* hotY, std::string* why);
