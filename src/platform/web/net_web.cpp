// Sockets and downloads in the browser. The browser's callbacks arrive between frames; they are queued
// and handed on from poll(), as the desktop back ends do, so no listener runs inside a call of its own.
#include <emscripten/fetch.h>
#include <emscripten/websocket.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>

#include "platform/web/web.h"

namespace vormel {
namespace {

// Unread input beyond this closes the socket: the browser cannot pause a WebSocket's reading.
constexpr size_t kInboxCap = 8u << 20;
// A peer that stops reading cannot make us queue without end.
constexpr size_t kOutboxCap = 32u << 20;

enum class WsEvent { connected, closed, error, io_error, data };

struct WsConn {
  EMSCRIPTEN_WEBSOCKET_T ws = 0;
  TcpListener* listener = nullptr;
  bool open = false, opened_once = false, done = false;
  std::vector<uint8_t> inbox, outbox;
  std::deque<WsEvent> events;
};

struct WsNetwork;

struct WsSocket : TcpSocket {
  explicit WsSocket(WsNetwork* n);
  ~WsSocket() override;
  void setListener(TcpListener* l) override { c->listener = l; }
  void connect(const std::string& ipv4, int port) override;
  size_t read(std::vector<uint8_t>& out) override {
    const size_t n = c->inbox.size();
    out.insert(out.end(), c->inbox.begin(), c->inbox.end());
    c->inbox.clear();
    return n;
  }
  bool write(const uint8_t* data, size_t n) override {
    if (!c->open || c->outbox.size() + n > kOutboxCap) return false;
    c->outbox.insert(c->outbox.end(), data, data + n);
    return true;
  }
  bool flush() override;
  void close() override;
  bool isOpen() const override { return c->open; }

  WsNetwork* net;
  std::shared_ptr<WsConn> c = std::make_shared<WsConn>();
};

struct WsNetwork : Network {
  std::unique_ptr<TcpSocket> createSocket() override {
    if (!emscripten_websocket_is_supported()) return nullptr;
    return std::make_unique<WsSocket>(this);
  }
  void poll() override;
  // Connections by handle, for the browser's callbacks; a closed socket's entry stays until its
  // WebSocket is gone.
  std::map<EMSCRIPTEN_WEBSOCKET_T, std::shared_ptr<WsConn>> live;
};

WsConn* connOf(WsNetwork* n, EMSCRIPTEN_WEBSOCKET_T ws) {
  auto it = n->live.find(ws);
  return it == n->live.end() || it->second->done ? nullptr : it->second.get();
}

EM_BOOL onOpen(int, const EmscriptenWebSocketOpenEvent* e, void* user) {
  if (WsConn* c = connOf(static_cast<WsNetwork*>(user), e->socket)) {
    c->open = c->opened_once = true;
    c->events.push_back(WsEvent::connected);
  }
  return EM_TRUE;
}

EM_BOOL onMessage(int, const EmscriptenWebSocketMessageEvent* e, void* user) {
  WsConn* c = connOf(static_cast<WsNetwork*>(user), e->socket);
  if (!c || !c->open || e->isText) return EM_TRUE;
  if (c->inbox.size() + e->numBytes > kInboxCap) {
    c->open = false;
    c->events.push_back(WsEvent::io_error);
    emscripten_websocket_close(e->socket, 1009, "");
    return EM_TRUE;
  }
  c->inbox.insert(c->inbox.end(), e->data, e->data + e->numBytes);
  c->events.push_back(WsEvent::data);
  return EM_TRUE;
}

EM_BOOL onError(int, const EmscriptenWebSocketErrorEvent* e, void* user) {
  WsConn* c = connOf(static_cast<WsNetwork*>(user), e->socket);
  if (!c) return EM_TRUE;
  // The browser tells no reason; before the open it is a connection that could not be made.
  c->events.push_back(c->opened_once ? WsEvent::io_error : WsEvent::error);
  c->open = false;
  return EM_TRUE;
}

EM_BOOL onClose(int, const EmscriptenWebSocketCloseEvent* e, void* user) {
  auto* n = static_cast<WsNetwork*>(user);
  auto it = n->live.find(e->socket);
  if (it == n->live.end()) return EM_TRUE;
  WsConn* c = it->second.get();
  if (!c->done) {
    if (!c->opened_once) c->events.push_back(WsEvent::error);
    else if (c->open) c->events.push_back(e->wasClean ? WsEvent::closed : WsEvent::io_error);
    c->open = false;
  }
  emscripten_websocket_delete(e->socket);
  if (c->done) n->live.erase(it);
  else c->ws = 0;
  return EM_TRUE;
}

WsSocket::WsSocket(WsNetwork* n) : net(n) {}

WsSocket::~WsSocket() { close(); }

void WsSocket::connect(const std::string& ipv4, int port) {
  if (c->ws || c->done) return;
  const std::string url = "ws://" + ipv4 + ":" + std::to_string(port) + "/";
  EmscriptenWebSocketCreateAttributes a;
  emscripten_websocket_init_create_attributes(&a);
  a.url = url.c_str();
  a.protocols = nullptr;
  a.createOnMainThread = EM_TRUE;
  const EMSCRIPTEN_WEBSOCKET_T ws = emscripten_websocket_new(&a);
  if (ws <= 0) {
    c->events.push_back(WsEvent::error);
    return;
  }
  c->ws = ws;
  net->live[ws] = c;
  emscripten_websocket_set_onopen_callback(ws, net, onOpen);
  emscripten_websocket_set_onmessage_callback(ws, net, onMessage);
  emscripten_websocket_set_onerror_callback(ws, net, onError);
  emscripten_websocket_set_onclose_callback(ws, net, onClose);
}

bool WsSocket::flush() {
  if (!c->open) return false;
  if (c->outbox.empty()) return true;
  // The game writes one message and flushes it, so each flush is one binary message.
  if (emscripten_websocket_send_binary(c->ws, c->outbox.data(), uint32_t(c->outbox.size())) !=
      EMSCRIPTEN_RESULT_SUCCESS) {
    c->outbox.clear();
    return false;
  }
  c->outbox.clear();
  return true;
}

void WsSocket::close() {
  if (c->done) return;
  c->done = true;
  c->open = false;
  c->listener = nullptr;
  c->events.clear();
  c->inbox.clear();
  c->outbox.clear();
  if (c->ws) {
    emscripten_websocket_close(c->ws, 1000, "");  // its entry goes when the close arrives
    return;
  }
  for (auto it = net->live.begin(); it != net->live.end(); ++it)
    if (it->second == c) {
      net->live.erase(it);
      break;
    }
}

void WsNetwork::poll() {
  // A listener may close or destroy its socket, or open others: walk a copy, and hold each connection.
  std::vector<std::shared_ptr<WsConn>> conns;
  conns.reserve(live.size());
  for (auto& [ws, c] : live) conns.push_back(c);
  for (auto& c : conns) {
    while (!c->done && !c->events.empty()) {
      const WsEvent e = c->events.front();
      c->events.pop_front();
      TcpListener* l = c->listener;
      if (!l) continue;
      switch (e) {
        case WsEvent::connected: l->tcpConnected(); break;
        case WsEvent::closed: c->listener = nullptr, l->tcpClosed(); break;
        case WsEvent::error: c->listener = nullptr, l->tcpError("the WebSocket could not be opened"); break;
        case WsEvent::io_error: c->listener = nullptr, l->tcpIoError("the WebSocket failed"); break;
        case WsEvent::data:
          if (!c->inbox.empty()) l->tcpData();
          break;
      }
    }
  }
}

// Downloads: each finished fetch is queued and its callback runs from poll().
struct FetchHttp : Http {
  struct Job {
    uint64_t id;
    Done done;
    Failed failed;
    size_t max_bytes;
    std::string url;
    emscripten_fetch_t* fetch = nullptr;
    bool finished = false, ok = false;
    std::string body, event;
  };
  uint64_t next = 1;
  std::map<uint64_t, Job> jobs;

