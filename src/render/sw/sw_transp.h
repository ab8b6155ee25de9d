// Transparent triangles while depth sorting: the collection list's storage, the back-to-front
// sort and the painter's refinement. Private to sw_transp.cpp and sw_transp_collect.cpp (and
// their tests); the routines the rest of the renderer calls are in sw_internal.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "src/render/sw/sw_internal.h"

// Storage of the collection list and of the refinement's nodes. An allocation that fails asks
// ERRout_of_memory with the message and tries again while it says so; null once it gives up.
void* GDsw_transp_alloc(size_t bytes, const char* message);
void* GDsw_transp_realloc(void* block, size_t bytes, const char* message);
void GDsw_transp_free(void* block);

// The byte count of a list of count records, or 0 when it does not fit a size_t.
size_t GDsw_transp_list_bytes(int64_t count);

// Back to front: ascending z min, then z max, then sequence. Sorts refs[first..last] in place.
void GDsw_transp_qsort(GDswTranspTri** refs, int64_t first, int64_t last);

// Rebuilds the collection list from the sorted references (which point into it) in an order
// where no triangle drawn earlier lies in front of one drawn later, splitting triangles that
// cannot be ordered. 1 when the list holds the new order (possibly cut short by the user); 0
// when the refinement could not start (no memory), the list left as it was.
int GDsw_transp_newell(GDstate* state, GDswTranspTri** sorted);

// Sets the record's unit normal (facing away from the viewer) and plane constant.
void GDsw_transp_plane(GDswTranspTri* record);
// 1 when p, drawn before q, might cover part of it wrongly.
int GDsw_transp_may_obscure(const GDswTranspTri* p, const GDswTranspTri* q);
// 1 when the interiors of the two projected triangles (x, y of three corners) overlap.
int GDsw_transp_overlap2d(const float p[3][2], const float q[3][2]);
// Splits p along q's plane into two or three pieces → 1, or 0 when the plane does not cut it.
int GDsw_transp_split(const GDswTranspTri* p, const GDswTranspTri* q, int* npieces,
                      GDswTranspTri pieces[3]);
