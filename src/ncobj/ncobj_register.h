#pragma once

// Registers the methods of the object-file modules and the KVG writer by name → 1.
int KTncobj_register();
