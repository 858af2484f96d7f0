// What the modules of kvutil share about storage contexts and no caller sees.
#pragma once
#include "kvutil/kvstg.h"

// The exhaustion path of a context: unwinds to its catch buffer with 1 when it
// has one; otherwise shows the "Out of Memory" box, returns for Retry when
// retry_possible is nonzero, and else ends the context and the program with
// "Insufficient memory to continue.".
void kvstg_exhausted(StgContext* ctx, int retry_possible);
