// The reader of PDB files: the ATOM and HETATM records as atoms, the CONECT records as bonds, and
// the ball-and-stick model of the molecule building.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/om/om.h"
#include "src/molread/mol_build.h"

struct KTreader_desc;

// The most atom records read; the rest are passed over after a warning.
constexpr int64_t KTpdb_max_atoms = 1000000;

// The serial number, name and position of an ATOM or HETATM line.
bool KTpdb_parse_atom(const std::string& line, KTmol_atom& atom);
// The element of an atom name (1..105, -1 unknown), or -2 when the name does not begin with a
// capital letter.
int KTpdb_element(const char* name);
// The molecule parser of PDB files.
int KTpdb_parse(FILE* fp, const char* file, KTmol_parse_result& out);
// Appends the bonds of the CONECT records; 0, or -2 (reported) for a number no atom has.
int KTpdb_read_conect(FILE* fp, const char* file, const std::vector<KTmol_atom>& atoms,
                      std::vector<int64_t>& bonds);

// Update of the "pdb" reader record.
int KTread_pdb(const char* file, FILE* fp, OMobj_id obj, OMobj_id out, int seq);
const KTreader_desc* KTreader_desc_pdb();
