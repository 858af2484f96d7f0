// The graph and OLE engine stand-in (kvgraph), loaded as "KVGRAPH.DLL".  It
// hands out handles for graphs (ordinal 5) and for the objects of OLE
// controls (527), records every call made to it, one line each, which a test
// reads through the export KVGRAPH_LOG (by name) and clears with
// KVGRAPH_LOG_CLEAR, and draws a visible mark for a graph (3) and an OLE
// object (537) so that screenshots show the control.
//
// Log lines (handles and numbers in decimal):
//   "503"                              clean-up of a run
//   "5 <h> type <t> size <w>x<h> flags <f> title <text>"   a graph made
//   "6 <h>"                            a graph destroyed
//   "3 <h> <left> <top> <width> <height>"                  a graph drawn
//   "<ord> <h> <value>"                a graph setting: 7, 13, 41, 43, 44,
//                                      50, 64-67, 74, 144, 182, 184
//   "10 <h> <text>"                    a graph title
//   "127 <h> <axis code> <label>"      an axis block (its label at +0)
//   "131 <h> <text code> <text>"       a text block (its text at +68)
//   "527 <h> <container>|<object name>"  an OLE object made
//   "528 <h>"                          an OLE object destroyed
//   "536 <h> <value>", "573 <h> <value>", "574 ...", "575 ..."  its settings
//   "537 <h> <left> <top> <right> <bottom>"                an OLE object drawn
//   "585 <h> <length> <bytes>"         stored contents handed over (the bytes
//                                      as text, at most 64)
//   "596 <h> <text>"                   a document name
//
// The marks: a graph fills its rectangle with KG_MARK_GRAPH_BACK, draws
// three bars in KG_MARK_GRAPH_BAR standing on its bottom edge and its title
// at the top left; an OLE object fills its rectangle with KG_MARK_OLE_BACK,
// frames it and crosses it with two diagonals in KG_MARK_OLE_LINE.
#pragma once
#include <stddef.h>
#include <stdint.h>

#define KG_MARK_GRAPH_BACK 0x00E0FFFFu  // RGB(255, 255, 224)
#define KG_MARK_GRAPH_BAR 0x00C00000u   // RGB(0, 0, 192)
#define KG_MARK_OLE_BACK 0x00FFF0E0u    // RGB(224, 240, 255)
#define KG_MARK_OLE_LINE 0x00800000u    // RGB(0, 0, 128)

enum {
  KG_ORD_DRAW = 3, KG_ORD_CREATE = 5, KG_ORD_DESTROY = 6, KG_ORD_TYPE = 7, KG_ORD_TITLE = 10,
  KG_ORD_TEXT_COLOR = 13, KG_ORD_BORDER = 41, KG_ORD_PERSPECTIVE = 43, KG_ORD_ROTATION = 44,
  KG_ORD_BACK_COLOR = 50, KG_ORD_SPACING = 64, KG_ORD_SHADE = 65, KG_ORD_LEGEND = 66, KG_ORD_ELEVATION = 67,
  KG_ORD_OVERLAP = 74, KG_ORD_AXIS = 127, KG_ORD_TEXT = 131, KG_ORD_PLOT_NULLS = 144, KG_ORD_DRAW_MODE = 182,
  KG_ORD_SERIES_SORT = 184, KG_ORD_CLEANUP = 503, KG_ORD_OLE_CREATE = 527, KG_ORD_OLE_DESTROY = 528,
  KG_ORD_OLE_ACTIVATION = 536, KG_ORD_OLE_DRAW = 537, KG_ORD_OLE_DISPLAY2 = 573, KG_ORD_OLE_DISPLAY1 = 574,
  KG_ORD_OLE_DISPLAY3 = 575, KG_ORD_OLE_LOAD = 585, KG_ORD_OLE_DOCUMENT = 596
};

#pragma pack(push, 1)
// The description a graph is made from (ordinal 5), 1,082 bytes.
typedef struct KgGraphDesc {
  uint16_t flags;         // 0: 1 when the rotation (block +10) was -1 and is passed as 0
  uint16_t graphType;     // 2: 1-16, 0 for any other value
  uint16_t window;        // 4: the graph control's window
  int16_t width;          // 6: its size in pixels
  int16_t height;         // 8
  const char* title;      // 10: its title ("" when none)
  uint32_t textColor;     // 14: RGB, system colours mapped
  uint32_t backColor;     // 18: RGB, system colours mapped
  uint8_t block[976];     // 22: the graph block (settings, three 240-byte axis
                          //     blocks, four 76-byte text blocks) as the runtime keeps it
  uint8_t reserved[84];   // 998: 0
} KgGraphDesc;

