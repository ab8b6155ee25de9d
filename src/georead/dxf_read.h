// The DXF drawing reader: the entities of an ASCII DXF file as one field of lines, triangles and
// quadrilaterals over shared nodes, with one colour per cell when the drawing colours entities.
#pragma once

#include <cstdio>

#include "platform/om/om.h"

struct KTreader_desc;

// The module method (object, event mask, sequence number): reads the object's "filename" into
// its "outFld". 0 when the name cannot be read or the file cannot be opened, otherwise 1 (also
// for a refused extension, after a report).
int read_dxf(OMobj_id obj, int event_mask, int seq_num);

// The update of the dxf reader record: runs read_dxf on the reader object, which opens the file
// by its own name. 0, or -1 when the file could not be read or gave nothing to draw (told once,
// with the kinds of entity passed over). A drawing that gives something but passes over
// entities of other kinds is read, and the kinds and their counts are told once.
int KTread_dxf(const char* file, FILE* fp, OMobj_id obj, OMobj_id out, int seq);

