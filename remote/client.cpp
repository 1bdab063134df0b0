/*
 * Fetches whole bodies over HTTPS with pooled libcurl easy handles. A client is set up once by its
 * factory, which fixes the host and the certificate bundle; requests afterwards only read these,
 * so the pool of idle handles is the one state they change, under its mutex. A request leases a
 * handle, runs one transfer per hop while a callback gathers the body, and judges each redirect
 * itself before following it.
 */
#include "remote/client.h"

#include <curl/curl.h>

#include "common/fileio.h"
#include "remote/path.h"

namespace {

constexpr std::size_t kIdleHandles = 8;
constexpr std::size_t kMaxCABytes = 16u * 1024u * 1024u;

void initCurlOnce() {
  // Initialising a function-local static runs once even when several threads arrive together;
  // later calls cost only a check.
  static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)rc;
}

// The host part of a URL (no port, no user), as libcurl's URL parser reads it.
Result<std::string> hostOf(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return err("out of memory");
  std::string host;
  char* part = nullptr;
  const bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
                  curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK && part;
  // The string from curl_url_get belongs to the caller, so it is copied and freed before the error
  // check below can return.
  if (part) {
    host = part;
    curl_free(part);
  }
  curl_url_cleanup(u);
  if (!ok) return err("invalid URL " + url);
  return host;
}

// A whole certificate file. Only regular files are read, so that a pipe or a device named on the
// command line cannot block start-up.
Result<std::string> readFile(const std::string& name, std::size_t limit) {
  auto data = readWhole(name, static_cast<std::int64_t>(limit));
  if (!data) return data;
  if (data->size() > limit) return err(name + ": file too large");
  return data;
}

// What one transfer collects: the body of a 200 answer, up to the read limit.
struct Transfer {
  CURL* handle = nullptr;
  std::string body;
  bool cut = false;        // stopped at the read limit
  bool discarded = false;  // stopped because the status was not 200
};

// libcurl takes a return value smaller than the chunk as an order to abort, and the transfer then
// ends with CURLE_WRITE_ERROR. The two flags let getURL tell such a deliberate stop from a real
// failure.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  long code = 0;
  curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &code);
  if (code != 200) {
    // Bodies of other answers are never used: stop reading at once.
    t->discarded = true;
    return 0;
  }
  // Cannot wrap below zero, since the body never grows past the limit. With 100 bytes of room and
  // a 4096-byte chunk, 100 are kept and returned, which sets cut; a chunk that fits exactly leaves
  // cut false.
  const size_t room = kRemoteReadLimit - t->body.size();
  const size_t take = n < room ? n : room;
  t->body.append(data, take);
  if (take < n) t->cut = true;
  return take;
}

bool isRedirect(long code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }

std::string requestError(const std::string& url, const std::string& message) {
  return "Get \"" + url + "\": " + message;
}

}  // namespace

RemoteClient::RemoteClient(RemoteClientConfig config) : config_(std::move(config)) {}

// Only idle handles are freed here, so no request may still be running on the client.
RemoteClient::~RemoteClient() {
  for (void* h : idle_) curl_easy_cleanup(static_cast<CURL*>(h));
}

Result<std::shared_ptr<RemoteClient>> RemoteClient::create(RemoteClientConfig config) {
  initCurlOnce();
  // The prefix test comes first: an empty base fails it, and back() is never called on an empty
  // string.
  if (config.base.rfind("https://", 0) != 0 || config.base.back() != '/') {
    return err("remote base must be an https URL ending in \"/\": " + config.base);
  }
  auto host = hostOf(config.base);
  if (!host) return std::move(host).takeError();
  std::shared_ptr<RemoteClient> client(new RemoteClient(std::move(config)));
  client->host_ = std::move(*host);
  if (!client->config_.extraCAFile.empty()) {
    auto extra = readFile(client->config_.extraCAFile, kMaxCABytes);
    if (!extra) return err("remote CA: " + extra.error());
    if (extra->find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
      return err("remote CA: no PEM certificate in " + client->config_.extraCAFile);
    }
    // CURLOPT_CAINFO_BLOB replaces the default bundle file, so the system's certificates come first.
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    const std::string system = info && info->cainfo ? info->cainfo : "/etc/ssl/certs/ca-certificates.crt";
    // An unreadable system bundle is not an error; the extra file's certificates then stand alone.
    // The newline keeps the two PEM texts apart when the first lacks a final one.
    if (auto sys = readFile(system, kMaxCABytes)) {
      client->caBundle_ = std::move(*sys);
      client->caBundle_ += '\n';
    }
    client->caBundle_ += *extra;
  }
  return client;
}

