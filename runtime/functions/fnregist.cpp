// The registry of script events: the names by index, the sorted search
// table, and the notification filters of grid and edit controls.
#include "fn/fnregist.h"

namespace {

// One inclusive span of 16-bit notification codes. The grid and edit filters below are arrays of
// these spans, so a control's accepted codes can be listed as a few pairs instead of one by one.
// fn_code_in walks such an array and reports whether a code lies in one of its spans. Both ends
// belong to the span: {0x300, 0x302} covers 0x300, 0x301 and 0x302, while a single code is written
// with equal ends, as in {0x100, 0x100}. The members are filled by position, so swapping their
// order would silently turn every multi-code span around.
struct FnCodeRange {
  // Smallest code in the span, itself accepted. It must not be greater than high: the test in
  // fn_code_in needs code >= low and code <= high at once, so a reversed pair such as {0x302,
  // 0x300} would match no code at all and would raise no error.
  uint16_t low;
  // Largest code in the span, itself accepted and not one past the end. {0x900, 0x910} therefore
  // holds 17 codes, 0x900 through 0x910, and 0x911 is already outside. Someone used to half-open
  // ranges who writes the end as one past the last code would let one extra code through.
  uint16_t high;
};

// Codes that fn_grid_notify_accepted answers with 1, in twelve spans covering 45 codes. The gaps
// count as much as the spans: 0x911 and 0x912 lie between {0x900, 0x910} and {0x913, 0x919} and
// are refused, as are 0x91A to 0x921 before the lone 0x922. Merging neighbours to shorten the list
// would therefore widen the filter. The spans ascend and do not overlap, which makes the list easy
// to check, but the linear scan does not depend on that order. A new span can be added without
// changing a count elsewhere, because fn_code_in takes the array length from its type.
constexpr FnCodeRange fn_grid_codes[] = {
    {0x100, 0x100}, {0x200, 0x200}, {0x300, 0x302}, {0x400, 0x401}, {0x500, 0x505},
    {0x600, 0x600}, {0x700, 0x700}, {0x800, 0x800}, {0x900, 0x910}, {0x913, 0x919},
    {0x922, 0x922}, {0xA00, 0xA03},
};

// Codes that fn_edit_notify_accepted answers with 1, in seven spans covering 13 codes. The set
// overlaps the grid's without being a subset of it, so the two lists cannot be exchanged: 0x601 is
// accepted here but not for grids, and 0x600 is accepted for grids but not here. Codes 0x603 to
// 0x60B fall between the last two spans and are refused. Since the same number can be valid for
// one kind of control and not for the other, a caller has to know which kind it is dealing with
// before it picks a filter.
constexpr FnCodeRange fn_edit_codes[] = {
    {0x100, 0x100}, {0x200, 0x200}, {0x300, 0x300}, {0x400, 0x400},
    {0x500, 0x501}, {0x601, 0x602}, {0x60C, 0x610},
};

// Shared test behind both filters. The parameter is a reference to an array, not a pointer, so the
// array keeps its size, N is deduced at each call, and the range-based for can find the end by
// itself. Passing a plain pointer would not compile. The template has to stay outside the extern
// "C" block further down, because C++ does not allow a template to have C linkage; the exported
// wrappers inside that block give C callers a way to reach it. The result is a uint16_t holding 1
// or 0, matching what those wrappers return.
template <size_t N>
uint16_t fn_code_in(const FnCodeRange (&ranges)[N], uint16_t code) {
  // Spans are tried from first to last, and the first one that holds the code ends the search. For
  // the grid list, code 0x915 fails {0x900, 0x910} because it is above 0x910, then matches {0x913,
  // 0x919} and gives 1. With at most twelve spans a plain scan is enough, and it stays correct if
  // someone adds a span out of order or one that overlaps another. Each entry is bound by const
  // reference, so nothing is copied and the constant tables cannot be changed here.
  for (const FnCodeRange& r : ranges)
    if (code >= r.low && code <= r.high) return 1;
  // Reached only when no span held the code, so a code is refused unless it is listed. Code 0 ends
  // here for both lists, since their lowest span starts at 0x100, and so does a large value such
  // as 0xFFFF, which is above the last span of each. For the grid list, 0x912 also gets here: it
  // is above 0x910 and below 0x913.
  return 0;
}

}  // namespace

