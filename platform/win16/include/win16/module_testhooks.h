// Hooks of the module, task and screen services for tests: they stand for a
// program of another name, or a screen with other metrics.  Nothing of the
// system calls them.
#pragma once
#include "win16/types.h"
#include "win16/module.h"
#include "win16/resource.h"

namespace w16 {

// A module with no shared object behind it, named by the path's stem as any
// module is ("/tmp/x/KV050.EXE" is KV050); GetModuleFileName gives the path.
// Resources can be added to it.  0 when the table is full.
HMODULE module_add_virtual(const char* path);
void module_add_resources(HMODULE module, const W16Resource* table, UINT count);
void module_remove_virtual(HMODULE module);

// The calling thread's task runs this module from now on (0: the program's
// own module again).
void task_set_module(HMODULE module);

// The screen's metrics: pixels per inch across and down, and the system
// font's average character width and height.  screen_reset_metrics() gives
// back the fixed ones (96, 96, 8, 16).
void screen_set_metrics(int16_t dpi_x, int16_t dpi_y, int16_t char_width, int16_t char_height);
void screen_reset_metrics();

}  // namespace w16
