// Every block of the library's allocator above 4 GB, for the 64-bit runs that check that
// no record pointer is cut to 32 bits anywhere. Under Wine the blocks of GlobalAlloc lie
// below 4 GB, so a pointer that loses its high half still works there; with
// ZVS_TEST_HIGH_MEMORY=1 in the environment a test program patches zvsutil.dll's
// GlobalAlloc and GlobalFree for its whole run, before its first test, so that blocks come
// from VirtualAlloc with MEM_TOP_DOWN, which gives the highest free addresses, and checks
// every block it hands out lies above 4 GB. The patch is a layer below every seam table:
// a row of GlobalAlloc or GlobalFree takes it for the platform, and a stand-in of such a
// row reaches it through LibraryGlobalAlloc and LibraryGlobalFree.
#pragma once

#include <windows.h>

namespace zvs {

// Whether this run places the library's blocks above 4 GB.
bool HighMemoryMode();
// The allocator that the library's GlobalAlloc and GlobalFree reach in this run: the
// platform's, or the blocks above 4 GB.
HGLOBAL LibraryGlobalAlloc(UINT flags, SIZE_T bytes);
HGLOBAL LibraryGlobalFree(HGLOBAL block);
// The function that a row of `function` passes calls to when it has no stand-in and that
// counts as the platform: the layer's, in this run, for GlobalAlloc and GlobalFree, and
// null for every other function.
void *LayerBelowSeams(const char *function);
// Blocks handed out above 4 GB in this run so far.
long HighBlocksMade();

}  // namespace zvs
