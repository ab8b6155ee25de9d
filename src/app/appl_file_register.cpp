// The registration of this area's entry points by name.
#include "src/app/app_methods.h"

int KTappl_file_register() {
    return 1;
}
