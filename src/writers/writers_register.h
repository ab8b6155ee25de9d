#pragma once

// Registers the writers, the image reader record and the field report module.
int KTwriters_register();
