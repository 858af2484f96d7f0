// fnctlparm: the creation record FnCtlParams of a window or control and its
// readers: the fields of a window, user object or control object are read
// into the record (FN_FIELDGETWN, FN_FIELDGETUO, FN_FIELDGETCTL, one builder
// per system class), menu item objects into FnMenuItemFields (FN_FIELDGETMN);
// fn_ctlparams_free releases what a record owns.  Blocks (class name copy,
// class block, extra block, string copies, item lists) come from pool 0 of
// the storage context.  Control creation from records: fn/fnctlcreate.h.
//
// FnCtlParams (136), packed:
//   0 classId u16      2 object u32       6 className ptr    10 style u32
//   14 window u16      16 tabNext u16     18 tabPrev u16     20 font u16
//   22 icon u16        24 brush u16       26 cursor u16      28 x s16
//   30 y s16           32 width s16       34 height s16      36 borderStyle u16
//   38 tabOrder u16    40 accelerator u16 42 dragAuto u16    44 bringToTop u16
//   46 backColor u32   50 textColor u32   54 tag ptr         58 text ptr
//   62 pointerName ptr 66 dragIconName ptr 70 logFont (50)   120 classBlock ptr
//   124 extraBlock ptr 128 firstChild ptr 132 next ptr
//
// The record owns its strings (tag, text, pointer name, drag icon name, the
// names in its class block, the item strings): copies in pool 0 of the
// storage context, freed by fn_ctlparams_free and made again by a refill,
// so a record outlives the strings of its object and the object itself.
//
// Class blocks, packed (sizes asserted below):
//   FnWindowBlock (20)    0 menuName 4 windowType 6 windowState 8 iconName 12 scrollSetup[4]
//   FnGridBlock (8)       0 gridObjectName 4 iconName
//   FnCheckBoxBlock (4)   0 checked 2 thirdState;  FnRadioBlock (2) 0 checked
//   FnButtonBlock (4)     0 cancel 2 isDefault
//   FnPicButtonBlock (18) 0 cancel 2 isDefault 4 fitToPicture 6 pictureName
//                         10 disabledPictureName 14 hTextAlign 16 vTextAlign
//   FnStaticBlock (12)    0 alignment 2 borderFlag 4 fillPattern 6 borderColor 10 focusRect
//   FnDropDownBlock (6)   0 limit 2 items;  FnListBoxBlock (8) 0 tabStops 4 items
//   FnMultiEditBlock (10) 0 limit 2 tabStops 6 word33 8 word36
//   FnSingleEditBlock (4) 0 limit 2 word29
//   FnEditMaskBlock (38)  the multi-line edit's 10, then 10 maskWord37 12 maskText
//                         16 maskWord39 18 maskWord40 20 maskText41 24 maskNumber42 (double)
//                         32 maskPointer43 36 maskWord44
//   FnScrollBlock (8)     0 standardSize 2 minimum 4 maximum 6 position
//   FnPictureBlock (10)   0 fitToPicture 2 fileName 6 invert 8 focusRect
//   FnOleBlock (22)       0 focusRect 2 activation 4 activationMode 6 display1..3
//                         12 pointer24 16 word25 18 documentName
//   FnDrawBlock (18)      0 thickness 2 lineStyle 4 lineColor 8 fillColor 12 fillPattern
//                         14 cornerHeight 16 cornerWidth (a line has the first 8 bytes,
//                         an oval and a rectangle the first 14)
//   FnUserObjectBlock (18) 0 kind 2 uoClassName 6 libraryName 10 customWords[4]
//   FnGraphBlock (976)    graph settings with three axis blocks (240) and four text
//                         blocks (76), below
// Extra blocks: picture and picture button 4 (the image); radio button 8 (its
// radio-group record); OLE control 8; user object FnUserObjectExtra (14);
// graph FnGraphExtra (52).
//
// Item lists: a null-terminated array of string copies, null when the array
// is empty or holds one empty string.  Tab-stop lists: a count word and that
// many words, null when empty or the single value 0.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ob/obcore.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct FnCtlParams {
  uint16_t classId;
  uint32_t object;
  char* className;
  uint32_t style;
  uint16_t window;
  uint16_t tabNext, tabPrev;
  uint16_t font, icon, brush, cursor;
  int16_t x, y, width, height;
  uint16_t borderStyle;
  uint16_t tabOrder;
  uint16_t accelerator;
  uint16_t dragAuto;
  uint16_t bringToTop;
  uint32_t backColor;
  uint32_t textColor;
  const char* tag;
  const char* text;
  const char* pointerName;
  const char* dragIconName;
  uint8_t logFont[50];
  void* classBlock;
  void* extraBlock;
  struct FnCtlParams* firstChild;
  struct FnCtlParams* next;
} FnCtlParams;

