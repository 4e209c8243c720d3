// The registry text rule of registry_text.h.
#include "registry_text.h"

bool TerminateRegistryText(char *text, size_t stored, size_t size)
{
    if (stored == 0) {
        if (size == 0)
            return false;
        text[0] = '\0';
        return true;
    }
    if (stored > size)
        return false;
    if (text[stored - 1] == '\0')
        return true;
    if (stored >= size)
        return false;
    text[stored] = '\0';
    return true;
}
