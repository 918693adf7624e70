// HTTP GET on libcurl's multi interface, advanced by poll() from the one event loop.
#include <curl/curl.h>

#include <map>

#include "platform/net.h"

namespace vormel {
namespace {

// One GET, kept from get() until its callback is due or cancel() removes it. libcurl holds raw
// pointers into it (the write target and errbuf), so it lives on the heap behind a unique_ptr, and
// easy must be dropped before the record is freed.
struct Req {
  uint64_t id = 0;
  CURL* easy = nullptr;
  std::string url, body;
  size_t max_bytes = 0;
  bool too_large = false;
  Http::Done done;
  Http::Failed failed;
  char errbuf[CURL_ERROR_SIZE] = {};
};

// Appends one chunk, or refuses it whole when it would pass the limit: with max_bytes 100 and 60
// bytes held, 40 more fit but 50 do not. too_large records the cause, because libcurl itself would
// report only a write error.
size_t onBody(char* p, size_t size, size_t n, void* user) {
  Req* r = static_cast<Req*>(user);
  size_t len = size * n;
  if (r->body.size() + len > r->max_bytes) {
    r->too_large = true;
    return 0;  // aborts the transfer
  }
  r->body.append(p, len);
  return len;
}

struct CurlHttp final : Http {
  CURLM* multi = nullptr;
  uint64_t next_id = 1;
  std::map<uint64_t, std::unique_ptr<Req>> reqs;
  // Requests that could not even start; reported from poll(), never from inside get().
  std::vector<std::unique_ptr<Req>> stillborn;

  CurlHttp() {
    static bool inited = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)inited;
    multi = curl_multi_init();
  }

  ~CurlHttp() override {
    for (auto& [id, r] : reqs) drop(*r);
    if (multi) curl_multi_cleanup(multi);
  }

  // Detaches the transfer from multi before cleaning it up, the order libcurl requires. The null
  // afterwards makes a second call harmless; the record itself stays for the caller to erase.
  void drop(Req& r) {
    if (!r.easy) return;
    if (multi) curl_multi_remove_handle(multi, r.easy);
    curl_easy_cleanup(r.easy);
    r.easy = nullptr;
  }

  uint64_t get(const std::string& url, Done done, Failed failed, size_t max_bytes) override {
    auto r = std::make_unique<Req>();
    r->id = next_id++;
    r->url = url;
    r->max_bytes = max_bytes;
    r->done = std::move(done);
    r->failed = std::move(failed);
    uint64_t id = r->id;
    r->easy = multi ? curl_easy_init() : nullptr;
    if (!r->easy) {
      stillborn.push_back(std::move(r));
      return id;
    }
    CURL* e = r->easy;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    // Moving r into the map below moves only the pointer, so this address stays valid.
    curl_easy_setopt(e, CURLOPT_WRITEDATA, r.get());
    // The id, not the record: a message for a cancelled request must not reach freed memory.
    curl_easy_setopt(e, CURLOPT_PRIVATE, reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, r->errbuf);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, 30000L);
    // Stops early when the server announces too large a size; onBody catches bodies whose length
    // is not known beforehand.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes));
    curl_easy_setopt(e, CURLOPT_USERAGENT, "vormel");
    if (curl_multi_add_handle(multi, e) != CURLM_OK) {
      // The handle never joined multi, so it is cleaned up directly instead of through drop().
      curl_easy_cleanup(e);
      r->easy = nullptr;
      stillborn.push_back(std::move(r));
      return id;
    }
    reqs.emplace(id, std::move(r));
    return id;
  }

  void cancel(uint64_t id) override {
    auto it = reqs.find(id);
    if (it != reqs.end()) {
      drop(*it->second);
      reqs.erase(it);
    }
    // A request not yet reported leaves a null slot here, which poll() skips.
    for (auto& r : stillborn)
      if (r && r->id == id) r.reset();
  }

  void poll() override {
    if (!stillborn.empty()) {
      // Taken out first, since a failed callback may call get() and push onto stillborn; such an
      // entry waits for the next poll().
      auto dead = std::move(stillborn);
      stillborn.clear();
      for (auto& r : dead)
        if (r && r->failed) r->failed("kind=io_error url=" + r->url + " reason=cannot start the request");
    }
    if (reqs.empty() || !multi) return;
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
      if (m->msg != CURLMSG_DONE) continue;
      char* priv = nullptr;
      curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &priv);
      // Read before drop(), as removing the handle from multi invalidates m.
      CURLcode rc = m->data.result;
      auto it = reqs.find(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(priv)));
      if (it == reqs.end()) continue;
      std::unique_ptr<Req> r = std::move(it->second);
      reqs.erase(it);
      long status = 0;
      curl_easy_getinfo(r->easy, CURLINFO_RESPONSE_CODE, &status);
      drop(*r);
      // Callbacks run after the request has left the table, so they may start or cancel others.
      if (r->too_large || rc == CURLE_FILESIZE_EXCEEDED) {
        if (r->failed)
          r->failed("kind=too_large url=" + r->url + " limit=" + std::to_string(r->max_bytes));
      } else if (rc != CURLE_OK) {
        // errbuf is part of the record, so it is still readable after drop(); when libcurl left it
        // empty, the generic text for the code is used.
        std::string reason = r->errbuf[0] ? r->errbuf : curl_easy_strerror(rc);
        if (r->failed)
          r->failed("kind=io_error url=" + r->url + " code=" + std::to_string(rc) + " reason=" + reason);
      } else if (status < 200 || status > 299) {
        if (r->failed) r->failed("kind=http_status url=" + r->url + " status=" + std::to_string(status));
      } else if (r->done) {
        r->done(r->body);
      }
    }
  }
};

}  // namespace

std::unique_ptr<Http> makeCurlHttp() { return std::make_unique<CurlHttp>(); }

}  // namespace vormel
