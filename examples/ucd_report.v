// Reads the sample UCD file (a cantilever beam of hexahedra with a tetrahedral tip in a second
// material, two node values and one cell value) and writes a report of its field.
//
// From the top folder:   keltrova -offscreen -vcom "$(cat examples/ucd_report.v)"
// The report is written into the current folder as beam-report.txt; off-screen, an existing
// report is not overwritten, so remove the old one first.

Keltrova.KTucdReader beam {
   module = "builtin";
   data_type = "ucd";
   filename = "examples/data/beam.inp";
};
Keltrova.DVprint_field beam_report {
   &field_to_print => <-.beam.out;
   filename = "beam-report.txt";
   nvals = 4;
   trigger = 1;
};

// The field's type code, then its node and cell counts.
$int beam.done
$int beam.out.nnodes
$int beam.out.ncell_sets
$quit -offscreen 0
