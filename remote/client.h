// RemoteClient: the HTTPS client of the online archive, shared by all requests (get).
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/limits.h"
#include "common/result.h"
#include "common/version.h"

struct RemoteClientConfig {
  // The archive base URL: https, ending in "/".
  std::string base;
  // A PEM file of extra trusted certificate authorities, added to the system's; empty for none.
  std::string extraCAFile;
  // For the whole request: connection, headers, body and every redirect.
  std::chrono::milliseconds timeout{18000};
};

// "Vantorel/" and the client's version (common/version.h), then " (+personal browsing)".
inline constexpr const char* kRemoteUserAgent = kClientUserAgent;
// Redirects are followed only within the archive's host, at most this many in one request.
inline constexpr int kMaxRedirects = 3;
// Bodies are read to one byte past the file limit, so that an oversized file can be told apart.
inline constexpr std::size_t kRemoteReadLimit = static_cast<std::size_t>(limits::kMaxFileBytes) + 1;

class RemoteClient {
 public:
  // Checks the base URL and reads the extra certificate file.
  static Result<std::shared_ptr<RemoteClient>> create(RemoteClientConfig config);
  ~RemoteClient();
  RemoteClient(const RemoteClient&) = delete;
  RemoteClient& operator=(const RemoteClient&) = delete;

  // GET base + urlPath(path). Status 200 gives the body, read to at most
  // kRemoteReadLimit bytes; another status gives "remote HTTP <code>"; transport errors,
  // time-outs and refused redirects give the client's message. Safe to call from any thread.
  Result<std::string> get(std::string_view path);

  // The same for a whole URL (which need not lie below the base).
  Result<std::string> getURL(const std::string& url);

  const std::string& base() const { return config_.base; }
  const std::string& host() const { return host_; }

 private:
  explicit RemoteClient(RemoteClientConfig config);
  void* acquire();
  void release(void* handle);

  RemoteClientConfig config_;
  std::string host_;
  // The system bundle followed by the extra file; empty when no extra file was named.
  std::string caBundle_;
  // Idle handles kept for reuse (each keeps its own connections alive).
  std::mutex poolMu_;
  std::vector<void*> idle_;
};
