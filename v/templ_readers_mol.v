// The reader modules of molecules. PDB files and Gaussian output ("pdb", "log") become a
// ball-and-stick model: "Balls" holds one node per atom in a "Point" cell set, drawn as spheres
// (node data 0: the drawn radius, a quarter of the van der Waals radius; node data 1: the
// element's colour); "Sticks" holds two half-sticks per bond, each coloured by its own atom, as
// "Line" cells; "TextField" labels every atom with its element symbol. The radii are in the
// file's length unit (bohr for Gaussian output, angstrom for PDB); "const_radius" is the atom
// table's, as it stands. The elements' symbols, radii and colours come from the atom table
// "atom.tab" of the installation, whose path lands in "atom_table_file". Of a PDB file the first
// model is read (the other models of an NMR file are versions of the same molecule), of a residue
// with alternate locations the location met first; an atom's element comes from the element
// columns where they name one, else from the atom name. Compressed files are not read.
//
// Loads after templ_readers.v.
library Keltrova {
   KTreader_templ KTmolReader {
      string+nosave atom_table_file;
      Field+nosave Balls;
      Field+nosave Sticks;
      LabelField+nosave TextField {
         text_values => <-.atom_symbols;
         align_horiz = 1;
         align_vert = 2;
      };
      float+nosave VdwRadius[];
      float+nosave IonRadius[];
      float+nosave UsrRadius[];
      double+nosave const_radius;
      string+nosave atom_symbols[];
      string+nosave atom_symbols_and_num[];
   };

   // The reader module of Gaussian cube files ("cube"): "out" refers to the grid it read, a
   // structured field with explicit coordinates, one component for a density or potential and
   // one per orbital for an orbital file, and the atoms as the field's float array
   // "out_atom_data" (atomic number, charge, x, y, z per atom).
   KTreader_templ KTcubeReader;
};
