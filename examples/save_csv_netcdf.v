// Reads the sample annulus field and saves it twice: as a CSV table for spreadsheets (one row per
// node: its coordinates and its pressure coefficient) and as a netCDF object file, which is then
// read back into a field of its own. A report of the field as read from the sample and one of
// the field read back from the object file show that they are the same.
//
// From the top folder:   keltrova -offscreen -vcom "$(cat examples/save_csv_netcdf.v)"
// The files are written into the current folder: annulus.csv, annulus.nc and the two reports
// annulus-sample-report.txt and annulus-readback-report.txt; off-screen, an existing report is
// not overwritten, so remove the old ones first.

Keltrova.KTfieldReader annulus {
   module = "builtin";
   data_type = "field";
   filename = "examples/data/annulus.fld";
};

Keltrova.KTwrite_csv_arline csv {
   &in => <-.annulus.out;
   csv_fname = "annulus.csv";
   node_ncomp = 1;
   node_comp_size = 1;
};
csv.trig = 1;

Keltrova.KTwrite_netcdf object_file {
   &in => <-.annulus.out;
};
object_file.filename = "annulus.nc";

Keltrova.KTread_netcdf back;
back.filename = "annulus.nc";

Keltrova.DVprint_field sample_report {
   &field_to_print => <-.annulus.out;
   filename = "annulus-sample-report.txt";
   nvals = 6;
   trigger = 1;
};
Keltrova.DVprint_field readback_report {
   &field_to_print => <-.back.out;
   filename = "annulus-readback-report.txt";
   nvals = 6;
   trigger = 1;
};

// 1 once the CSV file is written; the field read back: its nodes, dimensions and data label.
$int csv.end_trig
$int back.out.nnodes
$int back.out.dims
$int back.out.node_data[0].labels
$quit -offscreen 0
