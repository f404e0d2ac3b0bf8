// Where a file job writes its translated copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velloran_desktop::worker {

// stem.to.ext for a document: the file stem as text with its case kept
// ("document" when the path has none), the target code as sent, and the
// extension lower-cased ("txt" when there is none). "Report.DOCX" to "de"
// gives "Report.de.docx".
std::string output_file_name(const std::filesystem::path& document, std::string_view to);

// The error text for a target code that could not name a file inside the
// job's folder (a path separator or a NUL byte), or nothing when it is fine.
std::optional<std::string> check_target_code(std::string_view to);

// <config>/output/job-<id>.
std::filesystem::path job_output_dir(const std::filesystem::path& config_dir, std::uint64_t id);

// The document's file name as text, "document" when the path has none.
std::string document_name(const std::filesystem::path& document);

}  // namespace velloran_desktop::worker
