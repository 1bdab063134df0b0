// SharedText: a text that many values hold alike (the file of an archive's members), kept once.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

// Copies share the one text instead of copying its bytes; the text never changes once made.
class SharedText {
 public:
  SharedText() = default;
  SharedText(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}  // NOLINT: implicit
  SharedText(const char* text) : SharedText(std::string(text)) {}                                 // NOLINT: implicit

  const std::string& str() const { return text_ ? *text_ : empty(); }
  operator const std::string&() const { return str(); }  // NOLINT: implicit

  friend bool operator==(const SharedText& a, std::string_view b) { return a.str() == b; }
  friend std::ostream& operator<<(std::ostream& out, const SharedText& t);

 private:
  static const std::string& empty();
  std::shared_ptr<const std::string> text_;
};
