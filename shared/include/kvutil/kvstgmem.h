// Helpers on the storage contexts: byte and text operations over blocks larger
// than 64 KB, a growing text buffer for assembling long texts piece by piece,
// in-place text edits, and shareable global blocks for DDE conversations.
//
// Huge operations take 32-bit lengths.  In this flat 32-bit address space a
// block that crosses a 64 KB boundary is contiguous, so they are the plain
// byte operations.
//
// Text buffer of the builders: three variables owned by the caller, the buffer
// (a block of a storage context, null to start), its capacity in bytes and its
// length (bytes in use without the terminating NUL).  The buffer always holds a
// NUL after the length.  KVSTG_STR_BUILD grows the capacity, when the text
// does not fit with its NUL, by max(capacity * 25 / 100, 512) + the text's
// length; KVSTG_STR_BUILD_CHAR grows it by 501 when at most 1 byte is free.
//
// DDE block: a global block allocated shareable and moveable and kept locked;
//
//   off size field
//   0   2    its own global handle
//   2   ...  the caller's data (the address handed out)
#pragma once
#include <stdint.h>
#include "kvutil/kvstg.h"

#ifdef __cplusplus
extern "C" {
#endif

// 0 when the first n bytes are equal, else the difference of the first
// unequal bytes read as signed characters.
int16_t KVSTG_HUGE_MEMCMP(const void* a, const void* b, uint32_t n);
void* KVSTG_HUGE_MEMCPY(void* dst, const void* src, uint32_t n);
void* KVSTG_HUGE_MEMMOVE(void* dst, const void* src, uint32_t n);  // overlapping ranges
void* KVSTG_HUGE_MEMSET(void* dst, int value, uint32_t n);
uint32_t KVSTG_HUGE_STRLEN(const char* text);
char* KVSTG_HUGE_STRCPY(char* dst, const char* text);
// Copies at most n characters, then NULs up to and including position n: the
// destination must hold n + 1 bytes.
char* KVSTG_HUGE_STRNCPY(char* dst, const char* text, uint32_t n);
// First occurrence before the terminating NUL, else null (so also for c = 0).
char* KVSTG_HUGE_STRCHR(const char* text, int c);
// First occurrence; the text itself for an empty pattern; null when absent.
char* KVSTG_HUGE_STRSTR(const char* text, const char* pattern);

// Appends a text to the buffer (reallocated in ctx and pool as it grows);
// returns the text's length.
uint16_t KVSTG_STR_BUILD(StgContext* ctx, StgPoolId pool, char** buffer, uint32_t* capacity,
                         uint32_t* length, const char* text);
uint32_t KVSTG_STR_BUILD_HUGE(StgContext* ctx, StgPoolId pool, char** buffer, uint32_t* capacity,
                              uint32_t* length, const char* text);
// Appends one character; returns the address of the NUL after it.
char* KVSTG_STR_BUILD_CHAR(StgContext* ctx, StgPoolId pool, char** buffer, uint32_t* capacity,
                           uint32_t* length, char c);

// In-place edits; each returns the text.
char* KVSTG_STR_REMOVE_CHAR(char* text, char c);  // every occurrence
char* KVSTG_STR_TRIM_CHAR(char* text, char c);    // trailing occurrences
// Word capitals: "-" and "_" become blanks; blank, line feed, carriage return,
// tab, "-" and "_" start a word; a word's first letter a-z is raised, its other
// letters A-Z are lowered.
char* KVSTG_STR_WORDCAP(char* text);

// A DDE block of n bytes, or null when it cannot be had (no box, no unwinding)
// or n + 2 does not fit in 32 bits.
void* KVSTG_DDE_ALLOC(uint32_t n);
void KVSTG_DDE_FREE(void* block);
HGLOBAL KVSTG_DDE_GET_HANDLE(const void* block);
void* KVSTG_DDE_LOCK(HGLOBAL handle);  // a received block: the address after its handle word
void KVSTG_DDE_UNLOCK(HGLOBAL handle);

#ifdef __cplusplus
}
#endif
