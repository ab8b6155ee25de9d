/*
 * Registers the colour-map editor's functions with the object manager under the names it looks
 * them up by. Four tables pair a function with its name, one table for each family: methods,
 * instance builders, releases and stubs. KTcmap_register passes them through add in turn, folds
 * the statuses into one result, and then gives the point editor its scene.
 */
#include "platform/base/func_registry.h"
#include "src/cmap/cmap.h"
#include "src/cmap/cmap_classes.h"
#include "src/cmap/dmap_editor.h"
#include "src/cmap/point_editor.h"

namespace {

// Plain functions registered under their own names, with no class object or stub between.
const OMnamed_func kMethods[] = {
    {OMgeneric(DMAPeditor_init), "DMAPeditor_init"},
    {OMgeneric(DMAPeditor), "DMAPeditor"},
};

// Each class here needs its row in kReleases too, and a row in kStubs for each method to be run on
// it.
const OMnamed_func kInstances[] = {
    {OMgeneric(modHSPosConverter__inst), "modHSPosConverter__inst"},
    {OMgeneric(modPointEditor__inst), "modPointEditor__inst"},
    {OMgeneric(modHistogram__inst), "modHistogram__inst"},
    {OMgeneric(modMakeDmap__inst), "modMakeDmap__inst"},
    {OMgeneric(modSaveLoadColorMap__inst), "modSaveLoadColorMap__inst"},
    {OMgeneric(ColorMap_preset_load__inst), "ColorMap_preset_load__inst"},
};

// The counterparts of kInstances, in the same order.
const OMnamed_func kReleases[] = {
    {OMgeneric(modHSPosConverter__free), "modHSPosConverter__free"},
    {OMgeneric(modPointEditor__free), "modPointEditor__free"},
    {OMgeneric(modHistogram__free), "modHistogram__free"},
    {OMgeneric(modMakeDmap__free), "modMakeDmap__free"},
    {OMgeneric(modSaveLoadColorMap__free), "modSaveLoadColorMap__free"},
    {OMgeneric(ColorMap_preset_load__free), "ColorMap_preset_load__free"},
};

// The name strings must match the functions letter for letter, since the compiler does not compare
// the two.
const OMnamed_func kStubs[] = {
    {OMgeneric(modHSPosConverter__update__stub), "modHSPosConverter__update__stub"},
    {OMgeneric(modPointEditor__create_buffer__stub), "modPointEditor__create_buffer__stub"},
    {OMgeneric(modPointEditor__delete_buffer__stub), "modPointEditor__delete_buffer__stub"},
    {OMgeneric(modPointEditor__clear_buffer__stub), "modPointEditor__clear_buffer__stub"},
    {OMgeneric(modPointEditor__update__stub), "modPointEditor__update__stub"},
    {OMgeneric(modHistogram__ComputeHistogram__stub), "modHistogram__ComputeHistogram__stub"},
    {OMgeneric(modMakeDmap__init__stub), "modMakeDmap__init__stub"},
    {OMgeneric(modMakeDmap__update__stub), "modMakeDmap__update__stub"},
    {OMgeneric(modSaveLoadColorMap__save__stub), "modSaveLoadColorMap__save__stub"},
    {OMgeneric(modSaveLoadColorMap__load__stub), "modSaveLoadColorMap__load__stub"},
    {OMgeneric(ColorMap_preset_load__load__stub), "ColorMap_preset_load__load__stub"},
};

// N is deduced from the array, so a new row needs no count kept beside it.
template <size_t N>
int add(const OMnamed_func (&table)[N], int family) {
    return OMadd_named_funcs_family(table, static_cast<int>(N), family);
}

}  // namespace

int KTcmap_register() {
    // The first status is the starting value of the result.
    int ok = add(kMethods, OM_FUNC_METHOD);
    // A table that fails turns the result to 0 but does not stop the ones after it.
    if (add(kInstances, OM_FUNC_INST) != 1) ok = 0;
    if (add(kReleases, OM_FUNC_FREE) != 1) ok = 0;
    if (add(kStubs, OM_FUNC_STUB) != 1) ok = 0;
    // The point editor works on the views, cameras and objects of the scene core.
    PEset_scene(PEgd_scene());
    return ok;
}
