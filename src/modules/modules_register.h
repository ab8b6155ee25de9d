#pragma once

// Registers the update methods of the field visualisation modules.
int KTmodules_register();
