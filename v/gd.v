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
};
