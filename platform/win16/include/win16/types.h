// Basic types of the 16-bit Windows host, as the system's records and calls
// carry them.  int is 32 bits on this build; whatever the host made 16 bits
// (handles, WPARAM, UINT, BOOL) is a 16-bit type here and wraps as 16 bits do.
#pragma once
#include <stddef.h>
#include <stdint.h>

#define FAR
#define NEAR
#define PASCAL
#define WINAPI
#define CALLBACK
#define CDECL

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint16_t UINT;
typedef int16_t BOOL;
typedef char CHAR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BYTE* LPBYTE;
typedef WORD* LPWORD;
typedef DWORD* LPDWORD;
typedef LONG* LPLONG;
typedef void (*FARPROC)(void);

typedef uint16_t WPARAM;
typedef int32_t LPARAM;
typedef int32_t LRESULT;

// Handles are 16-bit values, as records and messages carry them.
typedef uint16_t HANDLE;
typedef uint16_t HGLOBAL;
typedef uint16_t HLOCAL;
typedef uint16_t HINSTANCE;
typedef uint16_t HMODULE;
typedef uint16_t HTASK;
typedef uint16_t HWND;
typedef uint16_t HMENU;
typedef uint16_t HDC;
typedef uint16_t HGDIOBJ;
typedef uint16_t HBITMAP;
typedef uint16_t HPALETTE;
typedef uint16_t HFONT;
typedef uint16_t HBRUSH;
typedef uint16_t HPEN;
typedef uint16_t HRGN;
typedef uint16_t HICON;
typedef uint16_t HCURSOR;
typedef uint16_t HMETAFILE;
typedef uint16_t HRSRC;
typedef uint16_t ATOM;
typedef int16_t HFILE;

#define HFILE_ERROR ((HFILE)-1)

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define LOWORD(l) ((WORD)((DWORD)(l) & 0xFFFF))
#define HIWORD(l) ((WORD)(((DWORD)(l) >> 16) & 0xFFFF))
#define LOBYTE(w) ((BYTE)((w) & 0xFF))
#define HIBYTE(w) ((BYTE)(((WORD)(w) >> 8) & 0xFF))
#define MAKELONG(lo, hi) ((LONG)(((WORD)(lo)) | (((DWORD)(WORD)(hi)) << 16)))
#define MAKEWORD(lo, hi) ((WORD)(((BYTE)(lo)) | (((WORD)(BYTE)(hi)) << 8)))

static_assert(sizeof(void*) == 4, "Kolvane is built for the i386 ABI (-m32)");
