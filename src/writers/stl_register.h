#pragma once

// Registers the STL writer's method.
int KTstl_writer_register();
