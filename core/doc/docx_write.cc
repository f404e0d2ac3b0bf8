#include <unordered_map>

#include "core/doc/docx.h"
#include "core/doc/file_io.h"
#include "core/doc/limits.h"
#include "core/doc/xml_scan.h"
#include "core/doc/zip_archive.h"
#include "platform/platform.h"
#include "platform/replace_file.h"
#include "platform/utf8.h"

namespace velloran_core::doc::docx {
namespace {

constexpr int kDeflateLevel = 6;

// The only control characters XML 1.0 allows in content.
bool is_xml_control(unsigned char c) { return c == '\t' || c == '\n' || c == '\r'; }

// What a node receives: a fill node the translation of its paragraph, or
// the paragraph's source text when there is none; a clear node nothing.
std::string_view node_text(const TNode& node, const std::vector<Segment>& segments,
                           std::span<const std::optional<std::string>> translations) {
  if (node.role != Role::Fill) return {};
  const std::optional<std::string>& translation = translations[node.segment];
  return translation ? std::string_view(*translation) : std::string_view(segments[node.segment].text);
}

// Copies the part, replacing the content of the w:t elements to fill or
// clear; everything else is copied from the source bytes as it was read.
class PartRewriter : public XmlHandler {
 public:
  PartRewriter(std::string_view xml, const PartMap& map, const std::vector<Segment>& segments,
               std::span<const std::optional<std::string>> translations)
      : xml_(xml), map_(map), segments_(segments), translations_(translations) {
    out_.reserve(xml.size() + xml.size() / 8);
  }

  bool on_event(const XmlEvent& e) override {
    if (e.name != "w:t") return true;
    switch (e.kind) {
      case XmlEventKind::Start: {
        const TNode* node = next_node();
        if (replacing_depth_ > 0) {
          ++replacing_depth_;  // a w:t nested in the one being replaced
        } else if (node != nullptr && node->role != Role::Leave) {
          copy_until(e.offset);
          out_ += preserve_space(e.raw);
          out_ += escape_text(text_for(*node));
          replacing_depth_ = 1;
        }
        break;
      }
      case XmlEventKind::Empty: {
        const TNode* node = next_node();
        if (replacing_depth_ > 0 || node == nullptr || node->role != Role::Fill) break;
        const std::string text = escape_text(text_for(*node));
        if (text.empty()) break;
        copy_until(e.offset);
        out_ += preserve_space(e.raw);
        out_ += text;
        out_ += "</w:t>";
        copied_ = e.offset + e.raw.size();
        break;
      }
      case XmlEventKind::End:
        if (replacing_depth_ > 0 && --replacing_depth_ == 0) {
          out_ += e.raw;
          copied_ = e.offset + e.raw.size();
        }
        break;
      case XmlEventKind::Text:
        break;
    }
    return true;
  }

  bool replacing() const { return replacing_depth_ > 0; }

  std::string finish() {
    copy_until(xml_.size());
    return std::move(out_);
  }

 private:
  const TNode* next_node() {
    const std::size_t k = count_++;
    return k < map_.nodes.size() ? &map_.nodes[k] : nullptr;
  }

  std::string_view text_for(const TNode& node) const { return node_text(node, segments_, translations_); }

  void copy_until(std::size_t offset) {
    out_.append(xml_, copied_, offset - copied_);
    copied_ = offset;
  }

  std::string_view xml_;
  const PartMap& map_;
  const std::vector<Segment>& segments_;
  std::span<const std::optional<std::string>> translations_;
  std::string out_;
  std::size_t copied_ = 0;
  std::size_t count_ = 0;
  int replacing_depth_ = 0;
};

}  // namespace

std::string escape_text(std::string_view text) {
  std::string repaired;
  std::string_view s = text;
  if (!platform::is_valid_utf8(text)) {
    repaired = platform::to_utf8_lossy(text);
    s = repaired;
  }
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto byte = static_cast<unsigned char>(s[i]);
    switch (byte) {
      case '&': out += "&amp;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      case '\'': out += "&apos;"; continue;
      case '"': out += "&quot;"; continue;
      default: break;
    }
    if (byte < 0x20) {
      if (is_xml_control(byte)) out += s[i];
      continue;
    }
    // U+FFFE and U+FFFF, the only other characters XML 1.0 forbids in valid
    // UTF-8, are EF BF BE and EF BF BF.
    if (byte == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xBE) {
      i += 2;
      continue;
    }
    out += s[i];
  }
  return out;
}

