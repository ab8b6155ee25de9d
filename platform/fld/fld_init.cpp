// Start-up of the field layer.
#include "platform/fld/fld.h"

int FLDfunc_init(int, char**, void*, int) {
    // The field types bind no functions of their own: their cell-set drawing methods belong to
    // the field-to-primitive layer, which registers them when it starts.
    return 1;
}
