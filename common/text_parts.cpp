#include "common/text_parts.h"

#include <algorithm>

TextParts::TextParts(std::vector<std::string> parts) : parts_(std::move(parts)) {
  ends_.reserve(parts_.size());
  std::size_t end = 0;
  for (const auto& p : parts_) ends_.push_back(end += p.size());
}

std::string_view TextParts::runAt(std::size_t offset) const {
  // The first part that ends past offset (empty parts end where the one before them does).
  const auto at = std::upper_bound(ends_.begin(), ends_.end(), offset);
  if (at == ends_.end()) return {};
  const auto part = static_cast<std::size_t>(at - ends_.begin());
  const std::size_t begin = *at - parts_[part].size();
  return std::string_view(parts_[part]).substr(offset - begin);
}

std::string TextParts::joined() const {
  std::string out;
  out.reserve(size());
  for (const auto& p : parts_) out += p;
  return out;
}
