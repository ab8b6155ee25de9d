#pragma once

// Registers the KVG writer's method by name. → 1.
int KTncobj_register();
