#pragma once

// Registers the image format: its reader record and its writer for the writer module.
int KTimage_register();
