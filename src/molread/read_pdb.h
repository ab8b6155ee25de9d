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
// The largest serial number the serial columns can hold.
constexpr int64_t KTpdb_max_serial = 999999;

// The serial number, name and position of an ATOM or HETATM line; false, with `why` set when
// given, when a coordinate field holds no finite number.
bool KTpdb_parse_atom(const std::string& line, KTmol_atom& atom, std::string* why = nullptr);
// The element of an atom name (1..105, -1 unknown), or -2 when the name does not begin with a
// capital letter.
int KTpdb_element(const char* name);
// The element that the element columns (77-78) of an atom line name, in either case; -1 when
// they are blank or name no element.
int KTpdb_element_columns(const std::string& line);
// The molecule parser of PDB files: the atoms of the first model, of each residue with
// alternate locations the first location met, and their bonds.
int KTpdb_parse(FILE* fp, const char* file, KTmol_parse_result& out);
// Appends the bonds of the CONECT records, each ordered pair once. A number naming an atom that
// was passed over (`passed[serial]`: a later model, another alternate location) leaves its bond
// out; one naming no atom of the file does too, with one warning for the file. Returns 0.
int KTpdb_read_conect(FILE* fp, const char* file, const std::vector<KTmol_atom>& atoms,
                      const std::vector<bool>& passed, std::vector<int64_t>& bonds);

// Update of the "pdb" reader record.
int KTread_pdb(const char* file, FILE* fp, OMobj_id obj, OMobj_id out, int seq);
const KTreader_desc* KTreader_desc_pdb();
