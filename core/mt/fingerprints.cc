/*
 * Wraps libexttextcat fingerprints. The constructor loads one handle per readable name, and
 * entries_ owns those handles until the destructor frees them. closest builds a temporary
 * fingerprint of the text, compares it with each loaded entry whose name was asked for, and keeps
 * the smallest distance. Handle frees its handle on every early return; release hands ownership to
 * entries_.
 */
#include "core/mt/fingerprints.h"

#include <climits>
// clang-format off
#include <libexttextcat/constants.h>
#include <libexttextcat/fingerprint.h>
// clang-format on

#include <algorithm>
#include <utility>

namespace velloran_core::mt {

// The handle is owned by the Fingerprints object and freed only in its destructor.
struct Fingerprints::Entry {
  std::string name;
  void* handle;
};

namespace {

// A libexttextcat fingerprint handle, freed on every path.
struct Handle {
  // Loaded and temporary fingerprints get the same property, so their n-grams compare alike.
  explicit Handle(const char* name) : value(fp_Init(name)) {
    if (value != nullptr) fp_SetProperty(value, TCPROP_UTF8AWARE, TC_TRUE);
  }
  ~Handle() {
    if (value != nullptr) fp_Done(value);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  void* release() { return std::exchange(value, nullptr); }
  void* value;
};

}  // namespace

Fingerprints::Fingerprints(const std::string& folder, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    Handle handle(name.c_str());
    const std::string file = folder + "/" + name + ".lm";
    // On a failed read the Handle destructor frees the handle, and the name is left out.
    if (handle.value != nullptr && fp_Read(handle.value, file.c_str(), MAXNGRAMS) == 1) {
      entries_.push_back({name, handle.release()});
    }
  }
}

Fingerprints::~Fingerprints() {
  for (const Entry& entry : entries_) fp_Done(entry.handle);
}

std::optional<std::string> Fingerprints::closest(std::string_view text,
                                                 const std::vector<std::string>& names) const {
  Handle unknown("text");
  if (unknown.value == nullptr ||
      fp_Create(unknown.value, text.data(), static_cast<uint4>(text.size()), MAXNGRAMS) != 1) {
    return std::nullopt;
  }
  std::optional<std::string> best;
  sint4 best_distance = 0;
  for (const Entry& entry : entries_) {
    if (std::find(names.begin(), names.end(), entry.name) == names.end()) continue;
    const sint4 distance = fp_Compare(entry.handle, unknown.value, MAXSCORE);
    // The smaller distance is closer; on a tie the entry loaded first wins.
    if (!best || distance < best_distance) {
      best = entry.name;
      best_distance = distance;
    }
  }
  // Nothing when no loaded entry matches any of the names.
  return best;
}

}  // namespace velloran_core::mt
