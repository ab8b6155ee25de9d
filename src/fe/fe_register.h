// Registration of the front end's methods by name.
#pragma once

int KTfe_register();
