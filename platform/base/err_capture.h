// Test hooks of the error reporting (off by default; they cost nothing when off): what was
// reported is kept for the test to read instead of being written out, and the answers that
// stand in for a user's are set.
#pragma once

#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/err_hold.h"

// Start capturing: reports are kept (and not written to standard error) until
// ERRcapture_stop. Captured ERRprint texts come back with routine "<stdout>" or "<stderr>".
void ERRcapture_start();
std::vector<ErrRecord> ERRcapture_stop();
std::vector<ErrRecord> ERRcapture_peek();

// How many retries ERRout_of_memory allows without a handler (default 3), and the answer that
// ERRsync_yesno_dialog gives without a handler (-1 = the default answer, "no").
void ERRset_outofmem_retry_limit(int limit);
void ERRset_yesno_test_answer(int answer);
