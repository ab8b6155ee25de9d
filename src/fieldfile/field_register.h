#pragma once

// Registers the field file format: the reader's record and probe, and the field file writer's
// method.
int KTfieldfile_register();
