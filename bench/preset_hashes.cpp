// Prints the SHA-256 of every built-in preset's pixels at native sizes 64, 256 and 512: the master
// render (one thread, as a pack makes it), the preview render (every core, as the page's preview
// makes it) and the preview's PNG bytes. Two builds that print the same lines draw the same pixels.
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/png.h"
#include "studio/pack.h"
#include "studio/presets.h"
#include "studio/preview.h"
#include "studio/render.h"

namespace {

std::string sha256(const void* data, std::size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

}  // namespace

int main() {
  const std::vector<StudioRequest> all = allStudioPresets();
  int failures = 0;
  for (const StudioRequest& preset : all) {
    for (std::int64_t size : {64, 256, 512}) {
      StudioRequest r = preset;
      r.Size = size;
      Result<Image> master = renderStudio(masterSize(size), r, 1);
      Result<Image> preview = renderStudio(static_cast<int>(previewEdge(size)), r);
      std::string png;
      if (!master || !preview || !encodePNGInto(*preview, png)) {
        std::printf("%s %lld error\n", r.Name.c_str(), static_cast<long long>(size));
        ++failures;
        continue;
      }
      std::printf("%-16s %3lld master %4d %s preview %3d %s png %s\n", r.Name.c_str(), static_cast<long long>(size),
                  master->width, sha256(master->rgba.data(), master->rgba.size()).c_str(), preview->width,
                  sha256(preview->rgba.data(), preview->rgba.size()).c_str(), sha256(png.data(), png.size()).c_str());
    }
  }
  return failures == 0 ? 0 : 1;
}
