// Device contexts by name: the display and recording printers (printdc.h).
#include "win16/printdc.h"

#include <string.h>
#include <strings.h>

#include <vector>

#include "gdiint.h"

namespace w16gdi {

// Turns a driver and device name into a device context and records what is printed instead of
// sending it to a device. A printer DC owns a PrintJob whose page surface is its drawing target.
// StartDoc opens the job, a successful EndPage copies the surface into the filing, and EndDoc,
// AbortDoc or a refusing abort procedure moves the filing to the shared log. The w16 functions
// read that log by an index from 0, and Escape reaches the document calls through its codes.
constexpr int kPageW = 816, kPageH = 1056;   // 8.5 x 11 inches at 96 pixels an inch

struct FiledJob {
  w16::PrintedJob job;
  std::vector<Surface> pages;
};

std::vector<FiledJob>& print_log() {
  // The vector is not freed, so a PrintJob destroyed while the program exits can still file into
  // it.
  static auto* log = new std::vector<FiledJob>;
  return *log;
}

struct PrintJob {
  std::string driver, device, port;
  Surface page;
  bool open = false;
  int number = 0;
  ABORTPROC abort = nullptr;
  FiledJob filing;

  void file(bool aborted) {
    filing.job.driver = driver;
    filing.job.device = device;
    filing.job.port = port;
    filing.job.aborted = aborted;
    // The count has to be taken before the move below empties the page list.
    filing.job.pages = static_cast<unsigned>(filing.pages.size());
    print_log().push_back(std::move(filing));
    filing = FiledJob{};
    open = false;
  }
  // A job dropped in the middle of a document still leaves a record, marked aborted; the
  // unfinished page is not in it.
  ~PrintJob() {
    if (open) file(true);
  }
};

bool printdc_caps(const DC*, int16_t index, int16_t* value) {
  switch (index) {
    case TECHNOLOGY: *value = DT_RASPRINTER; return true;
    case HORZRES: *value = kPageW; return true;
    case VERTRES: *value = kPageH; return true;
    // Millimetres: 8.5 x 25.4 is 215.9, rounded to 216, and 11 x 25.4 is 279.4, rounded to 279.
    case HORZSIZE: *value = 216; return true;
    case VERTSIZE: *value = 279; return true;
    default: return false;
  }
}

}  // namespace w16gdi

using namespace w16gdi;

namespace {

HDC make_dc(LPCSTR driver, LPCSTR device, LPCSTR port) {
  if (!driver || !*driver) return 0;
  Guard g(gdi_lock());
  if (!strcasecmp(driver, "DISPLAY")) {
    HDC h = dc_new(DCKind::Screen, 0);
    if (DC* d = dc_get(h)) dc_aim_window(d, 0, false);
    return h;
  }
  if (!device || !*device) return 0;
  HDC h = dc_new(DCKind::Screen, 0);
  DC* d = dc_get(h);
  if (!d) return 0;
  auto job = std::make_shared<PrintJob>();
  job->driver = driver;
  job->device = device;
  job->port = port ? port : "";
  job->page.make(kPageW, kPageH, false, 0xFFFFFF);
  d->printer = job;
  // The DC shares ownership of the job, which keeps this surface alive; later pages refill it in
  // place, so the pointer stays valid.
  d->target = &job->page;
  d->origin = POINT{0, 0};
  d->bounds = RECT{0, 0, kPageW, kPageH};
  d->device_fonts = true;
  return h;
}

PrintJob* job_of(HDC dc) {
  DC* d = dc_get(dc);
  return d ? d->printer.get() : nullptr;
}

int16_t start_doc(HDC dc, LPCSTR name) {
  Guard g(gdi_lock());
  PrintJob* j = job_of(dc);
  if (!j || j->open) return SP_ERROR;
  j->open = true;
  j->filing = FiledJob{};
  j->filing.job.document = name ? name : "";
  // Counts the filed jobs: with two in the log this one gets 3, and after printer_log_clear
  // numbering starts at 1 again.
  j->number = static_cast<int>(print_log().size()) + 1;
  // Wipes whatever was drawn before the document started.
  j->page.make(kPageW, kPageH, false, 0xFFFFFF);
  return static_cast<int16_t>(j->number);
}

}  // namespace

extern "C" HDC CreateDC(LPCSTR driver, LPCSTR device, LPCSTR port, const void FAR*) {
  return make_dc(driver, device, port);
}

