// Plane and box filters: what keeps or measures a part of a field by planes, by a band of one
// component, by an index box, or by a corner cut out of a volume. Each output is a field that a
// graphics object takes as it is, placed by the input's transform. Failures are reported; the
// output is then left empty.
//
// Loads after templ_modules.v.
library Keltrova {
   // Plane crop: the whole cells of "in" whose nodes all lie on one side of the planes ("in_out"
   // nonzero: the side each plane's z axis points to), kept by every plane ("and_or" nonzero) or
   // by any of them, with all their node and cell data. A plane is a uniform mesh: its first
   // point and its transform place it, its normal is its own z axis.
   group DVplane_crop {
      Field+req+notify &in;
      Mesh_Unif+req+notify &plane[];
      int+notify in_out = 1;
      int+notify and_or = 1;
      Field+nosave out {
         xform {
            mat => <-.<-.in.xform.mat;
            xlate => <-.<-.in.xform.xlate;
            center => <-.<-.in.xform.center;
         };
      };
      omethod update = "DVplane_crop_update";
   };

   // Plane distance: the mesh of "in" with one component, "distance", each node's world position
   // along the unit normal of "plane"; "dist" is the plane's own. A cut of "out" at "dist"
   // separates the field along the plane.
   group DVplane_dist {
      Mesh+req+notify &in;
      Mesh_Unif+req+notify &plane;
      double dist;
      Field+nosave out;
      omethod update = "DVplane_distance_update";
   };

   // Contour: the band of "in" where "contour_comp" lies between "level_min" and "level_max",
   // cells cut at both levels, with the node-data components of "map_comp".
   group DVcontour {
      Field+req+notify &in;
      double+req+notify level_min;
      double+req+notify level_max;
      int+notify map_comp[];
      int+notify contour_comp = 0;
      Field+nosave out {
         xform {
            mat => <-.<-.in.xform.mat;
            xlate => <-.<-.in.xform.xlate;
            center => <-.<-.in.xform.center;
         };
      };
      omethod update = "DVcontour_update";
   };

   // Crop: the nodes of a structured field from index "min" to index "max" (both kept) on every
   // axis, with all node data; one group per kind of mesh.
   group DVcrop {
      Field_Struct+req+notify &in;
      int+req+notify min[];
      int+req+notify max[];
      Field_Struct+nosave out {
         xform {
            mat => <-.<-.in.xform.mat;
            xlate => <-.<-.in.xform.xlate;
            center => <-.<-.in.xform.center;
         };
      };
      omethod update = "DVcrop_update";
   };
   group DVcrop_unif {
      Field_Unif+req+notify &in;
      int+req+notify min[];
      int+req+notify max[];
      Field_Unif+nosave out {
         xform {
            mat => <-.<-.in.xform.mat;
            xlate => <-.<-.in.xform.xlate;
            center => <-.<-.in.xform.center;
         };
      };
      omethod update = "DVcrop_unif_update";
   };
   group DVcrop_rect {
      Field_Rect+req+notify &in;
      int+req+notify min[];
      int+req+notify max[];
      Field_Rect+nosave out {
         xform {
            mat => <-.<-.in.xform.mat;
            xlate => <-.<-.in.xform.xlate;
            center => <-.<-.in.xform.center;
         };
      };
      omethod update = "DVcrop_rect_update";
   };

   // Brick excavation: the octant of the volume's box between the node ("x", "y", "z") and the
   // box's far corner (a flip of 1 takes the near end of that axis instead) cut away; "out"
   // holds the three walls of the cut and, with "draw_sides", the box's six sides, as "Quad"
   // cells whose nodes carry their place in the box ("uvw") and their outward "normals".
   group DVexcavate_brick3d {
      Mesh_Unif+req+notify &in;
      int+req+notify x;
      int+req+notify y;
      int+req+notify z;
      int+notify flip_x = 0;
      int+notify flip_y = 0;
      int+notify flip_z = 0;
      int+notify draw_sides = 1;
      Field+nosave out {
         xform {
            mat => <-.<-.in.xform.mat;
            xlate => <-.<-.in.xform.xlate;
            center => <-.<-.in.xform.center;
         };
      };
      omethod update = "DVexcavate_brick3d_update";
   };
};
