#include "src/writers/stl_register.h"

int KTstl_writer_register() {
    return 1;
}
