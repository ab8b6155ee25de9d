// A network that reads its numbers from files with the file-access objects: a table of columns
// (examples/data/gen_columns.txt: a header line, then time, temperature and pressure per row)
// and an array of XDR floats (examples/data/gen_weights.xdr), and a loop module that steps
// through the rows. Run headless, it prints the weights, the temperature column, and then for
// each row its number, its time and its temperature:
//   keltrova -offscreen -vcom "$(cat examples/gen_file_loop.v)"
GMOD.file_obj table { name = "examples/data/gen_columns.txt"; };
GMOD.file_obj weights_file { name = "examples/data/gen_weights.xdr"; };

// The whole XDR array (type 4: float; ascii_binary 2: XDR).
GMOD.file_array weights { &file => weights_file; type = 4; ascii_binary = 2; };
$int weights

// The temperature column: the rows after the header line, second of three columns.
GMOD.file_skip_lines header { &file => table; nlines = 1; };
GMOD.file_array temperatures { &file => table; offset => header; columns = {0, 1, 0}; };
$int temperatures

// One row at a time: the loop counts the rows, the row starts that many lines after the
// header, and its temperature one word further in.
GMOD.loop rows { start_val = 0; end_val = 5; incr = 1; };
GMOD.file_skip_lines row { &file => table; nlines => 1 + rows.count; };
GMOD.file_skip_words second { &file => table; offset => row; nwords = 1; };
GMOD.file_value time { &file => table; offset => row; };
GMOD.file_value temperature { &file => table; offset => second; };
$int rows.count
$int time
$int temperature
rows.step = 1;
$int rows.count
$int time
$int temperature
rows.step = 1;
$int rows.count
$int time
$int temperature
rows.step = 1;
$int rows.count
$int time
$int temperature
rows.step = 1;
$int rows.count
$int time
$int temperature
rows.step = 1;
$int rows.count
$int time
$int temperature
$quit
