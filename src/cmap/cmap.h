// The colour-map editor: the datamap editor module and the six class-based modules that edit a
// colour map as a point mesh (point editor, hue-saturation converter, histogram, datamap builder,
// colour-map files and presets).
#pragma once

// Registers every function the editor's object definitions name. → 1, 0 when one failed.
int KTcmap_register();
