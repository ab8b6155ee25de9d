// Registration of the label, toggle, field, text and slider windows' methods by name.
#pragma once

// → 1 when every method was registered.
int UIctl_a_register();
