/* The load and unload entry of the library. Loading starts nothing and unloading
 * releases nothing: every resource belongs to an operation a client called. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    return TRUE;
}
