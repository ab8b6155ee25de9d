// A filter of the user's own on a data set, and the view printed. Run with a field data file:
//    KT_DIALOG_ANSWER=ok keltrova -offscreen examples/data/pulse.fld -vcom "$(cat examples/plugin_filter.v)"
// Tools > Plug-in filter... runs the first filter of the functions folder (the example
// "normalise.so": every node-data component scaled to 0 .. 1) on the data set; the method's
// object shows the filtered field beside the data set's own methods. Tools > Print view...
// then prints the view into a PostScript page, plugin_filter.ps, as a print without a printer
// does, and the picture is saved as plugin_filter.png.
Keltrovacontroller.UI.Menu.PluginFilter.do = 1;
Keltrovacontroller.UI.Menu.Printer.file = "plugin_filter.ps";
Keltrovacontroller.UI.Menu.PrintView.do = 1;
$int Keltrovacontroller.pulse_fld.PluginFilter.filter.done
Keltrova.KTviewer.picture.filename = "plugin_filter.png";
$quit -offscreen
