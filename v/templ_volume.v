// Structured fields shown as images, volumes and tiles. A graphics object draws and picks its
// input through the input's "render" and "pick" methods; the scene core also tells a uniform
// mesh, a volume and a tiled volume apart by the render methods of the three Render_ groups.

// A uniform mesh, which a 2D camera shows as one image when it has colours or values.
group Render_UnifMesh {
   func render = "GDdraw_mesh_unif";
   func pick = "GDpick_mesh_unif";
};

// A structured field drawn as one volume under a 3D camera, or by its external faces while
// volumes are off and surfaces on. Merged first into a field's class, it gives the field its
// methods ("Render_Volume+Field_Unif").
group Render_Volume {
   func render = "GDdraw_volume";
   func pick = "GDpick_volume";
};

// The slices of a 3D uniform field ("VolIn") as the tiles of one image under a 2D camera:
// "width" columns by "height" rows from slice "start"; "orientation" 0 fills columns first,
// 1 rows first, 2 and 3 the same from the other end; "mode" 1 makes the grid square;
// "tile_xform" places every tile.
group Render_UnifVol {
   Mesh_Unif+Node_Data &VolIn;
   int start = 0;
   int width = 1;
   int height = 1;
   int orientation = 0;
   int mode = 0;
   int border_width = 0;
   group &tile_xform;
   func render = "GDdraw_volume_tiled";
   func pick = "GDpick_volume_tiled";
};

// Meshes side by side under a 2D camera, each drawn and picked in a tile of its own by its own
// methods; the tile size is that of "MeshIn", else of the first mesh. The tiling settings are
// those of a tiled volume.
group Mesh_Array {
   Mesh &MeshArr[];
   int nmesh => array_size(MeshArr);
   Mesh &MeshIn;
   int start = 0;
   int width = 1;
   int height = 1;
   int orientation = 0;
   int mode = 0;
   int border_width = 0;
   group &tile_xform;
   func render = "GDdraw_mesh_array";
   func pick = "GDpick_mesh_array";
};
