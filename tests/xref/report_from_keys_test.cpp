// The reports made on keys (the records left where the scanner put them) against the reports
// made by sorting the records themselves: the same bytes, on a program where names written in
// different letter case meet on equal line fields (line 1234 and line 11234 both print as 1234),
// so that which record of a tie sorts first decides the printed name.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/xref/document_text.h"
#include "xref/cross_reference.h"

namespace xref {
namespace {

using namespace document_text;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

// The name in a letter case drawn at random.
std::string randomCase(const std::string& name, std::mt19937& random) {
  std::string text = name;
  switch (random() % 3) {
    case 0:
      for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      break;
    case 1:
      for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      break;
    default:
      break;
  }
  return text;
}

// 12000 lines. Lines 1000+k and 11000+k (k < 1000) hold the same statement over names (and a
// reserved word) that appear nowhere else, each side in its own letter case; the other lines
// use common names, labels in several spellings, uses with "?" and names of 40 and more
// characters.
std::vector<std::string> tiedProgram() {
  std::mt19937 random(1234);
  const std::vector<std::string> common = {"Count",
                                           "Total%",
                                           "Name$",
                                           "Rate!",
                                           "Big#",
                                           "Idx&",
                                           "X",
                                           "y",
                                           "AVeryLongVariableNameOfFortyCharacters12",
                                           "AVeryLongVariableNameOfFortyFiveCharacters123"};
  const std::vector<std::string> verbs = {"PRINT", "Print", "print", "LET", "let"};
  std::vector<std::string> late;
  for (int k = 0; k < 60; ++k) late.push_back("Late" + std::to_string(k) + (k % 2 ? "$" : ""));
  auto label = [&](int k) { return "Lab" + std::to_string(k); };
  auto labelUse = [&](std::mt19937& r) {
    std::string use = randomCase(label(static_cast<int>(r() % 40)), r);
    if (r() % 8 == 0) use[r() % use.size()] = '?';
    return use;
  };
  auto commonStatement = [&]() {
    const std::string a = randomCase(common[random() % common.size()], random);
    const std::string b = randomCase(common[random() % common.size()], random);
    switch (random() % 4) {
      case 0:
        return a + " = " + b + " + 1";
      case 1:
        return verbs[random() % verbs.size()] + " " + a + "; " + b;
      case 2:
        return "GOTO " + labelUse(random);
      default:
        return "IF " + a + " > 1 THEN GOSUB " + labelUse(random);
    }
  };
  std::vector<std::string> lines(12000);
  for (int n = 1; n <= 12000; ++n) lines[n - 1] = commonStatement();
  // Labels defined in two spellings, on tied lines, and once more elsewhere.
  for (int k = 0; k < 40; ++k) {
    lines[300 + k * 7] = randomCase(label(k), random) + ":";
  }
  std::mt19937 side(99);
  for (int k = 0; k < 1000; ++k) {
    if (k % 3 == 2) continue;  // some line fields stay untied
    const std::string& a = late[side() % late.size()];
    const std::string& b = late[side() % late.size()];
    std::string statement;
    std::string other;
    if (k % 25 == 0) {
      statement = label(40 + k % 7) + ":";
      other = randomCase(label(40 + k % 7), side) + ":";
    } else if (k % 5 == 1) {  // a reserved word found on tied lines only
      statement = "Swap " + a + ", " + b;
      other = randomCase("Swap", side) + " " + randomCase(a, side) + ", " + randomCase(b, side);
    } else {
      const std::string verb = verbs[side() % verbs.size()];
      statement = verb + " " + a + " + " + b;
      other = randomCase(verb, side) + " " + randomCase(a, side) + " + " + randomCase(b, side);
    }
    lines[1000 + k - 1] = statement;
    lines[11000 + k - 1] = other;
  }
  return lines;
}

// Puts the report tuning a test changes back as it was.
struct RestoreTuning {
  ~RestoreTuning() { reportTuning = ReportTuning{}; }
};

// Both reports of T.BAS, made in batch with the report tuning as it stands.
struct Reports {
  std::string userLabels, reservedWords;
};
void makeReportsOfT(Reports& reports) {
  std::string messages;
  ASSERT_EQ(runInBatch({"O=NNYYF", "T.BAS"}, &messages), 0) << messages;
  reports = {readFile("T.XRF"), readFile("T.RWD")};
}

TEST(ReportFromKeysTest, ReportsOnKeysEqualTheReportsOnSortedRecords) {
  const RestoreTuning restore;
  TempDir dir;
  FixedRun fixed("8M");
  writeFile("T.BAS", source(tiedProgram()));
  reportTuning.fromKeys = false;
  Reports fromRecords;
  ASSERT_NO_FATAL_FAILURE(makeReportsOfT(fromRecords));
  reportTuning.fromKeys = true;
  // Printed at once, and printed while the reserved-word pass runs (the names taken out of the
  // table before that pass fills it).
  reportTuning.printBehind = false;
  Reports atOnce;
  ASSERT_NO_FATAL_FAILURE(makeReportsOfT(atOnce));
  EXPECT_TRUE(atOnce.userLabels == fromRecords.userLabels) << "the user-label reports differ";
  EXPECT_TRUE(atOnce.reservedWords == fromRecords.reservedWords)
      << "the reserved-word reports differ";
  reportTuning.printBehind = true;
  Reports behind;
  ASSERT_NO_FATAL_FAILURE(makeReportsOfT(behind));
  const std::string& xrf = behind.userLabels;
  EXPECT_TRUE(xrf == fromRecords.userLabels) << "the user-label report printed behind differs";
  EXPECT_TRUE(behind.reservedWords == fromRecords.reservedWords)
      << "the reserved-word reports differ";
  // The program does what it is for: uses with "?" in the label section, names cut at 40
  // characters.
  std::string upper = xrf;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_LT(xrf.find('?'), xrf.find("Variables"));
  EXPECT_NE(upper.find("AVERYLONGVARIABLENAMEOFFORTYCHARACTERS12 "), std::string::npos);
  EXPECT_NE(upper.find("AVERYLONGVARIABLENAMEOFFORTYFIVECHARACTE "), std::string::npos);
}

// A program without labels: the label section of the user-label report closes before its
// first group.
TEST(ReportFromKeysTest, ReportWithoutLabelsOnKeysEqualsTheReportOnSortedRecords) {
  const RestoreTuning restore;
  TempDir dir;
  FixedRun fixed("8M");
  writeFile("N.BAS", source({"Count = Count + 1", "PRINT Count; Total", "Total = 2"}));
  std::string messages;
  reportTuning.fromKeys = false;
  ASSERT_EQ(runInBatch({"O=NNYNF", "N.BAS"}, &messages), 0) << messages;
  const std::string fromRecords = readFile("N.XRF");
  reportTuning.fromKeys = true;
  for (const bool inParts : {false, true}) {
    reportTuning.printInParts = inParts;
    ASSERT_EQ(runInBatch({"O=NNYNF", "N.BAS"}, &messages), 0) << messages;
    EXPECT_TRUE(readFile("N.XRF") == fromRecords) << (inParts ? "in parts" : "key by key");
  }
  EXPECT_NE(fromRecords.find("0 Line Labels"), std::string::npos);
}

// Both reports printed in parts (windows of keys, cut into parts where a group or a line of one
// begins, made on several threads) against the same reports printed key by key.
TEST(ReportFromKeysTest, ReportsPrintedInPartsEqualTheReportsPrintedKeyByKey) {
  const RestoreTuning restore;
  TempDir dir;
  FixedRun fixed("8M");
  writeFile("T.BAS", source(tiedProgram()));
  reportTuning.printBehind = false;
  reportTuning.printInParts = false;
  Reports keyByKey;
  ASSERT_NO_FATAL_FAILURE(makeReportsOfT(keyByKey));
  reportTuning.printInParts = true;
  for (const auto& [window, part] :
       {std::pair<std::uint32_t, std::int64_t>{1u << 17, 8192}, {5000, 700}, {1, 1}}) {
    reportTuning.printWindow = window;
    reportTuning.printPart = part;
    Reports inParts;
    ASSERT_NO_FATAL_FAILURE(makeReportsOfT(inParts));
    EXPECT_TRUE(inParts.userLabels == keyByKey.userLabels)
        << "user-label report, windows of " << window;
    EXPECT_TRUE(inParts.reservedWords == keyByKey.reservedWords)
        << "reserved-word report, windows of " << window;
  }
}

// A label group of three parts of 16384 keys and more, whose names (each defined many times, in
// several spellings) run across the cuts between the parts, one of them over a whole part, and
// uses with "?".
TEST(ReportFromKeysTest, LabelGroupOfSeveralPartsMatchesAsOnSortedRecords) {
  const RestoreTuning restore;
  std::mt19937 random(77);
  std::vector<std::string> lines;
  for (int n = 0; n < 50000; ++n) {
    const std::string label = n < 36000 ? "Big" : "Lbl" + std::to_string(n % 3001);
    lines.push_back(randomCase(label, random) + ":");
    std::string use = randomCase("Lbl" + std::to_string(random() % 3100), random);
    if (random() % 50 == 0) use[random() % use.size()] = '?';
    if (n % 2 == 0) lines.push_back("GOTO " + use);
  }
  TempDir dir;
  FixedRun fixed("32M");
  writeFile("L.BAS", source(lines));
  std::string messages;
  reportTuning.fromKeys = false;
  ASSERT_EQ(runInBatch({"O=NNYNF", "L.BAS"}, &messages), 0) << messages;
  const std::string fromRecords = readFile("L.XRF");
  reportTuning.fromKeys = true;
  ASSERT_EQ(runInBatch({"O=NNYNF", "L.BAS"}, &messages), 0) << messages;
  EXPECT_TRUE(readFile("L.XRF") == fromRecords) << "the user-label reports differ";
  // Uses of the names 3001 to 3099 match no label, unless by a "?".
  std::string upper = fromRecords;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_GT(upper.find("LBL3050 "), upper.find("VARIABLES"));
  EXPECT_LT(upper.find('?'), upper.find("VARIABLES"));
}

}  // namespace
}  // namespace xref