typedef struct FnWindowBlock {
  const char* menuName;
  uint16_t windowType;
  uint16_t windowState;
  const char* iconName;
  uint16_t scrollSetup[4];
} FnWindowBlock;

typedef struct FnGridBlock {
  const char* gridObjectName;
  const char* iconName;
} FnGridBlock;

typedef struct FnCheckBoxBlock {
  uint16_t checked;
  uint16_t thirdState;
} FnCheckBoxBlock;

typedef struct FnRadioBlock {
  uint16_t checked;
} FnRadioBlock;

typedef struct FnButtonBlock {
  uint16_t cancel;
  uint16_t isDefault;
} FnButtonBlock;

typedef struct FnStaticBlock {
  uint16_t alignment;
  uint16_t borderFlag;
  uint16_t fillPattern;
  uint32_t borderColor;
  uint16_t focusRect;
} FnStaticBlock;

typedef struct FnDropDownBlock {
  uint16_t limit;
  char** items;
} FnDropDownBlock;

typedef struct FnListBoxBlock {
  uint16_t* tabStops;
  char** items;
} FnListBoxBlock;

typedef struct FnMultiEditBlock {
  uint16_t limit;
  uint16_t* tabStops;
  uint16_t word33;
  uint16_t word36;
} FnMultiEditBlock;

typedef struct FnSingleEditBlock {
  uint16_t limit;
  uint16_t word29;
} FnSingleEditBlock;

typedef struct FnEditMaskBlock {
  FnMultiEditBlock edit;
  uint16_t maskWord37;
  const char* maskText;
  uint16_t maskWord39;
  uint16_t maskWord40;
  const char* maskText41;
  double maskNumber42;
  const char* maskPointer43;
  uint16_t maskWord44;
} FnEditMaskBlock;

typedef struct FnScrollBlock {
  uint16_t standardSize;
  int16_t minimum;
  int16_t maximum;
  int16_t position;
} FnScrollBlock;

typedef struct FnOleBlock {
  uint16_t focusRect;
  uint16_t activation;
  uint16_t activationMode;
  uint16_t display1, display2, display3;
  const char* pointer24;
  uint16_t word25;
  const char* documentName;
} FnOleBlock;

typedef struct FnDrawBlock {
  uint16_t thickness;
  uint16_t lineStyle;
  uint32_t lineColor;
  uint32_t fillColor;
  uint16_t fillPattern;
  uint16_t cornerHeight;
  uint16_t cornerWidth;
} FnDrawBlock;

typedef struct FnUserObjectExtra {
  uint16_t moduleHandle;
  void* savedProc;
  void* vbxLibrary;
  void* vbxControl;
} FnUserObjectExtra;

// The text block of a graph text object (76 bytes).
typedef struct FnGraphText {
  uint32_t reserved;    // 0
  uint32_t field8;
  uint32_t field9;
  uint16_t field10;
  uint16_t field13;
  uint16_t field11;
  uint8_t logFont[50];  // from fields 0-7, lfEscapement from field 14
  char* text12;         // string of field 12
  char* text15;         // string of field 15
} FnGraphText;

// The block of a graph axis object (240 bytes).
typedef struct FnGraphAxis {
  char* label;          // string of field 0
  uint16_t field1;
  double field2, field3, field4;
  uint16_t words[14];   // fields 5-18
  FnGraphText text19;
  FnGraphText text20;
  uint16_t field21, field22, field23;
  uint8_t time24[12];
  uint8_t time25[12];
} FnGraphAxis;

// The graph block (976 bytes).
typedef struct FnGraphBlock {
  uint16_t field13;
  uint32_t field16;
  uint16_t field12;
  uint16_t field17;
  uint16_t field18;
  FnGraphText text20;
  uint16_t field21, field22, field23, field24;
  FnGraphAxis axis25;
  FnGraphAxis axis26;
  FnGraphAxis axis27;
  uint16_t field28;
  FnGraphText text29;
  uint16_t field31, field32, field33;
  FnGraphText text34;   // a copy of text29 when field 34 holds no object
} FnGraphBlock;

// The graph's extra block: its kvgraph handle and its twelve sub-objects
// (fields 20, 29, 25, its 19 and 20, 26, its 19 and 20, 27, its 19 and 20, 34).
typedef struct FnGraphExtra {
  uint32_t graphHandle;
  uint32_t subObjects[12];
} FnGraphExtra;

