// The registration of this area's entry points by name.
#include "src/app/app_methods.h"

int KTshell_parts_register() {
    return 1;
}
