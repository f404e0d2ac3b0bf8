// Finding the engine folder and the model file, and loading them once, with
// the real engine. CTest runs each test in a process of its own, so a test
// may set environment variables and start with an empty model slot.
#include "mcp/locate.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velloran_mcp {
namespace {

namespace fs = std::filesystem;

// Paths come from build definitions: the real engine folder, the folder of test models, and the
// build folder whose bin holds the test executables.
const fs::path kEngineDir = VELLORAN_ENGINE_DIR;
const fs::path kModelsDir = VELLORAN_TEST_MODELS_DIR;
const fs::path kBuildDir = VELLORAN_BUILD_DIR;

class TempDir {
 public:
  // mkdtemp replaces XXXXXX with a unique suffix and creates the folder, so tests do not share
  // one; the destructor removes it with everything inside.
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "velloran-mcp-locate-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Creates `relative` under `root`: a folder when it ends in "/", otherwise
// an empty file.
void create(const fs::path& root, const std::string& relative) {
  const fs::path path = root / relative;
  // A file is written with the single byte 'x', after its missing parent folders are created.
  if (relative.ends_with('/')) {
    fs::create_directories(path);
  } else {
    fs::create_directories(path.parent_path());
    std::ofstream(path).put('x');
  }
}

void unset_search_variables() {
  // The two config variables are cleared too, since the model search reads the desktop models
  // folder from them, as ModelFile.SearchOrder shows.
  for (const char* name : {"TRANSLATE_LLM_DIR", "TRANSLATE_LLM_MODEL", "XDG_CONFIG_HOME", "HOME"}) {
    unsetenv(name);
  }
}

TEST(RunningPlaces, ThisBuildRunsInsideItsCheckout) {
  // The tests run from the bin folder of this very build.
  Places places = running_places();
  ASSERT_TRUE(places.executable_folder);
  EXPECT_EQ(*places.executable_folder, kBuildDir / "bin");
  // The build folder's parent is taken as the checkout, whose dev/spike/llm is the development
  // folder.
  EXPECT_EQ(places.dev_folder, kBuildDir.parent_path() / "dev" / "spike" / "llm");
}

struct EngineCase {
  const char* name;
  std::vector<std::string> entries;
  std::string expected;  // relative to the test folder; empty: none found
};

void PrintTo(const EngineCase& c, std::ostream* os) { *os << c.name; }

// The executable folder is "exe/bin", the development folder "dev".
const EngineCase kEngineCases[] = {
    {"ResourcesFirst",
     {"exe/bin/resources/engine/libllama.so", "exe/Frameworks/libllama.so", "dev/cpu/libllama.so"},
     "exe/bin/resources/engine"},
    {"FrameworksAsWritten", {"exe/Frameworks/libllama.so", "dev/vulkan/libllama.so"}, "exe/bin/../Frameworks"},
    {"VulkanBeforeCpu", {"dev/vulkan/libllama.so.0", "dev/cpu/libllama.so"}, "dev/vulkan"},
    {"Cpu", {"exe/bin/resources/engine/libggml.so", "dev/cpu/libllama.so"}, "dev/cpu"},
    {"FolderWithoutLlama", {"exe/bin/resources/engine/libggml.so", "dev/cpu/"}, ""},
};

class EngineFolderTest : public testing::TestWithParam<EngineCase> {};

// Each case lays out files and expects the first candidate in engine_folder's order that holds the
// llama library; a versioned libllama.so.0 counts, while neither another library nor an empty
// folder does.
TEST_P(EngineFolderTest, TakesTheFirstThatHoldsLlama) {
  unset_search_variables();
  TempDir dir;
  for (const std::string& entry : GetParam().entries) create(dir.path(), entry);
  // exe/bin always exists, because resolving exe/bin/../Frameworks needs every folder along the
  // path.
  create(dir.path(), "exe/bin/");
  auto found = engine_folder({dir.path() / "exe/bin", dir.path() / "dev"});
  if (GetParam().expected.empty()) {
    EXPECT_FALSE(found) << *found;
  } else {
    ASSERT_TRUE(found);
    // Comparing native strings checks the exact text, so exe/bin/../Frameworks must come back as
    // written.
    EXPECT_EQ(found->native(), (dir.path() / GetParam().expected).native());
  }
}

INSTANTIATE_TEST_SUITE_P(Candidates, EngineFolderTest, testing::ValuesIn(kEngineCases),
                         [](const auto& info) { return info.param.name; });

// The executable folder holds an engine, yet the variable wins whatever it says: an empty value
// gives an empty path and a folder that does not exist is returned unchanged.
TEST(EngineFolder, VariableIsTakenWithoutATest) {
  TempDir dir;
  create(dir.path(), "exe/bin/resources/engine/libllama.so");
  const Places places{dir.path() / "exe/bin", std::nullopt};
  setenv("TRANSLATE_LLM_DIR", "", 1);
  EXPECT_EQ(engine_folder(places), fs::path());
  setenv("TRANSLATE_LLM_DIR", "/no/such/folder", 1);
  EXPECT_EQ(engine_folder(places), fs::path("/no/such/folder"));
}

TEST(EngineFolder, NoPlacesNoEngine) {
  unset_search_variables();
  EXPECT_FALSE(engine_folder({}));
}

// Adds candidates one at a time, each taking over from those before: the development folder, then
// HOME's config folder, then XDG_CONFIG_HOME's, then the variable.
TEST(ModelFile, SearchOrder) {
  unset_search_variables();
  TempDir dir;
  const fs::path models = dir.path() / "config/com.ardentic.translate/models";
  const fs::path dev = dir.path() / "dev";
  const Places places{std::nullopt, dev};
  EXPECT_FALSE(model_file(places));

  create(dir.path(), "dev/" + std::string(kModelFileName));
  EXPECT_EQ(model_file(places), dev / kModelFileName);

  // The desktop program's models folder comes before the development folder,
  // under $HOME/.config or $XDG_CONFIG_HOME.
  create(dir.path(), "home/.config/com.ardentic.translate/models/" + std::string(kModelFileName));
  setenv("HOME", (dir.path() / "home").c_str(), 1);
  EXPECT_EQ(model_file(places), dir.path() / "home/.config/com.ardentic.translate/models" / kModelFileName);

  // Any kind of entry counts, a folder too (its load fails later).
  fs::create_directories(models / kModelFileName);
  setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
  // XDG_CONFIG_HOME takes over from HOME here, although the model under HOME still exists.
  EXPECT_EQ(model_file(places), models / kModelFileName);

  setenv("TRANSLATE_LLM_MODEL", "/no/such/model.gguf", 1);
  EXPECT_EQ(model_file(places), fs::path("/no/such/model.gguf"));
}

TEST(ModelFile, NoConfigFolderNoDevelopmentRoot) {
  unset_search_variables();
  // With both config variables unset the desktop folder yields nothing, and empty places give no
  // development folder.
  EXPECT_FALSE(model_file({}));
}

struct GpuCase {
  const char* name;
  std::vector<std::string> files;
  std::int32_t layers;
};

void PrintTo(const GpuCase& c, std::ostream* os) { *os << c.name; }

// In these cases a versioned .so.0 name counts as a GPU backend, a .dylib name does not, and the
// processor backend alone leaves 0.
const GpuCase kGpuCases[] = {
    {"ProcessorOnly", {"libllama.so", "libggml-cpu-x64.so"}, 0},
    {"Vulkan", {"libllama.so", "libggml-vulkan.so"}, -1},
    {"MetalVersionedName", {"libllama.so", "libggml-metal.so.0"}, -1},
    {"MacLibraryNameDoesNotCount", {"libllama.so", "libggml-metal.dylib"}, 0},
};

class GpuLayersTest : public testing::TestWithParam<GpuCase> {};

TEST_P(GpuLayersTest, OffloadsEverythingWithAGpuBackend) {
  TempDir dir;
  for (const std::string& file : GetParam().files) create(dir.path(), file);
  EXPECT_EQ(gpu_layers(dir.path()), GetParam().layers);
}

INSTANTIATE_TEST_SUITE_P(Folders, GpuLayersTest, testing::ValuesIn(kGpuCases),
                         [](const auto& info) { return info.param.name; });

// The line written to standard error on an attempt.
std::string attempt_line(const fs::path& engine, const fs::path& model) {
  // Built with path::string rather than path_to_text, so it matches the report only for paths that
  // are valid UTF-8; ReportsPathsAsValidUtf8 passes in the replaced text itself.
  return "[velloran-mcp] engine " + engine.string() + " model " + model.string() + "\n";
}

// Needs the real engine and successor.gguf; the first call must search, report both paths and fill
// the slot.
TEST(EnsureLoaded, LoadsOnceAndKeepsTheModel) {
  unset_search_variables();
  const fs::path model = kModelsDir / "successor.gguf";
  setenv("TRANSLATE_LLM_DIR", kEngineDir.c_str(), 1);
  setenv("TRANSLATE_LLM_MODEL", model.c_str(), 1);
  ModelSlot slot;

  testing::internal::CaptureStderr();
  auto first = ensure_loaded(slot);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), attempt_line(kEngineDir, model));
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(slot);
  EXPECT_EQ(*first, &*slot);

