// The VBX control host's exports, in their least forms (see vbxhost.h).
#include "vbx/vbxhost.h"

#include <stdio.h>
#include <string.h>

#include <map>
#include <mutex>
#include <string>

#include "win16/window.h"

namespace {

// Stands in for a control host so that callers can be tested without one. An export passes its
// name and its arguments as text to vbx_call, which appends them to a log and returns the number
// set for that name, or 0. Exports that also hand back a text or a double look it up under their
// own name in a second step. Tests set these values through the vbx_test functions, read the log
// back and reset between cases. All of it lives in one Host, guarded by its mutex.
struct Host {
  std::mutex lock;
  std::map<std::string, intptr_t> answers;
  std::map<std::string, std::string> texts;
  std::map<std::string, double> doubles;
  std::string log;
  // The snapshot vbx_test_log hands out; kept apart from log so that later calls, which grow log,
  // do not move the text under a reader.
  std::string copy;
};

Host& host() {
  static Host h;
  return h;
}

// Answers are keyed by name alone, so the arguments affect only the log. The mutex is not
// recursive: a caller that also needs Host must call this first and lock afterwards, never around
// it.
intptr_t vbx_call(const char* name, const std::string& args) {
  Host& h = host();
  std::lock_guard<std::mutex> g(h.lock);
  h.log += std::string(name) + "(" + args + ")\n";
  auto it = h.answers.find(name);
  return it == h.answers.end() ? 0 : it->second;
}

// The form of %p, a null pointer's included, is the C library's choice, so expected log lines
// should not hard-code it.
std::string vbx_hex(const void* p) {
  char b[16];
  snprintf(b, sizeof b, "%p", p);
  return b;
}

// The text a least form writes into a caller's buffer, cut to size - 1.
void vbx_fill(const char* name, char* buffer, uint16_t size) {
  // A size of 0 must leave here, since size - 1u below would wrap to a huge count.
  if (!buffer || !size) return;
  Host& h = host();
  std::lock_guard<std::mutex> g(h.lock);
  auto it = h.texts.find(name);
  std::string text = it == h.texts.end() ? std::string() : it->second;
  // One byte is kept for the NUL: "Click" with size 6 is copied whole, with size 5 it becomes
  // "Clic".
  size_t n = text.size() < size ? text.size() : size - 1u;
  memcpy(buffer, text.data(), n);
  buffer[n] = 0;
}

LRESULT vbx_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProc(window, message, wparam, lparam);
}

}  // namespace

