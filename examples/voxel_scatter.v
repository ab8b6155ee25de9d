// Scattered points accumulated onto a grid of voxels, once with every way of combining: the
// 3000 points of examples/data/scatter.fld (a bump at the centre rippled along x, rising towards
// +y) go onto a 40 x 40 grid over their box, each point reaching the four corners of its cell.
// Top row, left to right: the mean weighted by 1 / distance^2, the maximum, the minimum and the
// largest magnitude; bottom row: the smallest magnitude, the sum, the sum of squares and the
// count of the points that reached each node. Every grid is coloured over its own range, blue
// (lowest) to red (highest). The mean, maximum and minimum all show the bump and its ripples;
// the sums and the count show where the points lie densest as well.
//
// Run from the top folder:
//    build/release/bin/keltrova -offscreen -vcom "$(cat examples/voxel_scatter.v)"
// It writes voxel_scatter.png (1024 x 512).

Keltrova.KTfieldReader points {
   module = "builtin";
   data_type = "field";
   filename = "examples/data/scatter.fld";
};
// mean
Keltrova.KTscatuniADD scatter_0 {
   &in_fld => <-.points.out;
   voxel_dims = {40, 40, 1};
   AMisNormal = 0;
   order = 2;
   interpOption = 0;
};
DMAP.DefaultDatamap colours_0 {
   dataMin => min_array(<-.scatter_0.out_fld.node_data[0].values);
   dataMax => max_array(<-.scatter_0.out_fld.node_data[0].values);
};
GDM.DefaultObject grid_0 {
   input => <-.scatter_0.out_fld;
   dmap => <-.colours_0;
   Xform { xlate = {-3.3, 1.1, 0}; };
};
// maximum
Keltrova.KTscatuniADD scatter_1 {
   &in_fld => <-.points.out;
   voxel_dims = {40, 40, 1};
   AMisNormal = 1;
   interpOption = 1;
};
DMAP.DefaultDatamap colours_1 {
   dataMin => min_array(<-.scatter_1.out_fld.node_data[0].values);
   dataMax => max_array(<-.scatter_1.out_fld.node_data[0].values);
};
GDM.DefaultObject grid_1 {
   input => <-.scatter_1.out_fld;
   dmap => <-.colours_1;
   Xform { xlate = {-1.1, 1.1, 0}; };
};
// minimum
Keltrova.KTscatuniADD scatter_2 {
   &in_fld => <-.points.out;
   voxel_dims = {40, 40, 1};
   AMisNormal = 1;
   interpOption = 2;
};
DMAP.DefaultDatamap colours_2 {
   dataMin => min_array(<-.scatter_2.out_fld.node_data[0].values);
   dataMax => max_array(<-.scatter_2.out_fld.node_data[0].values);
};
GDM.DefaultObject grid_2 {
   input => <-.scatter_2.out_fld;
   dmap => <-.colours_2;
   Xform { xlate = {1.1, 1.1, 0}; };
};
// largest magnitude
Keltrova.KTscatuniADD scatter_3 {
   &in_fld => <-.points.out;
   voxel_dims = {40, 40, 1};
   AMisNormal = 1;
   interpOption = 3;
};
DMAP.DefaultDatamap colours_3 {
   dataMin => min_array(<-.scatter_3.out_fld.node_data[0].values);
   dataMax => max_array(<-.scatter_3.out_fld.node_data[0].values);
};
GDM.DefaultObject grid_3 {
   input => <-.scatter_3.out_fld;
   dmap => <-.colours_3;
   Xform { xlate = {3.3, 1.1, 0}; };
};
// smallest magnitude
Keltrova.KTscatuniADD scatter_4 {
   &in_fld => <-.points.out;
   voxel_dims = {40, 40, 1};
   AMisNormal = 1;
   interpOption = 4;
};
DMAP.DefaultDatamap colours_4 {
   dataMin => min_array(<-.scatter_4.out_fld.node_data[0].values);
   dataMax => max_array(<-.scatter_4.out_fld.node_data[0].values);
};
GDM.DefaultObject grid_4 {
   input => <-.scatter_4.out_fld;
   dmap => <-.colours_4;
   Xform { xlate = {-3.3, -1.1, 0}; };
};
// sum
Keltrova.KTscatuniADD scatter_5 {
   &in_fld => <-.points.out;
   voxel_dims = {40, 40, 1};
   AMisNormal = 1;
   interpOption = 5;
};
DMAP.DefaultDatamap colours_5 {
   dataMin => min_array(<-.scatter_5.out_fld.node_data[0].values);
   dataMax => max_array(<-.scatter_5.out_fld.node_data[0].values);
};
GDM.DefaultObject grid_5 {
   input => <-.scatter_5.out_fld;
   dmap => <-.colours_5;
   Xform { xlate = {-1.1, -1.1, 0}; };
};
// sum of squares
Keltrova.KTscatuniADD scatter_6 {
   &in_fld => <-.points.out;
   voxel_dims = {40, 40, 1};
   AMisNormal = 1;
   interpOption = 6;
};
DMAP.DefaultDatamap colours_6 {
   dataMin => min_array(<-.scatter_6.out_fld.node_data[0].values);
   dataMax => max_array(<-.scatter_6.out_fld.node_data[0].values);
};
GDM.DefaultObject grid_6 {
   input => <-.scatter_6.out_fld;
   dmap => <-.colours_6;
   Xform { xlate = {1.1, -1.1, 0}; };
};
// count
Keltrova.KTscatuniADD scatter_7 {
   &in_fld => <-.points.out;
   voxel_dims = {40, 40, 1};
   AMisNormal = 1;
   interpOption = 7;
};
DMAP.DefaultDatamap colours_7 {
   dataMin => min_array(<-.scatter_7.out_fld.node_data[0].values);
   dataMax => max_array(<-.scatter_7.out_fld.node_data[0].values);
};
GDM.DefaultObject grid_7 {
   input => <-.scatter_7.out_fld;
   dmap => <-.colours_7;
   Xform { xlate = {3.3, -1.1, 0}; };
};
GDM.DefaultObject top { objects => {<-.grid_0, <-.grid_1, <-.grid_2, <-.grid_3, <-.grid_4, <-.grid_5, <-.grid_6, <-.grid_7}; };
GDM.DefaultCamera camera { objects => {<-.top}; auto_norm = 1; };
GDM.DefaultHandle handle { width = 1024; height = 512; };
GDM.DefaultFileOutput picture { filename = "voxel_scatter.png"; };
DefaultView view {
   handle => <-.handle;
   back_col = {0,0,0};
   cameras => {<-.camera};
   output => <-.picture;
};
