// kvextctl: the edit-mask module (a stand-in).  Loaded as "KVEXTCTL.DLL", it
// registers the window class "KVEDIT040" (an edit control that keeps the
// 36-byte creation data it was made with) and takes settings by ordinal.
// It keeps nothing of the settings but the record of the calls.
//
// Creation data (36 bytes): 0 storage context, 4 0, 8 0, 12 mask text,
// 16 word, 18 text, 22 pointer, 26 number, 28 text, 32 flag word, 34 0.
#pragma once
#include <stdint.h>

#define EX_WINDOW_CLASS "KVEDIT040"

enum {
  EX_ORD_SPIN_ON = 14,
  EX_ORD_SPIN_SETTINGS = 15,
  EX_ORD_SPIN_OFF = 16,
  EX_ORD_SET_BACKCOLOR = 20,
  EX_ORD_SET_FLAGS = 25,
  EX_ORD_SET_TEXT = 26
};

#ifdef __cplusplus
extern "C" {
#endif
// 14: the edit-mask window gets its spin control.
void EX_SPIN_ON(uint16_t window);
// 15: the spin control's step, code table, range text and flags.
void EX_SPIN_SETTINGS(uint16_t window, int16_t step, const char* table, const char* range, uint32_t flags);
// 16: the edit-mask window loses its spin control.
void EX_SPIN_OFF(uint16_t window);
// 25: the mask flags of an edit-mask window.
void EX_SET_FLAGS(uint16_t window, uint16_t flags);
// 20: the background colour of an edit-mask window.
void EX_SET_BACKCOLOR(uint16_t window, uint32_t colour);
// 26: the text of an edit-mask window.
void EX_SET_TEXT(uint16_t window, const char* text);
// For tests (by name): the calls made since load or the last clear, one line
// each ("create <flag word> <mask text>", "14", "15 <step> <table> <range> <flags in hex>", "16",
// "20 <colour>", "25 <flags>", "26 <text>"; a null text is empty).
const char* KVEXTCTL_LOG(void);
void KVEXTCTL_LOG_CLEAR(void);
#ifdef __cplusplus
}
#endif
