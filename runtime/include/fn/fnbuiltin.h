// fnbuiltin: the registry of built-in functions, the script vocabulary of
// kvfuncs that is not compiled into applications.  The compiler and the
// engine find a built-in by name, keep only its index 0-452, and reach it
// later by index: every built-in call of a running script ends in
// FN_SYSFUNCCALL, which calls the handler registered at that index.
//
// FN_BUILTINS below is the one table of the built-ins: one row per built-in,
// in index order, with its index, script name, return type and handler.
// Nothing about a built-in is kept anywhere else; the library's tables are
// generated from it:
//   fn_builtins               453 FnBuiltin {handler, name, return type},
//                             indexed by built-in index
//   fn_builtin_names_sorted   453 ShNameEntry {far name pointer, 16-bit
//                             built-in index} (6 bytes each), ascending by
//                             name with A-Z folded to lower case (the order
//                             SHBINSRCHI searches); the record at every
//                             position names the entry whose index it carries
//
// Return type: an OtValueType id (1 int ... 14 datetime), or a class or
// enumeration id of the system types, FN_SYS_CLASS(n) = 0x4000 + n.
//
// Handlers: a handler is entered with the engine context and the argument
// count of the call.  It takes its arguments in order with the argument
// getters, finds the object a method is called on with
// OT_GET_CURR_OBINST_EXPR, stores its script result with OT_SET_RETURN_VAL or
// its siblings, and answers 1 when the call completed; any other answer makes
// the calling opcode unwind the script.  The handler of a row is a symbol of
// its own (fn_bi_ and the script name in lower case).  Until a module of
// kvfuncs defines it, every one of them is fn_unbuilt_builtin, which reports
// run-time error 560 and answers 0 (a failed call); a definition of the same
// name in any source of the library replaces it at link time.
#pragma once
#include "fn/fnexports.h"
#include "kvutil/shsort.h"

// Written by hand rather than derived from the rows, so it must stay one more than the last index:
// rows 0 to 452 give 453. It fixes the length of both arrays declared below. In C an initializer
// list longer than the bound is rejected, while a shorter one compiles and leaves the tail zeroed,
// which in an FnBuiltin means a null handler and a null name. A new built-in therefore goes at the
// end as row 453 and raises this to 454. Inserting it earlier would shift later rows, and an index
// already kept by the compiler would then reach a different handler.
#define FN_BUILTIN_COUNT 453
// Turns a system type number into the word stored in a row's return type. With the base at 0x4000,
// FN_SYS_CLASS(3) for GetBorderStyle gives 0x4003 and FN_SYS_CLASS(85) for ParentWindow gives
// 0x4055; 85 is the highest number the table uses. The addition is done in a wider type and then
// cut to 16 bits, so an n of 0xC000 would wrap round to 0, the void answer of FN_SYSFUNCTYPE. With
// a constant n the result is a constant expression, so it can stand in a static initializer. The
// cast makes it unusable in an #if test.
#define FN_SYS_CLASS(n) ((uint16_t)(OT_TYPE_CLASS_FIRST + (n)))

