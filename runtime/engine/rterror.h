// rterror: run-time errors of scripts, the error box and the fatal-error box.
//
// Every run-time error (of an opcode handler, a built-in of kvfuncs, the VBX
// host) goes through RT_ERROR or _RT_FORMATTED_ERROR (declared with the
// engine context in rt/rtengine.h).  The answer is what the caller acts on:
// 1 continue with the next instruction, 0 unwind.
//
// Error numbers are ids of kvengine's string table (rttexts.cpp); users see
// the id less 500 (502 is R0002).  Below 550 an error is a script error: the
// application's system-error event (event 5 of the application class) may
// take it, and its box names the place; from 550 up it is fatal.
//
// The path of one error:
//   object manager in mode 3     the run's windows are ended, answer 0, no box
//   error-continue flag set      answer 1 at once
//   halted flag set              answer 0 at once
//   system-error event taken     (no-shutdown flag clear, number below 550,
//                                the application class has a script for
//                                event 5, and the error was not raised inside
//                                that event itself): the global "error"
//                                object is filled (field 0 number less 500,
//                                1 text, 2 group, 3 class, 4 script, 5 line)
//                                and the event runs; answer 1 when it ran to
//                                its end, else 0
//   no-shutdown flag clear       dispatch suspended, the box, the run's
//                                windows ended, halted flag set, answer 0
//   no-shutdown flag set         the box (not in mode 5), answer 0
// An error raised while the system-error event of the same run is running
// goes to the box: the event is never entered again from inside itself.
//
// The box: caption "Kolvane Application Execution Error (R%04d)", body
// "Application terminated.\n\nError: " + the text, and for numbers below 550
// the place (" at line %d in %s event" or " at line %d in function %s", then
// " of object %s." or " of object %s of %s." unless the routine is a global
// function).  Every text is cut to its buffer: the formatted message to 255
// characters, the body to 255.  A WM_QUIT waiting in the queue is taken out
// while the box is open and posted again after it closes with its wParam and
// lParam unchanged.
#pragma once
#include "rt/rtengine.h"

#ifdef __cplusplus
extern "C" {
#endif

// The fatal-error box, captioned "Kolvane Unable To Continue", system-modal:
// "Fatal Application Error.\n\nOccurred at line %d of function %s" for a
// function object, else "...Occurred at line %ld of %s for %s of %s" (event,
// class of the current instance, library entry).  Nothing else happens.
void RT_FATAL_ERROR(RtEngineContext* ctx);

// The common path of RT_ERROR and _RT_FORMATTED_ERROR: the message is the
// error's text, formatted.  1 continue, 0 unwind.
int16_t rt_report_error(RtEngineContext* ctx, const char* message, uint16_t error);

// --- test seam ---
// Every RT_ERROR / _RT_FORMATTED_ERROR call is counted and its number kept,
// whatever the answer.  A forced answer replaces reporting: the call is only
// recorded and answered as told (nothing is shown, nothing filled).
// Number of calls since the last reset.
uint16_t rt_error_count(void);
// Of those, the errors that nothing of the application took: the box was
// shown or the run was ended (an error the system-error event took, or one
// answered at once by the error-continue flag, is not counted).  Not reset.
uint16_t rt_error_unhandled_count(void);
// The error number of the last call, 0 when none.
uint16_t rt_error_last(void);
// The message of the last call, formatted ("" when none).
const char* rt_error_last_text(void);
// Forgets the calls and forces the answer 1 (continue).
void rt_error_reset(void);
// Forces the answer (1 continue, 0 unwind).
void rt_error_set_answer(int16_t answer);
// Ends a forced answer: errors are reported again (the state of a run).
void rt_error_report(void);

#ifdef __cplusplus
}
#endif
