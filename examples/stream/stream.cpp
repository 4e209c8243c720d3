// Streams 8 MiB from one thread to another through the zero-copy buffer. The writer
// fills the room the buffer offers in place and commits it; the reader checks the bytes
// where they lie and hands the room back. Neither copies a byte, and each side sleeps in
// the buffer while the other has not made enough room or data.
#include <windows.h>
#include "zvsutil.h"

namespace {

constexpr DWORD kStreamBytes = 8u << 20;
constexpr DWORD kRingBytes = 64u << 10;
constexpr DWORD kPieceBytes = 16u << 10;

// The stream's byte at `position`: a pattern the reader can work out again.
constexpr BYTE StreamByte(DWORD position)
{
    return static_cast<BYTE>((position * 2654435761u) >> 24);
}

// Prints one line. wsprintfA and WriteFile, rather than the C++ streams, keep the
// example free of any runtime library, as the library itself is.
void Say(const char *text)
{
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(lstrlenA(text)), &written, nullptr);
}

// Owns one buffer: it is destroyed on every way out of the scope that made it.
class ZeroCopyBuffer {
public:
    explicit ZeroCopyBuffer(DWORD size)
    {
        // With NULL storage the buffer allocates its own ring.
        if (ZvsUtilZCCreate(&zc_, size, nullptr) != UTIL_OK)
            zc_ = nullptr;
    }
    ~ZeroCopyBuffer()
    {
        if (zc_ != nullptr)
            ZvsUtilZCDestroy(zc_);
    }
    ZeroCopyBuffer(const ZeroCopyBuffer &) = delete;
    ZeroCopyBuffer &operator=(const ZeroCopyBuffer &) = delete;
    UTIL_ZC *get() const { return zc_; }

private:
    UTIL_ZC *zc_ = nullptr;
};

// The writing thread: asks for room, fills it and commits it, marking the last piece as
// the stream's end. Its exit code is 0 when the whole stream went in.
DWORD WINAPI Writer(LPVOID param)
{
    UTIL_ZC *zc = static_cast<UTIL_ZC *>(param);
    DWORD sent = 0;
    while (sent < kStreamBytes) {
        void *room;
        DWORD length;
        DWORD wanted = kStreamBytes - sent < kPieceBytes ? kStreamBytes - sent : kPieceBytes;
        // The offer may be shorter than asked where the ring's storage ends.
        if (ZvsUtilZCPutExtent(zc, &room, &length, wanted, UTIL_WAIT_FOREVER) != UTIL_OK)
            return 1;
        BYTE *bytes = static_cast<BYTE *>(room);
        for (DWORD i = 0; i < length; i++)
            bytes[i] = StreamByte(sent + i);
        sent += length;
        WORD options = sent == kStreamBytes ? UTIL_ZC_LAST : 0;
        if (ZvsUtilZCPutCommit(zc, length, options) != UTIL_OK)
            return 2;
    }
    return 0;
}

// Reads the stream on the calling thread until its end. Returns the bytes that came in
// order, or stops at the first one out of place.
DWORD ReadStream(UTIL_ZC *zc, DWORD *pieces)
{
    DWORD received = 0;
    WORD end = 0;
    *pieces = 0;
    while (end != UTIL_ZC_LAST) {
        void *data;
        DWORD length;
        if (ZvsUtilZCGetExtent(zc, &data, &length, kPieceBytes, UTIL_WAIT_FOREVER, &end) != UTIL_OK)
            break;
        const BYTE *bytes = static_cast<const BYTE *>(data);
        for (DWORD i = 0; i < length; i++) {
            if (bytes[i] != StreamByte(received + i))
                return received + i;
        }
        received += length;
        (*pieces)++;
        ZvsUtilZCGetCommit(zc, length);
    }
    return received;
}

}  // namespace

int main()
{
    char line[200];
    ZeroCopyBuffer buffer(kRingBytes);
    if (buffer.get() == nullptr) {
        Say("stream: cannot create the buffer\r\n");
        return 1;
    }
    HANDLE writer = ZvsUtilThreadCreate(Writer, buffer.get());
    if (writer == nullptr) {
        Say("stream: cannot start the writer\r\n");
        return 1;
    }

    DWORD pieces;
    DWORD received = ReadStream(buffer.get(), &pieces);
    if (received != kStreamBytes) {
        // Wakes the writer if it waits for room that will never come.
        ZvsUtilZCAbort(buffer.get());
    }
    DWORD writerResult = 1;
    WaitForSingleObject(writer, INFINITE);
    GetExitCodeThread(writer, &writerResult);
    ZvsUtilThreadDestroy(writer);

    wsprintfA(line, "stream: %lu of %lu bytes in order, in %lu pieces through a %lu-byte ring\r\n",
              received, kStreamBytes, pieces, kRingBytes);
    Say(line);
    if (received != kStreamBytes || writerResult != 0) {
        Say("stream: the stream broke off\r\n");
        return 2;
    }
    Say("stream example ok\r\n");
    return 0;
}
