// The binding and model loading, against the real engine libraries. The
// binding cache is shared by the whole process: each test that needs a
// folder of its own gets a new one, and the engine's log, set up by the
// first load of a process, is tested in processes of their own.
#include "engine/engine.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/own_process.h"

namespace velloran_llm {
namespace {

namespace fs = std::filesystem;

// Both values come from compile definitions.
const fs::path kEngineDir = VELLORAN_ENGINE_DIR;
const fs::path kModelsDir = VELLORAN_TEST_MODELS_DIR;

class TempDir : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX and creates the folder, so each test gets a new folder and
  // therefore a new cache key.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velloran-engine-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Copies the real engine's file into the test folder under another name.
  void copy_engine_file(const char* from, const char* to) {
    fs::copy_file(fs::canonical(kEngineDir / from), dir_ / to);
  }
  void copy_cpu_backends() {
    for (const auto& entry : fs::directory_iterator(kEngineDir)) {
      auto name = entry.path().filename().string();
      // Copies the CPU backend plugins, which ggml_backend_load_all_from_path looks for in the
      // same folder.
      if (name.starts_with("libggml-cpu-")) fs::copy_file(entry.path(), dir_ / name);
    }
  }

  fs::path dir_;
};

TEST(EngineLoad, PathsOfOneFolderShareOneBinding) {
  auto direct = Engine::load(kEngineDir);
  ASSERT_TRUE(direct.ok()) << direct.error();

  // The pid keeps test runs that happen at the same time from sharing a link name.
  fs::path link = fs::temp_directory_path() / ("velloran-engine-link-" + std::to_string(getpid()));
  fs::remove(link);
  fs::create_directory_symlink(kEngineDir, link);
  auto through_link = Engine::load(link);
  fs::remove(link);
  ASSERT_TRUE(through_link.ok()) << through_link.error();

  fs::path cwd = fs::current_path();
  // Changes the working directory so that the relative path below resolves against the engine's
  // parent; it is restored before any assertion can return.
  fs::current_path(kEngineDir.parent_path());
  auto relative = Engine::load(fs::path(".") / kEngineDir.filename());
  fs::current_path(cwd);
  ASSERT_TRUE(relative.ok()) << relative.error();

  // Equal addresses prove that all three calls got one cached Api, not three equal bindings.
  EXPECT_EQ(&direct->api(), &through_link->api());
  EXPECT_EQ(&direct->api(), &relative->api());
}

TEST(EngineLoad, MissingFolderGivesTheSystemText) {
  auto engine = Engine::load("/nonexistent/engine/folder");
  ASSERT_FALSE(engine.ok());
  // The text is the std::error_code message from canonical, passed on unchanged.
  EXPECT_EQ(engine.error().message(), "No such file or directory");
}

TEST_F(TempDir, VersionedNamesBind) {
  // find_lib must also match versioned names such as .so.0. With only the CPU backends copied, no
  // GPU is listed.
  copy_engine_file("libggml.so", "libggml.so.0");
  copy_engine_file("libggml-base.so", "libggml-base.so.0");
  copy_engine_file("libllama.so", "libllama.so.0");
  copy_cpu_backends();
  auto engine = Engine::load(dir_);
  ASSERT_TRUE(engine.ok()) << engine.error();
  EXPECT_TRUE(engine->gpu_devices().empty());
}

TEST_F(TempDir, MissingGgmlIsNamedEvenWhenTheOthersExist) {
  copy_engine_file("libggml-base.so", "libggml-base.so");
  copy_engine_file("libllama.so", "libllama.so");
  auto engine = Engine::load(dir_);
  ASSERT_FALSE(engine.ok());
  // Missing ggml is reported even though the other two files exist, because all three are looked
  // up before any is opened.
  EXPECT_EQ(engine.error().message(), "libggml.so not found in " + fs::canonical(dir_).string());
}

// Each library is looked for in the order ggml, ggml-base, llama, and a file
// that is there but is no library is named with the loader's reason.
TEST_F(TempDir, BrokenFoldersNameTheirFirstFault) {
  struct Case {
    std::vector<const char*> present;
    const char* garbage;  // a file named like a library that is not one
    const char* message_start;
  };
  const Case cases[] = {
      {{"libggml.so", "libllama.so"}, nullptr, "libggml-base.so not found in "},
      {{"libggml.so", "libggml-base.so"}, nullptr, "libllama.so not found in "},
      {{"libggml-base.so", "libllama.so"}, "libggml.so", "failed to load "},
  };
  for (const Case& c : cases) {
    // Each case starts from an emptied folder. Its canonical path stays the same, but no load of
    // it ever succeeded, so no cached binding hides the fault.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const char* name : c.present) copy_engine_file(name, name);
    std::string expected = c.message_start + fs::canonical(dir_).string();
    if (c.garbage) {
      std::ofstream(dir_ / c.garbage) << "not a shared library\n";
      // For a garbage file, the message names that file, and the loader's reason follows the
      // colon.
      expected = c.message_start + (fs::canonical(dir_) / c.garbage).string() + ": ";
    }
    auto engine = Engine::load(dir_);
    ASSERT_FALSE(engine.ok()) << expected;
    if (c.garbage) {
      EXPECT_TRUE(engine.error().message().starts_with(expected)) << engine.error();
      EXPECT_GT(engine.error().message().size(), expected.size()) << "no loader reason";
    } else {
      EXPECT_EQ(engine.error().message(), expected);
    }
  }
}

TEST_F(TempDir, MissingSymbolFailsAndIsNotCached) {
  copy_engine_file("libggml.so", "libggml.so");
  copy_engine_file("libggml-base.so", "libggml-base.so");
  // This library loads but lacks llama_memory_seq_keep, so binding fails at that symbol.
  fs::copy_file(STUB_LLAMA_LIBRARY, dir_ / "libllama.so");
  // Two attempts: a failed bind is not cached, so the second attempt fails the same way instead of
  // returning a half-bound Api.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto engine = Engine::load(dir_);
    ASSERT_FALSE(engine.ok());
    EXPECT_TRUE(engine.error().message().starts_with("missing symbol llama_memory_seq_keep: "))
        << engine.error();
  }
}

