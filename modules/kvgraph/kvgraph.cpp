// The graph and OLE engine stand-in: hands out handles, records its calls
// and draws a mark for graphs and OLE objects (see kvgraph.h).
#include "kvgraph.h"

#include <string.h>

#include <map>
#include <mutex>
#include <string>

#include "win16/gdi.h"
#include "win16/module.h"

namespace {

// Graphs and OLE objects are entries in one handle table: creating adds an entry, drawing looks it
// up and paints a mark, destroying removes it. Calls also append a line to a shared text log,
// mostly before the handle is checked, so calls on unknown handles show up there too. Settings are
// only logged and do not change the drawing, except a graph's title, which is kept in the table.
// This one lock guards log, table and handle counters; it is not recursive, so kg_record, kg_find
// and kg_forget must be called without it.
std::mutex g_lock;
// The calls since the module was loaded (or the log was cleared).
std::string& kg_log() {
  // Built on first use, so it is ready however early the first call comes.
  static std::string s;
  return s;
}
void kg_record(const std::string& line) {
  std::lock_guard<std::mutex> g(g_lock);
  kg_log() += line + "\n";
}

// What is known of each handle: a graph's title, an OLE object's name.
struct KgThing {
  // Tells the two kinds apart in the shared table: true for a graph, false for an OLE object.
  bool graph = true;
  std::string text;
};
std::map<uint32_t, KgThing>& kg_things() {
  static std::map<uint32_t, KgThing> m;
  return m;
}
// Separate starting points keep the kinds recognisable in the log: graphs count from 65537, OLE
// objects from 131073. Neither starts at 0, which KG_GRAPH_CREATE returns for failure.
uint32_t g_next_graph = 0x00010001u, g_next_ole = 0x00020001u;

// A handle of the other kind counts as not found. The text is copied out under the lock, so the
// caller can draw without holding it; pass null when only existence matters.
bool kg_find(uint32_t h, bool graph, std::string* text) {
  std::lock_guard<std::mutex> g(g_lock);
  auto it = kg_things().find(h);
  if (it == kg_things().end() || it->second.graph != graph) return false;
  if (text) *text = it->second.text;
  return true;
}

void kg_forget(uint32_t h) {
  std::lock_guard<std::mutex> g(g_lock);
  // Erasing an absent handle does nothing, so destroying twice is harmless to the table.
  kg_things().erase(h);
}

std::string kg_num(int64_t v) { return std::to_string(v); }

std::string kg_text(const char* s) { return s ? s : ""; }

// A string member of a block (a far pointer at the offset), "" when null.
std::string kg_block_text(const void* block, size_t at) {
  if (!block) return "";
  const char* s = nullptr;
  // Copied bytewise because the offset need not suit a pointer's alignment.
  memcpy(&s, static_cast<const uint8_t*>(block) + at, sizeof s);
  return kg_text(s);
}

void kg_fill(HDC dc, const RECT& rc, COLORREF colour) {
  HBRUSH b = CreateSolidBrush(colour);
  FillRect(dc, &rc, b);
  // The brush lives for one fill only, so repeated drawing leaves no GDI objects behind.
  DeleteObject(b);
}

void kg_set(int ordinal, uint32_t h, int32_t v) { kg_record(kg_num(ordinal) + " " + kg_num(h) + " " + kg_num(v)); }

}  // namespace

