// fnowndraw: painting of the owner-drawn controls and their owner
// initialisation.  Pictures, static texts, graphs, OLE controls and picture
// buttons are owner-drawn buttons: on WM_PAINT they send their parent
// WM_DRAWITEM, and the parent's window procedure hands the DRAWITEMSTRUCT
// here.  FN_OWNERINIT (declared in fn/fnctlcreate.h, defined here) makes
// what they show: the image of a picture or picture button.
//
// The static text paints its background colour, then its text (the
// record's text, not the window text) with its font, transparent,
// word-wrapped and aligned left, centred or right, in its text colour; with
// its border flag the text sits one pixel in, the background takes the
// hatch of its fill pattern, a one-pixel frame in the border colour and the
// inner edge of its border style follow; a focus rectangle when it has the
// focus and its focus-rectangle flag.
//
// The picture draws its image at the item's corner, or a dotted rectangle
// in the window-frame colour without one; its invert flag inverts the item.
//
// The graph is drawn by kvgraph (ordinal 3) with the inner edge of its
// border style when its border flag (block +6) is set; the OLE control's
// object by kvgraph (537, with a KgOleDraw record).  A graph without its
// kvgraph handle shows the dotted rectangle, an OLE control without its
// object nothing; both draw a focus rectangle one pixel in when focused and
// their focus flag (graph block +894, the OLE block's) is set.
//
// Owner initialisation of a graph builds the 1,082-byte KgGraphDesc of
// kvgraph.h from the graph block and has kvgraph make the graph (5); of an
// OLE control the 274-byte KgOleCreate (the call-back FN_OLECONTROLNOTIFY
// with the record, the window and its parent, the container name, the
// object name), the object (527) and its settings (536, 574, 573, 575); the
// object handle goes to the control object's field 10, and the item of the
// stored entry "<owner>.bin" that field 25 selects (field 24 names the
// owner, a group of the control's class or of an ancestor) is handed over
// (585).  An entry is a sequence of items, each a 32-bit little-endian
// length and that many bytes; an entry whose lengths do not fit it is bad
// and gives nothing, as a missing one does.
//
// The picture button: a round-cornered frame (2 pixels, inside the item,
// when it is the enabled default button, which makes the picture area one
// pixel smaller), the picture area 3 pixels in on every side (pushed: 4 at
// the left and top, 2 at the right and bottom, so the picture sits one
// pixel right and down), its image over button face with its text (grey
// when disabled) copied in from a memory DC, raised edges (pushed: sunken),
// and the focus rectangle.
#pragma once
#include <stdint.h>

#include "fn/fnctlparm.h"
#include "rt/rtengine.h"
#include "win16/controls.h"

#ifdef __cplusplus
extern "C" {
#endif

// Paints the control of the record; 1 drawn, 0 not (the default processing
// runs).  Graphs, OLE controls, pictures and static texts answer 0 for an
// item action with ODA_SELECT; a picture button is always drawn.
int16_t FN_OWNERDRAW(RtEngineContext* engine, FnCtlParams* record, const DRAWITEMSTRUCT* item);
// The WM_DRAWITEM entry: FN_OWNERDRAW for the item's window when it has a
// creation record ("CTLDATA"), else 0.
int16_t fn_ownerdraw_item(const DRAWITEMSTRUCT* item);
// Loads the picture of a picture or picture button again (its disabled
// picture while it is disabled) into its extra block, in its own size or
// fitted to its client area (3 pixels in on each side for a button).
void fn_picture_init(FnCtlParams* record, RtEngineContext* engine);
// The graph of a graph control made again from its record (the old one
// released); its kvgraph handle goes to the extra block.
void fn_graph_init(FnCtlParams* record, RtEngineContext* engine);
// The object of an OLE control made again from its record, configured and
// given its stored contents.
void fn_olectl_init(FnCtlParams* record, RtEngineContext* engine);
// The graph type for 1 to 16, else 0.
int16_t fn_graph_type_valid(int16_t type);
// The container name of the run's OLE objects into out (at most size - 1
// characters): the application object's field 10, else its field 0, while
// the run is active; else the product name of the string table.
void fn_olectl_container_name(RtEngineContext* engine, char* out, uint16_t size);
// The item of a stored entry by index (0 the first): its bytes and length;
// null when the index is negative or past the last item, or the entry is
// bad (a length beyond what is left of it, or 1-3 bytes left over).
const uint8_t* fn_olectl_stored_item(const uint8_t* data, uint32_t size, int16_t index, uint32_t* length);
// An export of kvgraph by ordinal (the module is loaded once and kept);
// null when it cannot be had.
void* fn_kvgraph_entry(uint16_t ordinal);
// The picture button's painter and the area its picture fills.
void fn_paint_picture_button(const FnCtlParams* record, const DRAWITEMSTRUCT* item);
RECT fn_picbutton_area(const FnCtlParams* record, const RECT* item, uint16_t pushed);

#ifdef __cplusplus
}
#endif
