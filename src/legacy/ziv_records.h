// The runtime's halves of the legacy field, colormap and UCD records: argument adders, value
// setters, text parsers and the colormap printer, as the type registry holds them.
#pragma once

#include "src/legacy/ziv_types.h"

struct CLIbuffer;

int ZIVfield_args(ZIVslot* argv, int* argc, ZIVslot value, void* desc, int flag);
int ZIVcolormap_args(ZIVslot* argv, int* argc, ZIVslot value, void* desc, int flag);
int UCDstructure_args(ZIVslot* argv, int* argc, ZIVslot value, void* desc, int flag);
// The parameter keeps a reference of its own to the field.
void ZIVfield_set_value(ZIVparameter* p, ZIVslot field);
// "$NULL" or a brace list of numbers → 1 stored, 2 unchanged, 0 refused (reported).
int ZIVfield_parse(ZIVparameter* p, const char* text);
// Copies into the parameter's own colormap (made on first need).
void ZIVcolormap_set_value(ZIVparameter* p, ZIVslot cmap);
int ZIVcolormap_parse(ZIVparameter* p, const char* text);
void ZIVcolormap_print(CLIbuffer* out, ZIVparameter* p);
