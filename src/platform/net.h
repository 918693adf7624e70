#pragma once
// TCP stream sockets and HTTP GET for the game. No Asio or curl here: the game sees only these interfaces.
// Every event is delivered from poll(), on the caller's thread, never from inside the call that caused it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vormel {

// Receives the five events of one TcpSocket. The socket may be destroyed from inside any of them.
struct TcpListener {
  virtual ~TcpListener() = default;
  virtual void tcpConnected() = 0;
  // The peer ended the stream.
  virtual void tcpClosed() = 0;
  // The connection could not be made (bad address, refused, unreachable).
  virtual void tcpError(const std::string& what) = 0;
  // An established connection failed (reset, broken pipe).
  virtual void tcpIoError(const std::string& what) = 0;
  // Bytes are waiting; read() takes them.
  virtual void tcpData() = 0;
};

struct TcpSocket {
  virtual ~TcpSocket() = default;  // closes; no event afterwards
  // Null stops all events (the subscriptions are gone).
  virtual void setListener(TcpListener* l) = 0;
  // Dotted IPv4 text only; the outcome arrives later as tcpConnected or tcpError.
  virtual void connect(const std::string& ipv4, int port) = 0;
  // Appends every byte received so far to out; returns how many.
  virtual size_t read(std::vector<uint8_t>& out) = 0;
  // Queues bytes; false when the connection is not open (or the peer stopped reading long ago).
  virtual bool write(const uint8_t* data, size_t n) = 0;
  // Starts sending what is queued; false when the connection is not open.
  virtual bool flush() = 0;
  // Ends the connection; no event afterwards. Safe to call at any time, more than once.
  virtual void close() = 0;
  virtual bool isOpen() const = 0;
};

struct Network {
  virtual ~Network() = default;
  // Null when no socket can be made.
  virtual std::unique_ptr<TcpSocket> createSocket() = 0;
  // Runs every ready event, never blocks.
  virtual void poll() = 0;
};

// Downloads beyond this are treated as failed.
constexpr size_t kMaxDownloadBytes = 4u << 20;

struct Http {
  using Done = std::function<void(const std::string& body)>;
  // A text with every property of the failure (kind, url, status, reason).
  using Failed = std::function<void(const std::string& event)>;
  virtual ~Http() = default;
  // Starts a GET; exactly one of done or failed is called later from poll() unless cancelled.
  // A status outside 200-299 fails. Returns an id for cancel() (never 0).
  virtual uint64_t get(const std::string& url, Done done, Failed failed,
                       size_t max_bytes = kMaxDownloadBytes) = 0;
  // No callback for this id afterwards; unknown or finished ids are ignored.
  virtual void cancel(uint64_t id) = 0;
  virtual void poll() = 0;
};

std::unique_ptr<Network> makeAsioNetwork();
std::unique_ptr<Http> makeCurlHttp();

}  // namespace vormel
