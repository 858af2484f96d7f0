// DCs made by name: the display, and printers whose pages are recorded in
// the desktop's print log.
#include <gtest/gtest.h>

#include <fstream>

#include "gdi_support.h"
#include "kvtest.h"
#include "win16/gdi.h"
#include "win16/screenshot.h"

namespace {

// The print log outlives a single test. Clearing it on both sides lets each test count its jobs
// from index 0 and leaves none behind.
class PrintDC : public ::testing::Test {
 protected:
  void SetUp() override { w16::printer_log_clear(); }
  void TearDown() override { w16::printer_log_clear(); }
};

TEST_F(PrintDC, APrinterDCHasAPageOfItsOwnAndDeviceFonts) {
  // A missing driver or an empty device name gives no DC.
  EXPECT_EQ(CreateDC(nullptr, "P", "LPT1:", nullptr), 0);
  EXPECT_EQ(CreateDC("PSCRIPT", "", "LPT1:", nullptr), 0);
  HDC dc = CreateDC("PSCRIPT", "Office Printer", "LPT1:", nullptr);
  ASSERT_NE(dc, 0);
  EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
  // 816 x 1056 at 96 dots per inch is a page of 8.5 x 11 inches.
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 816);
  EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 1056);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
  POINT page{};
  EXPECT_EQ(Escape(dc, GETPHYSPAGESIZE, 0, nullptr, &page), 1);
  EXPECT_EQ(page.x, 816);
  int16_t escape = STARTDOC;
  // The escape number is passed by address as a 16-bit value, hence the size 2 and the cast.
  EXPECT_EQ(Escape(dc, QUERYESCSUPPORT, 2, reinterpret_cast<LPCSTR>(&escape), nullptr), 1);
  escape = 999;
  EXPECT_EQ(Escape(dc, QUERYESCSUPPORT, 2, reinterpret_cast<LPCSTR>(&escape), nullptr), 0);
  int device_faces = 0;
  // Without captures the lambda converts to a plain callback, so the counter travels through the
  // LPARAM. Returning 1 keeps the enumeration going.
  EnumFonts(dc, nullptr, [](const LOGFONT*, const TEXTMETRIC*, int16_t type, LPARAM n) -> int16_t {
    if (type & DEVICE_FONTTYPE) ++*reinterpret_cast<int*>(n);
    return 1;
  }, reinterpret_cast<LPARAM>(&device_faces));
  EXPECT_GT(device_faces, 0);
  // Close to the far corner, so this also needs a surface as large as the page.
  EXPECT_EQ(GetPixel(dc, 800, 1000), gditest::kWhite);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_EQ(w16::printer_job_count(), 0u) << "no job was started";

  HDC display = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  ASSERT_NE(display, 0);
  EXPECT_EQ(GetDeviceCaps(display, TECHNOLOGY), DT_RASDISPLAY);
  EXPECT_EQ(GetDeviceCaps(display, HORZRES), 1024);
  EXPECT_TRUE(DeleteDC(display));
}

TEST_F(PrintDC, PagesAreFiledWithTheJobWhenTheDocumentEnds) {
  kvtest::TempDir tmp;
  HDC dc = CreateDC("PSCRIPT", "Office Printer", "LPT1:", nullptr);
  ASSERT_NE(dc, 0);
  EXPECT_EQ(StartPage(dc), SP_ERROR) << "outside a job";
  DOCINFO info{sizeof(DOCINFO), "Sales report", nullptr};
  EXPECT_GT(StartDoc(dc, &info), 0);
  EXPECT_EQ(StartDoc(dc, &info), SP_ERROR) << "one job at a time";
  for (int page = 0; page < 2; ++page) {
    EXPECT_GT(StartPage(dc), 0);
    // The right edge is 200 on the first page and 300 on the second, and both top edges pass
    // through (150, 100). That point is white below only if EndPage cleared the page.
    Rectangle(dc, 100, 100, static_cast<int16_t>(200 + 100 * page), 200);
    EXPECT_GT(EndPage(dc), 0);
  }
  EXPECT_EQ(GetPixel(dc, 150, 100), gditest::kWhite) << "a new page starts white";
  EXPECT_GT(EndDoc(dc), 0);
  ASSERT_EQ(w16::printer_job_count(), 1u);
  w16::PrintedJob job;
  ASSERT_TRUE(w16::printer_job(0, &job));
  EXPECT_EQ(job.document, "Sales report");
  EXPECT_EQ(job.device, "Office Printer");
  EXPECT_EQ(job.driver, "PSCRIPT");
  EXPECT_EQ(job.port, "LPT1:");
  EXPECT_EQ(job.pages, 2u);
  EXPECT_FALSE(job.aborted);
  // Pages count from 0: 1 is the second page, and 2 is past the end of a two-page job.
  EXPECT_TRUE(w16::printer_page_png(0, 1, tmp.file("page2.png").c_str()));
  EXPECT_FALSE(w16::printer_page_png(0, 2, tmp.file("page3.png").c_str()));
  std::ifstream png(tmp.file("page2.png"), std::ios::binary);
  char magic[4] = {};
  png.read(magic, 4);
  // A PNG file starts with the byte 0x89; the letters are bytes 1 to 3.
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");

  // Escapes, and a job left open when the DC goes: filed as aborted.
  EXPECT_GT(Escape(dc, STARTDOC, 5, "Notes", nullptr), 0);
  // The 5 above is the length of "Notes". One NEWFRAME is the one page counted below, with no
  // StartPage before it.
  EXPECT_GT(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 0);
  DeleteDC(dc);
  ASSERT_EQ(w16::printer_job_count(), 2u);
  ASSERT_TRUE(w16::printer_job(1, &job));
  EXPECT_EQ(job.document, "Notes");
  EXPECT_EQ(job.pages, 1u);
  EXPECT_TRUE(job.aborted);
}

int g_abort_calls = 0;
// True on the first call, false on the second. The count is global, so a test must reset it before
// use.
BOOL stop_on_second(HDC, int16_t) { return ++g_abort_calls < 2; }

TEST_F(PrintDC, TheAbortProcedureCanStopTheJobBeforeAPageIsAdded) {
  HDC dc = CreateDC("PSCRIPT", "Office Printer", "LPT1:", nullptr);
  g_abort_calls = 0;
  EXPECT_EQ(SetAbortProc(dc, stop_on_second), 1);
  DOCINFO info{sizeof(DOCINFO), "Long", nullptr};
  StartDoc(dc, &info);
  // The first call returns 1 < 2 and the page is kept; the second returns 2 < 2, which ends the
  // job with one page and leaves EndDoc nothing to end.
  EXPECT_GT(EndPage(dc), 0);
  EXPECT_EQ(EndPage(dc), SP_APPABORT);
  EXPECT_EQ(EndDoc(dc), SP_ERROR) << "the job is over";
  DeleteDC(dc);
  w16::PrintedJob job;
  ASSERT_TRUE(w16::printer_job(0, &job));
  EXPECT_TRUE(job.aborted);
  EXPECT_EQ(job.pages, 1u);
}

}  // namespace
