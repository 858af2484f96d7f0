/* kvdlltest: a library of external functions written by the rules of
 * README.md, for the tests of external calls.  Every entry is far pascal
 * (KVDLL_PASCAL: stdcall, C parameters in the reverse order of the script's
 * declaration); an entry with a result of more than 4 bytes takes the hidden
 * result area as its first C parameter.
 *
 * What the entries saw is kept in one record that the tests read through
 * kvdll_seen() (a plain C function, not an external function of scripts,
 * found with GetProcAddress). */
#ifndef KVDLLTEST_H
#define KVDLLTEST_H
#include <stdint.h>

#define KVDLL_PASCAL __attribute__((stdcall))

#pragma pack(push, 1)
/* The C block of the structure rec_inner {double x; int y}. */
typedef struct KvdllInner {
  double x;
  int16_t y;
} KvdllInner;

/* The C block of the structure rec_rec {int id; long total; char code;
 * string name; blob{4} tag; int nums[3]; rec_inner inner}. */
typedef struct KvdllRec {
  int16_t id;
  int32_t total;
  char code;
  char* name;
  uint8_t tag[4];
  int16_t nums[3];
  KvdllInner inner;
} KvdllRec;

/* What the entries saw. */
typedef struct KvdllSeen {
  uint32_t calls;        /* every entry counts itself */
  /* kvdll_every, its parameters in the script's order */
  int16_t i;
  uint16_t ui;
  uint16_t b;
  uint16_t c;
  int32_t l;
  uint32_t ul;
  float r;
  double d;
  double dec;
  char s[32];
  uint8_t blob[8];       /* the first bytes at the blob pointer */
  uint8_t date[12];
  uint8_t time[12];
  uint8_t datetime[12];
  /* upper halves of the widened 16-bit slots */
  uint16_t high_i, high_ui, high_b, high_c;
  /* kvdll_struct: the block as it came, and its address */
  KvdllRec rec;
  char rec_name[32];
  void* rec_address;
  /* kvdll_inners: the items as they came */
  KvdllInner inners[3];
  int32_t void_arg;
} KvdllSeen;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(KvdllInner) == 10, "rec_inner's C block");
static_assert(sizeof(KvdllRec) == 31, "rec_rec's C block");
extern "C" {
#endif

typedef KvdllSeen* (*KvdllSeenFn)(void);
/* The benchmark's entry, for its direct call: long kvdll_add3(long a, int b,
 * long c). */
typedef int32_t(KVDLL_PASCAL* KvdllAdd3Fn)(int32_t c, int16_t b, int32_t a);

#ifdef __cplusplus
}

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

/* The library's file as a script declares it: the build tree's lib folder
 * (KV_BUILD_DIR, else the folder beside the running program's bin/), which
 * the loader maps to libkvdlltest.so. */
inline std::string kvdll_library_file(const char* name = "kvdlltest.dll") {
  std::string dir;
  if (const char* b = getenv("KV_BUILD_DIR")) {
    dir = std::string(b) + "/lib";
  } else {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = 0;
    std::string e = exe;
    dir = e.substr(0, e.rfind('/')) + "/../lib";
  }
  return dir + "/" + name;
}
#endif
#endif
