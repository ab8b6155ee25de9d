// The KGF reader: the application's own geometry text format. A file holds object blocks
// (spheres, polygons, lines, polyhedra, meshes, strips, generated circles and columns, labels),
// optionally in numbered steps that the user pages through with "current_step". The objects of
// the step shown become graphics objects under the reader object's "Top" group through an edit
// list of the geometry library.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/om/om.h"

struct GEOMedit_list;
namespace kgf {
class Source;
}

// Update slot of the kgf record: loads the file when "filename" changed in the event seq, else
// shows the step "current_step" → 1, or -2 after a report under "KTread_kgf".
int KTread_kgf(const char* file, FILE* fp, OMobj_id obj, OMobj_id out, int seq);
// Delete slot: forgets the graphics objects' name list (the objects stay) and the step table
// → 1, or -2 when "convertor_id" cannot be read.
int KTdelete_kgf(OMobj_id obj);

// 1 when the file opens, begins with the header text and its version (after the first colon)
// is not above the limit; 0 otherwise (a version above the limit is told, naming the file).
int KTkgf_check_file_version(const char* file, const char* header, float limit);
// The start offsets of the lines of steps 1..n of a multi-step file (the stream is rewound
// first) → 1, or 0 when fewer than n step lines exist (the table holds those found).
int KTkgf_find_steps(FILE* fp, int n, std::vector<int64_t>* table);
// 1 when the next line's first word is "step<n>", with the title after it in *title; 0 (the
// title left as it was) otherwise.
int KTkgf_read_step_line(kgf::Source& s, int n, std::string* title);
// The object blocks from the source's position up to a word beginning with "step" or the end,
// each complete object added to the list → 1; 0, after a report naming the file, when they
// are words of no object only. Words of no object among objects are passed over and told.
int KTkgf_read_objects(kgf::Source& s, GEOMedit_list* list);
