// The VBX control host's exports, in their least forms (see vbxhost.h).
#include "vbx/vbxhost.h"

#include <stdio.h>

#include <map>
#include <mutex>
#include <string>

namespace {

struct Host {
  std::mutex lock;
  std::map<std::string, intptr_t> answers;
  std::string log;
  std::string copy;
};

Host& host() {
  static Host h;
  return h;
}

intptr_t vbx_call(const char* name, const std::string& args) {
  Host& h = host();
  std::lock_guard<std::mutex> g(h.lock);
  h.log += std::string(name) + "(" + args + ")\n";
  auto it = h.answers.find(name);
  return it == h.answers.end() ? 0 : it->second;
}

std::string vbx_hex(const void* p) {
  char b[16];
  snprintf(b, sizeof b, "%p", p);
  return b;
}

}  // namespace

extern "C" {

void* VBX_LOADLIBRARY(const char* file, uint16_t instance) {
  return reinterpret_cast<void*>(vbx_call("VBX_LOADLIBRARY", std::string(file ? file : "") + "," + std::to_string(instance)));
}

void VBX_FREELIBRARY(void* library) { vbx_call("VBX_FREELIBRARY", vbx_hex(library)); }

void* VBX_CREATECONTROL(const void* request) {
  return reinterpret_cast<void*>(vbx_call("VBX_CREATECONTROL", vbx_hex(request)));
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
  return static_cast<int16_t>(vbx_call("VBX_DRAGDROPNOTIFY", vbx_hex(control) + "," + std::to_string(a) + "," +
                                                                 std::to_string(b) + "," + std::to_string(state)));
}

int16_t VBX_SWAPANDRUN(uint16_t instance, VbxRunFunction function, void* argument, uint16_t mode) {
  vbx_call("VBX_SWAPANDRUN", std::to_string(instance) + "," + std::to_string(mode));
  return function ? function(argument) : 0;
}

void vbx_test_answer(const char* name, intptr_t value) {
  Host& h = host();
  std::lock_guard<std::mutex> g(h.lock);
  h.answers[name ? name : ""] = value;
}

const char* vbx_test_log(void) {
  Host& h = host();
  std::lock_guard<std::mutex> g(h.lock);
  h.copy = h.log;
  return h.copy.c_str();
}

void vbx_test_reset(void) {
  Host& h = host();
  std::lock_guard<std::mutex> g(h.lock);
  h.answers.clear();
  h.log.clear();
}

}  // extern "C"
