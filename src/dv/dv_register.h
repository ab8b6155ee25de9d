#pragma once

// Registers the update methods of the folder's modules by name. → 1 when all were registered.
int KTdv_register();
