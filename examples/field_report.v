// Reads the three sample field files and writes a report of each field: a uniform volume with
// three time steps, a rectilinear duct and an irregular annulus.
//
// From the top folder:   keltrova -offscreen -vcom "$(cat examples/field_report.v)"
// The reports are written into the current folder (pulse-report.txt, pulse-step3-report.txt,
// duct-report.txt, annulus-report.txt); off-screen, an existing report is not overwritten, so
// remove the old ones first.

Keltrova.KTfieldReader pulse {
   module = "builtin";
   data_type = "field";
   filename = "examples/data/pulse.fld";
};
Keltrova.DVprint_field pulse_report {
   &field_to_print => <-.pulse.out;
   filename = "pulse-report.txt";
   nvals = 4;
   trigger = 1;
};

// The same volume at its last time step: the reader moves to the step, and the report of the
// step's field is written once more under another name.
pulse.stepno = 3;
pulse_report.filename = "pulse-step3-report.txt";
pulse_report.trigger = 2;

Keltrova.KTfieldReader duct {
   module = "builtin";
   data_type = "field";
   filename = "examples/data/duct.fld";
};
Keltrova.DVprint_field duct_report {
   &field_to_print => <-.duct.out;
   filename = "duct-report.txt";
   nvals = 4;
   trigger = 1;
};

Keltrova.KTfieldReader annulus {
   module = "builtin";
   data_type = "field";
   filename = "examples/data/annulus.fld";
};
Keltrova.DVprint_field annulus_report {
   &field_to_print => <-.annulus.out;
   filename = "annulus-report.txt";
   nvals = 4;
   trigger = 1;
};

// What each reader reports: the field's type code ("done"), and the time steps of the volume.
$int pulse.done
$int pulse.nsteps
$int pulse.time_string
$int duct.done
$int annulus.done
$quit -offscreen 0
