// Every size and pixel limit of the program, in one place.
#pragma once

#include <cstdint>

namespace limits {
// One texture's bytes, an archive member, a palette file, a remote file.
inline constexpr std::int64_t kMaxFileBytes = 33554432;  // 32 MiB
// A decoded image.
inline constexpr std::int64_t kMaxPixels = 20000000;
// Request bodies.
inline constexpr std::size_t kOpenBodyBytes = 4096;
inline constexpr std::size_t kStudioBodyBytes = 36u * 1024u * 1024u;
// Body read for routes that do not use it (consumed, then dropped).
inline constexpr std::size_t kDefaultBodyBytes = 4096;
// A request's head: request line and header lines together.
inline constexpr std::size_t kMaxHeadBytes = 32768;
inline constexpr std::size_t kMaxHeadLines = 128;
inline constexpr std::size_t kMaxHeaderLineBytes = 8192;  // one header line, its end included
// Requests served at once; more wait for a free thread.
inline constexpr int kMaxConnectionThreads = 256;
// Connections waiting for a request head (new, slow or idle between requests); more are closed.
inline constexpr std::size_t kMaxWaitingConnections = 10000;
// Studio recipes.
inline constexpr int kMaxStudioLayers = 16;                // geometric layers per recipe
inline constexpr int kMaxPaintLayers = 12;                 // manual paint layers per recipe
inline constexpr std::size_t kStudioImageText = 5242880;   // Base64 text of an import or paint PNG
inline constexpr std::size_t kImportBytes = 4194304;       // decoded imported file, 4 MiB
inline constexpr std::int64_t kImportPixels = 12582912;    // imported source pixels (4096 x 3072)
inline constexpr int kImportMinEdge = 16;                  // imported source, each side
inline constexpr std::size_t kPaintBytes = 2097152;        // decoded paint overlay file, 2 MiB
inline constexpr int kPaintMaxEdge = 2048;                 // paint overlay, each side
inline constexpr int kStudioMinEdge = 8;                   // rendered image edge
inline constexpr int kStudioMaxEdge = 1024;
inline constexpr int kStudioPreviewEdge = 512;             // largest preview edge
// The library's folder walk: levels of folders below the root that are entered.
inline constexpr int kMaxFolderDepth = 64;
// Read errors of one index listed with their reasons (all of them are counted).
inline constexpr std::size_t kMaxListedProblems = 200;
// ZIP archives kept open between requests, each with its read central directory.
inline constexpr std::size_t kOpenZipArchives = 8;
// Threads of a command-line batch job: one per core, at most this many.
inline constexpr int kMaxBatchWorkers = 8;
// Textures of a pack made at once: one per core, at most this many.
inline constexpr int kMaxPackWorkers = 8;
// Threads of a folder index: the walk's own and those that read archive directories meanwhile, one
// per core, at most this many.
inline constexpr int kMaxIndexThreads = 4;
// Archive readers beside the walk from which the quick pass for archive files gets a thread of its
// own: with fewer, it would only take turns with the walk and the reader on the same cores.
inline constexpr int kIndexHelpersForQuickPass = 2;
// Folder levels below the root that the quick pass lists when the one archive reader runs it before
// it reads: an installation's archives lie in its first levels (baseq2/pak0.pak, a mod's pkz), and
// each further level delays the reading; the walk still meets any archive deeper down.
inline constexpr int kQuickPassDepthOnOneReader = 2;
// Milliseconds a replaced index waits at most before it is freed, for the entry list of the index
// that replaced it to go out first.
inline constexpr int kReleaseHoldMs = 2000;
// Threads that share out the rows of one studio render or its layers.
inline constexpr int kMaxRowBandThreads = 16;
}  // namespace limits

// Memory of heavy work in flight (decodes, previews, exports): a budget sized from the machine.
namespace limits {
inline constexpr std::int64_t kBudgetShareOfMemory = 8;                    // 1/8 of physical memory
inline constexpr std::int64_t kBudgetFloorBytes = 256ll * 1024 * 1024;     // at least
inline constexpr std::int64_t kBudgetCapBytes = 1024ll * 1024 * 1024;      // at most
// Reservations below this pass without waiting: thumbnails and previews of ordinary textures.
inline constexpr std::int64_t kBudgetSmallBytes = 8ll * 1024 * 1024;
// Blocks from this size up are given to the allocator's own mappings, returned to the system when
// freed, so that memory given back to the budget is given back to the machine too.
inline constexpr int kSeparateMappingBytes = 1024 * 1024;
}  // namespace limits
