// What a message receiver may ask about the report it is handed (see ERRpush_error_dlg).
#pragma once

// The flags of the report being handed to a message receiver now (0 outside a receiver's
// call): a report without a routine name carries no severity word in its text, and a receiver
// that shows it as a box takes its look from these.
int ERRreport_flags();
