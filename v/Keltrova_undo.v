// The undo journal of the controller: it follows the drags of the viewer's buttons and the
// changes of its transform editors, and after a drag that moved the view it keeps, in the file
// "filename" (in a private folder of this instance, made with the first step), the V commands
// that take the drag back. "undo_start" is 1 while such a step is there; Edit > Undo runs it.
library Keltrova {
   group KTundo<cstruct="Undo"> {
      int+nosave camera_mode = 0;
      int+nosave vctr_edt = 0;
      int+nosave trns_edt = 0;
      int+nosave trns_abs = 0;
      int+nosave start_recording = 0;
      int+nosave undo_start = 0;
      int+nosave start_point = 0;
      int+nosave end_point = 0;
      int+nosave mus_flag = -1;
      int+nosave set_flag = -1;
      int+nosave time_flag = 0;
      int+nosave start_x = 0;
      int+nosave start_y = 0;
      int+nosave start_time = 0;
      int+nosave end_x = 0;
      int+nosave end_y = 0;
      int+nosave end_time = 0;
      float+nosave Uni_xcent[2];
      float+nosave Uni_ycent[2];
      float+nosave Uni_zcent[2];
      float+nosave Uni_xtrans[2];
      float+nosave Uni_ytrans[2];
      float+nosave Uni_ztrans[2];
      float+nosave Uni_xrot[2];
      float+nosave Uni_yrot[2];
      float+nosave Uni_zrot[2];
      float+nosave Uni_scale[2];
      float+nosave Trs_xcent[2];
      float+nosave Trs_ycent[2];
      float+nosave Trs_zcent[2];
      float+nosave Trs_xtrans[2];
      float+nosave Trs_ytrans[2];
      float+nosave Trs_ztrans[2];
      float+nosave Trs_xrot[2];
      float+nosave Trs_yrot[2];
      float+nosave Trs_zrot[2];
      float+nosave Trs_scale[2];
      string+nosave filename;
      cmethod+notify_inst update = "Undo_update";
      cmethod+notify_deinst destroy = "Undo_destroy";
   };

   Keltrovacontroller {
      Keltrova.KTundo Undo;
   };
};
