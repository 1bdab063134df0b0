// Listing parser throughput: typical index pages, many links, and large pages without links.
#include <benchmark/benchmark.h>

#include <string>

#include "remote/entities.h"
#include "remote/listing.h"
#include "remote/path.h"

namespace {

// Every fifth entry, starting with entry 0, is a folder with a trailing slash and the rest are
// .wal files, so 100 links give 20 folders and 80 files.
std::string indexPage(int links) {
  std::string page = "<html><head><title>Index of /textures/metal</title></head><body><table>\n";
  for (int i = 0; i < links; ++i) {
    const std::string n = "tex_" + std::to_string(i) + (i % 5 == 0 ? "/" : ".wal");
    page += "<tr><td valign=\"top\"><img src=\"/icons/image2.gif\" alt=\"[IMG]\"></td><td><a href=\"" + n + "\">" + n +
            "</a></td><td align=\"right\">2004-01-01 12:00  </td><td align=\"right\"> 21K</td></tr>\n";
  }
  return page + "</table></body></html>\n";
}

// The page is built once, before the loop; sorting is timed along with parsing. The argument
// counts links, not bytes, so throughput is taken from the page's real size.
void BM_ParseListing(benchmark::State& state) {
  const std::string page = indexPage(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto items = parseListing("textures/metal/", page);
    sortListing(items);
    benchmark::DoNotOptimize(items);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
}
BENCHMARK(BM_ParseListing)->Arg(100)->Arg(5000);

// With no '<' anywhere, the parser finds no tag to stop at. Comparing bytes per second at 1 MiB
// and 8 MiB shows whether the cost stays linear.
void BM_ParseLinklessPage(benchmark::State& state) {
  const std::string page(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(parseListing("textures/", page));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ParseLinklessPage)->Arg(1 << 20)->Arg(8 << 20);

// No anchor has its closing tag, so a search for one that ran to the end of the page from each
// anchor would be quadratic. Each anchor is 16 bytes: 1 MiB holds 65536 of them.
void BM_ParseUnclosedAnchors(benchmark::State& state) {
  std::string page;
  while (page.size() < static_cast<std::size_t>(state.range(0))) page += "<a href=\"x.wal\">";
  for (auto _ : state) benchmark::DoNotOptimize(parseListing("textures/", page));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
}
BENCHMARK(BM_ParseUnclosedAnchors)->Arg(1 << 20)->Arg(4 << 20);

// Mixes named, decimal, hexadecimal and unknown entities with plain text.
void BM_DecodeEntities(benchmark::State& state) {
  std::string text;
  while (text.size() < (1u << 20)) text += "Tom &amp; Jerry &eacute;t&eacute; &#233; &#x27;s &unknown; ";
  for (auto _ : state) benchmark::DoNotOptimize(decodeEntities(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_DecodeEntities);

// Covers a doubled slash, "." and ".." segments and a space in one path.
void BM_CleanRemote(benchmark::State& state) {
  const std::string path = "textures//e1u1/./../e1u2/metal/rust y.wal";
  for (auto _ : state) benchmark::DoNotOptimize(cleanRemote(path));
}
BENCHMARK(BM_CleanRemote);

}  // namespace
