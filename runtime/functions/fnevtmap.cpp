// The message and notification event maps: constant tables built at
// compile time from their rows (message or row index, event index), and the
// two compare switches of grid and edit notification codes.
#include "fn/fnevtmap.h"

#include <array>
#include <cstddef>

namespace {

struct FnMapRow {
  uint16_t key;
  uint16_t event;
};

// FnMsgEventMap rows that hold events: message, event.
constexpr FnMapRow fn_msg_rows[] = {
    {0x0001, 75},  // kvm_create
    {0x0002, 165},  // kvm_destroy
    {0x0003, 358},  // kvm_move
    {0x0005, 416},  // kvm_size
    {0x0006, 0},  // kvm_activate
    {0x0007, 411},  // kvm_setfocus
    {0x0008, 293},  // kvm_killfocus
    {0x000A, 258},  // kvm_enable
    {0x000B, 413},  // kvm_setredraw
    {0x000C, 414},  // kvm_settext
    {0x000D, 279},  // kvm_gettext
    {0x000E, 280},  // kvm_gettextlength
    {0x000F, 377},  // kvm_paint
    {0x0010, 67},  // kvm_close
    {0x0011, 384},  // kvm_queryendsession
    {0x0012, 388},  // kvm_quit
    {0x0013, 386},  // kvm_queryopen
    {0x0014, 274},  // kvm_erasebkgnd
    {0x0015, 421},  // kvm_syscolorchange
    {0x0016, 264},  // kvm_endsession
    {0x0017, 426},  // kvm_systemerror
    {0x0018, 415},  // kvm_showwindow
    {0x0019, 76},  // kvm_ctlcolor
    {0x001A, 464},  // kvm_wininichange
    {0x001B, 168},  // kvm_devmodechange
    {0x001C, 1},  // kvm_activateapp
    {0x001D, 275},  // kvm_fontchange
    {0x001E, 427},  // kvm_timechange
    {0x001F, 20},  // kvm_cancelmode
    {0x0020, 410},  // kvm_setcursor
    {0x0021, 356},  // kvm_mouseactivate
    {0x0022, 65},  // kvm_childactivate
    {0x0023, 387},  // kvm_queuesync
    {0x0024, 278},  // kvm_getminmaxinfo
    {0x0027, 287},  // kvm_iconerasebkgnd
    {0x0028, 375},  // kvm_nextdlgctl
    {0x002A, 419},  // kvm_spoolerstatus
    {0x002B, 174},  // kvm_drawitem
    {0x002C, 353},  // kvm_measureitem
    {0x002D, 164},  // kvm_deleteitem
    {0x002E, 459},  // kvm_vkeytoitem
    {0x002F, 64},  // kvm_chartoitem
    {0x0030, 412},  // kvm_setfont
    {0x0031, 277},  // kvm_getfont
    {0x0037, 383},  // kvm_querydragicon
    {0x0039, 72},  // kvm_compareitem
    {0x0041, 71},  // kvm_compacting
    {0x0044, 70},  // kvm_commnotify
    {0x0046, 463},  // kvm_windowposchanging
    {0x0047, 462},  // kvm_windowposchanged
    {0x0081, 361},  // kvm_nccreate
    {0x0082, 362},  // kvm_ncdestroy
    {0x0083, 360},  // kvm_nccalcsize
    {0x0084, 363},  // kvm_nchittest
    {0x0085, 371},  // kvm_ncpaint
    {0x0086, 359},  // kvm_ncactivate
    {0x0087, 276},  // kvm_getdlgcode
    {0x00A0, 370},  // kvm_ncmousemove
    {0x00A1, 365},  // kvm_nclbuttondown
    {0x00A2, 366},  // kvm_nclbuttonup
    {0x00A3, 364},  // kvm_nclbuttondblclk
    {0x00A4, 373},  // kvm_ncrbuttondown
    {0x00A5, 374},  // kvm_ncrbuttonup
    {0x00A6, 372},  // kvm_ncrbuttondblclk
    {0x00A7, 368},  // kvm_ncmbuttondown
    {0x00A8, 369},  // kvm_ncmbuttonup
    {0x00A9, 367},  // kvm_ncmbuttondblclk
    {0x0100, 291},  // kvm_keydown
    {0x0101, 292},  // kvm_keyup
    {0x0102, 63},  // kvm_char
    {0x0103, 163},  // kvm_deadchar
    {0x0104, 424},  // kvm_syskeydown
    {0x0105, 425},  // kvm_syskeyup
    {0x0106, 420},  // kvm_syschar
    {0x0107, 423},  // kvm_sysdeadchar
    {0x0110, 288},  // kvm_initdialog
    {0x0111, 69},  // kvm_command
    {0x0112, 422},  // kvm_syscommand
    {0x0113, 428},  // kvm_timer
    {0x0114, 285},  // kvm_hscroll
    {0x0115, 460},  // kvm_vscroll
    {0x0116, 289},  // kvm_initmenu
    {0x0117, 290},  // kvm_initmenupopup
    {0x011F, 355},  // kvm_menuselect
    {0x0120, 354},  // kvm_menuchar
    {0x0121, 271},  // kvm_enteridle
    {0x0200, 357},  // kvm_mousemove
    {0x0201, 337},  // kvm_lbuttondown
    {0x0202, 338},  // kvm_lbuttonup
    {0x0203, 336},  // kvm_lbuttondblclk
    {0x0204, 390},  // kvm_rbuttondown
    {0x0205, 391},  // kvm_rbuttonup
    {0x0206, 389},  // kvm_rbuttondblclk
    {0x0207, 340},  // kvm_mbuttondown
    {0x0208, 341},  // kvm_mbuttonup
    {0x0209, 339},  // kvm_mbuttondblclk
    {0x0210, 381},  // kvm_parentnotify
    {0x0220, 344},  // kvm_mdicreate
    {0x0221, 345},  // kvm_mdidestroy
    {0x0222, 342},  // kvm_mdiactivate
    {0x0223, 350},  // kvm_mdirestore
    {0x0224, 349},  // kvm_mdinext
    {0x0225, 348},  // kvm_mdimaximize
    {0x0226, 352},  // kvm_mditile
    {0x0227, 343},  // kvm_mdicascade
    {0x0228, 347},  // kvm_mdiiconarrange
    {0x0229, 346},  // kvm_mdigetactive
    {0x0230, 351},  // kvm_mdisetmenu
    {0x0233, 175},  // kvm_dropfiles
    {0x0300, 152},  // kvm_cut
    {0x0301, 74},  // kvm_copy
    {0x0302, 382},  // kvm_paste
    {0x0303, 66},  // kvm_clear
    {0x0304, 429},  // kvm_undo
    {0x0305, 394},  // kvm_renderformat
    {0x0306, 393},  // kvm_renderallformats
    {0x0307, 166},  // kvm_destroyclipboard
    {0x0308, 173},  // kvm_drawclipboard
    {0x0309, 378},  // kvm_paintclipboard
    {0x030A, 461},  // kvm_vscrollclipboard
    {0x030B, 417},  // kvm_sizeclipboard
    {0x030C, 2},  // kvm_askcbformatname
    {0x030D, 62},  // kvm_changecbchain
    {0x030E, 286},  // kvm_hscrollclipboard
    {0x030F, 385},  // kvm_querynewpalette
    {0x0310, 380},  // kvm_paletteischanging
    {0x0311, 379},  // kvm_palettechanged
    {0x0381, 392},  // kvm_rcresult
    {0x0382, 284},  // kvm_hookrcresult
    {0x0383, 281},  // kvm_globalrcchange
    {0x0384, 418},  // kvm_skb
    {0x0385, 282},  // kvm_heditctl
    {0x03A0, 527},  // kvm_mmjoy1move
    {0x03A1, 528},  // kvm_mmjoy2move
    {0x03A2, 529},  // kvm_mmjoy1zmove
    {0x03A3, 530},  // kvm_mmjoy2zmove
    {0x03B5, 531},  // kvm_mmjoy1buttondown
    {0x03B6, 532},  // kvm_mmjoy2buttondown
    {0x03B7, 533},  // kvm_mmjoy1buttonup
    {0x03B8, 534},  // kvm_mmjoy2buttonup
    {0x03B9, 535},  // kvm_mmmcinotify
    {0x03BB, 536},  // kvm_mmwomopen
    {0x03BC, 537},  // kvm_mmwomclose
    {0x03BD, 538},  // kvm_mmwomdone
    {0x03BE, 539},  // kvm_mmwimopen
    {0x03BF, 540},  // kvm_mmwimclose
    {0x03C0, 541},  // kvm_mmwimdata
    {0x03C1, 542},  // kvm_mmmimopen
    {0x03C2, 543},  // kvm_mmmimclose
    {0x03C3, 544},  // kvm_mmmimdata
    {0x03C4, 545},  // kvm_mmmimlongdata
    {0x03C5, 546},  // kvm_mmmimerror
    {0x03C6, 547},  // kvm_mmmimlongerror
    {0x03C7, 548},  // kvm_mmmomopen
    {0x03C8, 549},  // kvm_mmmomclose
    {0x03C9, 550},  // kvm_mmmomdone
    {0x03E0, 157},  // kvm_ddeinitiate
    {0x03E1, 160},  // kvm_ddeterminate
    {0x03E2, 154},  // kvm_ddeadvise
    {0x03E3, 161},  // kvm_ddeunadvise
    {0x03E4, 153},  // kvm_ddeack
    {0x03E5, 155},  // kvm_ddedata
    {0x03E6, 159},  // kvm_dderequest
    {0x03E7, 158},  // kvm_ddepoke
    {0x03E8, 156},  // kvm_ddeexecute
};
// button messages: 5 rows.
constexpr FnMapRow fn_button_messages_rows[] = {
    {0, 3},  // kvm_bmgetcheck
    {1, 5},  // kvm_bmsetcheck
    {2, 4},  // kvm_bmgetstate
    {3, 6},  // kvm_bmsetstate
    {4, 7},  // kvm_bmsetstyle
};
// combo box messages: 25 rows.
constexpr FnMapRow fn_combo_box_messages_rows[] = {
    {0, 30},  // kvm_cbgeteditsel
    {1, 37},  // kvm_cblimittext
    {2, 57},  // kvm_cbseteditsel
    {3, 21},  // kvm_cbaddstring
    {4, 22},  // kvm_cbdeletestring
    {5, 23},  // kvm_cbdir
    {6, 26},  // kvm_cbgetcount
    {7, 27},  // kvm_cbgetcursel
    {8, 34},  // kvm_cbgetlbtext
    {9, 35},  // kvm_cbgetlbtextlen
    {10, 36},  // kvm_cbinsertstring
    {11, 54},  // kvm_cbresetcontent
    {12, 24},  // kvm_cbfindstring
    {13, 55},  // kvm_cbselectstring
    {14, 56},  // kvm_cbsetcursel
    {15, 61},  // kvm_cbshowdropdown
    {16, 32},  // kvm_cbgetitemdata
    {17, 59},  // kvm_cbsetitemdata
    {18, 28},  // kvm_cbgetdroppedcontrolrect
    {19, 60},  // kvm_cbsetitemheight
    {20, 33},  // kvm_cbgetitemheight
    {21, 58},  // kvm_cbsetextendedui
    {22, 31},  // kvm_cbgetextendedui
    {23, 29},  // kvm_cbgetdroppedstate
    {24, 25},  // kvm_cbfindstringexact
};
// grid control messages: 46 rows.
constexpr FnMapRow fn_grid_control_messages_rows[] = {
    {1, 177},  // kvm_gvescape
    {23, 223},  // kvm_gvscrollhome
    {24, 225},  // kvm_gvscrolllinehome
    {25, 222},  // kvm_gvscrollend
    {26, 224},  // kvm_gvscrolllineend
    {45, 176},  // kvm_gvclosedropdown
};
// edit messages: 35 rows.
constexpr FnMapRow fn_edit_messages_rows[] = {
    {0, 236},  // kvm_emgetsel
    {1, 253},  // kvm_emsetsel
    {2, 235},  // kvm_emgetrect
    {3, 251},  // kvm_emsetrect
    {4, 252},  // kvm_emsetrectnp
    {5, 245},  // kvm_emscroll
    {6, 243},  // kvm_emlinescroll
    {8, 233},  // kvm_emgetmodify
    {9, 248},  // kvm_emsetmodify
    {10, 232},  // kvm_emgetlinecount
    {11, 241},  // kvm_emlineindex
    {12, 247},  // kvm_emsethandle
    {13, 230},  // kvm_emgethandle
    {14, 237},  // kvm_emgetthumb
    {17, 242},  // kvm_emlinelength
    {18, 244},  // kvm_emreplacesel
    {19, 246},  // kvm_emsetfont
    {20, 231},  // kvm_emgetline
    {21, 239},  // kvm_emlimittext
    {22, 226},  // kvm_emcanundo
    {23, 257},  // kvm_emundo
    {24, 228},  // kvm_emfmtlines
    {25, 240},  // kvm_emlinefromchar
    {26, 255},  // kvm_emsetwordbreak
    {27, 254},  // kvm_emsettabstops
    {28, 249},  // kvm_emsetpasswordchar
    {29, 227},  // kvm_ememptyundobuffer
    {30, 229},  // kvm_emgetfirstvisibleline
    {31, 250},  // kvm_emsetreadonly
    {32, 256},  // kvm_emsetwordbreakproc
    {33, 238},  // kvm_emgetwordbreakproc
    {34, 234},  // kvm_emgetpasswordchar
};
// list box messages: 36 rows.
constexpr FnMapRow fn_list_box_messages_rows[] = {
    {1, 294},  // kvm_lbaddstring
    {2, 312},  // kvm_lbinsertstring
    {3, 295},  // kvm_lbdeletestring
    {5, 323},  // kvm_lbresetcontent
    {6, 332},  // kvm_lbsetsel
    {7, 328},  // kvm_lbsetcursel
    {8, 306},  // kvm_lbgetsel
    {9, 301},  // kvm_lbgetcursel
    {10, 309},  // kvm_lbgettext
    {11, 310},  // kvm_lbgettextlen
    {12, 300},  // kvm_lbgetcount
    {13, 324},  // kvm_lbselectstring
    {14, 296},  // kvm_lbdir
    {15, 311},  // kvm_lbgettopindex
    {16, 297},  // kvm_lbfindstring
    {17, 307},  // kvm_lbgetselcount
    {18, 308},  // kvm_lbgetselitems
    {19, 333},  // kvm_lbsettabstops
    {20, 302},  // kvm_lbgethorizontalextent
    {21, 329},  // kvm_lbsethorizontalextent
    {22, 327},  // kvm_lbsetcolumnwidth
    {24, 334},  // kvm_lbsettopindex
    {25, 305},  // kvm_lbgetitemrect
    {26, 303},  // kvm_lbgetitemdata
    {27, 330},  // kvm_lbsetitemdata
    {28, 325},  // kvm_lbselitemrange
    {31, 326},  // kvm_lbsetcaretindex
    {32, 299},  // kvm_lbgetcaretindex
    {33, 331},  // kvm_lbsetitemheight
    {34, 304},  // kvm_lbgetitemheight
    {35, 298},  // kvm_lbfindstringexact
};
// button notifications: 22 rows.
constexpr FnMapRow fn_button_notifications_rows[] = {
    {0, 8},  // kvm_bnclicked
    {1, 17},  // kvm_bnpaint
    {2, 15},  // kvm_bnhilite
    {3, 19},  // kvm_bnunhilite
    {4, 9},  // kvm_bndisable
    {5, 10},  // kvm_bndoubleclicked
    {16, 18},  // kvm_bnsetfocus
    {17, 16},  // kvm_bnkillfocus
    {18, 11},  // kvm_bndragdrop
    {19, 12},  // kvm_bndragenter
    {20, 13},  // kvm_bndragleave
    {21, 14},  // kvm_bndragwithin
};
// combo box notifications: 25 rows.
constexpr FnMapRow fn_combo_box_notifications_rows[] = {
    {0, 47},  // kvm_cbnerrspace
    {2, 50},  // kvm_cbnselchange
    {3, 39},  // kvm_cbndblclk
    {4, 53},  // kvm_cbnsetfocus
    {5, 48},  // kvm_cbnkillfocus
    {6, 45},  // kvm_cbneditchange
    {7, 46},  // kvm_cbneditupdate
    {8, 44},  // kvm_cbndropdown
    {9, 38},  // kvm_cbncloseup
    {10, 52},  // kvm_cbnselendok
    {11, 51},  // kvm_cbnselendcancel
    {17, 524},  // kvm_cbnendrec
    {18, 525},  // kvm_cbndelayedrecogfail
    {19, 526},  // kvm_cbnrcresult
    {20, 49},  // kvm_cbnmodified
    {21, 40},  // kvm_cbndragdrop
    {22, 41},  // kvm_cbndragenter
    {23, 42},  // kvm_cbndragleave
    {24, 43},  // kvm_cbndragwithin
};
// list box notifications: 22 rows.
constexpr FnMapRow fn_list_box_notifications_rows[] = {
    {0, 318},  // kvm_lbnerrspace
    {3, 321},  // kvm_lbnselchange
    {4, 313},  // kvm_lbndblclk
    {5, 320},  // kvm_lbnselcancel
    {6, 322},  // kvm_lbnsetfocus
    {7, 319},  // kvm_lbnkillfocus
    {18, 314},  // kvm_lbndragdrop
    {19, 315},  // kvm_lbndragenter
    {20, 316},  // kvm_lbndragleave
    {21, 317},  // kvm_lbndragwithin
};
// OLE control notifications: 11 rows.
constexpr FnMapRow fn_ole_control_notifications_rows[] = {
    {2, 517},  // kvm_omndragenter
    {3, 518},  // kvm_omndragwithin
    {4, 519},  // kvm_omndragleave
    {5, 520},  // kvm_omndragdrop
    {6, 516},  // kvm_omndatachange
    {7, 523},  // kvm_omnviewchange
    {8, 522},  // kvm_omnsave
    {9, 521},  // kvm_omnrename
    {10, 515},  // kvm_omnclose
};
// scroll bar notifications: 25 rows.
constexpr FnMapRow fn_scroll_bar_notifications_rows[] = {
    {0, 403},  // kvm_sbnlineup
    {1, 402},  // kvm_sbnlinedown
    {2, 405},  // kvm_sbnpageup
    {3, 404},  // kvm_sbnpagedown
    {4, 407},  // kvm_sbnthumbposition
    {5, 408},  // kvm_sbnthumbtrack
    {6, 409},  // kvm_sbntop
    {7, 395},  // kvm_sbnbottom
    {8, 400},  // kvm_sbnendscroll
    {19, 406},  // kvm_sbnsetfocus
    {20, 401},  // kvm_sbnkillfocus
    {21, 396},  // kvm_sbndragdrop
    {22, 397},  // kvm_sbndragenter
    {23, 398},  // kvm_sbndragleave
    {24, 399},  // kvm_sbndragwithin
};
// user object notifications: 29 rows.
constexpr FnMapRow fn_user_object_notifications_rows[] = {
    {0, 434},  // kvm_uonexternal01
    {1, 435},  // kvm_uonexternal02
    {2, 436},  // kvm_uonexternal03
    {3, 437},  // kvm_uonexternal04
    {4, 438},  // kvm_uonexternal05
    {5, 439},  // kvm_uonexternal06
    {6, 440},  // kvm_uonexternal07
    {7, 441},  // kvm_uonexternal08
    {8, 442},  // kvm_uonexternal09
    {9, 443},  // kvm_uonexternal10
    {10, 444},  // kvm_uonexternal11
    {11, 445},  // kvm_uonexternal12
    {12, 446},  // kvm_uonexternal13
    {13, 447},  // kvm_uonexternal14
    {14, 448},  // kvm_uonexternal15
    {15, 449},  // kvm_uonexternal16
    {16, 450},  // kvm_uonexternal17
    {17, 451},  // kvm_uonexternal18
    {18, 452},  // kvm_uonexternal19
    {19, 453},  // kvm_uonexternal20
    {20, 454},  // kvm_uonexternal21
    {21, 455},  // kvm_uonexternal22
    {22, 456},  // kvm_uonexternal23
    {23, 457},  // kvm_uonexternal24
    {24, 458},  // kvm_uonexternal25
    {25, 430},  // kvm_uondragdrop
    {26, 431},  // kvm_uondragenter
    {27, 432},  // kvm_uondragleave
    {28, 433},  // kvm_uondragwithin
};
// Grid notification codes and their events.
constexpr FnMapRow fn_gvnotify_rows[] = {
    {0x0100, 188},  // kvm_gvnitemchange
    {0x0200, 190},  // kvm_gvnitemvalidationerror
    {0x0300, 212},  // kvm_gvnretrievestart
    {0x0301, 210},  // kvm_gvnretrieveend
    {0x0302, 211},  // kvm_gvnretrieverow
    {0x0400, 220},  // kvm_gvnupdatestart
    {0x0401, 219},  // kvm_gvnupdateend
    {0x0500, 194},  // kvm_gvnlbuttondblclk
    {0x0501, 193},  // kvm_gvnlbuttonclk
    {0x0502, 206},  // kvm_gvnrbuttondblclk
    {0x0503, 205},  // kvm_gvnrbuttonclk
    {0x0504, 198},  // kvm_gvnmbuttondblclk
    {0x0505, 197},  // kvm_gvnmbuttonclk
    {0x0600, 180},  // kvm_gvndberror
    {0x0700, 189},  // kvm_gvnitemchangefocus
    {0x0800, 213},  // kvm_gvnrowchange
    {0x0900, 217},  // kvm_gvntabout
    {0x0901, 178},  // kvm_gvnbacktabout
    {0x0902, 218},  // kvm_gvntabupout
    {0x0903, 216},  // kvm_gvntabdownout
    {0x0904, 204},  // kvm_gvnprocessenter
    {0x0905, 192},  // kvm_gvnkillfocus
    {0x0906, 214},  // kvm_gvnsetfocus
    {0x0907, 199},  // kvm_gvnmousemove
    {0x0908, 195},  // kvm_gvnlbuttondown
    {0x0909, 196},  // kvm_gvnlbuttonup
    {0x090A, 207},  // kvm_gvnrbuttondown
    {0x090B, 208},  // kvm_gvnrbuttonup
    {0x090C, 179},  // kvm_gvnchanging
    {0x090D, 187},  // kvm_gvnhscroll
    {0x090E, 221},  // kvm_gvnvscroll
    {0x090F, 215},  // kvm_gvnsql
    {0x0910, 209},  // kvm_gvnresize
    {0x0913, 203},  // kvm_gvnprintstart
    {0x0914, 202},  // kvm_gvnprintpage
    {0x0915, 200},  // kvm_gvnprintend
    {0x0916, 191},  // kvm_gvnkey
    {0x0917, 185},  // kvm_gvndropdown
    {0x0918, 186},  // kvm_gvngraphcreate
    {0x0919, 201},  // kvm_gvnprintmarginchange
    {0x0922, 552},  // kvm_gvnmessagetext
    {0x0A00, 181},  // kvm_gvndragdrop
    {0x0A01, 182},  // kvm_gvndragenter
    {0x0A02, 183},  // kvm_gvndragleave
    {0x0A03, 184},  // kvm_gvndragwithin
};
// Edit notification codes and their events.
constexpr FnMapRow fn_ennotify_rows[] = {
    {0x0100, 270},  // kvm_ensetfocus
    {0x0200, 267},  // kvm_enkillfocus
    {0x0300, 259},  // kvm_enchange
    {0x0400, 272},  // kvm_enupdate
    {0x0500, 265},  // kvm_enerrspace
    {0x0501, 268},  // kvm_enmaxtext
    {0x0601, 266},  // kvm_enhscroll
    {0x0602, 273},  // kvm_envscroll
    {0x060C, 269},  // kvm_enmodified
    {0x060D, 260},  // kvm_endragdrop
    {0x060E, 261},  // kvm_endragenter
    {0x060F, 262},  // kvm_endragleave
    {0x0610, 263},  // kvm_endragwithin
};

template <size_t N, size_t M>
constexpr std::array<uint16_t, N> fn_table(const FnMapRow (&rows)[M]) {
  std::array<uint16_t, N> t{};
  for (auto& e : t) e = FN_NO_EVENT;
  for (const FnMapRow& r : rows) t[r.key] = r.event;
  return t;
}

template <size_t M>
constexpr bool fn_ascending(const FnMapRow (&rows)[M]) {
  for (size_t i = 1; i < M; ++i)
    if (rows[i - 1].key >= rows[i].key) return false;
  return true;
}

// A compare tree over ascending codes: the row of the code, or null.
template <size_t M>
const FnMapRow* fn_switch(const FnMapRow (&rows)[M], uint16_t code) {
  size_t low = 0, high = M;
  while (low < high) {
    size_t mid = (low + high) / 2;
    if (rows[mid].key == code) return &rows[mid];
    if (rows[mid].key < code)
      low = mid + 1;
    else
      high = mid;
  }
  return nullptr;
}

static_assert(sizeof(fn_msg_rows) / sizeof(FnMapRow) == FN_MSGMAP_EVENTS, "165 mapped messages");
static_assert(fn_ascending(fn_gvnotify_rows) && fn_ascending(fn_ennotify_rows), "switch codes ascend");

constexpr auto fn_msg_map = fn_table<FN_MSGMAP_SIZE>(fn_msg_rows);
constexpr auto fn_btnmsg_map = fn_table<5>(fn_button_messages_rows);
constexpr auto fn_cbmsg_map = fn_table<25>(fn_combo_box_messages_rows);
constexpr auto fn_gvmsg_map = fn_table<46>(fn_grid_control_messages_rows);
constexpr auto fn_emmsg_map = fn_table<35>(fn_edit_messages_rows);
constexpr auto fn_lbmsg_map = fn_table<36>(fn_list_box_messages_rows);
constexpr auto fn_bn_map = fn_table<22>(fn_button_notifications_rows);
constexpr auto fn_cbn_map = fn_table<25>(fn_combo_box_notifications_rows);
constexpr auto fn_lbn_map = fn_table<22>(fn_list_box_notifications_rows);
constexpr auto fn_omn_map = fn_table<11>(fn_ole_control_notifications_rows);
constexpr auto fn_sbn_map = fn_table<25>(fn_scroll_bar_notifications_rows);
constexpr auto fn_uon_map = fn_table<29>(fn_user_object_notifications_rows);

struct FnMapView {
  const uint16_t* rows;
  uint16_t count;
};

constexpr FnMapView fn_maps[FN_MAP_COUNT] = {
    {fn_btnmsg_map.data(), 5}, {fn_cbmsg_map.data(), 25}, {fn_gvmsg_map.data(), 46}, {fn_emmsg_map.data(), 35},
    {fn_lbmsg_map.data(), 36}, {fn_bn_map.data(), 22},    {fn_cbn_map.data(), 25},   {fn_lbn_map.data(), 22},
    {fn_omn_map.data(), 11},   {fn_sbn_map.data(), 25},   {fn_uon_map.data(), 29},
};

}  // namespace

