#pragma once

// Registers the methods of the writer module, the CSV and multi-field writers and the file-series
// and file-list controls and the script recorder. The formats register their own writers, readers and modules
// (src/app/registration.cpp calls each).
int KTwriters_register();
