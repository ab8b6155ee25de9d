// The registration of this area's entry points by name.
#include "src/app/app_methods.h"

#include "platform/base/func_registry.h"
#include "platform/om/om.h"
#include "src/app/viewer.h"

int KTviewer_register() {
    const OMnamed_func methods[] = {
        {OMgeneric(KTviewer_instance), "KTviewer_instance"},
        {OMgeneric(KTviewer_update), "KTviewer_update"},
    };
    int ok = 1;
    for (const OMnamed_func& m : methods)
        if (OMadd_named_func(m.func, m.name) != 1) ok = 0;
    return ok;
}
