#pragma once

// Registers the UCD reader's methods, its reader record and its probe.
int KTucd_reader_register();
