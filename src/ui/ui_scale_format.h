// Display scale, default control sizes and the number formats of fields, sliders and dials.
//
// Object units and pixels are related by four scale factors, 1.0 from the widget layer's
// start-up on: object-to-pixel x and y (applied to "width" and "height" read from objects) and
// pixel-to-object x and y (applied to geometry written back).
//
// Number formats, by mode and decimal places d:
//   mode 0       ten significant digits, the shorter of fixed and exponent form ("%.10g")
//   mode 2       exponent form with d decimals, zero-padded to the width d + 2
//   other, d > 0 fixed form with d decimals, zero-padded to the width d + 2
//   other, d <= 0 fixed form without decimals
// The formatting calls replace the value by the number the text shows, so that what is written
// back is what the user sees. Their texts stay valid until the next call of the same function
// (main thread only).
#pragma once

#include <string>

#include "platform/om/om.h"

void UIinitDisplayScale();
// The object-to-pixel factors.
void UIgetDisplayScale(double* x, double* y);
// The pixel-to-object factors.
void UIgetPixelScale(double* x, double* y);

// The printf format of a mode and number of decimal places (the table above).
std::string UInumberFormat(int decimals, int mode);
const char* UIformatNumber(double* value, int decimals, int mode);
// As UIformatNumber while the object's "value" holds a number; otherwise its "nullString" (an
// empty text without one), and the value is left alone.
const char* UIformatValue(OMobj_id id, double* value, int decimals, int mode);

// The initial size in pixels of a control of the given kind: "width" and "height" of the object
// when they read as numbers (times the object-to-pixel factors); otherwise from the extent of
// the text in the stock font: kind 1 adds 16 to its width, kinds 2 to 4 add 20, and kinds 1 to 4
// are 24 pixels high; any other kind takes the text's extent.
void UIcomputeDefaultSize(OMobj_id id, int kind, const char* text, int* width, int* height);

// Pixel geometry of a window written back into its object in object units: "x", "y", "width"
// and "height" that the object has, as reals, in one context of state mode 2.
void UIstoreGeometryScaled(OMobj_id id, int x, int y, int width, int height);
void UIstorePositionScaled(OMobj_id id, int x, int y);
