// The PostScript renderer (renderer number 5): a view bound to it writes each redraw as one
// PostScript page or EPS picture, lit and depth-sorted, to the file its PostScript output object
// names (GDM.DefaultPSOutput). One page is written at a time in the whole process.
#pragma once

#include "platform/om/om.h"

struct GDrender_view;

// Registers the renderer record and the output object's methods → 1 when all were registered.
int GDvps_register();

// The output object's methods.
int GDvps_output_create(OMobj_id output, int event_mask, int seq);
int GDvps_output_update(OMobj_id output, int event_mask, int seq);
int GDvps_output_delete(OMobj_id output, int event_mask, int seq);

// The parameters of a PostScript output object.
struct GDvpsOutput {
    char* file;  // owned (malloc); null when not read
    int standardFonts;
    int format;
    int backMode;
    int orientation;
    int size;
    float widthMM;
    float heightMM;
    float marginMM;
    int floatPrec;
    int xformPrec;
    int colorPrec;
    int gammaMode;
    float gamma;
    float alphaThreshold;
    int colorSub;
    float colorTol;
    int depthSort;
    int indent;
};

// Tests: whether a page is being written now.
bool GDvps_page_open();
