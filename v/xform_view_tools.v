// The View menu's tools for the view's transform, axes and isoline labels: the modules of
// xform_axes_labels.v with the windows that edit them, made in a viewer when first asked for.
//
// Loads after the module types of xform_axes_labels.v and the widget types it uses (file-name
// order).
library Keltrova {
   // A label and a number field beside it, at (x, y) in "parent", editing "value".
   group KTlabelled_field {
      group &parent;
      int x = 8;
      int y = 8;
      string text;
      double &value;
      int decimals = 3;
      UI.UIlabel label {
         parent => <-.parent;
         x => <-.x; y => <-.y; width = 110; height = 24;
         alignment = 0;
         label => <-.text;
      };
      UI.UIfield field {
         parent => <-.parent;
         x => <-.x + 115; y => <-.y; width = 110; height = 24;
         decimalPoints => <-.decimals;
         value => <-.value;
      };
   };

   // The tools of the View menu's "Transform" items, made in a viewer ("<-" is the viewer) when
   // first asked for: saving and loading the view's transform (that of "Top"), the transform
   // editor with a scale per axis in a window of its own, and axes through an origin.
   group KTviewXformTools {
      KTGDwrite_xform save { &Xform => <-.<-.Top.Xform; };
      KTGDread_xform load { &Xform => <-.<-.Top.Xform; };

      int show_editor = 0;
      KTGDxform_edit editor {
         &xform => <-.<-.Top.Xform;
         shell_vis => <-.show_editor;
         reset => <-.reset_button.do;
      };
      UI.UIshell editor_shell {
         title = "View transform";
         width = 250; height = 610;
         visible => <-.show_editor;
      };
      UI.UItoggle absolute_toggle {
         parent => <-.editor_shell;
         x = 8; y = 8; width = 225; height = 24;
         label = "Absolute values";
         set => <-.editor.absolute;
      };
      KTlabelled_field x_rot { &parent => <-.editor_shell; y = 38; text = "Turn about x"; &value => <-.editor.x_rot; };
      KTlabelled_field y_rot { &parent => <-.editor_shell; y = 66; text = "Turn about y"; &value => <-.editor.y_rot; };
      KTlabelled_field z_rot { &parent => <-.editor_shell; y = 94; text = "Turn about z"; &value => <-.editor.z_rot; };
      KTlabelled_field scale { &parent => <-.editor_shell; y = 122; text = "Scale"; &value => <-.editor.scale; };
      KTlabelled_field x_scale { &parent => <-.editor_shell; y = 150; text = "Scale along x"; &value => <-.editor.x_scale; };
      KTlabelled_field y_scale { &parent => <-.editor_shell; y = 178; text = "Scale along y"; &value => <-.editor.y_scale; };
      KTlabelled_field z_scale { &parent => <-.editor_shell; y = 206; text = "Scale along z"; &value => <-.editor.z_scale; };
      KTlabelled_field x_trans { &parent => <-.editor_shell; y = 234; text = "Move along x"; &value => <-.editor.x_trans; };
      KTlabelled_field y_trans { &parent => <-.editor_shell; y = 262; text = "Move along y"; &value => <-.editor.y_trans; };
      KTlabelled_field z_trans { &parent => <-.editor_shell; y = 290; text = "Move along z"; &value => <-.editor.z_trans; };
      KTlabelled_field x_cent { &parent => <-.editor_shell; y = 318; text = "Centre x"; &value => <-.editor.x_cent; };
      KTlabelled_field y_cent { &parent => <-.editor_shell; y = 346; text = "Centre y"; &value => <-.editor.y_cent; };
      KTlabelled_field z_cent { &parent => <-.editor_shell; y = 374; text = "Centre z"; &value => <-.editor.z_cent; };
      UIbutton reset_button {
         parent => <-.editor_shell;
         x = 8; y = 410; width = 110; height = 28;
         label = "Reset";
      };
      // The view turned so that its z axis lies along a direction ("Place").
      KTset_byvec place {
         &xform => <-.<-.Top.Xform;
         trigger => <-.place_button.do;
         vector => {<-.along_x, <-.along_y, <-.along_z};
      };
      UI.UIlabel place_title {
         parent => <-.editor_shell;
         x = 8; y = 450; width = 225; height = 24;
         alignment = 0;
         label = "Turn the z axis along";
      };
      double along_x = 0;
      double along_y = 0;
      double along_z = 1;
      KTlabelled_field along_x_field { &parent => <-.editor_shell; y = 478; text = "x"; &value => <-.along_x; };
      KTlabelled_field along_y_field { &parent => <-.editor_shell; y = 506; text = "y"; &value => <-.along_y; };
      KTlabelled_field along_z_field { &parent => <-.editor_shell; y = 534; text = "z"; &value => <-.along_z; };
      UIbutton place_button {
         parent => <-.editor_shell;
         x = 8; y = 566; width = 110; height = 28;
         label = "Place";
      };

      int show_axes = 0;
      int axes_on = 0;
      double origin_x = 0;
      double origin_y = 0;
      double origin_z = 0;
      double length = 1;
      KTaxes_at_origin axes {
         origin => {<-.origin_x, <-.origin_y, <-.origin_z};
         lo => origin;
         hi => origin + <-.length;
         obj { visible => <-.<-.axes_on; };
      };
      UI.UIshell axes_shell {
         title = "Axes";
         width = 250; height = 190;
         visible => <-.show_axes;
      };
      UI.UItoggle axes_toggle {
         parent => <-.axes_shell;
         x = 8; y = 8; width = 225; height = 24;
         label = "Show the axes";
         set => <-.axes_on;
      };
      KTlabelled_field origin_x_field { &parent => <-.axes_shell; y = 38; text = "Origin x"; &value => <-.origin_x; };
      KTlabelled_field origin_y_field { &parent => <-.axes_shell; y = 66; text = "Origin y"; &value => <-.origin_y; };
      KTlabelled_field origin_z_field { &parent => <-.axes_shell; y = 94; text = "Origin z"; &value => <-.origin_z; };
      KTlabelled_field length_field { &parent => <-.axes_shell; y = 122; text = "Length"; &value => <-.length; };

      // The values of the isolines that an isoline method of the view draws ("in_fld" is set
      // to them when the labels are asked for), along every n-th line at every n-th node.
      int show_labels = 0;
      int labels_on = 0;
      double every_line = 1;
      double every_node = 100;
      KTisolabel isolabel {
         params {
            Active => <-.<-.labels_on;
            ContourFrequency => <-.<-.every_line;
            NodeFrequency => <-.<-.every_node;
         };
      };
      GDM.DefaultProps label_props { color = {1, 1, 1}; inherit = 0; };
      GDM.DefaultObject label_obj {
         name = "isoline labels";
         input => <-.isolabel.text;
         props => <-.label_props;
         visible => <-.labels_on;
      };
      UI.UIshell labels_shell {
         title = "Isoline labels";
         width = 250; height = 130;
         visible => <-.show_labels;
      };
      UI.UItoggle labels_toggle {
         parent => <-.labels_shell;
         x = 8; y = 8; width = 225; height = 24;
         label = "Write the values on the isolines";
         set => <-.labels_on;
      };
      KTlabelled_field every_line_field { &parent => <-.labels_shell; y = 38; text = "Every n-th line"; &value => <-.every_line; decimals = 0; };
      KTlabelled_field every_node_field { &parent => <-.labels_shell; y = 66; text = "Every n-th node"; &value => <-.every_node; decimals = 0; };
   };
};