// The fields of a menu item object (FN_FIELDGETMN); the record owns its
// strings and sub-item list.
typedef struct FnMenuItemFields {
  char* text;
  uint16_t visible;
  uint16_t enabled;
  uint8_t menuFlags;         // MF_GRAYED, MF_CHECKED, MF_POPUP
  uint16_t shortcut;
  char* tag;
  ObInstId* subItems;        // ended by an entry whose slot word is -1
} FnMenuItemFields;

typedef struct FnPictureBlock {
  uint16_t fitToPicture;
  const char* fileName;
  uint16_t invert;
  uint16_t focusRect;
} FnPictureBlock;

typedef struct FnPicButtonBlock {
  uint16_t cancel;
  uint16_t isDefault;
  uint16_t fitToPicture;
  const char* pictureName;
  const char* disabledPictureName;
  uint16_t hTextAlign;
  uint16_t vTextAlign;
} FnPicButtonBlock;

typedef struct FnUserObjectBlock {
  uint16_t kind;  // 0 custom, 1 external, 2 VBX
  const char* uoClassName;
  const char* libraryName;
  uint16_t customWords[4];
} FnUserObjectBlock;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(FnCtlParams) == 136, "FnCtlParams is 136 bytes");
static_assert(offsetof(FnCtlParams, object) == 2 && offsetof(FnCtlParams, className) == 6 &&
                  offsetof(FnCtlParams, style) == 10 && offsetof(FnCtlParams, window) == 14 &&
                  offsetof(FnCtlParams, font) == 20 && offsetof(FnCtlParams, x) == 28 &&
                  offsetof(FnCtlParams, borderStyle) == 36 && offsetof(FnCtlParams, tabOrder) == 38 &&
                  offsetof(FnCtlParams, bringToTop) == 44 && offsetof(FnCtlParams, backColor) == 46 &&
                  offsetof(FnCtlParams, textColor) == 50 && offsetof(FnCtlParams, tag) == 54 &&
                  offsetof(FnCtlParams, text) == 58 && offsetof(FnCtlParams, pointerName) == 62 &&
                  offsetof(FnCtlParams, dragIconName) == 66 && offsetof(FnCtlParams, logFont) == 70 &&
                  offsetof(FnCtlParams, classBlock) == 120 && offsetof(FnCtlParams, extraBlock) == 124 &&
                  offsetof(FnCtlParams, firstChild) == 128 && offsetof(FnCtlParams, next) == 132,
              "FnCtlParams layout");
static_assert(sizeof(FnWindowBlock) == 20 && offsetof(FnWindowBlock, iconName) == 8, "window block");
static_assert(sizeof(FnGridBlock) == 8, "grid block");
static_assert(sizeof(FnPictureBlock) == 10 && offsetof(FnPictureBlock, fileName) == 2, "picture block");
static_assert(sizeof(FnPicButtonBlock) == 18 && offsetof(FnPicButtonBlock, pictureName) == 6 &&
                  offsetof(FnPicButtonBlock, disabledPictureName) == 10,
              "picture button block");
static_assert(sizeof(FnUserObjectBlock) == 18, "user object block");
static_assert(sizeof(FnCheckBoxBlock) == 4 && sizeof(FnRadioBlock) == 2 && sizeof(FnButtonBlock) == 4, "button blocks");
static_assert(sizeof(FnStaticBlock) == 12 && offsetof(FnStaticBlock, borderColor) == 6, "static text block");
static_assert(sizeof(FnDropDownBlock) == 6 && sizeof(FnListBoxBlock) == 8, "list blocks");
static_assert(sizeof(FnMultiEditBlock) == 10 && sizeof(FnSingleEditBlock) == 4, "edit blocks");
static_assert(sizeof(FnEditMaskBlock) == 38 && offsetof(FnEditMaskBlock, maskText) == 12 &&
                  offsetof(FnEditMaskBlock, maskNumber42) == 24 && offsetof(FnEditMaskBlock, maskWord44) == 36,
              "edit mask block");
static_assert(sizeof(FnScrollBlock) == 8, "scroll bar block");
static_assert(sizeof(FnOleBlock) == 22 && offsetof(FnOleBlock, pointer24) == 12 &&
                  offsetof(FnOleBlock, documentName) == 18,
              "OLE control block");
static_assert(sizeof(FnDrawBlock) == 18 && offsetof(FnDrawBlock, fillColor) == 8 &&
                  offsetof(FnDrawBlock, cornerHeight) == 14,
              "drawing object block");
