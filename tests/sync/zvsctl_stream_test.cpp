// zvsctl stream: a verified stream through a zero-copy buffer, from the outside.
#include <gtest/gtest.h>

#include "testutil.h"

namespace {

// Every stream here takes well under a second, the start of zvsctl included; one still
// running after this long has lost a wake-up, fails its case by name and is ended. The
// seven streaming runs stay within CTest's time for the program even if each hangs.
const DWORD kStreamRunMs = 8000;

TEST(ZvsctlStream, StreamsVerifiesAndRejectsBadWords)
{
    const zvs::CommandCase kCases[] = {
        {"default ring", "stream 8", 0, "through a 262144-byte ring in extents of 65536 bytes"},
        {"small ring", "stream 1 4096", 0, "verified: 1048576 bytes"},
        {"ring and extent", "stream 2 65536 1000", 0, "in extents of 1000 bytes"},
        {"extent as large as the ring", "stream 1 4096 4096", 0, "verified"},
        {"extent beyond the ring", "stream 1 4096 4097", 2,
         "zvsctl: stream: EXTENT '4097' is larger than the ring of 4096 bytes"},
        {"extent beyond the default ring", "stream 1 0x40001", 0, "verified"},
        {"no volume", "stream", 2, "usage: zvsctl stream MIB [RING [EXTENT]]"},
        {"zero volume", "stream 0", 2, "zvsctl: stream: MIB '0' must be at least 1"},
        {"zero ring", "stream 1 0", 2, "RING '0' must be at least 1"},
        {"zero extent", "stream 1 4096 0", 2, "EXTENT '0' must be at least 1"},
        {"not a number", "stream lots", 2, "MIB 'lots' is not a number"},
        {"too many words", "stream 1 2 3 4", 2, "usage"},
        {"help lists it", "help", 0, "zvsctl stream MIB [RING [EXTENT]]"},
    };
    zvs::ExpectCommands(kCases, kStreamRunMs);
}

TEST(ZvsctlStream, ReportsThroughput)
{
    std::string output;
    ASSERT_EQ(zvs::RunProgram("zvsctl.exe", "stream 16 1048576", kStreamRunMs, &output), 0);
    EXPECT_NE(output.find(" MiB/s"), std::string::npos) << output;
    // Standard error here is a pipe, not a console: no progress lines mix in.
    EXPECT_EQ(output.find("\rstreamed"), std::string::npos) << output;
    EXPECT_NE(output.find("verified: 16777216 bytes"), std::string::npos) << output;
}

}  // namespace
