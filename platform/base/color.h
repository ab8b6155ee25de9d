// Conversions between the hue-saturation-value and the red-green-blue colour models, for the code
// that edits colours (colour-map editors, colour widgets). Every component is a float from 0 to
// 1; a hue is a fraction of a turn.
#pragma once

// A hue outside 0..1 is taken modulo one turn; saturation and value are used as given.
void COLORhsv_to_rgb(float h, float s, float v, float* r, float* g, float* b);
// Grey (and black) gives hue 0 and saturation 0.
void COLORrgb_to_hsv(float r, float g, float b, float* h, float* s, float* v);