// The creation record of an OLE control's object (ordinal 527), 274 bytes.
typedef struct KgOleCreate {
  void* notify;           // 0: the container's call-back (request, data) -> 32 bits
  void* data;             // 4: the value handed back to it (the control's record)
  uint16_t window;        // 8: the control's window
  uint16_t parent;        // 10: its parent window
  char container[129];    // 12: the container name, at most 128 characters
  char objectName[129];   // 141: the object name, at most 128 characters
  uint32_t reserved;      // 270: 0
} KgOleCreate;

// What an OLE object is drawn with (ordinal 537), 14 bytes.
typedef struct KgOleDraw {
  uint16_t dc;
  uint16_t window;        // the control's window
  uint16_t parent;        // its parent
  int16_t left, top, right, bottom;  // the item rectangle
} KgOleDraw;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(KgGraphDesc) == 1082 && offsetof(KgGraphDesc, title) == 10 &&
                  offsetof(KgGraphDesc, block) == 22 && offsetof(KgGraphDesc, reserved) == 998,
              "graph description layout");
static_assert(sizeof(KgOleCreate) == 274 && offsetof(KgOleCreate, container) == 12 &&
                  offsetof(KgOleCreate, objectName) == 141 && offsetof(KgOleCreate, reserved) == 270,
              "OLE creation record layout");
static_assert(sizeof(KgOleDraw) == 14, "OLE draw record");
#endif

#ifdef __cplusplus
extern "C" {
#endif
// 3: draws the graph (handle, DC, left, top, width, height); 1 drawn, 0 no such graph.
int16_t KG_GRAPH_DRAW(uint32_t graph, uint16_t dc, int32_t left, int32_t top, int32_t width, int32_t height);
// 5: a graph from its description; its handle, 0 when the description is missing.
uint32_t KG_GRAPH_CREATE(void* storage, void* objects, const KgGraphDesc* desc);
// 6: the graph is destroyed.
void KG_GRAPH_DESTROY(uint32_t graph);
// 10: the graph's title.
void KG_GRAPH_TITLE(uint32_t graph, const char* title);
// 7, 13, 41, 43, 44, 50, 64-67, 74, 144, 182, 184: one setting of a graph.
void KG_GRAPH_SET7(uint32_t graph, int32_t value);
void KG_GRAPH_SET13(uint32_t graph, int32_t value);
void KG_GRAPH_SET41(uint32_t graph, int32_t value);
void KG_GRAPH_SET43(uint32_t graph, int32_t value);
void KG_GRAPH_SET44(uint32_t graph, int32_t value);
void KG_GRAPH_SET50(uint32_t graph, int32_t value);
void KG_GRAPH_SET64(uint32_t graph, int32_t value);
void KG_GRAPH_SET65(uint32_t graph, int32_t value);
void KG_GRAPH_SET66(uint32_t graph, int32_t value);
void KG_GRAPH_SET67(uint32_t graph, int32_t value);
void KG_GRAPH_SET74(uint32_t graph, int32_t value);
void KG_GRAPH_SET144(uint32_t graph, int32_t value);
void KG_GRAPH_SET182(uint32_t graph, int32_t value);
void KG_GRAPH_SET184(uint32_t graph, int32_t value);
// 127: an axis block (240 bytes) of the graph, by axis code 0-2.
void KG_GRAPH_AXIS(uint32_t graph, int16_t code, const void* block);
// 131: a text block (76 bytes) of the graph, by text code 1-9.
void KG_GRAPH_TEXT(uint32_t graph, int16_t code, const void* block);
// 503: a run's functions context is freed; no arguments.
void KG_CLEANUP(void);
// 527: makes an OLE control's object; its handle goes to *handle; 0, or -1
// without a record.
int16_t KG_OLE_CREATE(const KgOleCreate* record, uint32_t* handle);
// 528: the object is destroyed.
void KG_OLE_DESTROY(uint32_t object);
// 536, 573, 574, 575: the object's activation and display settings.
void KG_OLE_ACTIVATION(uint32_t object, int32_t value);
void KG_OLE_DISPLAY2(uint32_t object, int32_t value);
void KG_OLE_DISPLAY1(uint32_t object, int32_t value);
void KG_OLE_DISPLAY3(uint32_t object, int32_t value);
// 537: draws the object; 1 drawn, 0 no such object.
int16_t KG_OLE_DRAW(uint32_t object, const KgOleDraw* draw);
// 585: the object's stored contents (data, length); 0.
int16_t KG_OLE_LOAD(uint32_t object, const void* data, uint32_t length);
// 596: the object's document name.
void KG_OLE_DOCUMENT(uint32_t object, const char* name);
// For tests (by name): the calls since load or the last clear; the clear.
const char* KVGRAPH_LOG(void);
void KVGRAPH_LOG_CLEAR(void);
#ifdef __cplusplus
}
#endif