// Expects a machine with no GPU.
TEST(EngineLoad, CpuOnlyMachineListsNoGpu) {
  auto engine = Engine::load(kEngineDir);
  ASSERT_TRUE(engine.ok()) << engine.error();
  EXPECT_TRUE(engine->gpu_devices().empty());
}

TEST(EngineLoad, CudaBackendMissingFailsAndKeepsTheBinding) {
  auto engine = Engine::load(kEngineDir);
  ASSERT_TRUE(engine.ok()) << engine.error();
  // This machine offers no CUDA device, so the call fails with the fixed message.
  auto cuda = engine->load_cuda_backend(kEngineDir);
  ASSERT_FALSE(cuda.ok());
  EXPECT_EQ(cuda.error().message(),
            "CUDA could not initialize. Check the NVIDIA driver or choose Vulkan / CPU.");
  // The failure leaves the cached binding in place.
  auto again = Engine::load(kEngineDir);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(&again->api(), &engine->api());

  // Giving the length 10 keeps the embedded NUL, where the literal alone would end.
  auto with_nul = engine->load_cuda_backend(fs::path(std::string("/opt/cu\0da", 10)));
  ASSERT_FALSE(with_nul.ok());
  EXPECT_EQ(with_nul.error().message(), "CUDA path contains NUL");
}

// Loading a model that does not exist makes the engine log; whether that
// reaches standard error depends on VELLORAN_LLM_LOG.
std::string log_of_failed_load() {
  // Stderr is captured across both the engine load and the model load, because the log setting is
  // decided by the first load of the process.
  testing::internal::CaptureStderr();
  auto engine = Engine::load(kEngineDir);
  if (engine.ok()) (void)engine->load_model("/nonexistent/model.gguf", 0, true, std::nullopt);
  return testing::internal::GetCapturedStderr();
}

TEST(EngineLog, SilentByDefault) {
  if (platform::testing::ran_in_own_process()) return;
  // With the variable unset before the first load, the engine stays silent, so the failed model
  // load writes nothing.
  unsetenv("VELLORAN_LLM_LOG");
  EXPECT_EQ(log_of_failed_load(), "");
}

TEST(EngineLog, EmptyVariableKeepsTheEngineLog) {
  if (platform::testing::ran_in_own_process()) return;
  // An empty value still counts as set, so the engine's log is kept.
  setenv("VELLORAN_LLM_LOG", "", 1);
  EXPECT_NE(log_of_failed_load(), "");
}

class ModelLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = Engine::load(kEngineDir);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    // Uses emplace because Engine has no default constructor and is made only by load.
    engine_.emplace(std::move(loaded).value());
  }
  std::optional<Engine> engine_;
};

TEST_F(ModelLoad, CpuInAnyCaseIsCpuOnly) {
  for (const char* backend : {"CPU", "cpu", "Cpu"}) {
    // The backend name alone makes a model cpu_only, whatever gpu_layers or load_flag asks for.
    auto model = engine_->load_model(kModelsDir / "random.gguf", -1, true, backend);
    ASSERT_TRUE(model.ok()) << backend << ": " << model.error();
    EXPECT_TRUE(model->cpu_only()) << backend;
  }
  // With no backend named, the model is not marked cpu_only, even on this CPU-only machine.
  auto any = engine_->load_model(kModelsDir / "random.gguf", -1, false, std::nullopt);
  ASSERT_TRUE(any.ok()) << any.error();
  EXPECT_FALSE(any->cpu_only());
}

TEST_F(ModelLoad, UnavailableBackendIsNamed) {
  // None of these backends has a device here, so each fails with its name spelled as it was given.
  for (const char* backend : {"Vulkan", "metal", "CUDA"}) {
    auto model = engine_->load_model(kModelsDir / "random.gguf", -1, true, backend);
    ASSERT_FALSE(model.ok());
    EXPECT_EQ(model.error().message(),
              std::string(backend) + " is unavailable; choose another execution provider");
  }
}

TEST_F(ModelLoad, BadFilesFailWithTheirPath) {
  for (const char* name : {"missing.gguf", "corrupt.gguf", "truncated.gguf"}) {
    fs::path file = kModelsDir / name;
    // The path with no backend, loaded without the lock, and the locked CPU path must give the
    // same message.
    for (auto backend : {std::optional<std::string_view>{}, std::optional<std::string_view>{"CPU"}}) {
      auto model = engine_->load_model(file, 0, true, backend);
      ASSERT_FALSE(model.ok()) << name;
      EXPECT_EQ(model.error().message(), "failed to load model " + file.string());
    }
  }
  // Checked before the engine sees the path, which would end at the NUL.
  fs::path with_nul = std::string("/nonexistent/a\0b.gguf", 21);
  // Giving the length 21 keeps the NUL inside the path.
  for (auto backend : {std::optional<std::string_view>{}, std::optional<std::string_view>{"cpu"}}) {
    auto model = engine_->load_model(with_nul, 0, true, backend);
    ASSERT_FALSE(model.ok());
    EXPECT_EQ(model.error().message(), "model path contains NUL");
  }
}

}  // namespace
}  // namespace velloran_llm
