// Costs of the pipeline's own work, apart from generation: the answer
// checks, source detection on a full sample, and the bookkeeping of a large
// document with an engine that answers at once.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/mt/checks.h"
#include "core/mt/options.h"
#include "core/mt/pipeline.h"
#include "core/mt/tests/scripted_generator.h"

namespace velloran_core::mt {
namespace {

std::string paragraph(std::size_t bytes) {
  const std::string sentence =
      "The committee approved the budget at https://example.com/budget for {year}, see page 4. ";
  std::string text;
  while (text.size() < bytes) text += sentence;
  return text;
}

void BM_Validate(benchmark::State& state) {
  const std::string source = paragraph(static_cast<std::size_t>(state.range(0)));
  const std::string answer = source;
  for (auto _ : state) benchmark::DoNotOptimize(validate(source, answer));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_Validate)->Arg(100)->Arg(1000)->Arg(10000);

void BM_CleanOutput(benchmark::State& state) {
  const std::string source = paragraph(1000);
  const std::string answer = "<|channel>thought\n<channel|>\n---\n\"" + source + "\"";
  for (auto _ : state) benchmark::DoNotOptimize(clean_output(source, answer));
}
BENCHMARK(BM_CleanOutput);

void BM_DetectSample(benchmark::State& state) {
  const std::string sample = paragraph(4000);
  const TranslateOptions options{"de", {}, std::nullopt, prompt_family::Generic};
  for (auto _ : state) benchmark::DoNotOptimize(options.source_for(sample));
}
BENCHMARK(BM_DetectSample);

// One sentence each of a language that CLD2 answers alone (Spanish), of
// one that the fingerprints settle (Zulu), of two that dictionaries settle
// (Danish against Norwegian and Swedish, Croatian against Serbian and
// Bosnian), of English that its dictionary confirms and of Spanish that CLD2
// first calls English.
void BM_DetectSentence(benchmark::State& state) {
  const char* const sentences[] = {
      "El servidor no ha aceptado la negociación WebSocket.",
      "Isayizi lekhasi lishintshiwe. Ngabe izilungiselelo zingagcinwa kwidokhumende elisebenzayo?",
      "Den valgte nøgle kunne ikke fjernes. Rapportér venligst dette som en fejl.",
      "Ključ koji ste odabrali se ne može obrisati. Molimo prijavite ovu grešku.",
      "The selected key could not be removed. Please report this as a bug.",
      "Sustituye los valores de las variables de entorno.",
  };
  const std::string sentence = sentences[state.range(0)];
  const TranslateOptions options{"de", {}, std::nullopt, prompt_family::Generic};
  options.source_for(sentence);
  for (auto _ : state) benchmark::DoNotOptimize(options.source_for(sentence));
}
BENCHMARK(BM_DetectSentence)->DenseRange(0, 5);

// The sentences of the detection test's tuning set in turn: the mean cost of
// a real sentence, second opinions included (their dictionaries and
// fingerprints are read before the timing starts).
void BM_DetectTuningSentences(benchmark::State& state) {
  std::vector<std::string> sentences;
  std::ifstream in(std::string(MT_DETECTION_DIR) + "/tune.tsv");
  for (std::string line; std::getline(in, line);) {
    const std::size_t tab = line.find('\t', line.find('\t') + 1);
    if (tab != std::string::npos) sentences.push_back(line.substr(tab + 1));
  }
  if (sentences.empty()) {
    state.SkipWithError("no sentences in tune.tsv");
    return;
  }
  const TranslateOptions options{"de", {}, std::nullopt, prompt_family::Generic};
  for (const std::string& sentence : sentences) options.source_for(sentence);
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(options.source_for(sentences[next]));
    next = (next + 1) % sentences.size();
  }
}
BENCHMARK(BM_DetectTuningSentences);

// A document of n segments, a quarter of them repeats.
void BM_PipelineBookkeeping(benchmark::State& state) {
  std::vector<doc::Segment> segments;
  const auto n = static_cast<std::size_t>(state.range(0));
  for (std::size_t i = 0; i < n; ++i) {
    segments.push_back({"Paragraph " + std::to_string(i % (n * 3 / 4)) + " of the annual report.",
                        std::nullopt, doc::SegmentKind::Paragraph});
  }
  const TranslateOptions options{"de", {}, "en", prompt_family::Generic};
  for (auto _ : state) {
    ScriptedGenerator generator;
    generator.batch_answer = [](std::size_t, const std::string&) {
      return std::string("Absatz des Jahresberichts.");
    };
    benchmark::DoNotOptimize(
        translate_segments(generator, options, segments, [](std::size_t) { return true; }));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PipelineBookkeeping)->Arg(1000)->Arg(10000);

}  // namespace
}  // namespace velloran_core::mt

BENCHMARK_MAIN();
