// fnctlparm: the control creation record FnCtlParams and its readers.  A
// window, user object or control object's fields are read into the record
// (FN_FIELDGETWN, FN_FIELDGETUO, FN_FIELDGETCTL); FN_CTLCREATEALL builds the
// records of every control of a window (control array: field 20) or user
// object (field 15), chained through `next`; FN_CTLFREE / FN_CTLFREEALL
// release them.  Strings are not copied: they point into the object's field
// storage.  Blocks (class name copy, class block, extra block, records of a
// chain) come from pool 0 of the storage context.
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
// Class blocks read by the executable build:
//   FnWindowBlock (20)   0 menuName  4 windowType  6 windowState  8 iconName
//                        12 scrollSetup (4 words)
//   FnGridBlock (8)      0 gridObjectName  4 iconName
//   FnPictureBlock (10)  0 fitToPicture  2 fileName  6 invert  8 focusRect
//   FnPicButtonBlock (18) 0 cancel 2 isDefault 4 fitToPicture 6 pictureName
//                        10 disabledPictureName 14 hTextAlign 16 vTextAlign
//   FnUserObjectBlock (18) 0 kind 2 uoClassName 6 libraryName 10 customWords[4]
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
#endif

// The all-ones pointer FN_CTLCREATEALL answers on a failure.
#define FN_CTL_FAILED ((FnCtlParams*)(uintptr_t)0xFFFFFFFFu)

// Internal twin of FN_FIELDGETCTL; 1 built, 0 no builder for the class.
int16_t fn_ctlparams_build(ObContext* ctx, ObInstId object, uint16_t class_id, FnCtlParams* record);
int16_t fn_ctlparams_fill(ObContext* ctx, FnCtlParams* record);
void fn_ctlparams_free(ObContext* ctx, FnCtlParams* record);

#ifdef __cplusplus
}
#endif
