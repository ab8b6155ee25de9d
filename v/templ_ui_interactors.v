// Mouse interactors: pointer input on the window of "view" written into these objects, for the
// modules that follow the pointer (the view's transform editors, cursors, rubber bands). An
// event string is "Modifier<Event>": the modifier Shift, Control, Alt or nothing, the event
// BtnLDown, BtnMDown, BtnRDown, BtnLMotion ... BtnRUp (or Btn1Down ... Btn3Up). Presses compare
// the modifier too, motion and releases do not.
//
// "x" and "y" are the pointer in the window's client pixels, "time" milliseconds; "state" 1 at
// the press (or the start of a drag), 2 while it moves, 3 at the release.

library UI {
   // A press, drag and release: "state" 1 at startEvent, 2 at each runEvent, 3 at stopEvent.
   group UItwoPoint {
      group &view;
      string+notify startEvent = "<BtnLDown>";
      string+notify runEvent = "<BtnLMotion>";
      string+notify stopEvent = "<BtnLUp>";
      int x;
      int y;
      int time;
      int state;
      ptr+nosave local_ptr;
      omethod+notify_inst update(.view, .startEvent, .runEvent, .stopEvent) = "UItwoPointUpdate";
      omethod+notify_deinst destroy = "UIinteractDestroy";
   };

   // One press of runEvent: "state" 1.
   group UIonePoint {
      group &view;
      string+notify runEvent = "<BtnLDown>";
      int x;
      int y;
      int time;
      int state;
      ptr+nosave local_ptr;
      omethod+notify_inst update(.view, .runEvent) = "UIonePointUpdate";
      omethod+notify_deinst destroy = "UIinteractDestroy";
   };

   // Every press, motion and release. With "onButtonDown" 1 only while a button of
   // "buttonRequestMask" is down (1 left, 2 middle, 4 right); with 0 every motion too.
   // "buttonType" is the button (0 left, 1 middle, 2 right), "buttonMask" the buttons down,
   // "modMask" the modifiers (1 Shift, 2 Control, 4 Alt) and "modType" the first of them
   // (1 Shift, 2 Control, 3 Alt, 0 none).
   group UImouseEvents {
      group &view;
      int+notify onButtonDown = 1;
      int+notify buttonRequestMask = 1;
      int x;
      int y;
      int time;
      int state;
      int buttonType;
      int buttonMask;
      int modMask;
      int modType;
      ptr+nosave local_ptr;
      omethod+notify_inst update(.view, .onButtonDown, .buttonRequestMask) = "UImouseEventsUpdate";
      omethod+notify_deinst destroy = "UIinteractDestroy";
   };

   // Turns of the wheel over the window of "view": each writes "steps", the whole notches of
   // the turn (positive away from the user), again when it repeats the last turn, with the
   // pointer's "x", "y" and "time".
   group UIwheel {
      group &view;
      int x;
      int y;
      int time;
      int steps;
      ptr+nosave local_ptr;
      omethod+notify_inst update(.view) = "UIwheelUpdate";
      omethod+notify_deinst destroy = "UIinteractDestroy";
   };

   // Recorded pointer input played on the window of "view" through the same dispatch as the
   // window's own, from the event loop as live input comes, once each time "run" changes to a
   // value other than 0: six numbers per event in "events", the kind (1 press, 2 motion,
   // 3 release, 4 a turn of the wheel), the button (0 left, 1 middle, 2 right; motions take the
   // button held; for a turn of the wheel its notches, positive away from the user), x and y
   // in the window's pixels, the time in milliseconds and the modifiers (1 Shift, 2 Control,
   // 4 Alt). Then "ticks" passes of the loop let what the events started run on (a trackball's
   // roll draws one frame a pass) before "done" counts the replay; "played" is the number of
   // events dispatched, and "quit" 1 ends the program's loop once the replay is done.
   group UIpointerReplay {
      group &view;
      int events[];
      int ticks = 0;
      int quit = 0;
      int played;
      int done = 0;
      int run = 0;
      ptr+nosave local_ptr;
      omethod upd(.run) = "UIpointerReplayUpdate";
      omethod+notify_deinst del = "UIpointerReplayDelete";
   };
};
