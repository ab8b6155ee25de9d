// The general modules' entry points and object types, registered once at start-up before the
// object definitions load.
#pragma once

int KTgen_register();
