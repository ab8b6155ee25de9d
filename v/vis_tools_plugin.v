// The user's plug-in filter as a method of field data, and what the Tools menu works with:
// printing the view and the viewer window's defaults.
//
// Loads after the method modules of field data (vis_methods_field.v), whose frame it uses.
library Keltrova {
library field_cmdtools {
   // Runs the plug-in filter "Params.dll_name" (a library of the functions folder, chosen with
   // Tools > Plug-in filter...) on the data set and shows its output coloured by the component.
   // The Tools menu declares the filter's output "filter.out" with the data set's own type and
   // connects the graphics object to it; "Run again" runs the filter anew (after the library
   // was rebuilt, say).
   FLDmethod FLDPluginFilter {
      label = "Plug-in filter";
      Params {
         string dll_name;
      };
      UIbutton run_button {
         parent => <-.panel;
         x = 5; y = 90; width = 120; height = 26;
         label = "Run again";
      };
      Keltrova.KTplugin_filter filter {
         int+req active => <-.active;
         in => <-.in;
         dll_name => <-.Params.dll_name;
         go => <-.run_button.do;
      };
      UI.UIlabel filter_label {
         parent => <-.panel;
         x = 5; y = 60; width = 235; height = 22;
         alignment = 0;
         label => <-.Params.dll_name;
      };
   };
};
};
