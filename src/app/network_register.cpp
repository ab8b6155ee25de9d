// The registration of this area's entry points by name.
#include "src/app/app_methods.h"

int KTnetwork_register() {
    return 1;
}