// X(index, script name, return type, handler)
#define FN_BUILTINS(X) \
  X(0, "ChangeMenu", OT_TYPE_INT, fn_bi_changemenu) \
  X(1, "Close", OT_TYPE_INT, fn_bi_close) \
  X(2, "CloseWithReturn", OT_TYPE_INT, fn_bi_closewithreturn) \
  X(3, "Draw", OT_TYPE_INT, fn_bi_draw) \
  X(4, "Hide", OT_TYPE_INT, fn_bi_hide) \
  X(5, "Handle", OT_TYPE_UINT, fn_bi_handle) \
  X(6, "Move", OT_TYPE_INT, fn_bi_move) \
  X(7, "Open", OT_TYPE_INT, fn_bi_open) \
  X(8, "OpenWithParm", OT_TYPE_INT, fn_bi_openwithparm) \
  X(9, "PointerX", OT_TYPE_INT, fn_bi_pointerx) \
  X(10, "PointerY", OT_TYPE_INT, fn_bi_pointery) \
  X(11, "Resize", OT_TYPE_INT, fn_bi_resize) \
  X(12, "SetFocus", OT_TYPE_INT, fn_bi_setfocus) \
  X(13, "SetRedraw", OT_TYPE_INT, fn_bi_setredraw) \
  X(14, "Show", OT_TYPE_INT, fn_bi_show) \
  X(15, "TriggerEvent", OT_TYPE_INT, fn_bi_triggerevent) \
  X(16, "WorkSpaceHeight", OT_TYPE_INT, fn_bi_workspaceheight) \
  X(17, "WorkSpaceWidth", OT_TYPE_INT, fn_bi_workspacewidth) \
  X(18, "WorkSpaceX", OT_TYPE_INT, fn_bi_workspacex) \
  X(19, "WorkSpaceY", OT_TYPE_INT, fn_bi_workspacey) \
  X(20, "Clear", OT_TYPE_INT, fn_bi_clear) \
  X(21, "Copy", OT_TYPE_INT, fn_bi_copy) \
  X(22, "Cut", OT_TYPE_INT, fn_bi_cut) \
  X(23, "Paste", OT_TYPE_INT, fn_bi_paste) \
  X(24, "Position", OT_TYPE_INT, fn_bi_position) \
  X(25, "ReplaceText", OT_TYPE_INT, fn_bi_replacetext) \
  X(26, "SelectedLength", OT_TYPE_INT, fn_bi_selectedlength) \
  X(27, "SelectedStart", OT_TYPE_INT, fn_bi_selectedstart) \
  X(28, "SelectedText", OT_TYPE_STRING, fn_bi_selectedtext) \
  X(29, "SelectText", OT_TYPE_INT, fn_bi_selecttext) \
  X(30, "CanUndo", OT_TYPE_BOOLEAN, fn_bi_canundo) \
  X(31, "Undo", OT_TYPE_INT, fn_bi_undo) \
  X(32, "LineCount", OT_TYPE_INT, fn_bi_linecount) \
  X(33, "LineLength", OT_TYPE_INT, fn_bi_linelength) \
  X(34, "Scroll", OT_TYPE_INT, fn_bi_scroll) \
  X(35, "SelectedLine", OT_TYPE_INT, fn_bi_selectedline) \
  X(36, "TextLine", OT_TYPE_STRING, fn_bi_textline) \
  X(37, "AddItem", OT_TYPE_INT, fn_bi_additem) \
  X(38, "DeleteItem", OT_TYPE_INT, fn_bi_deleteitem) \
  X(39, "DirList", OT_TYPE_BOOLEAN, fn_bi_dirlist) \
  X(40, "DirSelect", OT_TYPE_BOOLEAN, fn_bi_dirselect) \
  X(41, "FindItem", OT_TYPE_INT, fn_bi_finditem) \
  X(42, "InsertItem", OT_TYPE_INT, fn_bi_insertitem) \
  X(43, "Reset", OT_TYPE_INT, fn_bi_reset) \
  X(44, "SelectItem", OT_TYPE_INT, fn_bi_selectitem) \
  X(45, "Text", OT_TYPE_STRING, fn_bi_text) \
  X(46, "TotalItems", OT_TYPE_INT, fn_bi_totalitems) \
  X(47, "SelectedIndex", OT_TYPE_INT, fn_bi_selectedindex) \
  X(48, "SelectedItem", OT_TYPE_STRING, fn_bi_selecteditem) \
  X(49, "SetState", OT_TYPE_INT, fn_bi_setstate) \
  X(50, "SetTop", OT_TYPE_INT, fn_bi_settop) \
  X(51, "State", OT_TYPE_INT, fn_bi_state) \
  X(52, "Top", OT_TYPE_INT, fn_bi_top) \
  X(53, "TotalSelected", OT_TYPE_INT, fn_bi_totalselected) \
  X(54, "AcceptText", OT_TYPE_INT, fn_bi_accepttext) \
  X(55, "ClearValues", OT_TYPE_INT, fn_bi_clearvalues) \
  X(56, "DBCancel", OT_TYPE_INT, fn_bi_dbcancel) \
  X(57, "DBErrorCode", OT_TYPE_LONG, fn_bi_dberrorcode) \
  X(58, "DBErrorMessage", OT_TYPE_STRING, fn_bi_dberrormessage) \
  X(59, "DeletedCount", OT_TYPE_LONG, fn_bi_deletedcount) \
  X(60, "DeleteRow", OT_TYPE_INT, fn_bi_deleterow) \
  X(61, "Filter", OT_TYPE_INT, fn_bi_filter) \
  X(62, "FilteredCount", OT_TYPE_LONG, fn_bi_filteredcount) \
  X(63, "GetBorderStyle", FN_SYS_CLASS(3), fn_bi_getborderstyle) \
  X(64, "GetClickedColumn", OT_TYPE_INT, fn_bi_getclickedcolumn) \
  X(65, "GetClickedRow", OT_TYPE_LONG, fn_bi_getclickedrow) \
  X(66, "GetColumn", OT_TYPE_INT, fn_bi_getcolumn) \
  X(67, "GetFormat", OT_TYPE_STRING, fn_bi_getformat) \
  X(68, "GetItemDate", OT_TYPE_DATE, fn_bi_getitemdate) \
  X(69, "GetItemDateTime", OT_TYPE_DATETIME, fn_bi_getitemdatetime) \
  X(70, "GetItemNumber", OT_TYPE_DOUBLE, fn_bi_getitemnumber) \
  X(71, "GetItemString", OT_TYPE_STRING, fn_bi_getitemstring) \
  X(72, "GetItemTime", OT_TYPE_TIME, fn_bi_getitemtime) \
  X(73, "GetRow", OT_TYPE_LONG, fn_bi_getrow) \
  X(74, "GetSelectedRow", OT_TYPE_LONG, fn_bi_getselectedrow) \
  X(75, "GetSQLSelect", OT_TYPE_STRING, fn_bi_getsqlselect) \
  X(76, "GetText", OT_TYPE_STRING, fn_bi_gettext) \
  X(77, "GetTrans", OT_TYPE_INT, fn_bi_gettrans) \
  X(78, "GetValidate", OT_TYPE_STRING, fn_bi_getvalidate) \
  X(79, "GetValue", OT_TYPE_STRING, fn_bi_getvalue) \
  X(80, "ImportClipboard", OT_TYPE_LONG, fn_bi_importclipboard) \
  X(81, "ImportFile", OT_TYPE_LONG, fn_bi_importfile) \
  X(82, "ImportString", OT_TYPE_LONG, fn_bi_importstring) \
  X(83, "InsertRow", OT_TYPE_LONG, fn_bi_insertrow) \
  X(84, "IsSelected", OT_TYPE_BOOLEAN, fn_bi_isselected) \
  X(85, "ModifiedCount", OT_TYPE_LONG, fn_bi_modifiedcount) \
  X(86, "ReselectRow", OT_TYPE_INT, fn_bi_reselectrow) \
  X(87, "ResetTransObject", OT_TYPE_INT, fn_bi_resettransobject) \
  X(88, "Retrieve", OT_TYPE_LONG, fn_bi_retrieve) \
  X(89, "RowCount", OT_TYPE_LONG, fn_bi_rowcount) \
  X(90, "SaveAs", OT_TYPE_INT, fn_bi_saveas) \
  X(91, "ScrollNextPage", OT_TYPE_LONG, fn_bi_scrollnextpage) \
  X(92, "ScrollNextRow", OT_TYPE_LONG, fn_bi_scrollnextrow) \
  X(93, "ScrollPriorPage", OT_TYPE_LONG, fn_bi_scrollpriorpage) \
  X(94, "ScrollPriorRow", OT_TYPE_LONG, fn_bi_scrollpriorrow) \
  X(95, "ScrollToRow", OT_TYPE_INT, fn_bi_scrolltorow) \
  X(96, "SelectRow", OT_TYPE_LONG, fn_bi_selectrow) \
  X(97, "SetActionCode", OT_TYPE_INT, fn_bi_setactioncode) \
  X(98, "SetBorderStyle", OT_TYPE_INT, fn_bi_setborderstyle) \
  X(99, "SetColumn", OT_TYPE_INT, fn_bi_setcolumn) \
  X(100, "SetFilter", OT_TYPE_INT, fn_bi_setfilter) \
  X(101, "SetFormat", OT_TYPE_INT, fn_bi_setformat) \
  X(102, "SetItem", OT_TYPE_INT, fn_bi_setitem) \
  X(103, "SetRow", OT_TYPE_INT, fn_bi_setrow) \
  X(104, "SetRowFocusIndicator", OT_TYPE_INT, fn_bi_setrowfocusindicator) \
  X(105, "SetSort", OT_TYPE_INT, fn_bi_setsort) \
  X(106, "SetSQLSelect", OT_TYPE_INT, fn_bi_setsqlselect) \
  X(107, "SetTabOrder", OT_TYPE_INT, fn_bi_settaborder) \
  X(108, "SetText", OT_TYPE_INT, fn_bi_settext) \
  X(109, "SetTrans", OT_TYPE_INT, fn_bi_settrans) \
  X(110, "SetTransObject", OT_TYPE_INT, fn_bi_settransobject) \
  X(111, "SetValidate", OT_TYPE_INT, fn_bi_setvalidate) \
  X(112, "SetValue", OT_TYPE_INT, fn_bi_setvalue) \
  X(113, "Sort", OT_TYPE_INT, fn_bi_sort) \
  X(114, "Update", OT_TYPE_INT, fn_bi_update) \
  X(115, "Check", OT_TYPE_INT, fn_bi_check) \
  X(116, "Disable", OT_TYPE_INT, fn_bi_disable) \
  X(117, "Enable", OT_TYPE_INT, fn_bi_enable) \
  X(118, "PopMenu", OT_TYPE_INT, fn_bi_popmenu) \
  X(119, "UnCheck", OT_TYPE_INT, fn_bi_uncheck) \
  X(120, "Abs", OT_TYPE_ANY, fn_bi_abs) \
  X(121, "Ceiling", OT_TYPE_ANY, fn_bi_ceiling) \
  X(122, "Cos", OT_TYPE_DOUBLE, fn_bi_cos) \
  X(123, "Exp", OT_TYPE_DOUBLE, fn_bi_exp) \
  X(124, "Fact", OT_TYPE_DOUBLE, fn_bi_fact) \
  X(125, "Int", OT_TYPE_ANY, fn_bi_int) \
  X(126, "IntHigh", OT_TYPE_INT, fn_bi_inthigh) \
  X(127, "IntLow", OT_TYPE_INT, fn_bi_intlow) \
  X(128, "Log", OT_TYPE_DOUBLE, fn_bi_log) \
  X(129, "LogTen", OT_TYPE_DOUBLE, fn_bi_logten) \
  X(130, "Max", OT_TYPE_ANY, fn_bi_max) \
  X(131, "Min", OT_TYPE_ANY, fn_bi_min) \
  X(132, "Mod", OT_TYPE_ANY, fn_bi_mod) \
  X(133, "Pi", OT_TYPE_DOUBLE, fn_bi_pi) \
  X(134, "Rand", OT_TYPE_ANY, fn_bi_rand) \
  X(135, "Randomize", OT_TYPE_INT, fn_bi_randomize) \
  X(136, "Round", OT_TYPE_DECIMAL, fn_bi_round) \
  X(137, "Sign", OT_TYPE_INT, fn_bi_sign) \
  X(138, "Sin", OT_TYPE_DOUBLE, fn_bi_sin) \
  X(139, "Sqrt", OT_TYPE_DOUBLE, fn_bi_sqrt) \
  X(140, "Tan", OT_TYPE_DOUBLE, fn_bi_tan) \
  X(141, "Truncate", OT_TYPE_DECIMAL, fn_bi_truncate) \
  X(142, "Asc", OT_TYPE_INT, fn_bi_asc) \
  X(143, "Char", OT_TYPE_STRING, fn_bi_char) \
  X(144, "Fill", OT_TYPE_STRING, fn_bi_fill) \
  X(145, "Left", OT_TYPE_STRING, fn_bi_left) \
  X(146, "Len", OT_TYPE_INT, fn_bi_len) \
  X(147, "Lower", OT_TYPE_STRING, fn_bi_lower) \
  X(148, "LeftTrim", OT_TYPE_STRING, fn_bi_lefttrim) \
  X(149, "Match", OT_TYPE_BOOLEAN, fn_bi_match) \
  X(150, "Mid", OT_TYPE_STRING, fn_bi_mid) \
  X(151, "Pos", OT_TYPE_INT, fn_bi_pos) \
  X(152, "Replace", OT_TYPE_STRING, fn_bi_replace) \
  X(153, "Right", OT_TYPE_STRING, fn_bi_right) \
  X(154, "RightTrim", OT_TYPE_STRING, fn_bi_righttrim) \
  X(155, "Space", OT_TYPE_STRING, fn_bi_space) \
  X(156, "Trim", OT_TYPE_STRING, fn_bi_trim) \
  X(157, "Upper", OT_TYPE_STRING, fn_bi_upper) \
  X(158, "Date", OT_TYPE_DATE, fn_bi_date) \
  X(159, "DateTime", OT_TYPE_DATETIME, fn_bi_datetime) \
  X(160, "Dec", OT_TYPE_DECIMAL, fn_bi_dec) \
  X(161, "Double", OT_TYPE_DOUBLE, fn_bi_double) \
  X(162, "Integer", OT_TYPE_INT, fn_bi_integer) \
  X(163, "Long", OT_TYPE_LONG, fn_bi_long) \
  X(164, "Real", OT_TYPE_REAL, fn_bi_real) \
  X(165, "String", OT_TYPE_STRING, fn_bi_string) \
  X(166, "Time", OT_TYPE_TIME, fn_bi_time) \
  X(167, "Day", OT_TYPE_INT, fn_bi_day) \
  X(168, "DayName", OT_TYPE_STRING, fn_bi_dayname) \
  X(169, "DayNumber", OT_TYPE_INT, fn_bi_daynumber) \
  X(170, "DaysAfter", OT_TYPE_LONG, fn_bi_daysafter) \
  X(171, "Month", OT_TYPE_INT, fn_bi_month) \
  X(172, "RelativeDate", OT_TYPE_DATE, fn_bi_relativedate) \
  X(173, "Today", OT_TYPE_DATE, fn_bi_today) \
  X(174, "Year", OT_TYPE_INT, fn_bi_year) \
  X(175, "Hour", OT_TYPE_INT, fn_bi_hour) \
  X(176, "Minute", OT_TYPE_INT, fn_bi_minute) \
  X(177, "Now", OT_TYPE_TIME, fn_bi_now) \
  X(178, "RelativeTime", OT_TYPE_TIME, fn_bi_relativetime) \
  X(179, "Second", OT_TYPE_INT, fn_bi_second) \
  X(180, "SecondsAfter", OT_TYPE_LONG, fn_bi_secondsafter) \
  X(181, "FileClose", OT_TYPE_INT, fn_bi_fileclose) \
  X(182, "FileLength", OT_TYPE_LONG, fn_bi_filelength) \
  X(183, "FileOpen", OT_TYPE_INT, fn_bi_fileopen) \
  X(184, "FileRead", OT_TYPE_INT, fn_bi_fileread) \
  X(185, "FileWrite", OT_TYPE_INT, fn_bi_filewrite) \
  X(186, "ExecRemote", OT_TYPE_INT, fn_bi_execremote) \
  X(187, "GetCommandDDE", OT_TYPE_INT, fn_bi_getcommanddde) \
  X(188, "GetCommandDDEOrigin", OT_TYPE_INT, fn_bi_getcommandddeorigin) \
  X(189, "GetDataDDE", OT_TYPE_INT, fn_bi_getdatadde) \
  X(190, "GetDataDDEOrigin", OT_TYPE_INT, fn_bi_getdataddeorigin) \
  X(191, "GetRemote", OT_TYPE_INT, fn_bi_getremote) \
  X(192, "RespondRemote", OT_TYPE_INT, fn_bi_respondremote) \
  X(193, "SetDataDDE", OT_TYPE_INT, fn_bi_setdatadde) \
  X(194, "SetRemote", OT_TYPE_INT, fn_bi_setremote) \
  X(195, "StartHotLink", OT_TYPE_INT, fn_bi_starthotlink) \
  X(196, "StartServerDDE", OT_TYPE_INT, fn_bi_startserverdde) \
  X(197, "StopHotLink", OT_TYPE_INT, fn_bi_stophotlink) \
  X(198, "StopServerDDE", OT_TYPE_INT, fn_bi_stopserverdde) \
  X(199, "ProfileInt", OT_TYPE_INT, fn_bi_profileint) \
  X(200, "ProfileString", OT_TYPE_STRING, fn_bi_profilestring) \
  X(201, "SetProfileString", OT_TYPE_INT, fn_bi_setprofilestring) \
  X(202, "Beep", OT_TYPE_INT, fn_bi_beep) \
  X(203, "Clipboard", OT_TYPE_STRING, fn_bi_clipboard) \
  X(204, "CommandParm", OT_TYPE_STRING, fn_bi_commandparm) \
  X(205, "CPU", OT_TYPE_LONG, fn_bi_cpu) \
  X(206, "DBHandle", OT_TYPE_LONG, fn_bi_dbhandle) \
  X(207, "Idle", OT_TYPE_INT, fn_bi_idle) \
  X(208, "IsDate", OT_TYPE_BOOLEAN, fn_bi_isdate) \
  X(209, "IsNull", OT_TYPE_BOOLEAN, fn_bi_isnull) \
  X(210, "IsNumber", OT_TYPE_BOOLEAN, fn_bi_isnumber) \
  X(211, "IsTime", OT_TYPE_BOOLEAN, fn_bi_istime) \
  X(212, "KeyDown", OT_TYPE_BOOLEAN, fn_bi_keydown) \
  X(213, "LowerBound", OT_TYPE_INT, fn_bi_lowerbound) \
  X(214, "MessageBox", OT_TYPE_INT, fn_bi_messagebox) \
  X(215, "Restart", OT_TYPE_INT, fn_bi_restart) \
  X(216, "RGB", OT_TYPE_LONG, fn_bi_rgb) \
  X(217, "Run", OT_TYPE_INT, fn_bi_run) \
  X(218, "Send", OT_TYPE_LONG, fn_bi_send) \
  X(219, "SetPointer", FN_SYS_CLASS(54), fn_bi_setpointer) \
  X(220, "SetNull", OT_TYPE_INT, fn_bi_setnull) \
  X(221, "ShowHelp", OT_TYPE_INT, fn_bi_showhelp) \
  X(222, "SignalError", OT_TYPE_INT, fn_bi_signalerror) \
  X(223, "Timer", OT_TYPE_INT, fn_bi_timer) \
  X(224, "TypeOf", FN_SYS_CLASS(45), fn_bi_typeof) \
  X(225, "UpperBound", OT_TYPE_INT, fn_bi_upperbound) \
  X(226, "Print", OT_TYPE_INT, fn_bi_print) \
  X(227, "PrintBitmap", OT_TYPE_INT, fn_bi_printbitmap) \
  X(228, "PrintCancel", OT_TYPE_INT, fn_bi_printcancel) \
  X(229, "PrintClose", OT_TYPE_INT, fn_bi_printclose) \
  X(230, "PrintDefineFont", OT_TYPE_INT, fn_bi_printdefinefont) \
  X(231, "PrintLine", OT_TYPE_INT, fn_bi_printline) \
  X(232, "PrintOpen", OT_TYPE_INT, fn_bi_printopen) \
  X(233, "PrintOval", OT_TYPE_INT, fn_bi_printoval) \
  X(234, "PrintPage", OT_TYPE_INT, fn_bi_printpage) \
  X(235, "PrintRect", OT_TYPE_INT, fn_bi_printrect) \
  X(236, "PrintRoundRect", OT_TYPE_INT, fn_bi_printroundrect) \
  X(237, "PrintSend", OT_TYPE_INT, fn_bi_printsend) \
  X(238, "PrintSetFont", OT_TYPE_INT, fn_bi_printsetfont) \
  X(239, "PrintSetSpacing", OT_TYPE_INT, fn_bi_printsetspacing) \
  X(240, "PrintSetup", OT_TYPE_INT, fn_bi_printsetup) \
  X(241, "PrintText", OT_TYPE_INT, fn_bi_printtext) \
  X(242, "PrintWidth", OT_TYPE_INT, fn_bi_printwidth) \
  X(243, "PrintX", OT_TYPE_INT, fn_bi_printx) \
  X(244, "PrintY", OT_TYPE_INT, fn_bi_printy) \
  X(245, "OpenSheet", OT_TYPE_INT, fn_bi_opensheet) \
  X(246, "OpenSheetWithParm", OT_TYPE_INT, fn_bi_opensheetwithparm) \
  X(247, "ArrangeSheets", OT_TYPE_INT, fn_bi_arrangesheets) \
  X(248, "SetMicroHelp", OT_TYPE_INT, fn_bi_setmicrohelp) \
  X(249, "DraggedObject", FN_SYS_CLASS(75), fn_bi_draggedobject) \
  X(250, "gvCreate", OT_TYPE_INT, fn_bi_gvcreate) \
  X(251, "gvModify", OT_TYPE_STRING, fn_bi_gvmodify) \
  X(252, "Drag", OT_TYPE_INT, fn_bi_drag) \
  X(253, "gvGetItemStatus", OT_TYPE_INT, fn_bi_gvgetitemstatus) \
  X(254, "gvGetNextModified", OT_TYPE_LONG, fn_bi_gvgetnextmodified) \
  X(255, "gvGetSQLPreview", OT_TYPE_STRING, fn_bi_gvgetsqlpreview) \
  X(256, "gvGetUpdateStatus", OT_TYPE_INT, fn_bi_gvgetupdatestatus) \
  X(257, "gvResetUpdate", OT_TYPE_INT, fn_bi_gvresetupdate) \
  X(258, "gvSetSQLPreview", OT_TYPE_INT, fn_bi_gvsetsqlpreview) \
  X(259, "gvSyntaxFromSQL", OT_TYPE_STRING, fn_bi_gvsyntaxfromsql) \
  X(260, "Post", OT_TYPE_BOOLEAN, fn_bi_post) \
  X(261, "gvDescribe", OT_TYPE_STRING, fn_bi_gvdescribe) \
  X(262, "gvFindGroupChange", OT_TYPE_LONG, fn_bi_gvfindgroupchange) \
  X(263, "gvGetBandAtPointer", OT_TYPE_STRING, fn_bi_gvgetbandatpointer) \
  X(264, "gvGetObjectAtPointer", OT_TYPE_STRING, fn_bi_gvgetobjectatpointer) \
  X(265, "OpenChannel", OT_TYPE_INT, fn_bi_openchannel) \
  X(266, "CloseChannel", OT_TYPE_INT, fn_bi_closechannel) \
  X(267, "LibraryCreate", OT_TYPE_INT, fn_bi_librarycreate) \
  X(268, "LibraryDelete", OT_TYPE_INT, fn_bi_librarydelete) \
  X(269, "LibraryDirectory", OT_TYPE_STRING, fn_bi_librarydirectory) \
  X(270, "LibraryExport", OT_TYPE_STRING, fn_bi_libraryexport) \
  X(271, "LibraryImport", OT_TYPE_INT, fn_bi_libraryimport) \
  X(272, "gvFind", OT_TYPE_LONG, fn_bi_gvfind) \
  X(273, "gvGroupCalc", OT_TYPE_INT, fn_bi_gvgroupcalc) \
  X(274, "gvOleActivate", OT_TYPE_INT, fn_bi_gvoleactivate) \
  X(275, "gvSetItemStatus", OT_TYPE_INT, fn_bi_gvsetitemstatus) \
  X(276, "ClassName", OT_TYPE_STRING, fn_bi_classname) \
  X(277, "GetFocus", FN_SYS_CLASS(73), fn_bi_getfocus) \
  X(278, "ParentWindow", FN_SYS_CLASS(85), fn_bi_parentwindow) \
  X(279, "Yield", OT_TYPE_BOOLEAN, fn_bi_yield) \
  X(280, "GetDynamicDate", OT_TYPE_DATE, fn_bi_getdynamicdate) \
  X(281, "GetDynamicDateTime", OT_TYPE_DATETIME, fn_bi_getdynamicdatetime) \
  X(282, "GetDynamicNumber", OT_TYPE_DOUBLE, fn_bi_getdynamicnumber) \
  X(283, "GetDynamicString", OT_TYPE_STRING, fn_bi_getdynamicstring) \
  X(284, "GetDynamicTime", OT_TYPE_TIME, fn_bi_getdynamictime) \
  X(285, "SetDynamicParm", OT_TYPE_INT, fn_bi_setdynamicparm) \
  X(286, "IsValid", OT_TYPE_BOOLEAN, fn_bi_isvalid) \
  X(287, "GetColumnName", OT_TYPE_STRING, fn_bi_getcolumnname) \
  X(288, "PrintGridvane", OT_TYPE_INT, fn_bi_printgridvane) \
  X(289, "GetFileOpenName", OT_TYPE_INT, fn_bi_getfileopenname) \
  X(290, "GetFileSaveName", OT_TYPE_INT, fn_bi_getfilesavename) \
  X(291, "Blob", OT_TYPE_BLOB, fn_bi_blob) \
  X(292, "BlobMid", OT_TYPE_BLOB, fn_bi_blobmid) \
  X(293, "FileDelete", OT_TYPE_BOOLEAN, fn_bi_filedelete) \
  X(294, "FileExists", OT_TYPE_BOOLEAN, fn_bi_fileexists) \
  X(295, "FileSeek", OT_TYPE_LONG, fn_bi_fileseek) \
  X(296, "PixelsToUnits", OT_TYPE_INT, fn_bi_pixelstounits) \
  X(297, "SetPicture", OT_TYPE_INT, fn_bi_setpicture) \
  X(298, "UnitsToPixels", OT_TYPE_INT, fn_bi_unitstopixels) \
  X(299, "PostEvent", OT_TYPE_BOOLEAN, fn_bi_postevent) \
  X(300, "BlobEdit", OT_TYPE_ULONG, fn_bi_blobedit) \
  X(301, "grAddData", OT_TYPE_LONG, fn_bi_gradddata) \
  X(302, "grAddSeries", OT_TYPE_INT, fn_bi_graddseries) \
  X(303, "grDeleteData", OT_TYPE_INT, fn_bi_grdeletedata) \
  X(304, "grDeleteSeries", OT_TYPE_INT, fn_bi_grdeleteseries) \
  X(305, "grFindSeries", OT_TYPE_INT, fn_bi_grfindseries) \
  X(306, "grDataCount", OT_TYPE_LONG, fn_bi_grdatacount) \
  X(307, "grSeriesName", OT_TYPE_STRING, fn_bi_grseriesname) \
  X(308, "grSeriesCount", OT_TYPE_INT, fn_bi_grseriescount) \
  X(309, "grInsertData", OT_TYPE_LONG, fn_bi_grinsertdata) \
  X(310, "grInsertSeries", OT_TYPE_INT, fn_bi_grinsertseries) \
  X(311, "grModifyData", OT_TYPE_INT, fn_bi_grmodifydata) \
  X(312, "grReset", OT_TYPE_INT, fn_bi_grreset) \
  X(313, "SetPosition", OT_TYPE_INT, fn_bi_setposition) \
  X(314, "GetActiveSheet", FN_SYS_CLASS(85), fn_bi_getactivesheet) \
  X(315, "grDataStyle", OT_TYPE_INT, fn_bi_grdatastyle) \
  X(316, "grSeriesStyle", OT_TYPE_INT, fn_bi_grseriesstyle) \
  X(317, "grSetDataStyle", OT_TYPE_INT, fn_bi_grsetdatastyle) \
  X(318, "grSetSeriesStyle", OT_TYPE_INT, fn_bi_grsetseriesstyle) \
  X(319, "grGetData", OT_TYPE_DOUBLE, fn_bi_grgetdata) \
  X(320, "grAddCategory", OT_TYPE_INT, fn_bi_graddcategory) \
  X(321, "grDeleteCategory", OT_TYPE_INT, fn_bi_grdeletecategory) \
  X(322, "grFindCategory", OT_TYPE_INT, fn_bi_grfindcategory) \
  X(323, "grCategoryCount", OT_TYPE_INT, fn_bi_grcategorycount) \
  X(324, "grCategoryName", OT_TYPE_STRING, fn_bi_grcategoryname) \
  X(325, "grInsertCategory", OT_TYPE_INT, fn_bi_grinsertcategory) \
  X(326, "gvShareData", OT_TYPE_INT, fn_bi_gvsharedata) \
  X(327, "gvShareDataOff", OT_TYPE_INT, fn_bi_gvsharedataoff) \
  X(328, "grObjectAtPointer", FN_SYS_CLASS(23), fn_bi_grobjectatpointer) \
  X(329, "grClipboard", OT_TYPE_INT, fn_bi_grclipboard) \
  X(330, "grSaveAs", OT_TYPE_INT, fn_bi_grsaveas) \
  X(331, "grImportClipboard", OT_TYPE_LONG, fn_bi_grimportclipboard) \
  X(332, "grImportFile", OT_TYPE_LONG, fn_bi_grimportfile) \
  X(333, "grImportString", OT_TYPE_LONG, fn_bi_grimportstring) \
  X(334, "gvGetChild", OT_TYPE_INT, fn_bi_gvgetchild) \
  X(335, "GetItemDecimal", OT_TYPE_DECIMAL, fn_bi_getitemdecimal) \
  X(336, "gvSetPosition", OT_TYPE_INT, fn_bi_gvsetposition) \
  X(337, "gvFindRequired", OT_TYPE_INT, fn_bi_gvfindrequired) \
  X(338, "SetMask", OT_TYPE_INT, fn_bi_setmask) \
  X(339, "CloseUserObject", OT_TYPE_INT, fn_bi_closeuserobject) \
  X(340, "OpenUserObject", OT_TYPE_INT, fn_bi_openuserobject) \
  X(341, "OpenUserObjectWithParm", OT_TYPE_INT, fn_bi_openuserobjectwithparm) \
  X(342, "grResetDataColors", OT_TYPE_INT, fn_bi_grresetdatacolors) \
  X(343, "EventParmDouble", OT_TYPE_INT, fn_bi_eventparmdouble) \
  X(344, "EventParmString", OT_TYPE_INT, fn_bi_eventparmstring) \
  X(345, "mailLogon", FN_SYS_CLASS(42), fn_bi_maillogon) \
  X(346, "mailLogoff", FN_SYS_CLASS(42), fn_bi_maillogoff) \
  X(347, "mailDeleteMessage", FN_SYS_CLASS(42), fn_bi_maildeletemessage) \
  X(348, "mailGetMessages", FN_SYS_CLASS(42), fn_bi_mailgetmessages) \
  X(349, "mailRecipientDetails", FN_SYS_CLASS(42), fn_bi_mailrecipientdetails) \
  X(350, "mailReadMessage", FN_SYS_CLASS(42), fn_bi_mailreadmessage) \
  X(351, "mailAddress", FN_SYS_CLASS(42), fn_bi_mailaddress) \
  X(352, "mailResolveRecipient", FN_SYS_CLASS(42), fn_bi_mailresolverecipient) \
  X(353, "mailSend", FN_SYS_CLASS(42), fn_bi_mailsend) \
  X(354, "mailHandle", OT_TYPE_ULONG, fn_bi_mailhandle) \
  X(355, "mailSaveMessage", FN_SYS_CLASS(42), fn_bi_mailsavemessage) \
  X(356, "gvRowsCopy", OT_TYPE_INT, fn_bi_gvrowscopy) \
  X(357, "gvRowsDiscard", OT_TYPE_INT, fn_bi_gvrowsdiscard) \
  X(358, "gvRowsMove", OT_TYPE_INT, fn_bi_gvrowsmove) \
  X(359, "PrintScreen", OT_TYPE_INT, fn_bi_printscreen) \
  X(360, "GetFirstSheet", FN_SYS_CLASS(85), fn_bi_getfirstsheet) \
  X(361, "GetNextSheet", FN_SYS_CLASS(85), fn_bi_getnextsheet) \
  X(362, "SizeOf", OT_TYPE_LONG, fn_bi_sizeof) \
  X(363, "grGetDataPieExplode", OT_TYPE_INT, fn_bi_grgetdatapieexplode) \
  X(364, "grSetDataPieExplode", OT_TYPE_INT, fn_bi_grsetdatapieexplode) \
  X(365, "grGetDataValue", OT_TYPE_INT, fn_bi_grgetdatavalue) \
  X(366, "GetData", OT_TYPE_INT, fn_bi_getdata) \
  X(367, "Repair", OT_TYPE_INT, fn_bi_repair) \
  X(368, "gvCrosstabDialog", OT_TYPE_INT, fn_bi_gvcrosstabdialog) \
  X(369, "Cancel", OT_TYPE_INT, fn_bi_cancel) \
  X(370, "GetApplication", FN_SYS_CLASS(78), fn_bi_getapplication) \
  X(371, "gvGetMessageText", OT_TYPE_STRING, fn_bi_gvgetmessagetext) \
  X(372, "gvSetDetailHeight", OT_TYPE_INT, fn_bi_gvsetdetailheight) \
  X(373, "CrosstabDialog", OT_TYPE_INT, fn_bi_crosstabdialog) \
  X(374, "Find", OT_TYPE_LONG, fn_bi_find) \
  X(375, "FindGroupChange", OT_TYPE_LONG, fn_bi_findgroupchange) \
  X(376, "FindRequired", OT_TYPE_INT, fn_bi_findrequired) \
  X(377, "GetBandAtPointer", OT_TYPE_STRING, fn_bi_getbandatpointer) \
  X(378, "GetChild", OT_TYPE_INT, fn_bi_getchild) \
  X(379, "GetItemStatus", OT_TYPE_INT, fn_bi_getitemstatus) \
  X(380, "GetMessageText", OT_TYPE_STRING, fn_bi_getmessagetext) \
  X(381, "GetNextModified", OT_TYPE_LONG, fn_bi_getnextmodified) \
  X(382, "GetObjectAtPointer", OT_TYPE_STRING, fn_bi_getobjectatpointer) \
  X(383, "GetSQLPreview", OT_TYPE_STRING, fn_bi_getsqlpreview) \
  X(384, "GetUpdateStatus", OT_TYPE_INT, fn_bi_getupdatestatus) \
  X(385, "GroupCalc", OT_TYPE_INT, fn_bi_groupcalc) \
  X(386, "Modify", OT_TYPE_STRING, fn_bi_modify) \
  X(387, "OleActivate", OT_TYPE_INT, fn_bi_oleactivate) \
  X(388, "ResetUpdate", OT_TYPE_INT, fn_bi_resetupdate) \
  X(389, "RowsCopy", OT_TYPE_INT, fn_bi_rowscopy) \
  X(390, "RowsDiscard", OT_TYPE_INT, fn_bi_rowsdiscard) \
  X(391, "RowsMove", OT_TYPE_INT, fn_bi_rowsmove) \
  X(392, "SetDetailHeight", OT_TYPE_INT, fn_bi_setdetailheight) \
  X(393, "SetItemStatus", OT_TYPE_INT, fn_bi_setitemstatus) \
  X(394, "SetSQLPreview", OT_TYPE_INT, fn_bi_setsqlpreview) \
  X(395, "ShareData", OT_TYPE_INT, fn_bi_sharedata) \
  X(396, "ShareDataOff", OT_TYPE_INT, fn_bi_sharedataoff) \
  X(397, "SyntaxFromSQL", OT_TYPE_STRING, fn_bi_syntaxfromsql) \
  X(398, "AddCategory", OT_TYPE_INT, fn_bi_addcategory) \
  X(399, "AddData", OT_TYPE_LONG, fn_bi_adddata) \
  X(400, "AddSeries", OT_TYPE_INT, fn_bi_addseries) \
  X(401, "CategoryCount", OT_TYPE_INT, fn_bi_categorycount) \
  X(402, "CategoryName", OT_TYPE_STRING, fn_bi_categoryname) \
  X(403, "DataCount", OT_TYPE_LONG, fn_bi_datacount) \
  X(404, "GetDataStyle", OT_TYPE_INT, fn_bi_getdatastyle) \
  X(405, "DeleteCategory", OT_TYPE_INT, fn_bi_deletecategory) \
  X(406, "DeleteData", OT_TYPE_INT, fn_bi_deletedata) \
  X(407, "DeleteSeries", OT_TYPE_INT, fn_bi_deleteseries) \
  X(408, "FindCategory", OT_TYPE_INT, fn_bi_findcategory) \
  X(409, "FindSeries", OT_TYPE_INT, fn_bi_findseries) \
  X(410, "GetDataPieExplode", OT_TYPE_INT, fn_bi_getdatapieexplode) \
  X(411, "GetDataValue", OT_TYPE_INT, fn_bi_getdatavalue) \
  X(412, "InsertCategory", OT_TYPE_INT, fn_bi_insertcategory) \
  X(413, "InsertData", OT_TYPE_LONG, fn_bi_insertdata) \
  X(414, "InsertSeries", OT_TYPE_INT, fn_bi_insertseries) \
  X(415, "ModifyData", OT_TYPE_INT, fn_bi_modifydata) \
  X(416, "ObjectAtPointer", FN_SYS_CLASS(23), fn_bi_objectatpointer) \
  X(417, "ResetDataColors", OT_TYPE_INT, fn_bi_resetdatacolors) \
  X(418, "SeriesCount", OT_TYPE_INT, fn_bi_seriescount) \
  X(419, "SeriesName", OT_TYPE_STRING, fn_bi_seriesname) \
  X(420, "GetSeriesStyle", OT_TYPE_INT, fn_bi_getseriesstyle) \
  X(421, "SetDataPieExplode", OT_TYPE_INT, fn_bi_setdatapieexplode) \
  X(422, "SetDataStyle", OT_TYPE_INT, fn_bi_setdatastyle) \
  X(423, "SetSeriesStyle", OT_TYPE_INT, fn_bi_setseriesstyle) \
  X(424, "GetEnvironment", OT_TYPE_INT, fn_bi_getenvironment) \
  X(425, "stgCreate", OT_TYPE_LONG, fn_bi_stgcreate) \
  X(426, "stgDestroy", OT_TYPE_INT, fn_bi_stgdestroy) \
  X(427, "stmCreate", OT_TYPE_LONG, fn_bi_stmcreate) \
  X(428, "stmDestroy", OT_TYPE_INT, fn_bi_stmdestroy) \
  X(429, "pipeCreate", OT_TYPE_LONG, fn_bi_pipecreate) \
  X(430, "pipeDestroy", OT_TYPE_INT, fn_bi_pipedestroy) \
  X(431, "MemberDelete", OT_TYPE_INT, fn_bi_memberdelete) \
  X(432, "MemberExists", OT_TYPE_INT, fn_bi_memberexists) \
  X(433, "MemberRename", OT_TYPE_INT, fn_bi_memberrename) \
  X(434, "Length", OT_TYPE_INT, fn_bi_length) \
  X(435, "Read", OT_TYPE_INT, fn_bi_read) \
  X(436, "Seek", OT_TYPE_INT, fn_bi_seek) \
  X(437, "Write", OT_TYPE_INT, fn_bi_write) \
  X(438, "Activate", OT_TYPE_INT, fn_bi_activate) \
  X(439, "DoVerb", OT_TYPE_INT, fn_bi_doverb) \
  X(440, "InsertFile", OT_TYPE_INT, fn_bi_insertfile) \
  X(441, "InsertObject", OT_TYPE_INT, fn_bi_insertobject) \
  X(442, "LinkTo", OT_TYPE_INT, fn_bi_linkto) \
  X(443, "PasteLink", OT_TYPE_INT, fn_bi_pastelink) \
  X(444, "PasteSpecial", OT_TYPE_INT, fn_bi_pastespecial) \
  X(445, "SelectObject", OT_TYPE_INT, fn_bi_selectobject) \
  X(446, "Start", OT_TYPE_INT, fn_bi_start) \
  X(447, "Save", OT_TYPE_INT, fn_bi_save) \
  X(448, "InsertClass", OT_TYPE_INT, fn_bi_insertclass) \
  X(449, "Describe", OT_TYPE_STRING, fn_bi_describe) \
  X(450, "DoScript", OT_TYPE_INT, fn_bi_doscript) \
  X(451, "Create", OT_TYPE_INT, fn_bi_create) \
  X(452, "SetLibraryList", OT_TYPE_INT, fn_bi_setlibrarylist)

