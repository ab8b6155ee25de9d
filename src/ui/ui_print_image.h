// The print service's handler in a window: the system's print dialog (Qt's), then the image
// fitted to the page keeping its proportions. A PDF file is written without asking.
#pragma once

#include "platform/os/dialog_service.h"

// → 1 printed, 0 cancelled or failed (told once).
int UIprintImage(const kt::os::PrintImageRequest& request);
