#pragma once

// Registers the writer module's method. The formats register their own writers, readers and
// modules (src/app/registration.cpp calls each).
int KTwriters_register();