// Takes the handle returned last. The lock is dropped before a new one is created, and the result
// is null when libcurl cannot create it.
void* RemoteClient::acquire() {
  {
    std::lock_guard lock(poolMu_);
    if (!idle_.empty()) {
      void* h = idle_.back();
      idle_.pop_back();
      return h;
    }
  }
  return curl_easy_init();
}

void RemoteClient::release(void* handle) {
  // Resetting clears the options, and with them the pointers to the finished request's locals, but
  // keeps live connections for the next user.
  curl_easy_reset(static_cast<CURL*>(handle));
  {
    std::lock_guard lock(poolMu_);
    if (idle_.size() < kIdleHandles) {
      idle_.push_back(handle);
      return;
    }
  }
  curl_easy_cleanup(static_cast<CURL*>(handle));
}

Result<std::string> RemoteClient::get(std::string_view path) { return getURL(config_.base + urlPath(path)); }

Result<std::string> RemoteClient::getURL(const std::string& startURL) {
  struct Lease {
    RemoteClient* owner;
    CURL* h;
    ~Lease() {
      if (h) owner->release(h);
    }
  } lease{this, static_cast<CURL*>(acquire())};
  CURL* h = lease.h;
  if (!h) return err(requestError(startURL, "cannot create a transfer"));

  const auto deadline = std::chrono::steady_clock::now() + config_.timeout;
  std::string url = startURL;
  int requests = 0;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Each hop gets only what is left: if the first takes 5000 of 18000 ms, the second may use
    // 13000. Zero must not reach CURLOPT_TIMEOUT_MS, where it means no limit.
    if (left.count() <= 0) {
      return err(requestError(url, "Operation timed out after " + std::to_string(config_.timeout.count()) +
                                       " milliseconds"));
    }
    ++requests;
    curl_easy_reset(h);
    Transfer t;
    t.handle = h;
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_blob ca{};
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, kRemoteUserAgent);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are judged below
    // Only https, for the first request and anything it leads to.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Keeps libcurl from using signals for time-outs, which would be unsafe with requests on
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 256L * 1024L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    if (!caBundle_.empty()) {
      ca.data = caBundle_.data();
      ca.len = caBundle_.size();
      // libcurl reads the bundle in place, so caBundle_ must stay unchanged once the client is in
      // use.
      ca.flags = CURL_BLOB_NOCOPY;
      curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &ca);
    }
    const CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && (t.cut || t.discarded))) {
      return err(requestError(url, errbuf[0] ? errbuf : curl_easy_strerror(rc)));
    }
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    if (code == 200) return std::move(t.body);

    char* location = nullptr;
    if (isRedirect(code) && curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location &&
        *location) {
      // Copied because libcurl owns the location text and the reset at the next hop would
      // invalidate it.
      const std::string target = location;
      auto host = hostOf(target);
      if (!host || *host != host_) return err(requestError(target, "unexpected redirect host"));
      // With a maximum of 3, redirects answering requests 1 to 3 are followed; one answering
      // request 4 fails.
      if (requests > kMaxRedirects) return err(requestError(target, "too many redirects"));
      url = target;
      continue;
    }
    return err("remote HTTP " + std::to_string(code));
  }
}
