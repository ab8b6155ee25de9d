// Plugs in the molecule readers: the records of the data types "pdb", "log" and "cube".
#pragma once

int KTmolread_register();
