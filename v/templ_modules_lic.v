// The line-integral-convolution texture and the voxel scatter.
//
// KTlic_texture: the vectors of node-data component 0 of "in_fld" (a structured field; its first
// W x H nodes, "comp_x" and "comp_y" of each) smear a fixed noise pattern along the flow into an
// image of W x H pixels: "out_fld", a 2-D uniform field over 0 .. W-1, 0 .. H-1 whose one
// component holds the pixels' byte colours (alpha, red, green, blue). "line" samples are taken
// each way from a pixel; "rate" is the share of black noise; "norm" 1 divides by the full kernel;
// "filvecflag" 1 lengthens the streaks with the speed and "colvecflag" 1 tints fast flow red and
// slow flow blue; "animflag" 1 weighs the samples with a rippling kernel ("cycle" ripples) whose
// "phase" (in fifths of a ripple) steps the flow along. Zero vectors come out grey.
//
// KTscatuniADD: the nodes of "in_fld" as scattered points, their node-data values accumulated
// onto a uniform grid of "voxel_dims" nodes over the points' box ("crop_flag" 1: over
// "voxel_points", minimum then maximum corner). "interpOption": 0 weighted mean (weight 1, or
// 1 / distance^"order" when "AMisNormal" is 0), 1 maximum, 2 minimum, 3 largest magnitude,
// 4 smallest magnitude, 5 sum, 6 sum of squares, 7 count. Each point reaches "range_i",
// "range_j", "range_k" nodes on each side (below 1: half the grid), or with "nlayer" not 0 only
// the nearest corner of its cell. Nodes nothing reaches hold "null_value". One scalar output
// component per element of every input component. It computes while "trigger" is 1.
//
// Loads after templ.v (the field types).
library Keltrova {
   group KTlic_texture {
      Field+req+notify &in_fld;
      int+notify line = 10;
      int+notify norm = 0;
      double+notify rate = 0.5;
      int+notify cycle = 3;
      int+notify phase = 0;
      int+notify animflag = 0;
      int+notify filvecflag = 0;
      int+notify colvecflag = 0;
      int+notify comp_x = 0;
      int+notify comp_y = 1;
      int+notify tex_plane = 0;
      Field_Unif+nosave out_fld;
      omethod update = "lic_texture_func";
   };

   group KTscatuniADD {
      int+notify trigger = 1;
      int+notify crop_flag = 0;
      float+notify voxel_points[] = {0, 0, 0, 1, 1, 1};
      long+notify voxel_dims[] = {32, 32, 32};
      int+notify nlayer = 0;
      int+notify order = 2;
      long+notify range_i = 1;
      long+notify range_j = 1;
      long+notify range_k = 1;
      int+notify AMisNormal = 0;
      int+notify outOnlyL1AsUnif = 1;
      double+notify null_value = 0;
      Field+req+notify &in_fld;
      int+notify interpMethod = 0;
      int+notify interpOption = 0;
      Field_Unif+nosave out_fld;
      omethod update = "scatuniADD_update";
   };
};
