#pragma once

// Registers the field-file reader's methods, its reader record and its probe.
int KTfieldfile_register();
