// The output channel: every printed line of the listing and the reports leaves through emitLine
// to the printer, the listing file or the report file, with the page headers, form feeds and
// running page numbers. Owns OutputChannel; the listing pass, the overflow notice and the
// report layout call it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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
  static constexpr std::size_t Capacity = 256 * 1024;
  std::unique_ptr<char[]> bytes;  // lines with their CR LF not yet written (taken once)
  std::size_t used = 0;
};

extern ListingBuffer listingBuffer;

// Writes out the collected listing lines; a failed write is reported with reportDosError.
void flushListing();

// A listing line made of two pieces: what emitText writes with text = head + body.
void emitListingLine(std::string_view head, std::string_view body);

// What emitLine writes with OutputLine = text, OutputLine left as it is.
void emitText(std::string_view text);

// Writes OutputLine + CR LF to the current document and empties OutputLine. A failed write to
// the listing or a report file is reported with reportDosError (the run ends).
void emitLine();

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

// Closes the file being read and whatever output file is open, with what was written so far
// (the run or the program is being ended: a signal, a lost terminal, a failed allocation).
void closeFilesForExit();

// Everything written so far to the listing is in its file (before a key wait or message).
void settleOutput();

}  // namespace output