extern "C" {

uint16_t fn_msgmap_event(uint16_t message) { return fn_msg_map[message]; }
uint16_t fn_btnmsg_event(uint16_t row) { return fn_btnmsg_map[row]; }
uint16_t fn_cbmsg_event(uint16_t row) { return fn_cbmsg_map[row]; }
uint16_t fn_gvmsg_event(uint16_t row) { return fn_gvmsg_map[row]; }
uint16_t fn_emmsg_event(uint16_t row) { return fn_emmsg_map[row]; }
uint16_t fn_lbmsg_event(uint16_t row) { return fn_lbmsg_map[row]; }
uint16_t fn_bnnotify_event(uint16_t row) { return fn_bn_map[row]; }
uint16_t fn_cbnnotify_event(uint16_t row) { return fn_cbn_map[row]; }
uint16_t fn_lbnnotify_event(uint16_t row) { return fn_lbn_map[row]; }
uint16_t fn_omnnotify_event(uint16_t row) { return fn_omn_map[row]; }
uint16_t fn_sbnnotify_event(uint16_t row) { return fn_sbn_map[row]; }
uint16_t fn_uonnotify_event(uint16_t row) { return fn_uon_map[row]; }

uint16_t fn_notify_map_rows(uint16_t map) { return map < FN_MAP_COUNT ? fn_maps[map].count : 0; }

uint16_t fn_notify_map_event(uint16_t map, uint16_t row) {
  return map < FN_MAP_COUNT && row < fn_maps[map].count ? fn_maps[map].rows[row] : FN_NO_EVENT;
}

uint16_t fn_gvnotify_known(uint16_t code) { return fn_switch(fn_gvnotify_rows, code) ? 1 : 0; }

uint16_t fn_gvnotify_event(uint16_t code) {
  const FnMapRow* r = fn_switch(fn_gvnotify_rows, code);
  return r ? r->event : FN_NO_EVENT;
}

uint16_t fn_ennotify_known(uint16_t code) { return fn_switch(fn_ennotify_rows, code) ? 1 : 0; }

uint16_t fn_ennotify_event(uint16_t code) {
  const FnMapRow* r = fn_switch(fn_ennotify_rows, code);
  return r ? r->event : FN_NO_EVENT;
}

}  // extern "C"
