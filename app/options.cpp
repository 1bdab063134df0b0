/*
 * Turns the program's arguments into an Options value, or into an error text naming the argument
 * at fault. One pass from left to right splits each argument into a name and an optional value,
 * takes a missing value from the following argument, then checks and stores it. The first fault
 * ends the parse, so a caller never gets half-filled options. An option given twice keeps its last
 * value.
 */
#include "app/options.h"

#include <charconv>

std::string usageText() {
  return "Usage of vantorel:\n"
         "  -dir string\n"
         "    \tQuake II installation directory to open at startup\n"
         "  -memory-budget int\n"
         "    \tMebibytes that image decodes, previews and exports may hold at once (default: sized from the "
         "machine's memory)\n"
         "  -no-browser\n"
         "    \tDo not open default browser\n"
         "  -port int\n"
         "    \tLocal web server port (default: random)\n"
         "  -remote-base string\n"
         "    \tHTTPS address of the online texture archive, ending in \"/\" (default \"" +
         std::string(kDefaultRemoteBase) +
         "\")\n"
         "  -remote-ca string\n"
         "    \tPEM file of extra certificate authorities trusted for the online archive\n"
         "  -remote-palette-retry int\n"
         "    \tSeconds before a failed fetch of the online archive's palette is tried again (default 60)\n";
}

namespace {

// Seconds or mebibytes: more than a year, or a petabyte, is no setting anyone means.
constexpr std::int64_t kMaxOptionNumber = 1000000000;

bool validRemoteBase(const std::string& url) {
  const std::string scheme = "https://";
  // An empty url already fails the prefix comparison, so back() is never called on an empty
  // string.
  if (url.compare(0, scheme.size(), scheme) != 0 || url.back() != '/') return false;
  const auto hostEnd = url.find('/', scheme.size());
  return hostEnd != scheme.size() && url.find_first_of("?# \t\r\n\\", scheme.size()) == std::string::npos;
}

}  // namespace

Result<Options> parseOptions(const std::vector<std::string>& args) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    if (a.size() < 2 || a[0] != '-') return err("unexpected argument: " + a);
    std::string name = a.substr(a[1] == '-' ? 2 : 1);
    // After one or two dashes are removed, "--" leaves nothing, "---port" leaves "-port" and "-=5"
    // leaves "=5"; all three are refused here.
    if (name.empty() || name[0] == '-' || name[0] == '=') return err("bad flag syntax: " + a);
    std::string value;
    bool hasValue = false;
    // Only the first "=" splits, so "-dir=a=b" gives the value "a=b". "-dir=" counts as having an
    // empty value and does not take the next argument.
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    // Help ends the parse at once: faults in later arguments go unreported, while one in an
    // earlier argument has already been returned.
    if (name == "h" || name == "help") {
      o.help = true;
      return o;
    }
    if (name == "no-browser") {
      // A boolean takes its value only after "=". In "-no-browser false" the second word is read
      // as an argument of its own and refused.
      if (hasValue) {
        if (value == "true" || value == "1") o.noBrowser = true;
        else if (value == "false" || value == "0") o.noBrowser = false;
        else return err("invalid boolean value \"" + value + "\" for -no-browser");
      } else {
        o.noBrowser = true;
      }
      continue;
    }
    // Unknown names are refused before a value is fetched, so a mistyped last option is reported
    // as undefined and not as lacking an argument.
    if (name != "dir" && name != "port" && name != "remote-base" && name != "remote-ca" &&
        name != "remote-palette-retry" && name != "memory-budget") {
      return err("flag provided but not defined: -" + name);
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) return err("flag needs an argument: -" + name);
      // The next argument is taken as it stands, even with a leading dash: "-dir -port" sets dir
      // to "-port".
      value = args[++i];
    }
    if (name == "dir") {
      o.dir = value;
    } else if (name == "port") {
      int port = -1;
      const auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
      // from_chars stops at the first character that doesn't fit, so the end pointer must be
      // checked too: "80x" parses as 80 but is refused.
      if (ec != std::errc() || p != value.data() + value.size() || port < 0 || port > 65535) {
        return err("invalid value \"" + value + "\" for flag -port");
      }
      o.port = port;
    } else if (name == "remote-palette-retry" || name == "memory-budget") {
      // Whole seconds, or whole mebibytes above zero.
      std::int64_t n = -1;
      const auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      // A budget of 0 is refused because 0 in Options means sized from the machine; a retry of 0
      // seconds is accepted.
      const std::int64_t least = name == "memory-budget" ? 1 : 0;
      if (ec != std::errc() || p != value.data() + value.size() || n < least || n > kMaxOptionNumber) {
        return err("invalid value \"" + value + "\" for flag -" + name);
      }
      if (name == "memory-budget") {
        // The upper limit keeps this product within 64 bits: 1000000000 MiB is about 1.05e15
        // bytes. A value of 512 becomes 536870912.
        o.memoryBudget = n * 1024 * 1024;
      } else {
        o.paletteRetry = std::chrono::seconds(n);
      }
    } else if (name == "remote-base") {
      if (!validRemoteBase(value)) {
        return err("invalid value \"" + value + "\" for flag -remote-base: an https URL ending in \"/\" is required");
      }
      o.remoteBase = value;
    } else {
      o.remoteCA = value;
    }
  }
  return o;
}
