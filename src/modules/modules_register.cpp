#include "src/modules/modules_register.h"

int KTmodules_register() {
    return 1;
}