  static void finished(emscripten_fetch_t* f) {
    auto* self = static_cast<FetchHttp*>(f->userData);
    for (auto& [id, j] : self->jobs) {
      if (j.fetch != f) continue;
      j.fetch = nullptr;
      j.finished = true;
      const unsigned status = f->status;
      if (status >= 200 && status <= 299 && f->numBytes <= j.max_bytes) {
        j.ok = true;
        j.body.assign(f->data, size_t(f->numBytes));
      } else {
        // The same kinds the desktop's downloads report.
        if (status >= 200 && status <= 299)
          j.event = "kind=too_large url=" + j.url + " limit=" + std::to_string(j.max_bytes);
        else if (status == 0)
          j.event = "kind=io_error url=" + j.url + " reason=no answer";
        else
          j.event = "kind=http_status url=" + j.url + " status=" + std::to_string(status);
      }
      break;
    }
    emscripten_fetch_close(f);
  }

  // A body past the limit is cut off as it comes, so a hostile host cannot fill the page's memory.
  static void progress(emscripten_fetch_t* f) {
    auto* self = static_cast<FetchHttp*>(f->userData);
    for (auto& [id, j] : self->jobs) {
      if (j.fetch != f) continue;
      if (f->totalBytes <= j.max_bytes && f->dataOffset + f->numBytes <= j.max_bytes) return;
      j.fetch = nullptr;
      j.finished = true;
      j.event = "kind=too_large url=" + j.url + " limit=" + std::to_string(j.max_bytes);
      emscripten_fetch_close(f);  // aborts the download; no other callback comes
      return;
    }
  }

  uint64_t get(const std::string& url, Done done, Failed failed, size_t max_bytes) override {
    const uint64_t id = next++;
    Job& j = jobs[id];
    j.id = id, j.done = std::move(done), j.failed = std::move(failed), j.max_bytes = max_bytes, j.url = url;
    emscripten_fetch_attr_t a;
    emscripten_fetch_attr_init(&a);
    std::strcpy(a.requestMethod, "GET");
    a.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
    a.userData = this;
    a.onsuccess = finished;
    a.onerror = finished;
    a.onprogress = progress;
    j.fetch = emscripten_fetch(&a, url.c_str());
    if (!j.fetch) {
      j.finished = true;
      j.event = "kind=io_error url=" + url + " reason=cannot start the request";
    }
    return id;
  }

  void cancel(uint64_t id) override {
    auto it = jobs.find(id);
    if (it == jobs.end()) return;
    if (it->second.fetch) {
      // Closing an unfinished fetch aborts it; its callbacks do not run afterwards.
      emscripten_fetch_close(it->second.fetch);
    }
    jobs.erase(it);
  }

  void poll() override {
    std::vector<uint64_t> due;
    for (auto& [id, j] : jobs)
      if (j.finished) due.push_back(id);
    for (uint64_t id : due) {
      auto it = jobs.find(id);
      if (it == jobs.end()) continue;  // cancelled by an earlier callback
      Job j = std::move(it->second);
      jobs.erase(it);
      if (j.ok) {
        if (j.done) j.done(j.body);
      } else if (j.failed) {
        j.failed(j.event);
      }
    }
  }
};

}  // namespace

std::unique_ptr<Network> makeWebSocketNetwork() { return std::make_unique<WsNetwork>(); }
std::unique_ptr<Http> makeFetchHttp() { return std::make_unique<FetchHttp>(); }

}  // namespace vormel
