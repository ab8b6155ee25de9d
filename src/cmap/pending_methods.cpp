#include "src/cmap/cmap_classes.h"
int modPointEditor::create_buffer(int, int) { return 1; }
int modPointEditor::delete_buffer(int, int) { return 1; }
int modPointEditor::clear_buffer(int, int) { return 1; }
int modPointEditor::update(int, int) { return 1; }
int modMakeDmap::init(int, int) { return 1; }
int modMakeDmap::update(int, int) { return 1; }
int modSaveLoadColorMap::save(int, int) { return 1; }
int modSaveLoadColorMap::load(int, int) { return 1; }
int ColorMap_preset_load::load(int, int) { return 1; }
