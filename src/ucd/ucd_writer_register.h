#pragma once

// Registers the UCD writer's methods and its object-type binding.
int KTucd_writer_register();
