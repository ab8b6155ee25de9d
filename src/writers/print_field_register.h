#pragma once

// Registers the field report module's method.
int KTprint_field_register();
