// Registration of the dial's and the push button's methods by name.
#pragma once

// → 1 when every method was registered.
int UIctl_c_register();
