/*
 * Turns a request body into a finished Reply: the body is decoded, memory is reserved for the
 * footprint computed from the decoded request, and the PNG or ZIP is then built straight into the
 * reply's body. A failure in decoding or building returns a text reply with the error instead. On
 * success the lease moves into the reply, so the reservation outlives the function.
 */
#include "app/studio_replies.h"

#include "imaging/png.h"
#include "studio/footprint.h"
#include "studio/pack.h"
#include "studio/presets.h"
#include "studio/preview.h"
#include "studio/render.h"

namespace {

// The value of a quoted header parameter: '"' and '\' escaped.
std::string quoted(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string packFileName(const StudioPackRequest& request) {
  std::string name;
  if (request.Mode == "single") {
    name = "Vantorel-" + request.Single.Name + "-v" + kStudioVersion + ".zip";
  } else if (request.Mode == "creative") {
    name = std::string("Vantorel-Creative-Collection-v") + kStudioVersion + ".zip";
  } else if (request.Mode == "architecture") {
    name = std::string("Vantorel-Architectural-Collection-v") + kStudioVersion + ".zip";
  } else {
    name = "Vantorel-Industrial-" + request.Mode + "-v" + kStudioVersion + ".zip";
  }
  // Drops everything up to the last separator of either kind: a single recipe named "a/b" gives
  // "Vantorel-a/b-v...", which is cut to "b-v...".
  const std::size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

Reply studioPreview(std::string_view body, MemoryBudget& budget) {
  Result<StudioRequest> recipe = studioRequest(body);
  if (!recipe) return Reply::text(std::move(recipe).takeError());
  MemoryBudget::Lease lease = budget.reserve(previewFootprint(*recipe));
  Reply reply;
  {
    // The image lives only in this block, so its pixels are freed before the reservation is handed
    // to the reply.
    Result<Image> image = renderCheckedStudio(static_cast<int>(previewEdge(recipe->Size)), *recipe);
    if (!image) return Reply::text(std::move(image).takeError());
    if (Status s = encodePNGInto(*image, reply.body); !s) return Reply::text(err(ErrorKind::Internal, s.error()));
  }
  reply.headers = {{"Content-Type", "image/png"}, {"Cache-Control", "no-store"}};
  holdBody(reply, std::move(lease));
  return reply;
}

Reply studioExport(std::string_view body, const std::optional<Palette>& palette, MemoryBudget& budget) {
  Result<StudioPackRequest> request = decodeStudioPackRequest(body);
  if (!request) return Reply::text(std::move(request).takeError());
  MemoryBudget::Lease lease = budget.reserve(packFootprint(*request));
  Reply reply;
  if (Status s = packStudio(reply.body, *request, palette); !s) return Reply::text(std::move(s).takeError());
  // Content-Length is written by the server from the body's size.
  reply.headers = {{"Content-Type", "application/zip"},
                   {"Content-Disposition", "attachment; filename=\"" + quoted(packFileName(*request)) + "\""}};
  // Comes last because the reply keeps only the share of the lease that its finished body needs.
  holdBody(reply, std::move(lease));
  return reply;
}
