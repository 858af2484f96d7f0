// Device contexts made by name (CreateDC, CreateIC): the display, and
// printers that record what is printed on them.
//
// CreateDC("DISPLAY", ...) gives a DC of the whole screen (as GetDC(0),
// freed with DeleteDC).  Any other driver with a device name gives a
// printer DC: a page of 8.5 x 11 inches at the screen's 96 pixels per inch
// (816 x 1056 pixels, 24 bits a pixel), white at the start of each page;
// GetDeviceCaps answers TECHNOLOGY DT_RASPRINTER, that size (HORZRES,
// VERTRES, HORZSIZE 216 and VERTSIZE 279 mm) and the screen's other
// figures; EnumFonts lists the device faces too.  A null or empty driver
// or device gives 0; the port is kept as given (null: "").
//
// Printing: StartDoc (or Escape STARTDOC) opens a job, EndPage (or
// NEWFRAME) adds the page drawn so far to it and clears the page, EndDoc
// (ENDDOC) files the job in the desktop's print log, AbortDoc (ABORTDOC)
// files it marked aborted.  A job still open when its DC is deleted is
// filed aborted.  The abort procedure (SetAbortProc, SETABORTPROC) is
// called with (dc, 0) before each page is added; an answer of 0 aborts the
// job (EndPage then answers SP_APPABORT).
#pragma once
#ifdef __cplusplus
#include <string>
#endif

#include "win16/gdi.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct DOCINFO {   // 10 bytes
  int16_t cbSize;          // 0: 10
  LPCSTR lpszDocName;      // 2: the job's name, or null
  LPCSTR lpszOutput;       // 6: an output file name, or null (kept, not written)
} DOCINFO;
#pragma pack(pop)

typedef BOOL (*ABORTPROC)(HDC dc, int16_t error);

#define NEWFRAME 1
#define ABORTDOC 2
#define QUERYESCSUPPORT 8
#define SETABORTPROC 9
#define STARTDOC 10
#define ENDDOC 11
#define GETPHYSPAGESIZE 12
#define SP_ERROR (-1)
#define SP_APPABORT (-2)

HDC CreateDC(LPCSTR driver, LPCSTR device, LPCSTR port, const void FAR* init);
HDC CreateIC(LPCSTR driver, LPCSTR device, LPCSTR port, const void FAR* init);   // as CreateDC
int16_t StartDoc(HDC dc, const DOCINFO FAR* info);   // the job number (> 0), SP_ERROR
int16_t StartPage(HDC dc);                           // > 0, SP_ERROR outside a job
int16_t EndPage(HDC dc);                             // > 0, SP_ERROR, SP_APPABORT
int16_t EndDoc(HDC dc);
int16_t AbortDoc(HDC dc);
int16_t SetAbortProc(HDC dc, ABORTPROC proc);
// STARTDOC: in = the document name (count bytes); GETPHYSPAGESIZE: out = a
// POINT; QUERYESCSUPPORT: in = a 16-bit escape number, answers 1 when
// known.  Unknown escapes answer 0.
int16_t Escape(HDC dc, int16_t escape, int16_t count, LPCSTR in, void FAR* out);

#ifdef __cplusplus
}
static_assert(sizeof(DOCINFO) == 10 && offsetof(DOCINFO, lpszOutput) == 6, "DOCINFO");

namespace w16 {
// The desktop's print log: jobs filed by EndDoc, AbortDoc or DeleteDC.
struct PrintedJob {
  std::string driver, device, port, document;
  unsigned pages = 0;
  bool aborted = false;
};
unsigned printer_job_count();
bool printer_job(unsigned index, PrintedJob* out);           // index 0: the first filed
bool printer_page_png(unsigned job, unsigned page, const char* path);
void printer_log_clear();
}  // namespace w16
#endif
