#include "output/channel.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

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

// The report printed behind the program (printReportBehind).
struct ReportBehind {
  std::thread thread;
  int errorNumber = 0;                       // DOS error number of its failed write, 0 none
  std::exception_ptr failure;                // anything else that stopped it
  std::unique_ptr<platform::Screen> screen;  // the screen when it began
};

ReportBehind behind;
thread_local bool printingBehind = false;  // this thread prints the report behind

// Thrown on the printing thread when a write of the report fails: it stops the printing.
struct ReportStopped {};

// A failed write of the report file (writer.errorNumber): reported now, or by
// awaitReportBehind when the report is printed behind.
void failReportWrite() {
  const int number = writer.errorNumber;
  writer.errorNumber = 0;
  if (printingBehind) {
    behind.errorNumber = number;
    throw ReportStopped{};
  }
  fileOps.FileErrorNumber = number;
  reportDosError();
}

void showDosError(int number) {
  console::setMessageLine("    DOS Error # " + state::numberText(number) + "  " +
                          std::string(errorMessageText(number)));
  console::showMessage();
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

void emitToPrinter() {
  if (startsPrinterDocument()) channel.printerFailed = false;
  channel.printerLineSent = true;
  channel.printerLineOnFirstPage = channel.FirstPageOfDocument;
  channel.printerLineInReport = channel.ReportFileMode;
  if (channel.printerFailed) return;
  if (!platform::printerIsOpen() && !platform::printerOpen()) {
    channel.printerFailed = true;  // reported when the job ends (finishPrinterJob)
    return;
  }
  platform::printerWrite(channel.OutputLine);
  platform::printerWrite(LineEnd);
}

// Writes out the collected lines without reporting a failure (the run is ending anyway).
void flushListingQuietly() {
  std::string& bytes = listingBuffer.bytes;
  if (!bytes.empty() && channel.ListingFile >= 0) writeToHandle(channel.ListingFile, bytes);
  bytes.clear();
}

// The lines join the block; each line counts as a successful write until the block is written.
void appendToListingFile(std::string_view first, std::string_view second) {
  std::string& bytes = listingBuffer.bytes;
  if (bytes.capacity() < ListingBuffer::Capacity) bytes.reserve(ListingBuffer::Capacity);
  console::beforeKeyWait = &settleOutput;
  fileOps.FileErrorNumber = 0;
  bytes.append(first).append(second);
  if (bytes.size() >= ListingBuffer::Capacity - 512) {
    flushListing();
    // A batch run that got an ending signal stops once the block is written.
    if (platform::endingSignal() != 0) state::endRun();
  }
}

void emitToListingFile() {
  appendToListingFile(channel.OutputLine, LineEnd);
}

}  // namespace

void emitReportText(std::string_view text) {
  writeBuffered(channel.ReportFileName, text, LineEnd);
  if (writer.errorNumber != 0) failReportWrite();
}

void flushListing() {
  std::string& bytes = listingBuffer.bytes;
  if (bytes.empty() || channel.ListingFile < 0) return;
  writeToHandle(channel.ListingFile, bytes);
  // Emptied first: the error message below waits for a key, which flushes again.
  bytes.clear();
  if (lastFileOpFailed()) reportDosError();
}

void emitListingLines(std::string_view lines) {
  appendToListingFile(lines, {});
}

void emitLine() {
  if (!channel.OutputToFile)
    emitToPrinter();
  else if (!channel.ReportFileMode)
    emitToListingFile();
  else
    emitReportText(channel.OutputLine);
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
  channel.OutputLine = s.MarginText + s.DateTimeStamp +
                       std::string(static_cast<std::size_t>(std::max(s.HeaderGap, 0)), ' ') +
                       state::program.HeaderName + std::string(state::HeaderTag);
  emitLine();
  channel.PageNumber += 1;
  channel.OutputLine = std::string(static_cast<std::size_t>(s.LeftMargin + s.ListWidth - 8), ' ') +
                       "Page " + state::numberText(channel.PageNumber);
  emitLine();
  channel.LineOnPage = 3;
}

void startReportPage() {
  const state::Settings& s = state::settings;
  startPage();
  const int gap = channel.ReportNameWidth + 4 - static_cast<int>(channel.SectionTitle.size());
  channel.OutputLine = s.MarginText + channel.SectionTitle +
                       std::string(static_cast<std::size_t>(std::max(gap, 0)) + 6, ' ') +
                       std::string(state::RefColumnHeading);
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
  console::showMessageWithDetail("    DOS Error # " + state::numberText(DeviceUnavailable) + "  " +
                                     std::string(errorMessageText(DeviceUnavailable)),
                                 outcome.detail);
  return false;
}

void closeOutputForExit() {
  abandonReportBehind();
  if (writer.handle != 0) writeBuffered("", "", "");
  if (channel.ListingFile >= 0) {
    flushListingQuietly();
    closeHandle(channel.ListingFile);
    channel.ListingFile = -1;
  }
  endPrinterJob();
  platform::finishAllCuts();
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

void printReportBehind(std::function<void()> print) {
  abandonReportBehind();
  behind.errorNumber = 0;
  behind.failure = nullptr;
  console::settleScreen();
  behind.screen = std::make_unique<platform::Screen>(console::console.screen);
  console::beforeKeyWait = &settleOutput;
  try {
    behind.thread = std::thread([print] {
      printingBehind = true;
      writeBlocksBehind();
      try {
        print();
      } catch (const ReportStopped&) {
      } catch (...) {
        behind.failure = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    // No thread to be had: printed here, now.
    behind.screen.reset();
    print();
  }
}

void awaitReportBehind() {
  if (!behind.thread.joinable()) return;
  behind.thread.join();
  if (behind.failure) std::rethrow_exception(std::exchange(behind.failure, nullptr));
  if (behind.errorNumber == 0) return;
  console::settleScreen();  // the pass's held counters go where the screen put back covers them
  console::console.screen = *behind.screen;
  fileOps.FileErrorNumber = std::exchange(behind.errorNumber, 0);
  reportDosError();
}

void abandonReportBehind() {
  if (!behind.thread.joinable()) return;
  behind.thread.join();
  behind.errorNumber = 0;
  behind.failure = nullptr;
}

void settleOutput() {
  awaitReportBehind();
  settleWriter();
  flushListing();
}

}  // namespace output
