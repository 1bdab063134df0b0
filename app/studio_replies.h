// The replies of the studio: the live preview of one recipe and the texture pack of an export body,
// with their statuses and headers.
#pragma once

#include <string>
#include <string_view>

#include "app/reply.h"
#include "common/memory_budget.h"
#include "imaging/palette.h"
#include "studio/recipe.h"

// The whole answer to a preview body: 400 with the message for any error of the recipe or its
// render (500 when encoding fails), else 200 with the PNG, Content-Type "image/png" and
// Cache-Control "no-store". The recipe is checked once; the memory of the render is reserved from
// the budget first (waiting while it is spent).
Reply studioPreview(std::string_view body, MemoryBudget& budget);

// The download name: "Vantorel-<name>-v1.4.1.zip" for "single", the collection names otherwise;
// only its last path element.
std::string packFileName(const StudioPackRequest& request);

// The answer to an export body (already cut at the studio body limit): 400 with the message on any
// error, else 200 with the archive, Content-Type "application/zip" and the attachment's name.
// The memory of the export is reserved from the budget first (waiting while it is spent); the reply
// holds the part that accounts for the archive until it has been sent.
Reply studioExport(std::string_view body, const std::optional<Palette>& palette, MemoryBudget& budget);
