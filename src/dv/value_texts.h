// Numbers as the texts that label them: "values" written with "decimals" decimals into "texts",
// for the text fields that show values at points (isoline labels).
#pragma once

#include "platform/om/om.h"

// → 1; 0 (reported in one line, "texts" emptied) for decimals outside 0 to 20.
int KTvalue_texts_update(OMobj_id obj, int event_mask, int seq);