static_assert(sizeof(FnUserObjectExtra) == 14, "user object extra block");
static_assert(sizeof(FnGraphText) == 76 && offsetof(FnGraphText, field8) == 4 && offsetof(FnGraphText, field10) == 12 &&
                  offsetof(FnGraphText, field13) == 14 && offsetof(FnGraphText, logFont) == 18 &&
                  offsetof(FnGraphText, text12) == 68 && offsetof(FnGraphText, text15) == 72,
              "graph text block");
static_assert(sizeof(FnGraphAxis) == 240 && offsetof(FnGraphAxis, field2) == 6 && offsetof(FnGraphAxis, field4) == 22 &&
                  offsetof(FnGraphAxis, words) == 30 && offsetof(FnGraphAxis, text19) == 58 &&
                  offsetof(FnGraphAxis, text20) == 134 && offsetof(FnGraphAxis, field21) == 210 &&
                  offsetof(FnGraphAxis, time24) == 216 && offsetof(FnGraphAxis, time25) == 228,
              "graph axis block");
static_assert(sizeof(FnGraphBlock) == 976 && offsetof(FnGraphBlock, field16) == 2 && offsetof(FnGraphBlock, field12) == 6 &&
                  offsetof(FnGraphBlock, text20) == 12 && offsetof(FnGraphBlock, field21) == 88 &&
                  offsetof(FnGraphBlock, axis25) == 96 && offsetof(FnGraphBlock, axis26) == 336 &&
                  offsetof(FnGraphBlock, axis27) == 576 && offsetof(FnGraphBlock, field28) == 816 &&
                  offsetof(FnGraphBlock, text29) == 818 && offsetof(FnGraphBlock, field31) == 894 &&
                  offsetof(FnGraphBlock, text34) == 900,
              "graph block");
static_assert(sizeof(FnGraphExtra) == 52, "graph extra block");
static_assert(sizeof(FnMenuItemFields) == 19 && offsetof(FnMenuItemFields, shortcut) == 9 &&
                  offsetof(FnMenuItemFields, subItems) == 15,
              "FnMenuItemFields layout");
#endif

// The all-ones pointer FN_CTLCREATEALL answers on a failure.
#define FN_CTL_FAILED ((FnCtlParams*)(uintptr_t)0xFFFFFFFFu)

// Internal twin of FN_FIELDGETCTL; 1 built, 0 no builder for the class.
int16_t fn_ctlparams_build(ObContext* ctx, ObInstId object, uint16_t class_id, FnCtlParams* record);
// Fills a record whose classId and object are set; what the record owned
// before (strings, class name, class block) is freed first and its extra
// block is kept (a refill).
int16_t fn_ctlparams_fill(ObContext* ctx, FnCtlParams* record);
// Frees what the record owns (by class: item and tab-stop arrays, the
// library of an external user object, the VBX control of a VBX one; then its
// strings, class name, class block and extra block); the record stays.
void fn_ctlparams_free(ObContext* ctx, FnCtlParams* record);
// The grid control's builder (record cleared, classId and object set).
void FN_FIELDGETGV(ObContext* ctx, FnCtlParams* record);
// Fills the menu item fields (zeroed first); the record owns its strings
// and sub-item list (pool 0), freed with fn_menuitem_free.
void FN_FIELDGETMN(ObContext* ctx, ObInstId item, FnMenuItemFields* fields);
// The string of the application object's field; null when no run is active
// or there is no application object.
const char* FN_FIELDGETAPPSTRING(ObContext* ctx, uint16_t field);
// A window whose menu name (field 9) is blank: its menu object (field 10) is
// destroyed, the trimmed name stored and a null object put in field 10.
void fn_window_drop_blank_menu(ObContext* ctx, ObInstId window);
// A graph's text block, or axis block with its two text objects (their
// handles go to texts[0] and texts[1]), read again from the object (a null
// object gives the empty form); the strings it held are freed first.
void fn_graph_text_refresh(ObContext* ctx, ObInstId object, FnGraphText* text);
void fn_graph_axis_refresh(ObContext* ctx, ObInstId object, FnGraphAxis* axis, uint32_t* texts);
// The pie text block (+900) read again: a copy of the legend's (+818) when
// the object is null.
void fn_graph_pie_text_refresh(ObContext* ctx, ObInstId object, FnGraphBlock* block);
// 16-bit integer of a double, truncated toward zero, saturating; NaN gives 0.
int16_t fn_double_to_int16(double value);

#ifdef __cplusplus
}
#endif
