// The test model files, each built entirely in memory. The same inputs give
// the same bytes on every run and machine.
#pragma once

#include <string>
#include <vector>

namespace velloran_testmodels {

struct ModelFile {
  std::string name;      // file name, e.g. "successor.gguf"
  std::string contents;  // the complete file
};

// random.gguf, successor.gguf, always-end.gguf, corrupt.gguf, truncated.gguf.
std::vector<ModelFile> make_model_files();

}  // namespace velloran_testmodels
