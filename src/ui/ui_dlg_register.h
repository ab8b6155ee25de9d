// Registration of the dialogs' methods by name (selection, prompt, message, file selection and
// print dialogs; the application's message, font, colour, file and folder dialogs).
#pragma once

// → 1 when every method was registered.
int UIdlg_register();
