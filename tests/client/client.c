/* Links the library through its CMake package and calls it by name. */
#include <stdio.h>
#include <string.h>
#include "zvsutil.h"

int main(void)
{
    unsigned char *block = ZvsUtilMemAlloc(1, 64);
    if (block == NULL)
        return 1;
    for (int i = 0; i < 64; i++) {
        if (block[i] != 0)
            return 2;
    }
    if (ZvsUtilMemFree(block) != 1)
        return 3;
    ZvsUtilDebugTrace(UTIL_DBG_ALL, 0, "client %d\n", 1);
    printf("client ok %lu\n", (unsigned long)(ZvsUtilGetTime() != 0));
    return 0;
}
