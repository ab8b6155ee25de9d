// The registration of this area's entry points by name.
#include "src/app/app_methods.h"

int KTviewer_register() {
    return 1;
}
