#pragma once

// Registers the UCD format: the reader's record and probes, and the UCD writer's methods and
// object-type binding.
int KTucd_register();
