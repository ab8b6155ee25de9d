// Readers of binary geometry files (data type geom) and of KVG files (data type kvgeo).
#pragma once

#include <cstdio>

#include "platform/om/om.h"

// Update slot of the geom record: every object of the binary geometry file (an old KGF text of
// version 1.11 or below goes through the converter kgf2geo first) into "out" when no object
// carries a name, else one field per object in "fields" with their names in "names" → 1; 0
// when the file held no object with geometry (labels only); -1 after a report when nothing
// could be read.
int KTread_geom(const char* file, FILE* fp, OMobj_id obj, OMobj_id out, int seq);
// Update slot of the kvgeo record: the object tree of the KVG file into "net_cdf_out", "out"
// referring to it, and the colour-map settings of its trailer in the reader object → the
// positive result of the tree's read, or -1 after a report.
int KTread_kvgeo(const char* file, FILE* fp, OMobj_id obj, OMobj_id out, int seq);

// The highest number of objects read from one binary geometry file; the rest are left.
constexpr int kKTgeomMaxObjects = 102400;
