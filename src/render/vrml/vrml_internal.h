// What the VRML renderer's operations and writers share among their files.
#pragma once

struct GDstate;

// A world is open and past its first 3D camera: objects go in.
bool vrml_writing(const GDstate* state);

// Lengths, angles and squared distances below this count as zero.
inline constexpr float kVrmlTiny = 1e-7f;

// A light colour that needs no "color" line.
inline bool vrml_white(const float c[3]) {
    const float r = c[0] - 1, g = c[1] - 1, b = c[2] - 1;
    return r * r + g * g + b * b <= kVrmlTiny;
}