extern "C" {

void* VBX_LOADLIBRARY(const char* file, uint16_t instance) {
  return reinterpret_cast<void*>(vbx_call("VBX_LOADLIBRARY", std::string(file ? file : "") + "," + std::to_string(instance)));
}

void VBX_FREELIBRARY(void* library) { vbx_call("VBX_FREELIBRARY", vbx_hex(library)); }

void* VBX_CREATECONTROL(const VbxCreateRequest* request) {
  const char* name = request && request->className ? request->className : "";
  auto* control = reinterpret_cast<void*>(vbx_call(
      "VBX_CREATECONTROL", std::string(name) + "," + std::to_string(request ? request->count : 0) + "," +
                               vbx_hex(request ? request->library : nullptr)));
  // With no answer set the control is null, which acts as a failed creation and registers no
  // class.
  if (control && request) {
    // The window class of the control's class, registered once.
    std::string cls = std::string("Thunder") + name;
    WNDCLASS wc;
    if (!GetClassInfo(request->instance, cls.c_str(), &wc)) {
      // Clearing first leaves the fields not set below, such as icon, cursor and extra bytes, at
      // zero.
      memset(&wc, 0, sizeof wc);
      wc.style = CS_GLOBALCLASS;
      wc.lpfnWndProc = vbx_window_proc;
      wc.hInstance = request->instance;
      wc.lpszClassName = cls.c_str();
      RegisterClass(&wc);
    }
  }
  return control;
}

void VBX_DESTROYCONTROL(void* control) { vbx_call("VBX_DESTROYCONTROL", vbx_hex(control)); }

uint32_t VBX_GETCONTROLWINDOWSTYLE(void* control) {
  return static_cast<uint32_t>(vbx_call("VBX_GETCONTROLWINDOWSTYLE", vbx_hex(control)));
}

void VBX_SETCONTROLHWND(void* control, uint16_t window) {
  vbx_call("VBX_SETCONTROLHWND", vbx_hex(control) + "," + std::to_string(window));
}

int32_t VBX_REFLECT(void* control, uint16_t message, uint16_t wparam, int32_t lparam) {
  return static_cast<int32_t>(vbx_call("VBX_REFLECT", vbx_hex(control) + "," + std::to_string(message) + "," +
                                                          std::to_string(wparam) + "," + std::to_string(lparam)));
}

int16_t VBX_DRAGDROPNOTIFY(void* control, int16_t a, int16_t b, int16_t state) {
  // The cast keeps the low 16 bits of the answer: 65535 comes back as -1, 65536 as 0.
  return static_cast<int16_t>(vbx_call("VBX_DRAGDROPNOTIFY", vbx_hex(control) + "," + std::to_string(a) + "," +
                                                                 std::to_string(b) + "," + std::to_string(state)));
}

int16_t VBX_GETEVENTNAME(void* control, uint16_t event, char* buffer, uint16_t size) {
  auto answer = static_cast<int16_t>(
      vbx_call("VBX_GETEVENTNAME", vbx_hex(control) + "," + std::to_string(event) + "," + std::to_string(size)));
  // The text is set separately from the answer, so the returned number need not match the length
  // written.
  vbx_fill("VBX_GETEVENTNAME", buffer, size);
  return answer;
}

int16_t VBX_GETEVENTPARMDOUBLE(void* control, int32_t parameter, double* value) {
  auto answer = static_cast<int16_t>(
      vbx_call("VBX_GETEVENTPARMDOUBLE", vbx_hex(control) + "," + std::to_string(parameter)));
  // The call is logged even when value is null; the lock is taken anew because vbx_call has
  // released it.
  if (value) {
    Host& h = host();
    std::lock_guard<std::mutex> g(h.lock);
    auto it = h.doubles.find("VBX_GETEVENTPARMDOUBLE");
    *value = it == h.doubles.end() ? 0.0 : it->second;
  }
  return answer;
}

// Not derived from the text set for VBX_GETEVENTPARMSTRING: a test that needs both to agree sets
// both.
int16_t VBX_GETEVENTPARMSTRINGLENGTH(void* control, int32_t parameter) {
  return static_cast<int16_t>(
      vbx_call("VBX_GETEVENTPARMSTRINGLENGTH", vbx_hex(control) + "," + std::to_string(parameter)));
}

int16_t VBX_GETEVENTPARMSTRING(void* control, int32_t parameter, char* buffer, uint16_t size) {
  auto answer = static_cast<int16_t>(vbx_call(
      "VBX_GETEVENTPARMSTRING", vbx_hex(control) + "," + std::to_string(parameter) + "," + std::to_string(size)));
  vbx_fill("VBX_GETEVENTPARMSTRING", buffer, size);
  return answer;
}

int16_t VBX_METHODADDITEM(void* control, const char* text) {
  // A null text and an empty one give the same log line.
  return static_cast<int16_t>(vbx_call("VBX_METHODADDITEM", vbx_hex(control) + "," + (text ? text : "")));
}

int16_t VBX_METHODINSERTITEM(void* control, const char* text, int16_t position) {
  return static_cast<int16_t>(vbx_call("VBX_METHODINSERTITEM",
                                       vbx_hex(control) + "," + (text ? text : "") + "," + std::to_string(position)));
}

int16_t VBX_METHODDELETEITEM(void* control, int16_t position) {
  return static_cast<int16_t>(vbx_call("VBX_METHODDELETEITEM", vbx_hex(control) + "," + std::to_string(position)));
}

int16_t VBX_FIELDUPDATE(void* control, uint16_t field, void* cell) {
  // Logs only whether a cell was given, so the line does not vary with its address.
  return static_cast<int16_t>(vbx_call("VBX_FIELDUPDATE", vbx_hex(control) + "," + std::to_string(field) + "," +
                                                              (cell ? "cell" : "none")));
}

int16_t VBX_FIELDITEMUPDATE(void* control, uint16_t field, void* cell, uint32_t item) {
  return static_cast<int16_t>(vbx_call("VBX_FIELDITEMUPDATE", vbx_hex(control) + "," + std::to_string(field) + "," +
                                                                  (cell ? "cell" : "none") + "," +
                                                                  std::to_string(item)));
}

int16_t VBX_SWAPANDRUN(uint16_t instance, VbxRunFunction function, void* argument, uint16_t mode) {
  // The answer for this name is ignored. The line is logged before the function runs, and with the
  // lock free, so the function may itself call these exports and their lines follow this one.
  vbx_call("VBX_SWAPANDRUN", std::to_string(instance) + "," + std::to_string(mode));
  return function ? function(argument) : 0;
}

void vbx_test_answer(const char* name, intptr_t value) {
  Host& h = host();
  std::lock_guard<std::mutex> g(h.lock);
  // An answer is not used up: it serves every later call of that name until replaced or reset.
  h.answers[name ? name : ""] = value;
}

void vbx_test_text(const char* name, const char* text) {
  Host& h = host();
  std::lock_guard<std::mutex> g(h.lock);
  h.texts[name ? name : ""] = text ? text : "";
}

void vbx_test_double(const char* name, double value) {
  Host& h = host();
  std::lock_guard<std::mutex> g(h.lock);
  h.doubles[name ? name : ""] = value;
}

const char* vbx_test_log(void) {
  Host& h = host();
  std::lock_guard<std::mutex> g(h.lock);
  // The returned pointer holds until the next vbx_test_log call, which overwrites the snapshot.
  h.copy = h.log;
  return h.copy.c_str();
}

void vbx_test_reset(void) {
  Host& h = host();
  std::lock_guard<std::mutex> g(h.lock);
  // The snapshot is left alone, so a log text obtained before the reset can still be read.
  h.answers.clear();
  h.texts.clear();
  h.doubles.clear();
  h.log.clear();
}

}  // extern "C"
