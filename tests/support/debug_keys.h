// Where the suite keeps its debug settings and where the viewer listens, written once
// for every test that reads or writes them. The tests spell these out themselves instead
// of taking them from the library's own header, so that a name changed in the library
// shows as a failing test rather than moving the tests along with it.
#pragma once

#include <string>

namespace zvs {

const char kVendorKey[] = "SOFTWARE\\Vorlo";
const char kSuiteKey[] = "SOFTWARE\\Vorlo\\RovuzoRUR1";
const char kCommonKey[] = "SOFTWARE\\Vorlo\\RovuzoRUR1\\Shared\\Common";
const char kDebugKey[] = "SOFTWARE\\Vorlo\\RovuzoRUR1\\Shared\\Common\\Debug";
// The viewer's mailslots: one below this folder for each module it serves.
const char kViewerMailslots[] = "\\\\.\\mailslot\\Zvdbwin\\";

// The marker mutex of a module (of ASCII letters): its name in upper case, one mutex for
// every spelling of the name, as the mailslots take every spelling for one.
inline std::string MarkerOf(std::string module)
{
    for (char &c : module)
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
    return module;
}

}  // namespace zvs
