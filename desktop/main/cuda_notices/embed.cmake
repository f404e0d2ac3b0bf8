# Writes a C++ source that holds the concatenated notices texts as bytes.
# Arguments: OUTPUT, INPUTS (files separated by "|").
string(REPLACE "|" ";" INPUTS "${INPUTS}")
set(bytes "")
set(length 0)
foreach(input IN LISTS INPUTS)
  file(READ ${input} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR length "${length} + ${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  string(APPEND bytes "${hex}")
endforeach()
string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.new
"// Generated from desktop/main/cuda_notices; do not edit.
#include \"desktop/main/cuda_download.h\"

namespace velloran_desktop::cuda {
namespace {
const unsigned char kNotices[] = {
${bytes}
};
}  // namespace

std::string_view notices_text() {
  return std::string_view(reinterpret_cast<const char*>(kNotices), ${length});
}

}  // namespace velloran_desktop::cuda
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
