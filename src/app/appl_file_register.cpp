// The registration of this area's entry points by name.
#include "platform/base/func_registry.h"
#include "src/app/app_methods.h"
#include "src/app/appl_file.h"
#include "src/app/file_trust.h"

// Runs the file-trust registration, then hands the function registry a table pairing each entry
// point with its text name; the registry call's result goes back to the caller.
int KTappl_file_register() {
    static const OMnamed_func table[] = {
        {OMgeneric(KTsave_appl_update), "KTsave_appl_update"},
        {OMgeneric(KTload_appl_update), "KTload_appl_update"},
        {OMgeneric(KTParamVfileInstFunc), "KTParamVfileInstFunc"},
        {OMgeneric(KTParamVfileDeinstFunc), "KTParamVfileDeinstFunc"},
        {OMgeneric(KTParamVfileSaveUpdateFunc), "KTParamVfileSaveUpdateFunc"},
        {OMgeneric(KTParamVfileLoadUpdateFunc), "KTParamVfileLoadUpdateFunc"},
        {OMgeneric(KTappl_session_loaded), "KTappl_session_loaded"},
    };
    KTfile_trust_register();
    // The count comes from the array itself, so an added row is registered without another edit.
    return OMadd_named_funcs(table, static_cast<int>(std::size(table)));
}