extern "C" {

// Names of events by index, 0-552.
const char* const fn_event_names[FN_EVENT_COUNT] = {
    "kvm_activate", "kvm_activateapp", "kvm_askcbformatname", "kvm_bmgetcheck",  // 0
    "kvm_bmgetstate", "kvm_bmsetcheck", "kvm_bmsetstate", "kvm_bmsetstyle",  // 4
    "kvm_bnclicked", "kvm_bndisable", "kvm_bndoubleclicked", "kvm_bndragdrop",  // 8
    "kvm_bndragenter", "kvm_bndragleave", "kvm_bndragwithin", "kvm_bnhilite",  // 12
    "kvm_bnkillfocus", "kvm_bnpaint", "kvm_bnsetfocus", "kvm_bnunhilite",  // 16
    "kvm_cancelmode", "kvm_cbaddstring", "kvm_cbdeletestring", "kvm_cbdir",  // 20
    "kvm_cbfindstring", "kvm_cbfindstringexact", "kvm_cbgetcount", "kvm_cbgetcursel",  // 24
    "kvm_cbgetdroppedcontrolrect", "kvm_cbgetdroppedstate", "kvm_cbgeteditsel", "kvm_cbgetextendedui",  // 28
    "kvm_cbgetitemdata", "kvm_cbgetitemheight", "kvm_cbgetlbtext", "kvm_cbgetlbtextlen",  // 32
    "kvm_cbinsertstring", "kvm_cblimittext", "kvm_cbncloseup", "kvm_cbndblclk",  // 36
    "kvm_cbndragdrop", "kvm_cbndragenter", "kvm_cbndragleave", "kvm_cbndragwithin",  // 40
    "kvm_cbndropdown", "kvm_cbneditchange", "kvm_cbneditupdate", "kvm_cbnerrspace",  // 44
    "kvm_cbnkillfocus", "kvm_cbnmodified", "kvm_cbnselchange", "kvm_cbnselendcancel",  // 48
    "kvm_cbnselendok", "kvm_cbnsetfocus", "kvm_cbresetcontent", "kvm_cbselectstring",  // 52
    "kvm_cbsetcursel", "kvm_cbseteditsel", "kvm_cbsetextendedui", "kvm_cbsetitemdata",  // 56
    "kvm_cbsetitemheight", "kvm_cbshowdropdown", "kvm_changecbchain", "kvm_char",  // 60
    "kvm_chartoitem", "kvm_childactivate", "kvm_clear", "kvm_close",  // 64
    "kvm_closequery", "kvm_command", "kvm_commnotify", "kvm_compacting",  // 68
    "kvm_compareitem", "kvm_constructor", "kvm_copy", "kvm_create",  // 72
    "kvm_ctlcolor", "kvm_custom01", "kvm_custom02", "kvm_custom03",  // 76
    "kvm_custom04", "kvm_custom05", "kvm_custom06", "kvm_custom07",  // 80
    "kvm_custom08", "kvm_custom09", "kvm_custom10", "kvm_custom11",  // 84
    "kvm_custom12", "kvm_custom13", "kvm_custom14", "kvm_custom15",  // 88
    "kvm_custom16", "kvm_custom17", "kvm_custom18", "kvm_custom19",  // 92
    "kvm_custom20", "kvm_custom21", "kvm_custom22", "kvm_custom23",  // 96
    "kvm_custom24", "kvm_custom25", "kvm_custom26", "kvm_custom27",  // 100
    "kvm_custom28", "kvm_custom29", "kvm_custom30", "kvm_custom31",  // 104
    "kvm_custom32", "kvm_custom33", "kvm_custom34", "kvm_custom35",  // 108
    "kvm_custom36", "kvm_custom37", "kvm_custom38", "kvm_custom39",  // 112
    "kvm_custom40", "kvm_custom41", "kvm_custom42", "kvm_custom43",  // 116
    "kvm_custom44", "kvm_custom45", "kvm_custom46", "kvm_custom47",  // 120
    "kvm_custom48", "kvm_custom49", "kvm_custom50", "kvm_custom51",  // 124
    "kvm_custom52", "kvm_custom53", "kvm_custom54", "kvm_custom55",  // 128
    "kvm_custom56", "kvm_custom57", "kvm_custom58", "kvm_custom59",  // 132
    "kvm_custom60", "kvm_custom61", "kvm_custom62", "kvm_custom63",  // 136
    "kvm_custom64", "kvm_custom65", "kvm_custom66", "kvm_custom67",  // 140
    "kvm_custom68", "kvm_custom69", "kvm_custom70", "kvm_custom71",  // 144
    "kvm_custom72", "kvm_custom73", "kvm_custom74", "kvm_custom75",  // 148
    "kvm_cut", "kvm_ddeack", "kvm_ddeadvise", "kvm_ddedata",  // 152
    "kvm_ddeexecute", "kvm_ddeinitiate", "kvm_ddepoke", "kvm_dderequest",  // 156
    "kvm_ddeterminate", "kvm_ddeunadvise", "kvm_deactivate", "kvm_deadchar",  // 160
    "kvm_deleteitem", "kvm_destroy", "kvm_destroyclipboard", "kvm_destructor",  // 164
    "kvm_devmodechange", "kvm_dragdrop", "kvm_dragenter", "kvm_dragleave",  // 168
    "kvm_dragwithin", "kvm_drawclipboard", "kvm_drawitem", "kvm_dropfiles",  // 172
    "kvm_gvclosedropdown", "kvm_gvescape", "kvm_gvnbacktabout", "kvm_gvnchanging",  // 176
    "kvm_gvndberror", "kvm_gvndragdrop", "kvm_gvndragenter", "kvm_gvndragleave",  // 180
    "kvm_gvndragwithin", "kvm_gvndropdown", "kvm_gvngraphcreate", "kvm_gvnhscroll",  // 184
    "kvm_gvnitemchange", "kvm_gvnitemchangefocus", "kvm_gvnitemvalidationerror", "kvm_gvnkey",  // 188
    "kvm_gvnkillfocus", "kvm_gvnlbuttonclk", "kvm_gvnlbuttondblclk", "kvm_gvnlbuttondown",  // 192
    "kvm_gvnlbuttonup", "kvm_gvnmbuttonclk", "kvm_gvnmbuttondblclk", "kvm_gvnmousemove",  // 196
    "kvm_gvnprintend", "kvm_gvnprintmarginchange", "kvm_gvnprintpage", "kvm_gvnprintstart",  // 200
    "kvm_gvnprocessenter", "kvm_gvnrbuttonclk", "kvm_gvnrbuttondblclk", "kvm_gvnrbuttondown",  // 204
    "kvm_gvnrbuttonup", "kvm_gvnresize", "kvm_gvnretrieveend", "kvm_gvnretrieverow",  // 208
    "kvm_gvnretrievestart", "kvm_gvnrowchange", "kvm_gvnsetfocus", "kvm_gvnsql",  // 212
    "kvm_gvntabdownout", "kvm_gvntabout", "kvm_gvntabupout", "kvm_gvnupdateend",  // 216
    "kvm_gvnupdatestart", "kvm_gvnvscroll", "kvm_gvscrollend", "kvm_gvscrollhome",  // 220
    "kvm_gvscrolllineend", "kvm_gvscrolllinehome", "kvm_emcanundo", "kvm_ememptyundobuffer",  // 224
    "kvm_emfmtlines", "kvm_emgetfirstvisibleline", "kvm_emgethandle", "kvm_emgetline",  // 228
    "kvm_emgetlinecount", "kvm_emgetmodify", "kvm_emgetpasswordchar", "kvm_emgetrect",  // 232
    "kvm_emgetsel", "kvm_emgetthumb", "kvm_emgetwordbreakproc", "kvm_emlimittext",  // 236
    "kvm_emlinefromchar", "kvm_emlineindex", "kvm_emlinelength", "kvm_emlinescroll",  // 240
    "kvm_emreplacesel", "kvm_emscroll", "kvm_emsetfont", "kvm_emsethandle",  // 244
    "kvm_emsetmodify", "kvm_emsetpasswordchar", "kvm_emsetreadonly", "kvm_emsetrect",  // 248
    "kvm_emsetrectnp", "kvm_emsetsel", "kvm_emsettabstops", "kvm_emsetwordbreak",  // 252
    "kvm_emsetwordbreakproc", "kvm_emundo", "kvm_enable", "kvm_enchange",  // 256
    "kvm_endragdrop", "kvm_endragenter", "kvm_endragleave", "kvm_endragwithin",  // 260
    "kvm_endsession", "kvm_enerrspace", "kvm_enhscroll", "kvm_enkillfocus",  // 264
    "kvm_enmaxtext", "kvm_enmodified", "kvm_ensetfocus", "kvm_enteridle",  // 268
    "kvm_enupdate", "kvm_envscroll", "kvm_erasebkgnd", "kvm_fontchange",  // 272
    "kvm_getdlgcode", "kvm_getfont", "kvm_getminmaxinfo", "kvm_gettext",  // 276
    "kvm_gettextlength", "kvm_globalrcchange", "kvm_heditctl", "kvm_hidewindow",  // 280
    "kvm_hookrcresult", "kvm_hscroll", "kvm_hscrollclipboard", "kvm_iconerasebkgnd",  // 284
    "kvm_initdialog", "kvm_initmenu", "kvm_initmenupopup", "kvm_keydown",  // 288
    "kvm_keyup", "kvm_killfocus", "kvm_lbaddstring", "kvm_lbdeletestring",  // 292
    "kvm_lbdir", "kvm_lbfindstring", "kvm_lbfindstringexact", "kvm_lbgetcaretindex",  // 296
    "kvm_lbgetcount", "kvm_lbgetcursel", "kvm_lbgethorizontalextent", "kvm_lbgetitemdata",  // 300
    "kvm_lbgetitemheight", "kvm_lbgetitemrect", "kvm_lbgetsel", "kvm_lbgetselcount",  // 304
    "kvm_lbgetselitems", "kvm_lbgettext", "kvm_lbgettextlen", "kvm_lbgettopindex",  // 308
    "kvm_lbinsertstring", "kvm_lbndblclk", "kvm_lbndragdrop", "kvm_lbndragenter",  // 312
    "kvm_lbndragleave", "kvm_lbndragwithin", "kvm_lbnerrspace", "kvm_lbnkillfocus",  // 316
    "kvm_lbnselcancel", "kvm_lbnselchange", "kvm_lbnsetfocus", "kvm_lbresetcontent",  // 320
    "kvm_lbselectstring", "kvm_lbselitemrange", "kvm_lbsetcaretindex", "kvm_lbsetcolumnwidth",  // 324
    "kvm_lbsetcursel", "kvm_lbsethorizontalextent", "kvm_lbsetitemdata", "kvm_lbsetitemheight",  // 328
    "kvm_lbsetsel", "kvm_lbsettabstops", "kvm_lbsettopindex", "kvm_lbuttonclk",  // 332
    "kvm_lbuttondblclk", "kvm_lbuttondown", "kvm_lbuttonup", "kvm_mbuttondblclk",  // 336
    "kvm_mbuttondown", "kvm_mbuttonup", "kvm_mdiactivate", "kvm_mdicascade",  // 340
    "kvm_mdicreate", "kvm_mdidestroy", "kvm_mdigetactive", "kvm_mdiiconarrange",  // 344
    "kvm_mdimaximize", "kvm_mdinext", "kvm_mdirestore", "kvm_mdisetmenu",  // 348
    "kvm_mditile", "kvm_measureitem", "kvm_menuchar", "kvm_menuselect",  // 352
    "kvm_mouseactivate", "kvm_mousemove", "kvm_move", "kvm_ncactivate",  // 356
    "kvm_nccalcsize", "kvm_nccreate", "kvm_ncdestroy", "kvm_nchittest",  // 360
    "kvm_nclbuttondblclk", "kvm_nclbuttondown", "kvm_nclbuttonup", "kvm_ncmbuttondblclk",  // 364
    "kvm_ncmbuttondown", "kvm_ncmbuttonup", "kvm_ncmousemove", "kvm_ncpaint",  // 368
    "kvm_ncrbuttondblclk", "kvm_ncrbuttondown", "kvm_ncrbuttonup", "kvm_nextdlgctl",  // 372
    "kvm_other", "kvm_paint", "kvm_paintclipboard", "kvm_palettechanged",  // 376
    "kvm_paletteischanging", "kvm_parentnotify", "kvm_paste", "kvm_querydragicon",  // 380
    "kvm_queryendsession", "kvm_querynewpalette", "kvm_queryopen", "kvm_queuesync",  // 384
    "kvm_quit", "kvm_rbuttondblclk", "kvm_rbuttondown", "kvm_rbuttonup",  // 388
    "kvm_rcresult", "kvm_renderallformats", "kvm_renderformat", "kvm_sbnbottom",  // 392
    "kvm_sbndragdrop", "kvm_sbndragenter", "kvm_sbndragleave", "kvm_sbndragwithin",  // 396
    "kvm_sbnendscroll", "kvm_sbnkillfocus", "kvm_sbnlinedown", "kvm_sbnlineup",  // 400
    "kvm_sbnpagedown", "kvm_sbnpageup", "kvm_sbnsetfocus", "kvm_sbnthumbposition",  // 404
    "kvm_sbnthumbtrack", "kvm_sbntop", "kvm_setcursor", "kvm_setfocus",  // 408
    "kvm_setfont", "kvm_setredraw", "kvm_settext", "kvm_showwindow",  // 412
    "kvm_size", "kvm_sizeclipboard", "kvm_skb", "kvm_spoolerstatus",  // 416
    "kvm_syschar", "kvm_syscolorchange", "kvm_syscommand", "kvm_sysdeadchar",  // 420
    "kvm_syskeydown", "kvm_syskeyup", "kvm_systemerror", "kvm_timechange",  // 424
    "kvm_timer", "kvm_undo", "kvm_uondragdrop", "kvm_uondragenter",  // 428
    "kvm_uondragleave", "kvm_uondragwithin", "kvm_uonexternal01", "kvm_uonexternal02",  // 432
    "kvm_uonexternal03", "kvm_uonexternal04", "kvm_uonexternal05", "kvm_uonexternal06",  // 436
    "kvm_uonexternal07", "kvm_uonexternal08", "kvm_uonexternal09", "kvm_uonexternal10",  // 440
    "kvm_uonexternal11", "kvm_uonexternal12", "kvm_uonexternal13", "kvm_uonexternal14",  // 444
    "kvm_uonexternal15", "kvm_uonexternal16", "kvm_uonexternal17", "kvm_uonexternal18",  // 448
    "kvm_uonexternal19", "kvm_uonexternal20", "kvm_uonexternal21", "kvm_uonexternal22",  // 452
    "kvm_uonexternal23", "kvm_uonexternal24", "kvm_uonexternal25", "kvm_vkeytoitem",  // 456
    "kvm_vscroll", "kvm_vscrollclipboard", "kvm_windowposchanged", "kvm_windowposchanging",  // 460
    "kvm_wininichange", "kvm_vbxevent01", "kvm_vbxevent02", "kvm_vbxevent03",  // 464
    "kvm_vbxevent04", "kvm_vbxevent05", "kvm_vbxevent06", "kvm_vbxevent07",  // 468
    "kvm_vbxevent08", "kvm_vbxevent09", "kvm_vbxevent10", "kvm_vbxevent11",  // 472
    "kvm_vbxevent12", "kvm_vbxevent13", "kvm_vbxevent14", "kvm_vbxevent15",  // 476
    "kvm_vbxevent16", "kvm_vbxevent17", "kvm_vbxevent18", "kvm_vbxevent19",  // 480
    "kvm_vbxevent20", "kvm_vbxevent21", "kvm_vbxevent22", "kvm_vbxevent23",  // 484
    "kvm_vbxevent24", "kvm_vbxevent25", "kvm_vbxevent26", "kvm_vbxevent27",  // 488
    "kvm_vbxevent28", "kvm_vbxevent29", "kvm_vbxevent30", "kvm_vbxevent31",  // 492
    "kvm_vbxevent32", "kvm_vbxevent33", "kvm_vbxevent34", "kvm_vbxevent35",  // 496
    "kvm_vbxevent36", "kvm_vbxevent37", "kvm_vbxevent38", "kvm_vbxevent39",  // 500
    "kvm_vbxevent40", "kvm_vbxevent41", "kvm_vbxevent42", "kvm_vbxevent43",  // 504
    "kvm_vbxevent44", "kvm_vbxevent45", "kvm_vbxevent46", "kvm_vbxevent47",  // 508
    "kvm_vbxevent48", "kvm_vbxevent49", "kvm_vbxevent50", "kvm_omnclose",  // 512
    "kvm_omndatachange", "kvm_omndragenter", "kvm_omndragwithin", "kvm_omndragleave",  // 516
    "kvm_omndragdrop", "kvm_omnrename", "kvm_omnsave", "kvm_omnviewchange",  // 520
    "kvm_cbnendrec", "kvm_cbndelayedrecogfail", "kvm_cbnrcresult", "kvm_mmjoy1move",  // 524
    "kvm_mmjoy2move", "kvm_mmjoy1zmove", "kvm_mmjoy2zmove", "kvm_mmjoy1buttondown",  // 528
    "kvm_mmjoy2buttondown", "kvm_mmjoy1buttonup", "kvm_mmjoy2buttonup", "kvm_mmmcinotify",  // 532
    "kvm_mmwomopen", "kvm_mmwomclose", "kvm_mmwomdone", "kvm_mmwimopen",  // 536
    "kvm_mmwimclose", "kvm_mmwimdata", "kvm_mmmimopen", "kvm_mmmimclose",  // 540
    "kvm_mmmimdata", "kvm_mmmimlongdata", "kvm_mmmimerror", "kvm_mmmimlongerror",  // 544
    "kvm_mmmomopen", "kvm_mmmomclose", "kvm_mmmomdone", "kvm_tbnmoved",  // 548
    "kvm_gvnmessagetext",  // 552
};

// The same names in ascending byte order, each with its index.
const ShNameEntry fn_event_names_sorted[FN_EVENT_COUNT] = {
    {"kvm_activate", 0}, {"kvm_activateapp", 1}, {"kvm_askcbformatname", 2},
    {"kvm_bmgetcheck", 3}, {"kvm_bmgetstate", 4}, {"kvm_bmsetcheck", 5},
    {"kvm_bmsetstate", 6}, {"kvm_bmsetstyle", 7}, {"kvm_bnclicked", 8},
    {"kvm_bndisable", 9}, {"kvm_bndoubleclicked", 10}, {"kvm_bndragdrop", 11},
    {"kvm_bndragenter", 12}, {"kvm_bndragleave", 13}, {"kvm_bndragwithin", 14},
    {"kvm_bnhilite", 15}, {"kvm_bnkillfocus", 16}, {"kvm_bnpaint", 17},
    {"kvm_bnsetfocus", 18}, {"kvm_bnunhilite", 19}, {"kvm_cancelmode", 20},
    {"kvm_cbaddstring", 21}, {"kvm_cbdeletestring", 22}, {"kvm_cbdir", 23},
    {"kvm_cbfindstring", 24}, {"kvm_cbfindstringexact", 25}, {"kvm_cbgetcount", 26},
    {"kvm_cbgetcursel", 27}, {"kvm_cbgetdroppedcontrolrect", 28}, {"kvm_cbgetdroppedstate", 29},
    {"kvm_cbgeteditsel", 30}, {"kvm_cbgetextendedui", 31}, {"kvm_cbgetitemdata", 32},
    {"kvm_cbgetitemheight", 33}, {"kvm_cbgetlbtext", 34}, {"kvm_cbgetlbtextlen", 35},
    {"kvm_cbinsertstring", 36}, {"kvm_cblimittext", 37}, {"kvm_cbncloseup", 38},
    {"kvm_cbndblclk", 39}, {"kvm_cbndelayedrecogfail", 525}, {"kvm_cbndragdrop", 40},
    {"kvm_cbndragenter", 41}, {"kvm_cbndragleave", 42}, {"kvm_cbndragwithin", 43},
    {"kvm_cbndropdown", 44}, {"kvm_cbneditchange", 45}, {"kvm_cbneditupdate", 46},
    {"kvm_cbnendrec", 524}, {"kvm_cbnerrspace", 47}, {"kvm_cbnkillfocus", 48},
    {"kvm_cbnmodified", 49}, {"kvm_cbnrcresult", 526}, {"kvm_cbnselchange", 50},
    {"kvm_cbnselendcancel", 51}, {"kvm_cbnselendok", 52}, {"kvm_cbnsetfocus", 53},
    {"kvm_cbresetcontent", 54}, {"kvm_cbselectstring", 55}, {"kvm_cbsetcursel", 56},
    {"kvm_cbseteditsel", 57}, {"kvm_cbsetextendedui", 58}, {"kvm_cbsetitemdata", 59},
    {"kvm_cbsetitemheight", 60}, {"kvm_cbshowdropdown", 61}, {"kvm_changecbchain", 62},
    {"kvm_char", 63}, {"kvm_chartoitem", 64}, {"kvm_childactivate", 65},
    {"kvm_clear", 66}, {"kvm_close", 67}, {"kvm_closequery", 68},
    {"kvm_command", 69}, {"kvm_commnotify", 70}, {"kvm_compacting", 71},
    {"kvm_compareitem", 72}, {"kvm_constructor", 73}, {"kvm_copy", 74},
    {"kvm_create", 75}, {"kvm_ctlcolor", 76}, {"kvm_custom01", 77},
    {"kvm_custom02", 78}, {"kvm_custom03", 79}, {"kvm_custom04", 80},
    {"kvm_custom05", 81}, {"kvm_custom06", 82}, {"kvm_custom07", 83},
    {"kvm_custom08", 84}, {"kvm_custom09", 85}, {"kvm_custom10", 86},
    {"kvm_custom11", 87}, {"kvm_custom12", 88}, {"kvm_custom13", 89},
    {"kvm_custom14", 90}, {"kvm_custom15", 91}, {"kvm_custom16", 92},
    {"kvm_custom17", 93}, {"kvm_custom18", 94}, {"kvm_custom19", 95},
    {"kvm_custom20", 96}, {"kvm_custom21", 97}, {"kvm_custom22", 98},
    {"kvm_custom23", 99}, {"kvm_custom24", 100}, {"kvm_custom25", 101},
    {"kvm_custom26", 102}, {"kvm_custom27", 103}, {"kvm_custom28", 104},
    {"kvm_custom29", 105}, {"kvm_custom30", 106}, {"kvm_custom31", 107},
    {"kvm_custom32", 108}, {"kvm_custom33", 109}, {"kvm_custom34", 110},
    {"kvm_custom35", 111}, {"kvm_custom36", 112}, {"kvm_custom37", 113},
    {"kvm_custom38", 114}, {"kvm_custom39", 115}, {"kvm_custom40", 116},
    {"kvm_custom41", 117}, {"kvm_custom42", 118}, {"kvm_custom43", 119},
    {"kvm_custom44", 120}, {"kvm_custom45", 121}, {"kvm_custom46", 122},
    {"kvm_custom47", 123}, {"kvm_custom48", 124}, {"kvm_custom49", 125},
    {"kvm_custom50", 126}, {"kvm_custom51", 127}, {"kvm_custom52", 128},
    {"kvm_custom53", 129}, {"kvm_custom54", 130}, {"kvm_custom55", 131},
    {"kvm_custom56", 132}, {"kvm_custom57", 133}, {"kvm_custom58", 134},
    {"kvm_custom59", 135}, {"kvm_custom60", 136}, {"kvm_custom61", 137},
    {"kvm_custom62", 138}, {"kvm_custom63", 139}, {"kvm_custom64", 140},
    {"kvm_custom65", 141}, {"kvm_custom66", 142}, {"kvm_custom67", 143},
    {"kvm_custom68", 144}, {"kvm_custom69", 145}, {"kvm_custom70", 146},
    {"kvm_custom71", 147}, {"kvm_custom72", 148}, {"kvm_custom73", 149},
    {"kvm_custom74", 150}, {"kvm_custom75", 151}, {"kvm_cut", 152},
    {"kvm_ddeack", 153}, {"kvm_ddeadvise", 154}, {"kvm_ddedata", 155},
    {"kvm_ddeexecute", 156}, {"kvm_ddeinitiate", 157}, {"kvm_ddepoke", 158},
    {"kvm_dderequest", 159}, {"kvm_ddeterminate", 160}, {"kvm_ddeunadvise", 161},
    {"kvm_deactivate", 162}, {"kvm_deadchar", 163}, {"kvm_deleteitem", 164},
    {"kvm_destroy", 165}, {"kvm_destroyclipboard", 166}, {"kvm_destructor", 167},
    {"kvm_devmodechange", 168}, {"kvm_dragdrop", 169}, {"kvm_dragenter", 170},
    {"kvm_dragleave", 171}, {"kvm_dragwithin", 172}, {"kvm_drawclipboard", 173},
    {"kvm_drawitem", 174}, {"kvm_dropfiles", 175}, {"kvm_emcanundo", 226},
    {"kvm_ememptyundobuffer", 227}, {"kvm_emfmtlines", 228}, {"kvm_emgetfirstvisibleline", 229},
    {"kvm_emgethandle", 230}, {"kvm_emgetline", 231}, {"kvm_emgetlinecount", 232},
    {"kvm_emgetmodify", 233}, {"kvm_emgetpasswordchar", 234}, {"kvm_emgetrect", 235},
    {"kvm_emgetsel", 236}, {"kvm_emgetthumb", 237}, {"kvm_emgetwordbreakproc", 238},
    {"kvm_emlimittext", 239}, {"kvm_emlinefromchar", 240}, {"kvm_emlineindex", 241},
    {"kvm_emlinelength", 242}, {"kvm_emlinescroll", 243}, {"kvm_emreplacesel", 244},
    {"kvm_emscroll", 245}, {"kvm_emsetfont", 246}, {"kvm_emsethandle", 247},
    {"kvm_emsetmodify", 248}, {"kvm_emsetpasswordchar", 249}, {"kvm_emsetreadonly", 250},
    {"kvm_emsetrect", 251}, {"kvm_emsetrectnp", 252}, {"kvm_emsetsel", 253},
    {"kvm_emsettabstops", 254}, {"kvm_emsetwordbreak", 255}, {"kvm_emsetwordbreakproc", 256},
    {"kvm_emundo", 257}, {"kvm_enable", 258}, {"kvm_enchange", 259},
    {"kvm_endragdrop", 260}, {"kvm_endragenter", 261}, {"kvm_endragleave", 262},
    {"kvm_endragwithin", 263}, {"kvm_endsession", 264}, {"kvm_enerrspace", 265},
    {"kvm_enhscroll", 266}, {"kvm_enkillfocus", 267}, {"kvm_enmaxtext", 268},
    {"kvm_enmodified", 269}, {"kvm_ensetfocus", 270}, {"kvm_enteridle", 271},
    {"kvm_enupdate", 272}, {"kvm_envscroll", 273}, {"kvm_erasebkgnd", 274},
    {"kvm_fontchange", 275}, {"kvm_getdlgcode", 276}, {"kvm_getfont", 277},
    {"kvm_getminmaxinfo", 278}, {"kvm_gettext", 279}, {"kvm_gettextlength", 280},
    {"kvm_globalrcchange", 281}, {"kvm_gvclosedropdown", 176}, {"kvm_gvescape", 177},
    {"kvm_gvnbacktabout", 178}, {"kvm_gvnchanging", 179}, {"kvm_gvndberror", 180},
    {"kvm_gvndragdrop", 181}, {"kvm_gvndragenter", 182}, {"kvm_gvndragleave", 183},
    {"kvm_gvndragwithin", 184}, {"kvm_gvndropdown", 185}, {"kvm_gvngraphcreate", 186},
    {"kvm_gvnhscroll", 187}, {"kvm_gvnitemchange", 188}, {"kvm_gvnitemchangefocus", 189},
    {"kvm_gvnitemvalidationerror", 190}, {"kvm_gvnkey", 191}, {"kvm_gvnkillfocus", 192},
    {"kvm_gvnlbuttonclk", 193}, {"kvm_gvnlbuttondblclk", 194}, {"kvm_gvnlbuttondown", 195},
    {"kvm_gvnlbuttonup", 196}, {"kvm_gvnmbuttonclk", 197}, {"kvm_gvnmbuttondblclk", 198},
    {"kvm_gvnmessagetext", 552}, {"kvm_gvnmousemove", 199}, {"kvm_gvnprintend", 200},
    {"kvm_gvnprintmarginchange", 201}, {"kvm_gvnprintpage", 202}, {"kvm_gvnprintstart", 203},
    {"kvm_gvnprocessenter", 204}, {"kvm_gvnrbuttonclk", 205}, {"kvm_gvnrbuttondblclk", 206},
    {"kvm_gvnrbuttondown", 207}, {"kvm_gvnrbuttonup", 208}, {"kvm_gvnresize", 209},
    {"kvm_gvnretrieveend", 210}, {"kvm_gvnretrieverow", 211}, {"kvm_gvnretrievestart", 212},
    {"kvm_gvnrowchange", 213}, {"kvm_gvnsetfocus", 214}, {"kvm_gvnsql", 215},
    {"kvm_gvntabdownout", 216}, {"kvm_gvntabout", 217}, {"kvm_gvntabupout", 218},
    {"kvm_gvnupdateend", 219}, {"kvm_gvnupdatestart", 220}, {"kvm_gvnvscroll", 221},
    {"kvm_gvscrollend", 222}, {"kvm_gvscrollhome", 223}, {"kvm_gvscrolllineend", 224},
    {"kvm_gvscrolllinehome", 225}, {"kvm_heditctl", 282}, {"kvm_hidewindow", 283},
    {"kvm_hookrcresult", 284}, {"kvm_hscroll", 285}, {"kvm_hscrollclipboard", 286},
    {"kvm_iconerasebkgnd", 287}, {"kvm_initdialog", 288}, {"kvm_initmenu", 289},
    {"kvm_initmenupopup", 290}, {"kvm_keydown", 291}, {"kvm_keyup", 292},
    {"kvm_killfocus", 293}, {"kvm_lbaddstring", 294}, {"kvm_lbdeletestring", 295},
    {"kvm_lbdir", 296}, {"kvm_lbfindstring", 297}, {"kvm_lbfindstringexact", 298},
    {"kvm_lbgetcaretindex", 299}, {"kvm_lbgetcount", 300}, {"kvm_lbgetcursel", 301},
    {"kvm_lbgethorizontalextent", 302}, {"kvm_lbgetitemdata", 303}, {"kvm_lbgetitemheight", 304},
    {"kvm_lbgetitemrect", 305}, {"kvm_lbgetsel", 306}, {"kvm_lbgetselcount", 307},
    {"kvm_lbgetselitems", 308}, {"kvm_lbgettext", 309}, {"kvm_lbgettextlen", 310},
    {"kvm_lbgettopindex", 311}, {"kvm_lbinsertstring", 312}, {"kvm_lbndblclk", 313},
    {"kvm_lbndragdrop", 314}, {"kvm_lbndragenter", 315}, {"kvm_lbndragleave", 316},
    {"kvm_lbndragwithin", 317}, {"kvm_lbnerrspace", 318}, {"kvm_lbnkillfocus", 319},
    {"kvm_lbnselcancel", 320}, {"kvm_lbnselchange", 321}, {"kvm_lbnsetfocus", 322},
    {"kvm_lbresetcontent", 323}, {"kvm_lbselectstring", 324}, {"kvm_lbselitemrange", 325},
    {"kvm_lbsetcaretindex", 326}, {"kvm_lbsetcolumnwidth", 327}, {"kvm_lbsetcursel", 328},
    {"kvm_lbsethorizontalextent", 329}, {"kvm_lbsetitemdata", 330}, {"kvm_lbsetitemheight", 331},
    {"kvm_lbsetsel", 332}, {"kvm_lbsettabstops", 333}, {"kvm_lbsettopindex", 334},
    {"kvm_lbuttonclk", 335}, {"kvm_lbuttondblclk", 336}, {"kvm_lbuttondown", 337},
    {"kvm_lbuttonup", 338}, {"kvm_mbuttondblclk", 339}, {"kvm_mbuttondown", 340},
    {"kvm_mbuttonup", 341}, {"kvm_mdiactivate", 342}, {"kvm_mdicascade", 343},
    {"kvm_mdicreate", 344}, {"kvm_mdidestroy", 345}, {"kvm_mdigetactive", 346},
    {"kvm_mdiiconarrange", 347}, {"kvm_mdimaximize", 348}, {"kvm_mdinext", 349},
    {"kvm_mdirestore", 350}, {"kvm_mdisetmenu", 351}, {"kvm_mditile", 352},
    {"kvm_measureitem", 353}, {"kvm_menuchar", 354}, {"kvm_menuselect", 355},
    {"kvm_mmjoy1buttondown", 531}, {"kvm_mmjoy1buttonup", 533}, {"kvm_mmjoy1move", 527},
    {"kvm_mmjoy1zmove", 529}, {"kvm_mmjoy2buttondown", 532}, {"kvm_mmjoy2buttonup", 534},
    {"kvm_mmjoy2move", 528}, {"kvm_mmjoy2zmove", 530}, {"kvm_mmmcinotify", 535},
    {"kvm_mmmimclose", 543}, {"kvm_mmmimdata", 544}, {"kvm_mmmimerror", 546},
    {"kvm_mmmimlongdata", 545}, {"kvm_mmmimlongerror", 547}, {"kvm_mmmimopen", 542},
    {"kvm_mmmomclose", 549}, {"kvm_mmmomdone", 550}, {"kvm_mmmomopen", 548},
    {"kvm_mmwimclose", 540}, {"kvm_mmwimdata", 541}, {"kvm_mmwimopen", 539},
    {"kvm_mmwomclose", 537}, {"kvm_mmwomdone", 538}, {"kvm_mmwomopen", 536},
    {"kvm_mouseactivate", 356}, {"kvm_mousemove", 357}, {"kvm_move", 358},
    {"kvm_ncactivate", 359}, {"kvm_nccalcsize", 360}, {"kvm_nccreate", 361},
    {"kvm_ncdestroy", 362}, {"kvm_nchittest", 363}, {"kvm_nclbuttondblclk", 364},
    {"kvm_nclbuttondown", 365}, {"kvm_nclbuttonup", 366}, {"kvm_ncmbuttondblclk", 367},
    {"kvm_ncmbuttondown", 368}, {"kvm_ncmbuttonup", 369}, {"kvm_ncmousemove", 370},
    {"kvm_ncpaint", 371}, {"kvm_ncrbuttondblclk", 372}, {"kvm_ncrbuttondown", 373},
    {"kvm_ncrbuttonup", 374}, {"kvm_nextdlgctl", 375}, {"kvm_omnclose", 515},
    {"kvm_omndatachange", 516}, {"kvm_omndragdrop", 520}, {"kvm_omndragenter", 517},
    {"kvm_omndragleave", 519}, {"kvm_omndragwithin", 518}, {"kvm_omnrename", 521},
    {"kvm_omnsave", 522}, {"kvm_omnviewchange", 523}, {"kvm_other", 376},
    {"kvm_paint", 377}, {"kvm_paintclipboard", 378}, {"kvm_palettechanged", 379},
    {"kvm_paletteischanging", 380}, {"kvm_parentnotify", 381}, {"kvm_paste", 382},
    {"kvm_querydragicon", 383}, {"kvm_queryendsession", 384}, {"kvm_querynewpalette", 385},
    {"kvm_queryopen", 386}, {"kvm_queuesync", 387}, {"kvm_quit", 388},
    {"kvm_rbuttondblclk", 389}, {"kvm_rbuttondown", 390}, {"kvm_rbuttonup", 391},
    {"kvm_rcresult", 392}, {"kvm_renderallformats", 393}, {"kvm_renderformat", 394},
    {"kvm_sbnbottom", 395}, {"kvm_sbndragdrop", 396}, {"kvm_sbndragenter", 397},
    {"kvm_sbndragleave", 398}, {"kvm_sbndragwithin", 399}, {"kvm_sbnendscroll", 400},
    {"kvm_sbnkillfocus", 401}, {"kvm_sbnlinedown", 402}, {"kvm_sbnlineup", 403},
    {"kvm_sbnpagedown", 404}, {"kvm_sbnpageup", 405}, {"kvm_sbnsetfocus", 406},
    {"kvm_sbnthumbposition", 407}, {"kvm_sbnthumbtrack", 408}, {"kvm_sbntop", 409},
    {"kvm_setcursor", 410}, {"kvm_setfocus", 411}, {"kvm_setfont", 412},
    {"kvm_setredraw", 413}, {"kvm_settext", 414}, {"kvm_showwindow", 415},
    {"kvm_size", 416}, {"kvm_sizeclipboard", 417}, {"kvm_skb", 418},
    {"kvm_spoolerstatus", 419}, {"kvm_syschar", 420}, {"kvm_syscolorchange", 421},
    {"kvm_syscommand", 422}, {"kvm_sysdeadchar", 423}, {"kvm_syskeydown", 424},
    {"kvm_syskeyup", 425}, {"kvm_systemerror", 426}, {"kvm_tbnmoved", 551},
    {"kvm_timechange", 427}, {"kvm_timer", 428}, {"kvm_undo", 429},
    {"kvm_uondragdrop", 430}, {"kvm_uondragenter", 431}, {"kvm_uondragleave", 432},
    {"kvm_uondragwithin", 433}, {"kvm_uonexternal01", 434}, {"kvm_uonexternal02", 435},
    {"kvm_uonexternal03", 436}, {"kvm_uonexternal04", 437}, {"kvm_uonexternal05", 438},
    {"kvm_uonexternal06", 439}, {"kvm_uonexternal07", 440}, {"kvm_uonexternal08", 441},
    {"kvm_uonexternal09", 442}, {"kvm_uonexternal10", 443}, {"kvm_uonexternal11", 444},
    {"kvm_uonexternal12", 445}, {"kvm_uonexternal13", 446}, {"kvm_uonexternal14", 447},
    {"kvm_uonexternal15", 448}, {"kvm_uonexternal16", 449}, {"kvm_uonexternal17", 450},
    {"kvm_uonexternal18", 451}, {"kvm_uonexternal19", 452}, {"kvm_uonexternal20", 453},
    {"kvm_uonexternal21", 454}, {"kvm_uonexternal22", 455}, {"kvm_uonexternal23", 456},
    {"kvm_uonexternal24", 457}, {"kvm_uonexternal25", 458}, {"kvm_vbxevent01", 465},
    {"kvm_vbxevent02", 466}, {"kvm_vbxevent03", 467}, {"kvm_vbxevent04", 468},
    {"kvm_vbxevent05", 469}, {"kvm_vbxevent06", 470}, {"kvm_vbxevent07", 471},
    {"kvm_vbxevent08", 472}, {"kvm_vbxevent09", 473}, {"kvm_vbxevent10", 474},
    {"kvm_vbxevent11", 475}, {"kvm_vbxevent12", 476}, {"kvm_vbxevent13", 477},
    {"kvm_vbxevent14", 478}, {"kvm_vbxevent15", 479}, {"kvm_vbxevent16", 480},
    {"kvm_vbxevent17", 481}, {"kvm_vbxevent18", 482}, {"kvm_vbxevent19", 483},
    {"kvm_vbxevent20", 484}, {"kvm_vbxevent21", 485}, {"kvm_vbxevent22", 486},
    {"kvm_vbxevent23", 487}, {"kvm_vbxevent24", 488}, {"kvm_vbxevent25", 489},
    {"kvm_vbxevent26", 490}, {"kvm_vbxevent27", 491}, {"kvm_vbxevent28", 492},
    {"kvm_vbxevent29", 493}, {"kvm_vbxevent30", 494}, {"kvm_vbxevent31", 495},
    {"kvm_vbxevent32", 496}, {"kvm_vbxevent33", 497}, {"kvm_vbxevent34", 498},
    {"kvm_vbxevent35", 499}, {"kvm_vbxevent36", 500}, {"kvm_vbxevent37", 501},
    {"kvm_vbxevent38", 502}, {"kvm_vbxevent39", 503}, {"kvm_vbxevent40", 504},
    {"kvm_vbxevent41", 505}, {"kvm_vbxevent42", 506}, {"kvm_vbxevent43", 507},
    {"kvm_vbxevent44", 508}, {"kvm_vbxevent45", 509}, {"kvm_vbxevent46", 510},
    {"kvm_vbxevent47", 511}, {"kvm_vbxevent48", 512}, {"kvm_vbxevent49", 513},
    {"kvm_vbxevent50", 514}, {"kvm_vkeytoitem", 459}, {"kvm_vscroll", 460},
    {"kvm_vscrollclipboard", 461}, {"kvm_windowposchanged", 462}, {"kvm_windowposchanging", 463},
    {"kvm_wininichange", 464},
};

// Gives the number of events, which is also the exclusive upper limit for the arguments of the two
// name getters below: valid values run from 0 to the count minus one. Both tables are declared
// with this same constant as their size, so one count serves for walking either of them. When an
// event is added, the constant, the index table and the sorted table must change together. Too
// many initializers stop the build, but too few do not: the remaining slots are filled with empty
// entries, and the getters would then return null for an index inside the limit. The count must
// also fit in int16_t.
int16_t FN_SYSEVTCOUNT(void) { return FN_EVENT_COUNT; }

// Turns an event index into its name by direct lookup in fn_event_names. The index is the event's
// identity, the same number that is stored beside the name in the sorted table, so existing
// entries must keep their places. That is why the table is not alphabetical throughout:
// kvm_gvnmessagetext sits at 552, far from the other kvm_gvn names that start at 178. The returned
// pointer refers to a string literal that lives as long as the program, so the caller must neither
// free it nor write to it.
const char* FN_SYSEVTNAME(uint16_t token) {
  // The unsigned parameter makes one comparison cover both ends. A caller that passes on the -1
  // which FN_SYSEVTSRCH returns for a null name has it converted to 65535, which is not below the
  // count, so the answer is null and the table is not read. Index 552 gives kvm_gvnmessagetext,
  // while 553 is one past the last name and gives null. Callers must therefore be ready for a null
  // result before using the text.
  return token < FN_EVENT_COUNT ? fn_event_names[token] : nullptr;
}

// Gives the name at a place in alphabetical order, for listing events by name: calling it with 0
// up to FN_SYSEVTCOUNT() minus one visits each name once. The argument is a position in the sorted
// table and not an event index. The two agree for the first 40 entries, which can hide a mix-up,
// and then part: position 40 holds kvm_cbndelayedrecogfail, whose event index is 525, whereas
// event index 40 is kvm_cbndragdrop, found at position 41.
const char* FN_SYSEVTNAMESORTED(uint16_t position) {
  // The limit check has to come before the table is read, and the same constant works here because
  // both tables have the same length. Only the name is handed out; the index stored in the entry
  // is dropped, so a caller that needs it has to obtain it separately. The last position, 552,
  // gives kvm_wininichange, whose event index is 464. Position 553 and above give null. As with
  // the lookup by index, the text is a literal owned by the program.
  return position < FN_EVENT_COUNT ? fn_event_names_sorted[position].name : nullptr;
}

// Looks up an event by name, the opposite direction to FN_SYSEVTNAME. It searches the sorted table
// and not fn_event_names, because events added at the end of the index table, from 515 on, break
// the alphabetical order there. Each sorted entry carries the event's index beside the name, for
// example 527 beside kvm_mmjoy1move, so sorting the names does not lose their identity. An added
// name must be put in its byte-order place in that table, as kvm_gvnmessagetext is between
// kvm_gvnmbuttondblclk and kvm_gvnmousemove. The return type is signed so that -1 can stand
// outside the valid indexes, which start at 0.
int16_t FN_SYSEVTSRCH(const char* name) {
  // A null name is answered here, before the search routine is called, so that routine is not
  // handed a null key from this function. The value -1 cannot be confused with an event, since 0
  // is a real index, that of kvm_activate. An empty string is not null and goes on to the search
  // like other text.
  if (!name) return -1;
  // The table and its entry count are passed together because the array decays to a pointer in the
  // call and loses its length. The count has to match the number of filled entries: a larger one
  // would let the search run past the names, and a smaller one would hide those at the end,
  // starting with kvm_wininichange. The result is returned as it comes, with no translation or
  // further check in this function.
  return SHBINSRCHI(name, fn_event_names_sorted, FN_EVENT_COUNT);
}

// Filter for notification codes from grid controls, answering 1 for a listed code and 0 for
// others. It binds the shared test to the grid list, which itself is private to this source file,
// so callers depend on the answer and not on the layout of the spans. Code 0x302 gives 1 here
// through {0x300, 0x302}, though the edit filter refuses it. The function only answers the
// question; it keeps no state and dispatches nothing, so acting on the code is left to the caller.
uint16_t fn_grid_notify_accepted(uint16_t code) { return fn_code_in(fn_grid_codes, code); }

// Counterpart of the grid filter for edit controls, with the same 1 or 0 result but its own list.
// Code 0x60E gives 1 because it lies in the last span, {0x60C, 0x610}; 0x611 is past that span and
// gives 0. Code 0x502 also gives 0, since the edit span stops at 0x501 while the grid's goes on to
// 0x505. A change to one list leaves the other filter unaffected, so a code meant for both kinds
// of control has to be added twice.
uint16_t fn_edit_notify_accepted(uint16_t code) { return fn_code_in(fn_edit_codes, code); }

}  // extern "C"
