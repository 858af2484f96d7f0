// The call target of the external-call and module tests.
//
// Far pascal functions are built as stdcall with their parameters reversed:
// the caller pushes the first parameter first, so the last one lies lowest,
// and the callee removes them all.  Parameters of 16 bits lie in 2 bytes each
// (a pascal caller pushes words), which no C parameter list says; such a
// function takes its whole parameter area as one packed record by value.
// cdecl functions are plain C: the first parameter lies lowest and the caller
// removes them.
#include <stdint.h>
#include "win16/module.h"
#include "win16/resource.h"

#define FARPASCAL __attribute__((stdcall))

extern "C" {

// What ECHOARGS received.
struct CallEcho {
  int16_t a;
  int32_t b;
  double c;
  int16_t d;
};

// ECHOARGS(int a, long b, double c, int d, CallEcho FAR* out): far pascal.
struct __attribute__((packed)) EchoFrame {
  CallEcho* out;
  int16_t d;
  double c;
  int32_t b;
  int16_t a;
};
static_assert(sizeof(EchoFrame) == 20, "the parameter area of ECHOARGS");

int16_t FARPASCAL ECHOARGS(EchoFrame f) {
  if (f.out) *f.out = CallEcho{f.a, f.b, f.c, f.d};
  return static_cast<int16_t>(f.a * f.d);
}

// SUBLONG(long a, long b) = a - b: far pascal.
int32_t FARPASCAL SUBLONG(int32_t b, int32_t a) { return a - b; }

// MAKETRIPLE(long x, long y, long z): far pascal with a 12-byte result,
// returned through the caller's hidden result area.
struct CallTriple {
  int32_t x, y, z;
};
CallTriple FARPASCAL MAKETRIPLE(int32_t z, int32_t y, int32_t x) { return CallTriple{x, y, z}; }

// HALVE(double x) = x / 2: far pascal; its result is over 4 bytes, so the
// caller also hands it the result area (first, lowest), which it leaves
// unused: the double goes back on the x87 stack.
double FARPASCAL HALVE(void* result_area, double x) { return x / 2; }

// SCALE(long FAR* value, long factor): far pascal, by reference.
void FARPASCAL SCALE(int32_t factor, int32_t* value) {
  if (value) *value *= factor;
}

// cdecl: the caller removes the parameters.
int32_t calltgt_sum3(int32_t a, int32_t b, int32_t c) { return a + b + c; }
CallTriple calltgt_triple(int32_t x, int32_t y, int32_t z) { return CallTriple{x, y, z}; }

// The ordinal table of the module.
extern const W16Ordinal kv_ordinals[] = {
    {1, "SUBLONG"}, {2, "MAKETRIPLE"}, {7, "calltgt_sum3"}, {0, nullptr}};

}  // extern "C"

namespace {
const char kGreeting[] = "call target";
const W16Resource kResources[] = {{RT_STRING, MAKEINTRESOURCE(1), kGreeting, sizeof kGreeting - 1}};
struct Register {
  Register() { W16RegisterResources(kResources, kResources, 1); }
} g_register;
}  // namespace
