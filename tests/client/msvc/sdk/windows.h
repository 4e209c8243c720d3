/*
 * A stand-in for the Windows SDK's <windows.h>, for compiling the Microsoft-ABI client
 * with clang in MSVC mode where no SDK is installed. It declares only what zvsutil.h
 * and the client use, with the SDK's own types and conventions (LLP64: DWORD and LONG
 * are 32-bit on both architectures). The mingw-w64 headers cannot stand in here: in
 * MSVC mode, without __GNUC__, they define __attribute__ away, which breaks the
 * compiler's own intrinsic headers, and their 32-bit CONTEXT record goes undeclared.
 */
#ifndef ZVS_MSVC_STANDIN_WINDOWS_H
#define ZVS_MSVC_STANDIN_WINDOWS_H

#ifndef _MSC_VER
#error "this stand-in is for compilers in MSVC mode"
#endif

#define WINAPI  __stdcall
#define WINAPIV __cdecl
#define WINBASEAPI __declspec(dllimport)

typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef unsigned long DWORD;
typedef long LONG;
typedef int BOOL;
typedef void *HANDLE;
typedef void *LPVOID;
typedef DWORD *LPDWORD;
typedef const void *LPCVOID;
typedef const char *LPCSTR;
typedef char *LPSTR;
typedef struct HINSTANCE__ *HMODULE;
#ifdef _WIN64
typedef __int64 INT_PTR;
typedef unsigned __int64 ULONG_PTR;
#else
typedef int INT_PTR;
typedef unsigned long ULONG_PTR;
#endif
typedef INT_PTR (WINAPI *FARPROC)(void);
typedef DWORD (WINAPI *LPTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
typedef struct _OVERLAPPED OVERLAPPED, *LPOVERLAPPED;

#define WM_USER 0x0400
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define INFINITE 0xFFFFFFFF
#define MAKEINTRESOURCEA(i) ((LPCSTR)(ULONG_PTR)(WORD)(i))

#ifdef __cplusplus
extern "C" {
#endif
WINBASEAPI void WINAPI ExitProcess(unsigned int uExitCode);
WINBASEAPI BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
WINBASEAPI HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName);
WINBASEAPI FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
WINBASEAPI HANDLE WINAPI GetStdHandle(DWORD nStdHandle);
WINBASEAPI BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                                 LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
WINBASEAPI DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
WINBASEAPI int WINAPI lstrcmpA(LPCSTR lpString1, LPCSTR lpString2);
WINBASEAPI int WINAPI lstrlenA(LPCSTR lpString);
__declspec(dllimport) int WINAPIV wsprintfA(LPSTR buffer, LPCSTR format, ...);
#ifdef __cplusplus
}
#endif

#endif
