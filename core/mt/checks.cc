/*
 * Decides which texts skip the model and checks what the model sends back. passthrough runs before
 * translation; clean_output then validate run on each answer, and validate expects the cleaned
 * answer. clean_output strips a leading empty thought channel, leading rule lines and enclosing
 * quotes. validate bounds the answer's length against the source and requires every protected
 * token of the source to reappear verbatim.
 */
#include "core/mt/checks.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <vector>

#include "platform/text.h"
#include "platform/utf8.h"

namespace velloran_core::mt {
namespace {

// Removed only as an exact prefix after trimming, newline included.
constexpr std::string_view kThoughtMarker = "<|channel>thought\n<channel|>";

// Only the four ASCII punctuation ranges count, so a line made of non-ASCII dashes is not a rule
// line.
bool is_ascii_punctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}

bool is_punctuation_only(std::string_view text) {
  // An empty line is not punctuation-only, so an empty source still lets rule lines be stripped.
  return !text.empty() && std::all_of(text.begin(), text.end(), is_ascii_punctuation);
}

// The Unicode Alphabetic property: letters of every script, not digits.
bool has_alphabetic(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (u_isUAlphabetic(static_cast<UChar32>(platform::next_char(text, pos)))) return true;
  }
  return false;
}

bool is_email_like(std::string_view word) {
  return word.find('@') != std::string_view::npos && word.find('.') != std::string_view::npos &&
         !word.starts_with('@');
}

// The source's first line, trimmed.
std::string_view first_line(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  // The '\r' goes only when a newline was found, so "---\r\nText" yields "---".
  if (line.size() < text.size() && line.ends_with('\r')) line.remove_suffix(1);
  return platform::trim(line);
}

// Web addresses and e-mail-like words without trailing sentence punctuation,
// and every brace span, which may hold further "{" and cross white space.
std::vector<std::string_view> protected_tokens(std::string_view source) {
  std::vector<std::string_view> tokens;
  for (std::string_view word : platform::split_words(source)) {
    while (!word.empty() &&
           std::string_view(",.!);?]").find(word.back()) != std::string_view::npos) {
      word.remove_suffix(1);
    }
    if (word.empty()) continue;
    if (word.starts_with("http://") || word.starts_with("https://") || is_email_like(word)) {
      tokens.push_back(word);
    }
  }
  // Each span runs from a '{' to the next '}', so "{a {b}" is one token; an unclosed '{' ends the
  // scan.
  for (std::size_t open = source.find('{'); open != std::string_view::npos;) {
    const std::size_t close = source.find('}', open);
    if (close == std::string_view::npos) break;
    tokens.push_back(source.substr(open, close - open + 1));
    open = source.find('{', close + 1);
  }
  return tokens;
}

}  // namespace

bool passthrough(std::string_view text) {
  const std::string_view trimmed = platform::trim(text);
  // Texts such as "12:30" or "---" have no letter and are copied unchanged.
  if (trimmed.empty() || !has_alphabetic(trimmed)) return true;
  const std::vector<std::string_view> words = platform::split_words(trimmed);
  // Several words go to the model even when one of them is an address.
  if (words.size() != 1) return false;
  const std::string_view word = words.front();
  if (word.starts_with("http://") || word.starts_with("https://") || word.starts_with("www.")) {
    return true;
  }
  return is_email_like(word);
}

std::string clean_output(std::string_view source, std::string_view answer) {
  answer = platform::trim(answer);
  if (answer.starts_with(kThoughtMarker))
    answer = platform::trim_start(answer.substr(kThoughtMarker.size()));

  const std::string_view trimmed_source = platform::trim(source);
  // A model often opens with a rule line such as "---"; keep it only when the
  // source itself opens with one.
  if (!is_punctuation_only(first_line(trimmed_source))) {
    // The last line has no newline after it, so an answer that is only "---" is never emptied
    // here.
    for (std::size_t feed = answer.find('\n'); feed != std::string_view::npos;
         feed = answer.find('\n')) {
      if (!is_punctuation_only(platform::trim(answer.substr(0, feed)))) break;
      answer = platform::trim_start(answer.substr(feed + 1));
    }
  }

  const bool source_quoted =
      !trimmed_source.empty() && (trimmed_source.front() == '"' || trimmed_source.back() == '"');
  // Every quote at either end goes, e.g. "\"\"Hi\"" becomes "Hi".
  if (!source_quoted) {
    while (answer.starts_with('"')) answer.remove_prefix(1);
    while (answer.ends_with('"')) answer.remove_suffix(1);
  }
  return std::string(platform::trim(answer));
}

bool validate(std::string_view source, std::string_view answer) {
  answer = platform::trim(answer);
  if (answer.empty()) return false;
  // For a 100-character source the answer needs 13 to 864 characters (8·13 ≥ 100, 8·100 + 64).
  const std::size_t source_chars = std::max<std::size_t>(platform::count_chars(source), 1);
  const std::size_t answer_chars = platform::count_chars(answer);
  if (source_chars > 8 * answer_chars || answer_chars > 8 * source_chars + 64) return false;
  // Placeholders like "{name}" must survive byte for byte, untranslated.
  for (std::string_view token : protected_tokens(source)) {
    if (answer.find(token) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace velloran_core::mt
