// Ball-and-stick models of molecules, shared by the PDB and Gaussian output readers: the element
// table read from "atom.tab", bonds found by distance, and the fields and arrays a molecule
// reader module shows ("Balls", "Sticks", "TextField", the radii and the label texts).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/om/om.h"

// One atom as a molecule file gives it, in file order.
struct KTmol_atom {
    int32_t serial = 0;  // the file's number of the atom (labels, PDB CONECT records)
    char name[16] = {};  // PDB atom name: its letters, then its digits
    float x = 0, y = 0, z = 0;
    int32_t element = -1;  // atomic number 0..105, -1 when unknown
};

constexpr int KTmol_nelements = 106;

// One element of the atom table; -1 stands for a value the table does not give.
struct KTmol_element {
    char symbol[3] = {};
    char name[14] = {};
    float vdw_radius = -1, ion_radius = -1, user_radius = -1;
    float red = -1, green = -1, blue = -1;
};

struct KTmol_table {
    KTmol_element elements[KTmol_nelements];
    float const_radius = 0;
};

// What a molecule parser hands back: atoms, bonds as pairs of atom indices (first, second) one
// after the other, and the length of one coordinate unit in angstrom.
struct KTmol_parse_result {
    std::vector<KTmol_atom> atoms;
    std::vector<int64_t> bonds;
    double length_scale = 1.0;
};

// A reader's molecule parser: (open file, file name for messages, result) → 0, or a negative
// code after it has reported why.
using KTmol_parse_fn = int (*)(FILE* fp, const char* file, KTmol_parse_result& out);

// The bond radius of an element in angstrom; numbers below 0 count as 0, above 105 as 105.
double KTmol_bond_radius(int element);

// Neighbour list capacities of the two readers.
constexpr int64_t KTmol_log_bond_capacity = 6144;
constexpr int64_t KTmol_pdb_bond_capacity = 2000000;

// Finds the bonds of the atoms by distance (coordinates in angstrom) and merges them into
// `bonds`: every pair closer than 1.3 times the sum of the two bond radii (3.5 when that sum is
// 0), once per direction, atom by atom in file order; a pair already in the incoming list in
// the same order is not added again. Detection stops when `capacity` neighbour entries are
// found. 0, or -2 when memory runs out.
int KTmol_detect_bonds(const std::vector<KTmol_atom>& atoms, std::vector<int64_t>& bonds,
                       int64_t capacity);

// Reads an atom table; 0, or -2 with `why` set.
int KTmol_read_atom_table(FILE* fp, KTmol_table& table, std::string& why);

// The full path of "atom.tab" on the catalogue search list, empty when there is none; `list`
// receives the list searched.
std::string KTmol_find_atom_table(std::string* list = nullptr);

// Reads the atom table, runs the parser on the open input and fills the reader object's model.
// 0; -1 without a usable atom table; -2 or the parser's code on any other failure. Every
// failure is reported once, naming `file`.
int KTmol_build(FILE* fp, const char* file, OMobj_id reader, KTmol_parse_fn parse);
