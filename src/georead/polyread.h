// Polygon files (Wavefront OBJ with MTL materials, PLY, legacy VTK) and triangle files (RAW,
// TIN, ASCII and binary STL, SLP) read into the "outFld" field of a reader object: the module
// readers of the "polygon" and "triangle" data types and the updates of their reader records.
#pragma once

#include <cstdio>

#include "platform/om/om.h"

// Record updates: hand the reader object to the module readers, which open the file by the
// object's "filename" themselves. Both return 0, so that the framework stores the type code.
int KTread_polygon(const char* file, FILE* fp, OMobj_id obj, OMobj_id out, int seq);
int KTread_triangle(const char* file, FILE* fp, OMobj_id obj, OMobj_id out, int seq);

// Module readers (object, event mask, sequence number): 0 when "filename" cannot be read or the
// file cannot be opened, 1 otherwise (a refused extension or a refused file included, after a
// report). The format is chosen by the extension, case exact: obj/OBJ, ply/PLY, vtk/VTK;
// raw/RAW, tin/TIN, stl/STL, stla/STLA, sla/SLA, slp/SLP.
int read_polygon(OMobj_id obj, int event_mask, int seq);
int read_triangle(OMobj_id obj, int event_mask, int seq);

// Binary STL into "outFld": one node per corner in file order, one "Tri" set; triangles with a
// corner that is no finite number are left out, with one report. 1 when read (a damaged file
// too, after a report), 99 for an ASCII STL file (told by its content: text from the first byte
// and not exactly as long as a binary file of its count), 0 when the name is missing, the
// extension is not .stl in any case, or the file does not open or is shorter than 84 bytes.
int KTread_stl(OMobj_id obj, int event_mask, int seq);