  // Once filled, nothing is looked at again and nothing is written.
  setenv("TRANSLATE_LLM_MODEL", "/no/such/model.gguf", 1);
  testing::internal::CaptureStderr();
  // The variable now names a missing file, but the filled slot means it is not read.
  auto second = ensure_loaded(slot);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, *first);
}

struct FailureCase {
  const char* name;
  std::string engine;  // TRANSLATE_LLM_DIR; "empty" names an empty folder
  std::string model;   // TRANSLATE_LLM_MODEL
  std::string message_start;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// The empty folder passes the search because the variable is taken unchecked, then fails in
// Engine::load with a message the case leaves open, hence the empty prefix; the model cases fail
// in load_model.
const FailureCase kFailureCases[] = {
    {"EngineFolderWithoutLibraries", "empty", kModelsDir / "successor.gguf", ""},
    {"MissingModelFile", kEngineDir, "/no/such/model.gguf", "failed to load model /no/such/model.gguf"},
    {"CorruptModel", kEngineDir, kModelsDir / "corrupt.gguf", "failed to load model "},
    {"TruncatedModel", kEngineDir, kModelsDir / "truncated.gguf", "failed to load model "},
};

class EnsureLoadedFailure : public testing::TestWithParam<FailureCase> {};

// Every failing attempt gets past the search, reports it, answers the
// engine's own message and leaves the slot empty for the next call.
TEST_P(EnsureLoadedFailure, AnswersTheEngineMessageEveryTime) {
  unset_search_variables();
  TempDir dir;
  const fs::path engine = GetParam().engine == "empty" ? dir.path() : fs::path(GetParam().engine);
  setenv("TRANSLATE_LLM_DIR", engine.c_str(), 1);
  setenv("TRANSLATE_LLM_MODEL", GetParam().model.c_str(), 1);
  ModelSlot slot;
  // The second attempt must search and report again, since a failure leaves the slot empty.
  for (int attempt = 0; attempt < 2; ++attempt) {
    testing::internal::CaptureStderr();
    auto loaded = ensure_loaded(slot);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), attempt_line(engine, GetParam().model));
    ASSERT_FALSE(loaded.ok());
    EXPECT_TRUE(loaded.error().starts_with(GetParam().message_start)) << loaded.error();
    // Even the empty folder must not yield kNoEngine, which only the search gives.
    EXPECT_NE(loaded.error(), kNoEngine);
    EXPECT_FALSE(loaded.error().empty());
    EXPECT_FALSE(slot);
  }
}

