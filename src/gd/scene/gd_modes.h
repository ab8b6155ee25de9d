// The render modes of a state by name: which entry of GDstate::modes holds which mode, and what
// each value of a mode draws. The values are those the modes objects store and the object
// definitions name, so they are fixed. 0 means "inherit" in every mode: setting the state's
// modes leaves an entry given as 0 as it was.
#pragma once

// The entries of GDstate::modes.
enum GDmode_slot : int {
    GD_MODE_POINTS = 0,
    GD_MODE_LINES = 1,
    GD_MODE_SURFACE = 2,
    GD_MODE_VOLUME = 3,
    GD_MODE_BOUNDS = 4,
};

enum GDpoint_mode : int {
    GD_POINT_INHERIT = 0,
    GD_POINT_OFF = 1,
    GD_POINT_PLAIN = 2,   // one dot per point
    GD_POINT_NEEDLE = 3,  // a segment along the point's normal
    GD_POINT_ARROW = 4,   // an arrow glyph along the normal
    GD_POINT_CONE = 5,    // a cone (an arrow's head) along the normal
    GD_POINT_CROSS = 6,   // a cross across the normal
};

enum GDline_mode : int {
    GD_LINE_INHERIT = 0,
    GD_LINE_OFF = 1,
    GD_LINE_PLAIN = 2,
    GD_LINE_TUBE = 3,
    GD_LINE_ARROW = 4,
    GD_LINE_RIBBON = 5,  // illuminated polylines, lit by their normals
};

enum GDsurf_mode : int {
    GD_SURF_INHERIT = 0,
    GD_SURF_OFF = 1,
    GD_SURF_UNLIT = 2,       // colours as they are, no lighting
    GD_SURF_FLAT = 3,        // one colour and one normal per cell, lit
    GD_SURF_SMOOTH = 4,      // lit with vertex normals where the record has them
    GD_SURF_BACKGROUND = 5,  // filled in the view's background colour, unlit: hides what is behind
};

enum GDvol_mode : int {
    GD_VOLUME_INHERIT = 0,
    GD_VOLUME_OFF = 1,
    GD_VOLUME_TEXTURE = 2,  // textured slices
    GD_VOLUME_RAYCAST = 3,  // the ray caster
};

enum GDbounds_mode : int {
    GD_BOUNDS_INHERIT = 0,
    GD_BOUNDS_OFF = 1,
    GD_BOUNDS_ON = 2,
};

// The state's normals mode: where data carries no normals the scene core computes them.
enum GDnormals_mode : int {
    GD_NORMALS_COMPUTE = 2,
};
