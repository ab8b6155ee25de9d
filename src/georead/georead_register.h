// Plugs the geometry, polygon and molecule readers into the reader framework: each data type's
// reader record, and the methods of the module readers that open their files themselves.
#pragma once

int KTgeoread_register();
