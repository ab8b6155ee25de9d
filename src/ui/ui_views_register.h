// Registration of the container and render-view windows' methods by name.
#pragma once

// → 1 when every method was registered.
int UIviews_register();
