// The reader of Gaussian cube files: a density (or potential) or the values of several
// orbitals on a regular, possibly skewed grid, with the atoms of the molecule.
#pragma once

#include <cstdio>

#include "platform/om/om.h"

struct KTreader_desc;

// 1 density or potential, 2 orbitals, 0 neither, from the words after "SCF"; the stream is
// rewound.
int KTcube_classify(FILE* fp);

// The reads of the two kinds into the reader object's "out": 0, -13 (damaged heading, or an
// atom count of the other kind's sign), -2 (kind text missing, or the grid or values damaged).
// Every failure is reported naming `file`.
int KTread_cube_density(OMobj_id reader, const char* file, FILE* fp);
int KTread_cube_orbitals(OMobj_id reader, const char* file, FILE* fp);

// Update of the "cube" reader record: 0, -22 for a file of neither kind, or a read's code.
int KTread_cube(const char* file, FILE* fp, OMobj_id obj, OMobj_id out, int seq);
// Type code of what was read: 47 density, 48 orbitals, 0 nothing.
int KTcube_type_code(OMobj_id out);
const KTreader_desc* KTreader_desc_cube();
