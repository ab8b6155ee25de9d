#include "src/writers/writers_register.h"

int KTwriters_register() {
    return 1;
}
