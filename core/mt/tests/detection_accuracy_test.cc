// Source-language detection on real sentences: translation catalogues of
// Debian packages, in the 48 languages that the source map names (see
// tests/detection/README.md). The detector was tuned on tune.tsv; heldout.tsv
// shows what it does on sentences that took no part in that.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/mt/options.h"

namespace velloran_core::mt {
namespace {

struct Sentence {
  std::string code;  // the language the sentence is written in
  std::string text;
};

// Lines of "code<TAB>package<TAB>sentence".
std::vector<Sentence> read_sentences(const std::string& name) {
  std::ifstream in(std::string(MT_DETECTION_DIR) + "/" + name);
  std::vector<Sentence> sentences;
  for (std::string line; std::getline(in, line);) {
    const std::size_t tab1 = line.find('\t');
    const std::size_t tab2 = line.find('\t', tab1 + 1);
    if (tab1 == std::string::npos || tab2 == std::string::npos) continue;
    sentences.push_back({line.substr(0, tab1), line.substr(tab2 + 1)});
  }
  return sentences;
}

struct Tally {
  int right = 0;
  int total = 0;
  std::map<std::string, int> wrong;  // answer -> count
  double share() const { return total == 0 ? 0 : static_cast<double>(right) / total; }
};

// Per-language and overall share of sentences whose source comes out right;
// prints a table and the answers given instead.
std::map<std::string, Tally> measure(const std::vector<Sentence>& sentences, Tally& overall) {
  const TranslateOptions options{"de", {}, std::nullopt, prompt_family::Generic};
  std::map<std::string, Tally> by_code;
  for (const Sentence& sentence : sentences) {
    const std::string answer = options.source_for(sentence.text);
    Tally& tally = by_code[sentence.code];
    ++tally.total;
    ++overall.total;
    if (answer == sentence.code) {
      ++tally.right;
      ++overall.right;
    } else {
      ++tally.wrong[answer];
    }
  }
  for (const auto& [code, tally] : by_code) {
    std::string wrong;
    for (const auto& [answer, count] : tally.wrong) {
      wrong += " " + answer + "×" + std::to_string(count);
    }
    std::printf("  %s %5.1f %%%s\n", code.c_str(), 100 * tally.share(), wrong.c_str());
  }
  std::printf("  overall %.2f %% of %d sentences\n", 100 * overall.share(), overall.total);
  return by_code;
}

// The aim is 99 % of all sentences and 90 % of each language's. Croatian is
// still short of it: CLD2 reads it as Serbian, and Serbian's Hunspell
// dictionary, which holds both of its standard forms, knows every word that
// Croatian's knows, so such an answer stands. Its floor, and the overall
// one, keep what is reached from slipping.
const std::map<std::string, double> kFloorsBelowAim = {
    {"hr", 0.72},
};
constexpr double kOverallFloor = 0.977;  // aim: 0.99
constexpr double kLanguageAim = 0.90;

void expect_accurate(const std::string& file) {
  const std::vector<Sentence> sentences = read_sentences(file);
  ASSERT_GE(sentences.size(), 48u * 40) << file;
  std::printf("%s:\n", file.c_str());
  Tally overall;
  const std::map<std::string, Tally> by_code = measure(sentences, overall);
  EXPECT_EQ(by_code.size(), 48u);
  EXPECT_GE(overall.share(), kOverallFloor);
  for (const auto& [code, tally] : by_code) {
    const auto floor = kFloorsBelowAim.find(code);
    EXPECT_GE(tally.share(), floor == kFloorsBelowAim.end() ? kLanguageAim : floor->second)
        << code;
  }
}

TEST(DetectionAccuracy, SentencesOfTheTuningSet) { expect_accurate("tune.tsv"); }

TEST(DetectionAccuracy, SentencesOfTheHeldOutSet) { expect_accurate("heldout.tsv"); }

// The pipeline detects once per document, on a sample of about 4000 bytes
// of its segments joined by line feeds.
TEST(DetectionAccuracy, DocumentSampleOfEveryLanguage) {
  const TranslateOptions options{"de", {}, std::nullopt, prompt_family::Generic};
  std::map<std::string, std::string> samples;
  for (const std::string file : {"heldout.tsv", "tune.tsv"}) {
    for (const Sentence& sentence : read_sentences(file)) {
      std::string& sample = samples[sentence.code];
      if (sample.size() < 4000) sample += sentence.text + "\n";
    }
  }
  ASSERT_EQ(samples.size(), 48u);
  for (const auto& [code, sample] : samples) EXPECT_EQ(options.source_for(sample), code);
}

}  // namespace
}  // namespace velloran_core::mt
