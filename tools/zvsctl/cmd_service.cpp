/* zvsctl's service commands: start the device service, ask it to stop. */
#include <stdio.h>
#include "zvsctl.h"

int CmdService(int argc, char **argv)
{
    if (argc != 1)
        return UsageError("service");
    std::string_view action = argv[0];
    if (action == "start") {
        BOOL result = ZvsUtilStartService();
        printf("start: %d (%s)\n", result ? 1 : 0,
               result ? "the device service runs or was asked to start"
                      : "the device service could not be reached or started");
        return result ? EXIT_OK : EXIT_FAIL;
    }
    if (action == "stop") {
        DWORD result = ZvsUtilStopService();
        printf("stop: %lu (0x%08lX, %s)\n", (unsigned long)result, (unsigned long)result,
               result ? "the device service's reply to the close message"
                      : "no device-service window, or its reply was 0");
        return EXIT_OK;
    }
    BadArgument("service", "action", argv[0], "is neither start nor stop");
    return UsageError("service");
}
