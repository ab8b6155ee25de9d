// Loops and timers. A loop counts "count" from "start_val" to "end_val" in steps of "incr":
// "step" / "step_back" move it once, "run" / "run_back" once per pass of the event loop until
// cleared; at the ends "cycle" 1 wraps around, 2 turns back, anything else stops ("done" 1).
// "reset" / "reset_back" put it at the start / end value. A timer adds "ValStep" to "Val"
// every "TimeStep" milliseconds while "Active".
library GMOD {
   group loop<cstruct="LoopStruct"> {
      int+notify reset = 0;
      int+notify reset_back = 0;
      int+notify run = 0;
      int+notify run_back = 0;
      int+notify step = 0;
      int+notify step_back = 0;
      int+notify cycle = 0;
      int done = 0;
      double+notify start_val = 0;
      double+notify end_val = 10;
      double+notify incr = 1;
      double count = 0;
      cmethod+notify_inst update(.reset, .reset_back, .run, .run_back, .step, .step_back,
                                 .cycle, .start_val, .end_val, .incr) = "LoopUpdate";
      cmethod+notify_deinst del = "LoopDel";
   };
   group timer<cstruct="TimerStruct"> {
      int+notify Active = 0;
      int+notify TimeStep = 100;
      float Val = 0;
      float ValStep = 1;
      cmethod+notify_inst update(.Active, .TimeStep) = "TimerUpdate";
      cmethod+notify_deinst del = "TimerDel";
   };
};