#ifdef __cplusplus
extern "C" {
#endif

// One signature shared by all the built-ins is what lets a single array hold them and a single
// opcode call them. It says nothing about the script arguments: their number arrives only in count
// and their values only through the engine, so a handler whose script call may leave arguments out
// has to go by count. The 16-bit answer is a completion status and not the script result; a
// handler that computed 0 still has to answer 1, or the script is unwound. A change here must also
// be made in FN_BUILTIN_DECLARE and in fn_unbuilt_builtin, which spell the same signature out
// again.
typedef int16_t (*FnBuiltinHandler)(RtEngineContext* engine, uint16_t count);

// One built-in of the index table.
typedef struct FnBuiltin {
  // The fields stand in the order handler, name, type, while a row of FN_BUILTINS passes name,
  // type, handler, so a macro that builds an initializer by position has to reorder them. The call
  // path loads this pointer without checking the index: 452 reaches fn_bi_setlibrarylist, but 453
  // would read past the end of the array and jump to whatever lies there. The index must therefore
  // be known to be in range before the call. A built-in nobody has written still needs a callable
  // address here, because no null test stands before the call either.
  FnBuiltinHandler handler;
  // Keeps the spelling of the row, capitals included, so a name shown to a user reads MessageBox
  // even when the script wrote messagebox. Because lookup ignores the case of A-Z, two rows may
  // not differ in case alone: a binary search could land on either of them. Prefixes do count, so
  // gvFind (272) and Find (374) are separate built-ins with separate handlers. Renaming a row
  // changes its place in fn_builtin_names_sorted as well, and its handler symbol too if the naming
  // rule for handlers is to hold.
  const char* name;
  // Holds either kind of return type in one word, told apart by value: below OT_TYPE_CLASS_FIRST
  // it is a plain value type, from there up a system class or enumeration. TypeOf (224), for
  // example, carries 0x4000 + 45 = 0x402D. Several rows may share an id, as the mail functions
  // returning FN_SYS_CLASS(42) = 0x402A do. Rows such as Abs, Max and Mod carry OT_TYPE_ANY, so
  // for them this word alone does not tell which type a call yields. No row is declared void,
  // which leaves 0 free to mean that an index was out of range.
  uint16_t type;
} FnBuiltin;

// Turns one table row into one prototype. Row 214 becomes int16_t
// fn_bi_messagebox(RtEngineContext* engine, uint16_t count); and its index, name and type are
// dropped. All four parameters must still be listed, since FN_BUILTINS passes four arguments to
// whatever macro it is given. The semicolon belongs to the macro because the rows are joined by
// nothing but line continuations; without it the prototypes would run together. Another table can
// be generated the same way, by defining a macro with these four parameters, expanding FN_BUILTINS
// with it and undefining it afterwards.
#define FN_BUILTIN_DECLARE(index, name, type, handler) \
  int16_t handler(RtEngineContext* engine, uint16_t count);
// Expands to 453 prototypes on a single source line, so a compiler message about any one of them
// points here and not at its row. Standing inside the extern "C" block matters: the handlers get
// plain C symbol names, so a C++ source and a C source mean the same symbol, and a definition can
// take the place of the default by name alone. Such names carry no parameter types, so the linker
// cannot notice a wrong signature. A source that defines a handler should include this header,
// which makes the compiler compare the definition with its prototype.
FN_BUILTINS(FN_BUILTIN_DECLARE)
#undef FN_BUILTIN_DECLARE

extern const FnBuiltin fn_builtins[FN_BUILTIN_COUNT];
// Position and built-in index are different numbers here. Position 0 is Abs, whose record carries
// index 120, and position 452 is Yield, with index 279; a search for "abs" must therefore answer
// 120, the index in the record, and not 0. The order has to be the folded one: by raw bytes CPU
// would come before Cancel, since P sorts below a, and a search that folds case would then miss
// names. Adding or renaming a row means sorting again. With 453 entries a binary search needs at
// most 9 comparisons of names, as 2 to the 9th is 512.
extern const ShNameEntry fn_builtin_names_sorted[FN_BUILTIN_COUNT];

// The handler of every built-in not yet built: reports 560, answers 0.
int16_t fn_unbuilt_builtin(RtEngineContext* engine, uint16_t count);

// FN_SYSFUNCCALL (fnexports.h): calls the handler at the index with the
// engine context and the count, nothing around it; no range check on the
// index.
// 453.
int16_t FN_SYSFUNCCOUNT(void);
// The script name of built-in index 0-452; null past 452.
const char* FN_SYSFUNCNAME(uint16_t index);
// The name at position 0-452 in name order; null past 452.
const char* FN_SYSFUNCNAMESORTED(uint16_t position);
// Binary search with A-Z folded to lower case, so "messagebox" finds
// MessageBox (214); -1 when no built-in has the name (or the pointer is null).
int16_t FN_SYSFUNCSRCH(const char* name);
// The return-type word of built-in index 0-452; 0 (void) past 452.
uint16_t FN_SYSFUNCTYPE(uint16_t index);

#ifdef __cplusplus
}
#endif