INSTANTIATE_TEST_SUITE_P(Attempts, EnsureLoadedFailure, testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return info.param.name; });

// A folder at the model's path in the XDG_CONFIG_HOME models folder passes the search and fails
// only when the engine tries to load it.
TEST(EnsureLoaded, FolderNamedLikeTheModelFailsAtTheLoad) {
  unset_search_variables();
  TempDir dir;
  const fs::path models = dir.path() / "com.ardentic.translate/models";
  fs::create_directories(models / kModelFileName);
  setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  setenv("TRANSLATE_LLM_DIR", kEngineDir.c_str(), 1);
  ModelSlot slot;
  testing::internal::CaptureStderr();
  auto loaded = ensure_loaded(slot);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), attempt_line(kEngineDir, models / kModelFileName));
  ASSERT_FALSE(loaded.ok());
  EXPECT_TRUE(loaded.error().starts_with("failed to load model ")) << loaded.error();
}

TEST(EnsureLoaded, ReportsPathsAsValidUtf8) {
  unset_search_variables();
  setenv("TRANSLATE_LLM_DIR", kEngineDir.c_str(), 1);
  // \xFF cannot occur in UTF-8, so the report must carry the replacement character's bytes in its
  // place.
  setenv("TRANSLATE_LLM_MODEL", "/no/such/mod\xFF" "el.gguf", 1);
  ModelSlot slot;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ensure_loaded(slot).ok());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            attempt_line(kEngineDir, "/no/such/mod\xEF\xBF\xBD" "el.gguf"));
}

// With the engine given and no model anywhere, the search stops before the report, so nothing is
// written and the answer is exactly kNoModel; a checkout's development model would be found, hence
// the skip.
TEST(EnsureLoaded, NoModelAnywhere) {
  unset_search_variables();
  const Places places = running_places();
  if (places.dev_folder && fs::exists(*places.dev_folder / kModelFileName)) {
    GTEST_SKIP() << "this checkout has a development model";
  }
  TempDir dir;
  setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  setenv("TRANSLATE_LLM_DIR", kEngineDir.c_str(), 1);
  ModelSlot slot;
  testing::internal::CaptureStderr();
  auto loaded = ensure_loaded(slot);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), kNoModel);
}

}  // namespace
}  // namespace velloran_mcp
