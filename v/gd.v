// Graphics-display attribute objects: transforms, properties, modes, textures, lights and pick
// information. The scene core and the field types refer to them by these paths.
library GDM {
   // A transform: 4 x 4 matrix acting on row vectors (translation in the last row), a separate
   // translation and the centre the matrix turns about.
   group DefaultXform {
      float mat[4][4] = {1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1};
      float xlate[3] = {0,0,0};
      float center[3] = {0,0,0};
   };

   // Properties of a graphics object. A value left unset is inherited from the parent's
   // properties; the graphics display's defaults stand for it until one is set.
   group DefaultProps {
      float color[3];
      float hi1_col[3];
      float hi2_col[3];
      float specular_color[3];
      float material[4];        // ambient, diffuse, specular, specular exponent
      float transparency;       // an opacity: 1 opaque
      int draw_mode;
      int line_width;
      int line_style;
      int line_aa;
      float dir_pt_size;
      int subdiv;
      int jitter;
      int cull;
      int vox_interp;
      int ray_algo;
      int ray_norm;
      int fat_ray;
      float sfp_absorb;
      float sfp_emit;
      string font;
      int inherit = 1;
   };

   // How points, lines, surfaces, volumes and bounds are drawn (0 inherits), and the normals,
   // colours and outline modes; unset values are inherited.
   group DefaultModes {
      int mode[5];
      int normals;
      int colors;
      int outline;
   };

   // A texture map: its settings, and its texels as bytes (1, 3 or 4 per texel) for sizes
   // "dims" (two or three, the first fastest). "dmap" names a colour map of its own for
   // indexed texels.
   group DefaultTexture {
      int tile = 0;
      int alpha = 0;
      int filter = 0;
      int type = 0;
      int stage = 0;
      int mipmap = 0;
      int dims[];
      byte data[];
      group &dmap;
   };

   // The pick results of a graphics object are kept by the graphics display; "pick_data"
   // stands for them. "src_field" names a source field the picks translate into.
   group DefaultPickInfo {
      group pick_data;
      group &src_field;
   };

   // A pick control: the pointer position and event of a pick, and the pick mode.
   group DefaultPickCtrl {
      int on_start = 0;
      int event = 0;
      int x = 0;
      int y = 0;
      int mode = 0;
   };

   // Lights turn with a transform of this kind; the default light shines from the upper right.
   group Mlights {
      DefaultXform LightXform {
         mat = {0.8660254,0,-0.5,0, -0.25,0.8660254,-0.4330127,0, 0.4330127,0.5,0.75,0, 0,0,0,1};
      };
   };

   // A light: on or off, its kind (0 directional, 1 point, 2 spot, 3 bi-directional), colour,
   // two attenuation values, concentration and spread angle of a spot. Its matrix follows the
   // light transform template until the light's own is written (the start-up may turn the
   // template back to the identity for the old lighting).
   group DefaultLight {
      int state = 0;
      int type = 0;
      float color[3] = {1,1,1};
      float att[2] = {1,1};
      float concen = 1;
      float angle = 45;
      Mlights.LightXform xform { mat => cache(GDM.Mlights.LightXform.mat); };
   };

   // The lighting of a view: whether the lights are shown, the ambient light and the lights.
   group DefaultLightInfo {
      int show = 0;
      int amb_state = 1;
      float amb_color[3] = {1,1,1};
      DefaultLight Light1 { state = 1; };
      DefaultLight Light2;
      DefaultLight Light3;
      DefaultLight Light4;
      group &lights[] => {Light1, Light2, Light3, Light4};
      int nlights => array_size(lights);
   };
};
