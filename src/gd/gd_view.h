// The record of a view object: its window, cameras, virtual palette and renderer operations.
#pragma once

#include "platform/om/om.h"

struct GDcamera;
struct GDview;
struct GDwindow_info;
struct PALvirt;

// The operations of the view's renderer, each null when the renderer lacks it.
struct GDrender_ops {
    int (*view_delete)(GDview* view);
};

struct GDview {
    OMobj_id id;
    GDwindow_info* window_info;
    PALvirt* virtpal;
    int (*palette_changed)(GDview* view);
    int ncams;
    GDcamera** cameras;
    int palette_reset;
    GDrender_ops ops;
};