extern "C" HDC CreateIC(LPCSTR driver, LPCSTR device, LPCSTR port, const void FAR*) {
  return make_dc(driver, device, port);
}

extern "C" int16_t StartDoc(HDC dc, const DOCINFO FAR* info) {
  return start_doc(dc, info ? info->lpszDocName : nullptr);
}

// Only checks that a document is open; StartDoc or the previous EndPage has already prepared the
// white page.
extern "C" int16_t StartPage(HDC dc) {
  Guard g(gdi_lock());
  PrintJob* j = job_of(dc);
  return j && j->open ? 1 : SP_ERROR;
}

extern "C" int16_t EndPage(HDC dc) {
  ABORTPROC abort;
  {
    Guard g(gdi_lock());
    PrintJob* j = job_of(dc);
    if (!j || !j->open) return SP_ERROR;
    abort = j->abort;
  }
  bool go_on = !abort || abort(dc, 0);   // called without the lock: it may pump messages
  Guard g(gdi_lock());
  // The abort procedure may have ended the document or deleted the DC, so the job is looked up
  // afresh.
  PrintJob* j = job_of(dc);
  if (!j || !j->open) return SP_ERROR;
  // Pages finished earlier stay in the aborted record; the current one is left out.
  if (!go_on) {
    j->file(true);
    return SP_APPABORT;
  }
  j->filing.pages.push_back(j->page);
  j->page.make(kPageW, kPageH, false, 0xFFFFFF);
  return 1;
}

namespace {

int16_t end_doc(HDC dc, bool aborted) {
  Guard g(gdi_lock());
  PrintJob* j = job_of(dc);
  if (!j || !j->open) return SP_ERROR;
  j->file(aborted);
  return 1;
}

}  // namespace

extern "C" int16_t EndDoc(HDC dc) { return end_doc(dc, false); }
extern "C" int16_t AbortDoc(HDC dc) { return end_doc(dc, true); }

// The procedure stays with the DC from one document to the next, and null removes it.
extern "C" int16_t SetAbortProc(HDC dc, ABORTPROC proc) {
  Guard g(gdi_lock());
  PrintJob* j = job_of(dc);
  if (!j) return SP_ERROR;
  j->abort = proc;
  return 1;
}

extern "C" int16_t Escape(HDC dc, int16_t escape, int16_t count, LPCSTR in, void FAR* out) {
  switch (escape) {
    case NEWFRAME: return EndPage(dc);
    case ABORTDOC: return AbortDoc(dc);
    case ENDDOC: return EndDoc(dc);
    case STARTDOC: {
      // The name need not be terminated: "Memo" with a count of 3 gives "Mem".
      std::string name = in && count > 0 ? std::string(in, strnlen(in, static_cast<size_t>(count))) : "";
      return start_doc(dc, name.c_str());
    }
    case SETABORTPROC: return SetAbortProc(dc, reinterpret_cast<ABORTPROC>(const_cast<char*>(in)));
    case GETPHYSPAGESIZE: {
      Guard g(gdi_lock());
      if (!job_of(dc) || !out) return 0;
      *static_cast<POINT*>(out) = POINT{kPageW, kPageH};
      return 1;
    }
    case QUERYESCSUPPORT: {
      if (!in || count < 2) return 0;
      int16_t e;
      // A char pointer promises no alignment for a 16-bit read, hence the copy.
      memcpy(&e, in, 2);
      switch (e) {
        case NEWFRAME: case ABORTDOC: case QUERYESCSUPPORT: case SETABORTPROC: case STARTDOC:
        case ENDDOC: case GETPHYSPAGESIZE: return 1;
        default: return 0;
      }
    }
    default: return 0;
  }
}

namespace w16 {

unsigned printer_job_count() {
  Guard g(gdi_lock());
  return static_cast<unsigned>(print_log().size());
}

bool printer_job(unsigned index, PrintedJob* out) {
  Guard g(gdi_lock());
  if (index >= print_log().size() || !out) return false;
  *out = print_log()[index].job;
  return true;
}

bool printer_page_png(unsigned job, unsigned page, const char* path) {
  Guard g(gdi_lock());
  if (job >= print_log().size() || page >= print_log()[job].pages.size()) return false;
  return png_write(print_log()[job].pages[page], path);
}

// A document still open belongs to its DC, not to the log, and is filed into the emptied log
// later.
void printer_log_clear() {
  Guard g(gdi_lock());
  print_log().clear();
}

}  // namespace w16
