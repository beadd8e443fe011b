// What the processor offers the kit's folded CRCs. The C library probes the processor once as
// the program starts; the kit reads its answer instead of probing again, since in a virtual
// machine every probe traps to the host and a start-up of an archiver is counted in microseconds.
#pragma once

// PCLMULQDQ and SSE4.1: carry-less multiplication and the 128-bit moves that fold around it.
bool cpu_multiplies_without_carry();