extern "C" {

int16_t KG_GRAPH_DRAW(uint32_t graph, uint16_t dc, int32_t left, int32_t top, int32_t width, int32_t height) {
  kg_record("3 " + kg_num(graph) + " " + kg_num(left) + " " + kg_num(top) + " " + kg_num(width) + " " +
            kg_num(height));
  std::string title;
  // The call is already logged at this point; an unknown handle only skips the painting.
  if (!kg_find(graph, true, &title)) return 0;
  RECT rc = {static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(left + width),
             static_cast<int16_t>(top + height)};
  kg_fill(dc, rc, KG_MARK_GRAPH_BACK);
  // Three bars of a quarter, a half and three quarters of the height.
  int32_t bar = width / 7;
  // Bars and gaps share one width, a seventh of the graph. For a 70 by 100 graph at 0,0, bar is
  // 10: the bars span x 10-20, 30-40 and 50-60, with tops at y 75, 50 and 25. A width below 7
  // makes bar 0 and draws none.
  for (int i = 0; i < 3 && bar > 0; ++i) {
    RECT b = {static_cast<int16_t>(left + bar * (1 + 2 * i)), static_cast<int16_t>(top + height - height * (i + 1) / 4),
              static_cast<int16_t>(left + bar * (2 + 2 * i)), static_cast<int16_t>(top + height)};
    kg_fill(dc, b, KG_MARK_GRAPH_BAR);
  }
  if (!title.empty()) {
    // Transparent mode lets the fill and bars show behind the letters; the DC's former mode is put
    // back afterwards.
    int16_t mode = SetBkMode(dc, TRANSPARENT);
    TextOut(dc, static_cast<int16_t>(left + 2), static_cast<int16_t>(top + 2), title.c_str(),
            static_cast<int16_t>(title.size()));
    SetBkMode(dc, mode);
  }
  return 1;
}

// The storage and objects arguments are ignored. A missing description uses up no handle.
uint32_t KG_GRAPH_CREATE(void*, void*, const KgGraphDesc* d) {
  if (!d) {
    kg_record("5 0");
    return 0;
  }
  uint32_t h;
  {
    // The inner block releases the lock before kg_record below takes it again; without it the call
    // would deadlock.
    std::lock_guard<std::mutex> g(g_lock);
    h = g_next_graph++;
    kg_things()[h] = KgThing{true, kg_text(d->title)};
  }
  kg_record("5 " + kg_num(h) + " type " + kg_num(d->graphType) + " size " + kg_num(d->width) + "x" +
            kg_num(d->height) + " flags " + kg_num(d->flags) + " title " + kg_text(d->title));
  return h;
}

void KG_GRAPH_DESTROY(uint32_t graph) {
  kg_record("6 " + kg_num(graph));
  kg_forget(graph);
}

void KG_GRAPH_TITLE(uint32_t graph, const char* title) {
  kg_record("10 " + kg_num(graph) + " " + kg_text(title));
  // Taken only after kg_record has released it. The new title appears at the next draw; an unknown
  // handle or an OLE object is left unchanged.
  std::lock_guard<std::mutex> g(g_lock);
  auto it = kg_things().find(graph);
  if (it != kg_things().end() && it->second.graph) it->second.text = kg_text(title);
}

// Pastes the ordinal into the function name and also logs it: KG_SETTER(7) defines KG_GRAPH_SET7,
// which for graph 65537 and value 2 records "7 65537 2".
#define KG_SETTER(n) \
  void KG_GRAPH_SET##n(uint32_t graph, int32_t value) { kg_set(n, graph, value); }
KG_SETTER(7)
KG_SETTER(13)
KG_SETTER(41)
KG_SETTER(43)
KG_SETTER(44)
KG_SETTER(50)
KG_SETTER(64)
KG_SETTER(65)
KG_SETTER(66)
KG_SETTER(67)
KG_SETTER(74)
KG_SETTER(144)
KG_SETTER(182)
KG_SETTER(184)
#undef KG_SETTER

void KG_GRAPH_AXIS(uint32_t graph, int16_t code, const void* block) {
  // The code is logged as given, without a range check; a null block or null label gives an empty
  // label.
  kg_record("127 " + kg_num(graph) + " " + kg_num(code) + " " + kg_block_text(block, 0));
}

void KG_GRAPH_TEXT(uint32_t graph, int16_t code, const void* block) {
  kg_record("131 " + kg_num(graph) + " " + kg_num(code) + " " + kg_block_text(block, 68));
}

void KG_CLEANUP(void) { kg_record("503"); }

// Both pointers are needed. On failure *handle is not written, so the caller must go by the
// result.
int16_t KG_OLE_CREATE(const KgOleCreate* r, uint32_t* handle) {
  if (!r || !handle) {
    kg_record("527 0");
    return -1;
  }
  // strnlen stops at the end of the field, so a name filling all 129 bytes without a terminator is
  // not read past.
  std::string container(r->container, strnlen(r->container, sizeof r->container));
  std::string name(r->objectName, strnlen(r->objectName, sizeof r->objectName));
  uint32_t h;
  {
    std::lock_guard<std::mutex> g(g_lock);
    h = g_next_ole++;
    kg_things()[h] = KgThing{false, name};
  }
  *handle = h;
  kg_record("527 " + kg_num(h) + " " + container + "|" + name);
  return 0;
}

void KG_OLE_DESTROY(uint32_t object) {
  kg_record("528 " + kg_num(object));
  kg_forget(object);
}

void KG_OLE_ACTIVATION(uint32_t object, int32_t value) { kg_set(536, object, value); }
void KG_OLE_DISPLAY2(uint32_t object, int32_t value) { kg_set(573, object, value); }
void KG_OLE_DISPLAY1(uint32_t object, int32_t value) { kg_set(574, object, value); }
void KG_OLE_DISPLAY3(uint32_t object, int32_t value) { kg_set(575, object, value); }

int16_t KG_OLE_DRAW(uint32_t object, const KgOleDraw* d) {
  // Checked before logging because the line is built from the record's fields; a null record
  // therefore leaves no trace in the log.
  if (!d) return 0;
  kg_record("537 " + kg_num(object) + " " + kg_num(d->left) + " " + kg_num(d->top) + " " + kg_num(d->right) + " " +
            kg_num(d->bottom));
  if (!kg_find(object, false, nullptr)) return 0;
  RECT rc = {d->left, d->top, d->right, d->bottom};
  kg_fill(d->dc, rc, KG_MARK_OLE_BACK);
  HPEN pen = CreatePen(PS_SOLID, 1, KG_MARK_OLE_LINE);
  // The null brush makes Rectangle draw only its frame and keep the fill just painted.
  HGDIOBJ old_pen = SelectObject(d->dc, pen), old_brush = SelectObject(d->dc, GetStockObject(NULL_BRUSH));
  Rectangle(d->dc, rc.left, rc.top, rc.right, rc.bottom);
  MoveTo(d->dc, rc.left, rc.top);
  // Rectangle leaves out the right and bottom edges, so the last framed pixel is one less: for
  // 0,0,100,50 the diagonal heads for 99,49.
  LineTo(d->dc, static_cast<int16_t>(rc.right - 1), static_cast<int16_t>(rc.bottom - 1));
  MoveTo(d->dc, static_cast<int16_t>(rc.right - 1), rc.top);
  LineTo(d->dc, rc.left, static_cast<int16_t>(rc.bottom - 1));
  // The old objects go back first, because a pen must not be deleted while selected into a DC.
  SelectObject(d->dc, old_brush);
  SelectObject(d->dc, old_pen);
  DeleteObject(pen);
  return 1;
}

int16_t KG_OLE_LOAD(uint32_t object, const void* data, uint32_t length) {
  std::string bytes;
  // Only the logged bytes are cut: 100 bytes of data record the length 100 followed by the first
  // 64. Null data logs the given length and no bytes.
  if (data) bytes.assign(static_cast<const char*>(data), length < 64 ? length : 64);
  kg_record("585 " + kg_num(object) + " " + kg_num(length) + " " + bytes);
  return 0;
}

void KG_OLE_DOCUMENT(uint32_t object, const char* name) { kg_record("596 " + kg_num(object) + " " + kg_text(name)); }

const char* KVGRAPH_LOG(void) {
  std::lock_guard<std::mutex> g(g_lock);
  // A copy per thread, so the returned text is not changed by later calls being recorded; it lasts
  // until this thread reads the log again.
  static thread_local std::string copy;
  copy = kg_log();
  return copy.c_str();
}

void KVGRAPH_LOG_CLEAR(void) {
  std::lock_guard<std::mutex> g(g_lock);
  kg_log().clear();
}

// Ordinals are paired with function names as strings, so renaming a function means changing its
// entry too. extern gives the const array external linkage, and the zero entry ends it.
extern const W16Ordinal kv_ordinals[] = {
    {KG_ORD_DRAW, "KG_GRAPH_DRAW"},
    {KG_ORD_CREATE, "KG_GRAPH_CREATE"},
    {KG_ORD_DESTROY, "KG_GRAPH_DESTROY"},
    {KG_ORD_TYPE, "KG_GRAPH_SET7"},
    {KG_ORD_TITLE, "KG_GRAPH_TITLE"},
    {KG_ORD_TEXT_COLOR, "KG_GRAPH_SET13"},
    {KG_ORD_BORDER, "KG_GRAPH_SET41"},
    {KG_ORD_PERSPECTIVE, "KG_GRAPH_SET43"},
    {KG_ORD_ROTATION, "KG_GRAPH_SET44"},
    {KG_ORD_BACK_COLOR, "KG_GRAPH_SET50"},
    {KG_ORD_SPACING, "KG_GRAPH_SET64"},
    {KG_ORD_SHADE, "KG_GRAPH_SET65"},
    {KG_ORD_LEGEND, "KG_GRAPH_SET66"},
    {KG_ORD_ELEVATION, "KG_GRAPH_SET67"},
    {KG_ORD_OVERLAP, "KG_GRAPH_SET74"},
    {KG_ORD_AXIS, "KG_GRAPH_AXIS"},
    {KG_ORD_TEXT, "KG_GRAPH_TEXT"},
    {KG_ORD_PLOT_NULLS, "KG_GRAPH_SET144"},
    {KG_ORD_DRAW_MODE, "KG_GRAPH_SET182"},
    {KG_ORD_SERIES_SORT, "KG_GRAPH_SET184"},
    {KG_ORD_CLEANUP, "KG_CLEANUP"},
    {KG_ORD_OLE_CREATE, "KG_OLE_CREATE"},
    {KG_ORD_OLE_DESTROY, "KG_OLE_DESTROY"},
    {KG_ORD_OLE_ACTIVATION, "KG_OLE_ACTIVATION"},
    {KG_ORD_OLE_DRAW, "KG_OLE_DRAW"},
    {KG_ORD_OLE_DISPLAY2, "KG_OLE_DISPLAY2"},
    {KG_ORD_OLE_DISPLAY1, "KG_OLE_DISPLAY1"},
    {KG_ORD_OLE_DISPLAY3, "KG_OLE_DISPLAY3"},
    {KG_ORD_OLE_LOAD, "KG_OLE_LOAD"},
    {KG_ORD_OLE_DOCUMENT, "KG_OLE_DOCUMENT"},
    {0, nullptr}};

}  // extern "C"
