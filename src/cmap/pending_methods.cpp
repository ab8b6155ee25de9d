/*
 * Gives four modPointEditor methods bodies that ignore their arguments and return 1.
 */
#include "src/cmap/cmap_classes.h"
int modPointEditor::create_buffer(int, int) { return 1; }
int modPointEditor::delete_buffer(int, int) { return 1; }
int modPointEditor::clear_buffer(int, int) { return 1; }
int modPointEditor::update(int, int) { return 1; }
