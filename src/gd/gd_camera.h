// The record of a camera object: its top objects.
#pragma once

#include "platform/om/om.h"

struct GDobject;

struct GDcamera {
    OMobj_id id;
    OMobj_id upd_func;
    int nobjs;
    GDobject** objs;
};
