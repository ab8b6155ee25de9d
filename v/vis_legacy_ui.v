// The controls that the user-interface macros of legacy modules are written against (the
// "-zivui" macro writer): the libraries Controls and Dialogs, the module panel UImod_panel and
// the slider of a real value without bounds, UIsliderUnbnd; all made of the widget layer's own
// windows. The macros themselves, and the libraries of legacy module elements they instance
// (Data_Input, Filters, Mappers, Data_Output), exist only where legacy modules are registered.
library Controls {
   UI.UIslider UIslider;
   UI.UIfield UIfield;
   UI.UItoggle UItoggle;
   UIbutton UIbutton;
   UI.UIlabel UIlabel;
   // The box's own title.
   UI.UIradioBox UIradioBox {
      string label;
   };
};

library Dialogs {
   UI.UIfileSB UIfileSB;
};

// One choice of a radio box, by its bare name.
UI.UIoption UIoption;

// A module's control panel: "title" names it and "message" says what it is for.
UIpanel UImod_panel {
   string title;
   string message;
   int rowColumnBehavior;
};

// A slider for a real value whose bounds are values of their own.
group UIsliderUnbnd {
   group &UIparent;
   string stitle;
   double sval;
   double smin;
   double smax;
   UI.UIslider slider {
      parent => <-.UIparent;
      title => <-.stitle;
      value => <-.sval;
      min => <-.smin;
      max => <-.smax;
   };
};
