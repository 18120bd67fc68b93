#include "output/channel.h"

#include <algorithm>
#include <cstring>

#include "console/screen.h"
#include "output/dos_errors.h"
#include "output/file_ops.h"
#include "output/text_file.h"
#include "platform/dos_files.h"
#include "platform/ending_signal.h"
#include "platform/printer.h"
#include "state/end_run.h"
#include "state/program_state.h"
#include "state/settings.h"

namespace output {

OutputChannel channel;
ListingBuffer listingBuffer;

namespace {

constexpr std::string_view LineEnd = "\r\n";

// A failed write of the report file (writer.errorNumber) ends the run with its DOS error.
void failReportWrite() {
  fileOps.FileErrorNumber = writer.errorNumber;
  writer.errorNumber = 0;
  reportDosError();
}

// A printed line opens a new document when it comes before the document's first page header
// (FirstPageOfDocument) and the line before it did not, or belonged to the other kind of
// document (the listing or a report). A printer that could not be opened is tried again, and
// reported again, for each document.
bool startsPrinterDocument() {
  return !channel.printerLineSent ||
         (channel.FirstPageOfDocument && (!channel.printerLineOnFirstPage ||
                                          channel.printerLineInReport != channel.ReportFileMode));
}

void emitToPrinter(std::string_view text) {
  if (startsPrinterDocument()) channel.printerFailed = false;
  channel.printerLineSent = true;
  channel.printerLineOnFirstPage = channel.FirstPageOfDocument;
  channel.printerLineInReport = channel.ReportFileMode;
  if (channel.printerFailed) return;
  if (!platform::printerIsOpen() && !platform::printerOpen()) {
    channel.printerFailed = true;  // reported when the job ends (finishPrinterJob)
    return;
  }
  platform::printerWrite(text);
  platform::printerWrite(LineEnd);
}

// Writes out the collected lines without reporting a failure (the run is ending anyway).
void flushListingQuietly() {
  ListingBuffer& b = listingBuffer;
  if (b.used != 0 && channel.ListingFile >= 0)
    writeToHandle(channel.ListingFile, std::string_view(b.bytes.get(), b.used));
  b.used = 0;
}

// Copies text into the block, writing the block out whole each time it fills: every write but
// the last covers whole pages of the file, so that a listing written over an old one that is no
// longer cached never has its old pages read back first.
void appendSplit(std::string_view text) {
  ListingBuffer& b = listingBuffer;
  while (!text.empty()) {
    const std::size_t count = std::min(text.size(), ListingBuffer::Capacity - b.used);
    std::memcpy(b.bytes.get() + b.used, text.data(), count);
    b.used += count;
    text.remove_prefix(count);
    if (b.used == ListingBuffer::Capacity) flushListing();
  }
}

// The line (its pieces one after the other) joins the block; it counts as a successful write
// until the block is written.
void appendToListingFile(std::string_view head, std::string_view body = {}) {
  ListingBuffer& b = listingBuffer;
  if (!b.bytes) b.bytes = std::make_unique_for_overwrite<char[]>(ListingBuffer::Capacity);
  console::beforeKeyWait = &settleOutput;
  fileOps.FileErrorNumber = 0;
  const std::size_t size = head.size() + body.size() + LineEnd.size();
  if (b.used + size < ListingBuffer::Capacity) {
    char* out = b.bytes.get() + b.used;
    if (!head.empty()) std::memcpy(out, head.data(), head.size());
    if (!body.empty()) std::memcpy(out + head.size(), body.data(), body.size());
    std::memcpy(out + head.size() + body.size(), LineEnd.data(), LineEnd.size());
    b.used += size;
    return;
  }
  appendSplit(head);
  appendSplit(body);
  appendSplit(LineEnd);
  // A batch run that got an ending signal stops once a block is written, its listing ending
  // with this whole line.
  if (platform::endingSignal() != 0) {
    flushListing();
    state::endRun();
  }
}

}  // namespace

namespace {

void emitToReportFile(std::string_view text) {
  writeBuffered(channel.ReportFileName, text, LineEnd);
  if (writer.errorNumber != 0) failReportWrite();
}

}  // namespace

void flushListing() {
  ListingBuffer& b = listingBuffer;
  if (b.used == 0 || channel.ListingFile < 0) return;
  writeToHandle(channel.ListingFile, std::string_view(b.bytes.get(), b.used));
  // Emptied first: the error message below waits for a key, which flushes again.
  b.used = 0;
  if (lastFileOpFailed()) reportDosError();
}

void emitText(std::string_view text) {
  if (!channel.OutputToFile)
    emitToPrinter(text);
  else if (!channel.ReportFileMode)
    appendToListingFile(text);
  else
    emitToReportFile(text);
}

void emitListingLine(std::string_view head, std::string_view body) {
  if (channel.OutputToFile && !channel.ReportFileMode) {
    appendToListingFile(head, body);
    return;
  }
  std::string text(head);
  text.append(body);
  emitText(text);
}

void emitLine() {
  emitText(channel.OutputLine);
  channel.OutputLine.clear();
}

void startPage() {
  const state::Settings& s = state::settings;
  if (channel.FirstPageOfDocument) {
    channel.FirstPageOfDocument = false;
  } else {
    channel.OutputLine = "\f";
    emitLine();
  }
  // Made in OutputLine itself, whose room stays from one line to the next.
  std::string& line = channel.OutputLine;
  line.assign(s.MarginText);
  line += s.DateTimeStamp;
  line.append(static_cast<std::size_t>(std::max(s.HeaderGap, 0)), ' ');
  line += state::program.HeaderName;
  line += s.Extended ? state::ExtendedHeaderTag : state::HeaderTag;
  emitLine();
  channel.PageNumber += 1;
  line.assign(static_cast<std::size_t>(s.LeftMargin + s.ListWidth - 8), ' ');
  line += "Page ";
  line += state::numberText(channel.PageNumber);
  emitLine();
  channel.LineOnPage = 3;
}

void startReportPage() {
  const state::Settings& s = state::settings;
  startPage();
  const int gap = channel.ReportNameWidth + 4 - static_cast<int>(channel.SectionTitle.size());
  std::string& line = channel.OutputLine;
  line.assign(s.MarginText);
  line += channel.SectionTitle;
  line.append(static_cast<std::size_t>(std::max(gap, 0)) + 6, ' ');
  line += state::RefColumnHeading;
  emitLine();
  channel.OutputLine = " ";
  emitLine();
  channel.LineOnPage = 5;
}

void countReportLine() {
  channel.LineOnPage += 1;
  if (channel.LineOnPage > state::Settings::LinesPerPage) startReportPage();
}

void closeOutput() {
  if (channel.ReportFileMode) {
    writeBuffered("", "", "");
    if (writer.errorNumber != 0) failReportWrite();
  } else if (channel.ListingFile >= 0) {
    flushListing();
    closeHandle(channel.ListingFile);
    channel.ListingFile = -1;
  }
}

void endPrinterJob() {
  platform::printerClose();
  channel.printerFailed = false;
  channel.printerLineSent = false;
}

bool finishPrinterJob() {
  const platform::PrinterOutcome outcome = platform::printerClose();
  channel.printerFailed = false;
  channel.printerLineSent = false;
  if (!outcome.failed) return true;
  constexpr int DeviceUnavailable = 68;
  console::showMessageWithDetail(dosErrorText(DeviceUnavailable), outcome.detail);
  return false;
}

void closeFilesForExit() {
  bool atEnd = false;
  readTextLine("", atEnd);
  if (writer.handle != 0) writeBuffered("", "", "");
  if (channel.ListingFile >= 0) {
    flushListingQuietly();
    closeHandle(channel.ListingFile);
    channel.ListingFile = -1;
  }
  endPrinterJob();
}

void reportDosError() {
  const int number = lastFileError();
  showDosError(number);
  if (channel.OutputToFile) {
    // Close without reporting again: a second failure here is not examined.
    if (channel.ReportFileMode) {
      writeBuffered("", "", "");
      writer.errorNumber = 0;
    } else if (channel.ListingFile >= 0) {
      flushListingQuietly();
      closeHandle(channel.ListingFile);
      channel.ListingFile = -1;
    }
  }
  state::endRun();
}

void settleOutput() {
  flushListing();
}

}  // namespace output
