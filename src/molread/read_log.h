// The reader of Gaussian output listings: the atoms of the last "Standard orientation:" table as
// the ball-and-stick model of the molecule building, in bohr.
#pragma once

#include <cstdio>

#include "platform/om/om.h"
#include "src/molread/mol_build.h"

struct KTreader_desc;

constexpr double KTlog_bohr = 0.52917725;                   // angstrom per bohr
constexpr double KTlog_per_angstrom = 1.8897259885789233;  // bohr per angstrom

// The molecule parser of Gaussian output.
int KTlog_parse(FILE* fp, const char* file, KTmol_parse_result& out);

// Update of the "log" reader record.
int KTread_log(const char* file, FILE* fp, OMobj_id obj, OMobj_id out, int seq);
const KTreader_desc* KTreader_desc_log();
