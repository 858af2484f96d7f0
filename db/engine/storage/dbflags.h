// The four flag bytes of a running database.
//
// A database record carries four flag bytes (Database.options[0..3]).  They
// start as a copy of the start template of the command line, switches set or
// clear bits, the database header contributes some, and the engine sets a
// few while it works.  This is the one table of their bits; every module
// names them through these constants.
//
//   byte  bit   name                      meaning
//   1st   0x02  DBO1_WAIT_FOR_COMMIT      Wait_for_commit: foreign keys checked at commit
//   1st   0x04  DBO1_RECOVERY_ONLY        -f / -a: the start only recovers, replays the
//                                         whole log, and may cut a damaged free chain
//   1st   0x08  DBO1_CONVERSION_ERROR     Conversion_error; forced on while a table is
//                                         converted after a change of its definition
//   1st   0x10  DBO1_ROW_COUNTS           Row_counts
//   1st   0x20  DBO1_SEVERAL_WORKERS      several worker tasks (cleared by -b)
//   1st   0x40  DBO1_UNDO                 the undo log is kept (cleared by -b)
//   1st   0x80  DBO1_TIMED_CHECKPOINT     cleared by -b, and at bring-up when the header
//                                         names no log: the checkpoint timer checkpoints
//                                         only while set; commit skips its own checkpoint
//                                         while set
//   2nd   0x01  DBO2_DIRECT_DISK          direct disk access allowed (cleared by -d)
//   2nd   0x02  DBO2_QUIET                no start, stop or banner lines (-q, -Q)
//   2nd   0x04  DBO2_LOG_OPEN             the transaction log is open
//   2nd   0x08  DBO2_V                    -v, for the storage engine
//   2nd   0x10  DBO2_MEM_EMS              memory kind (cleared by -noems)
//   2nd   0x20  DBO2_MEM_XMS              memory kind (cleared by -noxms)
//   2nd   0x40  DBO2_MEM_EXT              memory kind (cleared by -noext)
//   2nd   0x80  DBO2_ROLLBACK_RUNNING     a rollback runs: checks deferred as by
//                                         DBO1_WAIT_FOR_COMMIT
//   3rd   0x01  DBO3_ONE_CLIENT           one client only (-b)
//   3rd   0x02  DBO3_HEADER_OPT0          header option bit 0 (blank padding)
//   3rd   0x04  DBO3_HEADER_OPT1          header option bit 1 (case-respecting collation)
//   3rd   0x08  DBO3_WINDOW_HIDDEN        main window hidden (-Q)
//   3rd   0x10  DBO3_MEM_FAR              memory kind (cleared by -nofar)
//   3rd   0x20  DBO3_GIVE_UP_UNFINISHED   -O: the undo ring is emptied instead of
//                                         reloaded; second condition for cutting a
//                                         damaged free chain
//   3rd   0x40  DBO3_TRIGGERS             triggers run (-gf clears; off during replay)
//   4th   0x01  DBO4_FIXED_PAGE_SIZE      -gp
//   4th   0x02  DBO4_STARTED              set at every start: also "undo of temporary
//                                         tables off"
//   4th   0x04  DBO4_AUTO_STOP            -ga
//   4th   0x08  DBO4_HEADER_OPT2          header option bit 2 (key padding)
//   4th   0x10  DBO4_I                    -I, for the storage engine
//   4th   0x80  DBO4_NO_VXD_TEST          -d0: skip the virtual-device test of direct
//                                         disk access
#pragma once

#define DBO1_WAIT_FOR_COMMIT 0x02
#define DBO1_RECOVERY_ONLY 0x04
#define DBO1_CONVERSION_ERROR 0x08
#define DBO1_ROW_COUNTS 0x10
#define DBO1_SEVERAL_WORKERS 0x20
#define DBO1_UNDO 0x40
#define DBO1_TIMED_CHECKPOINT 0x80

#define DBO2_DIRECT_DISK 0x01
#define DBO2_QUIET 0x02
#define DBO2_LOG_OPEN 0x04
#define DBO2_V 0x08
#define DBO2_MEM_EMS 0x10
#define DBO2_MEM_XMS 0x20
#define DBO2_MEM_EXT 0x40
#define DBO2_ROLLBACK_RUNNING 0x80

#define DBO3_ONE_CLIENT 0x01
#define DBO3_HEADER_OPT0 0x02
#define DBO3_HEADER_OPT1 0x04
#define DBO3_WINDOW_HIDDEN 0x08
#define DBO3_MEM_FAR 0x10
#define DBO3_GIVE_UP_UNFINISHED 0x20
#define DBO3_TRIGGERS 0x40

#define DBO4_FIXED_PAGE_SIZE 0x01
#define DBO4_STARTED 0x02
#define DBO4_AUTO_STOP 0x04
#define DBO4_HEADER_OPT2 0x08
#define DBO4_I 0x10
#define DBO4_NO_VXD_TEST 0x80

// The start template's four bytes, before any switch.
#define DBO_TEMPLATE_1 0xE0
#define DBO_TEMPLATE_2 0x71
#define DBO_TEMPLATE_3 0x50
#define DBO_TEMPLATE_4 0x00