std::string preserve_space(std::string_view tag) {
  std::string out = "<w:t";
  for (const RawAttribute& attribute : raw_attributes(tag)) {
    if (attribute.name == "xml:space") continue;
    out += ' ';
    out += attribute.name;
    out += '=';
    out += attribute.quote;
    out += attribute.value;
    out += attribute.quote;
  }
  out += " xml:space=\"preserve\">";
  return out;
}

// Rewrites a part known to be the one the map was made from: the reader
// has parsed these very bytes, so the recorded positions are exact. Gives
// what the event-by-event rewrite gives, without parsing again.
std::string splice_part(std::string_view xml, const PartMap& map, const std::vector<Segment>& segments,
                        std::span<const std::optional<std::string>> translations) {
  std::string out;
  out.reserve(xml.size() + xml.size() / 8);
  std::size_t copied = 0;
  for (const TNode& node : map.nodes) {
    // Leave nodes, and nodes inside an element already replaced, stay.
    if (node.role == Role::Leave || node.begin < copied) continue;
    const std::string_view tag = xml.substr(node.begin, node.open_end - node.begin);
    const bool empty_element = node.open_end == node.end;
    const std::string escaped = escape_text(node_text(node, segments, translations));
    if (empty_element && escaped.empty()) continue;
    out.append(xml, copied, node.begin - copied);
    out += preserve_space(tag);
    out += escaped;
    if (empty_element) {
      out += "</w:t>";
    } else {
      out.append(xml, node.close_begin, node.end - node.close_begin);
    }
    copied = node.end;
  }
  out.append(xml, copied);
  return out;
}

Result<std::string> rewrite_part(std::string_view xml, const PartMap& map,
                                 const std::vector<Segment>& segments,
                                 std::span<const std::optional<std::string>> translations) {
  if (xml.size() == map.source_size && part_hash(xml) == map.source_hash) {
    return splice_part(xml, map, segments, translations);
  }
  PartRewriter rewriter(xml, map, segments, translations);
  XmlFailure failure;
  if (!scan_xml(xml, rewriter, failure)) {
    if (failure.ended_early && rewriter.replacing()) return fail_with("unterminated <w:t>");
    return fail_with("xml: " + failure.message);
  }
  return rewriter.finish();
}

Result<void> DocxDoc::write_translated(std::span<const std::optional<std::string>> translations,
                                       const std::filesystem::path& output) const {
  bool open_failed = false;
  auto bytes = read_file(path, kMaxPackageBytes, &open_failed);
  if (!bytes && open_failed) {
    return fail_with("re-opening " + platform::path_to_text(path), std::move(bytes).error());
  }
  if (!bytes) return platform::fail(std::move(bytes).error());
  auto source = ZipReader::open(std::move(*bytes));
  if (!source) return platform::fail(std::move(source).error());

  // Created now, but the output path itself only changes once the whole
  // package is written: it may name the source.
  auto file = platform::ReplacementFile::create(output);
  if (!file) return fail_with("creating " + platform::path_to_text(output), system_error(file.error()));
  auto package = ZipWriter::create();
  if (!package) return platform::fail(std::move(package).error());

  std::unordered_map<std::string_view, const PartMap*> maps;
  for (const PartMap& part : parts) maps.emplace(part.name, &part);

  for (std::size_t i = 0; i < source->entry_count(); ++i) {
    auto name = source->name(i);
    if (!name) return platform::fail(std::move(name).error());
    const auto map = maps.find(*name);
    if (map == maps.end()) {
      // Copied while the package is finished, so that images and other
      // media never sit in memory all at once.
      if (auto added = package->add_copy(*source, i, kDeflateLevel); !added) return added;
      continue;
    }
    auto content = source->read(i, kMaxPartBytes);
    if (!content) return platform::fail(std::move(content).error());
    auto rewritten = rewrite_part(*content, *map->second, segments, translations);
    if (!rewritten) return fail_with("rewriting " + *name, std::move(rewritten).error());
    if (auto added = package->add(*name, std::move(*rewritten), kDeflateLevel); !added) return added;
  }
  auto finished = package->finish([&](std::string_view piece) -> Result<void> {
    if (auto written = file->write(piece); !written) return platform::fail(system_error(written.error()));
    return {};
  });
  if (!finished) return finished;
  if (auto committed = file->commit(); !committed) return platform::fail(system_error(committed.error()));
  return {};
}

}  // namespace velloran_core::doc::docx
