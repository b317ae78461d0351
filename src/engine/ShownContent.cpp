/*
 * Keeps one process-wide list of visible contents, at most one entry per content code, with a
 * counter that readers compare to notice changes.
 */
#include "engine/ShownContent.h"

#include <algorithm>

namespace arstage {
namespace {
std::vector<ShownContent>& Entries() {
  static std::vector<ShownContent> entries;
  return entries;
}
unsigned& Gen() {
  static unsigned generation = 0;
  return generation;
}
}  // namespace

void ShownContents::Show(const ShownContent& entry) {
  auto& all = Entries();
  auto it = std::find_if(all.begin(), all.end(), [&](const ShownContent& e) { return e.content == entry.content; });
  if (it == all.end())
    all.push_back(entry);
  else
    *it = entry;
  // Counts even when the new entry equals the old one.
  ++Gen();
}

void ShownContents::Hide(const std::string& content) {
  auto& all = Entries();
  auto before = all.size();
  all.erase(std::remove_if(all.begin(), all.end(), [&](const ShownContent& e) { return e.content == content; }),
            all.end());
  if (all.size() != before) ++Gen();
}

void ShownContents::Clear() {
  // Checked before clearing, so clearing an empty list does not count as a change.
  if (!Entries().empty()) ++Gen();
  Entries().clear();
}

const std::vector<ShownContent>& ShownContents::All() { return Entries(); }
unsigned ShownContents::Generation() { return Gen(); }

}  // namespace arstage
