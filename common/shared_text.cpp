/*
 * Supplies the static string behind an unset SharedText, and stream output.
 */
#include "common/shared_text.h"

#include <ostream>

const std::string& SharedText::empty() {
  static const std::string none;
  return none;
}

std::ostream& operator<<(std::ostream& out, const SharedText& t) { return out << t.str(); }
