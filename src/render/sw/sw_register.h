// Start-up registration of the software renderer and of its volume ray caster: their
// operations by name, which the renderer's object definitions bind into views.
#pragma once

int GDsw_register_funcs();
int GDsw_volume_register_funcs();
