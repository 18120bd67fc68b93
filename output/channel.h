// The output channel: every printed line of the listing and the reports leaves through emitLine
// to the printer, the listing file or the report file, with the page headers, form feeds and
// running page numbers. Owns OutputChannel; the listing pass, the overflow notice and the
// report layout call it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace output {

struct OutputChannel {
  std::string OutputLine;           // the line to be written next; emitLine empties it
  bool OutputToFile = true;         // TRUE: documents go to files; FALSE: to the printer
  bool ReportFileMode = false;      // a cross-reference report (not the listing) is written
  int ListingFile = -1;             // handle of the listing file, -1 when none is open
  std::string ReportFileName;       // the report file being written
  std::int32_t PageNumber = 0;      // number of the last page header written
  std::int32_t LineOnPage = 0;      // lines used on the current page
  bool FirstPageOfDocument = true;  // the next page header opens a document (no form feed)
  std::string SectionTitle = "Line Labels";  // title in the report column heading
  int ReportNameWidth = 8;     // LongestNameLength of the report being printed (its heading)
  bool printerFailed = false;  // the printer could not be opened for this document
  // What the last printed line saw, to tell where a new document begins.
  bool printerLineSent = false;         // a line went to the printer since endPrinterJob
  bool printerLineOnFirstPage = false;  // FirstPageOfDocument was true for it
  bool printerLineInReport = false;     // ReportFileMode was true for it
};

extern OutputChannel channel;

// Listing lines are collected here and written to ListingFile in large blocks: when the block
// is full, before every key wait or message, when the listing is closed and when the run ends.
struct ListingBuffer {
  static constexpr std::size_t Capacity = 64 * 1024;
  std::string bytes;  // lines with their CR LF not yet written
};

extern ListingBuffer listingBuffer;

// Writes out the collected listing lines; a failed write is reported with reportDosError.
void flushListing();

// Adds whole lines, each with its CR LF, to the listing file, as emitLine would one by one.
void emitListingLines(std::string_view lines);

// The bytes emitListingLines takes from here on without writing out the block (it writes once
// the block holds Capacity - 512 bytes or more).
inline std::size_t listingRoom() {
  constexpr std::size_t Full = ListingBuffer::Capacity - 512;
  const std::size_t held = listingBuffer.bytes.size();
  return held < Full ? Full - held - 1 : 0;
}

// Writes OutputLine + CR LF to the current document and empties OutputLine. A failed write to
// the listing or a report file is reported with reportDosError (the run ends).
void emitLine();

// A line of the report file: what emitLine writes with OutputLine = text, OutputLine left as it
// is (for report lines made ahead, while the report goes to a file).
void emitReportText(std::string_view text);

// A page header: form feed line (not on a document's first page), stamp line, page-number line.
void startPage();

// startPage, then the column heading and one blank line.
void startReportPage();

// Counts one report line; past LinesPerPage a new report page starts.
void countReportLine();

// Ends the current output file (the report file in ReportFileMode, else the listing file).
void closeOutput();

// Ends the printer job of this program, if one is open, whatever became of it.
void endPrinterJob();

// Ends the printer job of this program after its documents; when the job failed (the printer
// could not be opened, a write failed, the command exited badly or was killed) shows the message
// of DOS error 68 with what went wrong (the command's first line of standard error) and returns
// false.
bool finishPrinterJob();

// Closes whatever output file is open with what was written so far (the run is being ended
// from outside: a signal or a lost terminal).
void closeOutputForExit();

// A report printed on a thread of its own while the program goes on with its next pass, which
// prints nothing and writes no document meanwhile: `print` emits the report's lines and closes
// it. A failed write stops the printing; it is reported when the report is waited for, on the
// screen as it stood when the printing began (where reporting it at once would have shown it).
// Only the report's own lines, files and channel fields are touched by `print`.
void printReportBehind(std::function<void()> print);

// Waits for the report printed behind, if there is one, and reports its failed write with
// reportDosError. Done before any key wait or message, before the next report and before a
// document is closed.
void awaitReportBehind();

// Waits for the report printed behind without reporting a failure (the run is ending).
void abandonReportBehind();

// awaitReportBehind, then flushListing: everything written so far is on disk.
void settleOutput();

}  // namespace output
