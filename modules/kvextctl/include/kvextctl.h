// kvextctl: the edit-mask module (a stand-in).  Loaded as "KVEXTCTL.DLL", it
// registers the window class "KVEDIT040" (an edit control that keeps the
// 36-byte creation data it was made with) and takes settings by ordinal.
//
// Creation data (36 bytes): 0 storage context, 4 0, 8 0, 12 mask text,
// 16 word, 18 text, 22 pointer, 26 number, 28 text, 32 flag word, 34 0.
#pragma once
#include <stdint.h>

#define EX_WINDOW_CLASS "KVEDIT040"

enum {
  EX_ORD_DISPLAY_ON = 14, EX_ORD_DISPLAY_SET = 15, EX_ORD_DISPLAY_OFF = 16, EX_ORD_SET_BACKCOLOR = 20,
  EX_ORD_SET_OPTION = 25, EX_ORD_SET_TEXT = 26
};

#ifdef __cplusplus
extern "C" {
#endif
// 14, 15, 16: the display settings of an edit-mask window are switched on,
// given (number, pointer, text, flags) and switched off.
void EX_DISPLAY_ON(uint16_t window);
void EX_DISPLAY_SET(uint16_t window, int16_t number, const char* pointer, const char* text, uint32_t flags);
void EX_DISPLAY_OFF(uint16_t window);
// 25: an option word of an edit-mask window.
void EX_SET_OPTION(uint16_t window, int16_t value);
// 20: the background colour of an edit-mask window.
void EX_SET_BACKCOLOR(uint16_t window, uint32_t colour);
// 26: the text of an edit-mask window.
void EX_SET_TEXT(uint16_t window, const char* text);
// For tests (by name): the calls made since load or the last clear, one line
// each ("create <flag word> <mask text>", "14", "15 <number> <pointer> <text> <flags>",
// "16", "20 <colour>", "25 <value>", "26 <text>").
const char* KVEXTCTL_LOG(void);
void KVEXTCTL_LOG_CLEAR(void);
#ifdef __cplusplus
}
#endif
