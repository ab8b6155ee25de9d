// The record of a graphics object: its datamap, dither technique and child objects.
#pragma once

#include "platform/om/om.h"

struct GDobject {
    OMobj_id id;
    OMobj_id dmap;
    int nchildren;
    GDobject** children;
    int dith_tech;
};
