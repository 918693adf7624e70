// The WebSocket layer on its own: the opening handshake, the reader's frames and close codes (each case
// fed whole and byte by byte), the server's framing; and the folder served at /play/.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "web_root.h"
#include "websocket.h"

using namespace vormel::srv;
namespace fs = std::filesystem;

namespace {

// Builds one frame the way a client sends it, in the shortest length form that fits: 3 bytes of
// payload give one length byte, 300 give 126 then 0x01 0x2C, and 70000 give 127 then eight bytes
// ending 01 11 70. Nothing is checked, so the tests can also ask for frames that break the
// protocol, such as opcode 3, a ping without fin or a frame without a mask.
Bytes frame(uint8_t op, const std::string& payload, bool fin = true, bool mask = true) {
  Bytes f;
  f.push_back(static_cast<uint8_t>((fin ? 0x80 : 0) | op));
  size_t n = payload.size();
  uint8_t m = mask ? 0x80 : 0;
  if (n < 126) {
    f.push_back(static_cast<uint8_t>(m | n));
  } else if (n < 65536) {
    f.push_back(m | 126);
    f.push_back(static_cast<uint8_t>(n >> 8));
    f.push_back(static_cast<uint8_t>(n));
  } else {
    f.push_back(m | 127);
    // Widened to 64 bits before the shift: where size_t has 32 bits, shifting it by 56 would be
    // undefined.
    for (int s = 56; s >= 0; s -= 8) f.push_back(static_cast<uint8_t>(static_cast<uint64_t>(n) >> s));
  }
  const uint8_t key[4] = {0x37, 0xfa, 0x21, 0x3d};
  if (mask) f.insert(f.end(), key, key + 4);
  // Each byte is XORed with the key byte at its index modulo 4, counted from the start of this
  // frame's payload. Without a mask the XOR is with 0 and leaves the byte as it is.
  for (size_t i = 0; i < n; ++i) f.push_back(static_cast<uint8_t>(payload[i]) ^ (mask ? key[i & 3] : 0));
  return f;
}

// Joins frames end to end, as if they had arrived in a single read.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The body is taken raw, code bytes included, so a case can give one byte or none. A code goes
// high byte first: 0x03 0xE8 is 1000.
Bytes closeFrame(std::vector<uint8_t> body) {
  return frame(ws::kClose, std::string(body.begin(), body.end()));
}

// What the handlers were given and how the reader ended. A code of 0 means it was still willing to
// read when the input ran out.
struct Outcome {
  std::vector<std::string> messages, pings;
  uint16_t code = 0;
  bool peer = false;
};

// Feeds the input to a fresh reader and collects the outcome through handlers that write into it.
// The clock stands at 0 throughout, so every ping in a case counts toward the same second. With
// refuse set, the message handler returns false, which is how the game turns a message down.
Outcome run(const Bytes& in, bool byte_by_byte, size_t max_message = 64 << 10, bool refuse = false) {
  ws::Reader r;
  r.max_message = max_message;
  Outcome o;
  ws::Reader::Handlers h{[&](const uint8_t* p, size_t n) {
                           o.messages.emplace_back(reinterpret_cast<const char*>(p), n);
                           return !refuse;
                         },
                         [&](const uint8_t* p, size_t n) { o.pings.emplace_back(reinterpret_cast<const char*>(p), n); }};
  if (byte_by_byte) {
    // Feeding ends at the first nonzero code. When the input is fed whole, the reader itself has
    // to leave the rest unread, and both ways must give the same outcome.
    for (size_t i = 0; i < in.size() && !o.code; ++i) o.code = r.feed(&in[i], 1, 0, h);
  } else {
    o.code = r.feed(in.data(), in.size(), 0, h);
  }
  // Once stopped, it stays stopped and reads nothing more.
  if (o.code) {
    // The handlers still write into the outcome here, so a late message that got through would
    // also show up in the caller's comparison of messages.
    Bytes more = frame(ws::kBinary, "late");
    EXPECT_EQ(r.feed(more.data(), more.size(), 0, h), o.code);
  }
  o.peer = r.peerClosed();
  return o;
}

using Strings = std::vector<std::string>;

TEST(WebSocketReader, FramesAndCloseCodesWholeAndByteByByte) {
  // Above 65535, so that frame() has to use the 64-bit length form.
  std::string big(70000, 'x');
  std::string max(1000, 'm');
  // Final binary frame, masked, length 2^63 + 1, then a key of four zeros. It is over any bound as
  // well, yet the code expected is the protocol error, so the top bit has to be judged before the
  // size.
  Bytes len64 = {0x82, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};  // a 64-bit length with its top bit set
  // Rows that leave out peer expect false. It is true for each close frame in the table, even one
  // whose body is malformed: the peer has closed, whatever code goes back to it.
  struct Case {
    const char* what;
    Bytes in;
    Strings messages, pings;
    uint16_t code;
    bool peer = false;
  } cases[] = {
      {"one binary message", frame(ws::kBinary, "abc"), {"abc"}, {}, 0},
      {"an empty message", frame(ws::kBinary, ""), {""}, {}, 0},
      {"a 16-bit length", frame(ws::kBinary, std::string(300, 'q')), {std::string(300, 'q')}, {}, 0},
      {"fragments joined, a ping between them answered",
       cat({frame(ws::kBinary, "ab", false), frame(ws::kPing, "hi"), frame(ws::kContinuation, "cd", false),
            frame(ws::kContinuation, "ef")}),
       {"abcdef"}, {"hi"}, 0},
      {"a pong is taken and dropped", cat({frame(ws::kPong, "x"), frame(ws::kBinary, "y")}), {"y"}, {}, 0},
      {"two messages in one read", cat({frame(ws::kBinary, "1"), frame(ws::kBinary, "2")}), {"1", "2"}, {}, 0},
      {"an unmasked frame", frame(ws::kBinary, "abc", true, false), {}, {}, ws::kProtocolError},
      {"a text frame", frame(ws::kText, "abc"), {}, {}, ws::kUnsupported},
      {"a continuation with no message", frame(ws::kContinuation, "abc"), {}, {}, ws::kProtocolError},
      {"a new message inside a fragmented one", cat({frame(ws::kBinary, "a", false), frame(ws::kBinary, "b")}), {}, {},
       ws::kProtocolError},
      {"a fragmented ping", frame(ws::kPing, "a", false), {}, {}, ws::kProtocolError},
      {"a ping over 125 bytes", frame(ws::kPing, std::string(126, 'p')), {}, {}, ws::kProtocolError},
      {"a reserved bit", [] { Bytes f = frame(ws::kBinary, "a"); f[0] |= 0x40; return f; }(), {}, {}, ws::kProtocolError},
      {"a reserved data opcode", frame(3, "a"), {}, {}, ws::kProtocolError},
      {"a reserved control opcode", frame(0xB, "a"), {}, {}, ws::kProtocolError},
      {"a 64-bit length with its top bit", len64, {}, {}, ws::kProtocolError},
      {"a message at the bound", frame(ws::kBinary, max), {max}, {}, 0},
      {"a message over the bound", frame(ws::kBinary, max + "!"), {}, {}, ws::kTooBig},
      {"fragments over the bound together", cat({frame(ws::kBinary, max, false), frame(ws::kContinuation, "!")}), {}, {},
       ws::kTooBig},
      {"a 64-bit length over the bound", frame(ws::kBinary, big), {}, {}, ws::kTooBig},
      {"a close with a code", closeFrame({0x03, 0xE8}), {}, {}, ws::kNormal, true},
      {"a close with code 4000", closeFrame({0x0F, 0xA0}), {}, {}, 4000, true},
      {"a close with no body", closeFrame({}), {}, {}, ws::kNormal, true},
      {"a close with one byte", closeFrame({0x03}), {}, {}, ws::kProtocolError, true},
      {"a close with 1005, which is never sent", closeFrame({0x03, 0xED}), {}, {}, ws::kProtocolError, true},
  };
  for (const Case& c : cases) {
    for (bool bytes : {false, true}) {
      // The bound of 1000 is the length of max, so that message just fits and one byte more does
      // not. The bound holds for the joined message: 1000 bytes in a first fragment and 1 in the
      // next are refused too.
      Outcome o = run(c.in, bytes, 1000);
      EXPECT_EQ(o.messages, c.messages) << c.what << (bytes ? " (byte by byte)" : "");
      EXPECT_EQ(o.pings, c.pings) << c.what;
      EXPECT_EQ(o.code, c.code) << c.what << (bytes ? " (byte by byte)" : "");
      EXPECT_EQ(o.peer, c.peer) << c.what;
    }
  }
}

TEST(WebSocketReader, AMessageTheGameRefusesClosesWithPolicy) {
  // Both messages come in one feed. The refusal of the first must stop the reader before it hands
  // over the second, so only "a" is recorded.
  Outcome o = run(cat({frame(ws::kBinary, "a"), frame(ws::kBinary, "b")}), false, 64 << 10, true);
  EXPECT_EQ(o.messages, Strings{"a"});
  EXPECT_EQ(o.code, ws::kPolicy);
}

TEST(WebSocketReader, PingsArePacedPerSecond) {
  // Times are in milliseconds. The first round starts at 100 and goes up 1 ms a ping; the second
  // comes at 1200, more than a second after the first ping. The last ping, at 1900, is only 700 ms
  // into that second allowance and is the one too many.
  ws::Reader r;
  int pongs = 0;
  // No data message is fed here, so the message handler can be left null.
  ws::Reader::Handlers h{nullptr, [&](const uint8_t*, size_t) { ++pongs; }};
  Bytes ping = frame(ws::kPing, "");
  for (int i = 0; i < r.max_pings_per_s; ++i) ASSERT_EQ(r.feed(ping.data(), ping.size(), 100.0 + i, h), 0);
  // A new second, a new allowance; then one too many within it.
  for (int i = 0; i < r.max_pings_per_s; ++i) ASSERT_EQ(r.feed(ping.data(), ping.size(), 1200.0, h), 0);
  EXPECT_EQ(r.feed(ping.data(), ping.size(), 1900.0, h), ws::kPolicy);
  // The ping that breaks the limit is not answered: only the two full allowances are counted.
  EXPECT_EQ(pongs, 2 * r.max_pings_per_s);
}

TEST(WebSocketReader, ALongMessageGivesItsRoomBack) {
  // Memory per connection stays at what its next message needs, whatever came before.
  ws::Reader r;
  size_t got = 0;
  ws::Reader::Handlers h{[&](const uint8_t*, size_t n) {
                           got += n;
                           return true;
                         },
                         nullptr};
  // 60000 bytes still fit the 16-bit length form and stay within the reader's own default bound,
  // which this test leaves alone.
  Bytes f = frame(ws::kBinary, std::string(60000, 'z'));
  for (int i = 0; i < 100; ++i) ASSERT_EQ(r.feed(f.data(), f.size(), 0, h), 0);
  EXPECT_EQ(got, 6000000u);
}

// Each extra header must bring its own line end, since the last "\r\n" here is the empty line that
// ends the request.
std::string request(const std::string& extra_headers, const std::string& line = "GET / HTTP/1.1") {
  return line + "\r\nHost: 127.0.0.1:8481\r\n" + extra_headers + "\r\n";
}

// The headers an upgrade needs besides Host, which request() adds. The key is base64 for 16 bytes,
// the length the handshake asks for.
const std::string kGood =
    "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "Sec-WebSocket-Version: 13\r\n";

TEST(WebSocketHandshake, AcceptKeyOfTheRfcExample) {
  // The accept value is worked out from the key's text as sent, not from the bytes it decodes to.
  EXPECT_EQ(ws::acceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebSocketHandshake, AcceptedRefusedOrWaiting) {
  // An empty status stands for no response at all, as is right while the request has not ended.
  // The row with 9000 characters has no end either, but it is past the limit on headers and must
  // be refused rather than waited for.
  struct Case {
    const char* what;
    std::string req;
    ws::Handshake::State state;
    const char* status;
  } cases[] = {
      {"a browser's request", request(kGood), ws::Handshake::kAccepted, "101"},
      {"any path, header names in any case, a token list",
       request("upgrade: WebSocket\r\nCONNECTION: keep-alive, Upgrade\r\nsec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
               "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: chat\r\n",
               "GET /game?x=1 HTTP/1.1"),
       ws::Handshake::kAccepted, "101"},
      {"no Upgrade", request("Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"),
       ws::Handshake::kRefused, "400"},
      {"Connection without upgrade",
       request("Upgrade: websocket\r\nConnection: keep-alive\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
               "Sec-WebSocket-Version: 13\r\n"),
       ws::Handshake::kRefused, "400"},
      {"a key that is not 16 bytes",
       request("Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: c2hvcnQ=\r\nSec-WebSocket-Version: 13\r\n"),
       ws::Handshake::kRefused, "400"},
      {"an older version",
       request("Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
               "Sec-WebSocket-Version: 8\r\n"),
       ws::Handshake::kRefused, "426"},
      {"POST", request(kGood, "POST / HTTP/1.1"), ws::Handshake::kRefused, "400"},
      {"HTTP/1.0", request(kGood, "GET / HTTP/1.0"), ws::Handshake::kRefused, "400"},
      {"no Host", "GET / HTTP/1.1\r\n" + kGood + "\r\n", ws::Handshake::kRefused, "400"},
      {"garbage", std::string("GARBAGE\r\n\r\n"), ws::Handshake::kRefused, "400"},
      {"not ended yet", request(kGood).substr(0, 60), ws::Handshake::kIncomplete, ""},
      {"8 KiB of headers without an end", "GET / HTTP/1.1\r\n" + std::string(9000, 'a'), ws::Handshake::kRefused, "431"},
  };
  for (const Case& c : cases) {
    ws::Handshake h = ws::readHandshake(c.req);
    EXPECT_EQ(h.state, c.state) << c.what;
    // "HTTP/1.1 " is 9 characters and the status 3, so the first 12 hold both. An empty response
    // gives an empty string here.
    EXPECT_EQ(h.response.substr(0, 12), *c.status ? std::string("HTTP/1.1 ") + c.status : "") << c.what;
  }
  // The two added bytes are the head of a masked binary frame with no payload, sent by a client
  // that did not wait for the answer.
  std::string pipelined = request(kGood) + "\x82\x80";
  ws::Handshake h = ws::readHandshake(pipelined);
  EXPECT_EQ(h.used, pipelined.size() - 2);  // the frame after it is left for the reader
  EXPECT_NE(h.response.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos);
  EXPECT_EQ(h.response.find("Sec-WebSocket-Protocol"), std::string::npos);
}

TEST(WebSocketWriter, LengthForms) {
  // The sizes stand on both sides of each change of form: 125 and 126, 65535 and 65536, and the
  // empty payload.
  for (size_t n : {0u, 125u, 126u, 65535u, 65536u}) {
    // Fresh for each size, since appendFrame adds to what is already there.
    Bytes out;
    std::string p(n, 'w');
    ws::appendFrame(out, ws::kBinary, reinterpret_cast<const uint8_t*>(p.data()), n);
    // Two bytes, plus 2 or 8 for a longer length. There is no room for a key in these sums, so a
    // masked frame would fail on its size.
    size_t head = n < 126 ? 2 : n < 65536 ? 4 : 10;
    ASSERT_EQ(out.size(), head + n) << n;
    EXPECT_EQ(out[0], 0x82);
    EXPECT_EQ(out[1] & 0x80, 0) << "server frames are not masked";
    EXPECT_EQ(out[1] & 0x7F, n < 126 ? n : n < 65536 ? 126 : 127) << n;
  }
  Bytes c;
  ws::appendClose(c, ws::kTooBig);
  // Final close frame, 2 bytes of body, and 1009 with its high byte first.
  EXPECT_EQ(c, (Bytes{0x88, 0x02, 0x03, 0xF1}));
}

// ---- /play/

TEST(PlayFolder, PathsThatCouldLeadOutAreRefused) {
  // rel is the path below the folder, without a leading slash, with escapes decoded and doubled
  // slashes made one. It is compared only for accepted targets. The escaped rows need the checks
  // to work on decoded text: %2e%2e is "..", and %5c is a backslash.
  struct Case {
    const char* target;
    bool ok;
    const char* rel;
  } cases[] = {
      {"/play/", true, ""},
      {"/play/vormel.wasm", true, "vormel.wasm"},
      {"/play/sub//a.js", true, "sub/a.js"},
      {"/play/a%20b.js", true, "a b.js"},
      {"/play/../server.log", false, ""},
      {"/play/%2e%2e/etc/passwd", false, ""},
      {"/play/%2E%2E%2Fetc/passwd", false, ""},
      {"/play/..%2f..%2fetc/passwd", false, ""},
      {"/play/sub/../../x", false, ""},
      {"/play/.git/config", false, ""},
      {"/play/a\\..\\..\\x", false, ""},
      {"/play/a%5c..%5cx", false, ""},
      {"/play/a%00.js", false, ""},
      {"/play/%zz", false, ""},
      {"/play/%2", false, ""},
      {"/playground", false, ""},
      {"/etc/passwd", false, ""},
  };
  for (const Case& c : cases) {
    // Starts as something no row expects, so that "/play/" passes only if playPath really writes
    // the empty path.
    std::string rel = "unset";
    EXPECT_EQ(playPath(c.target, &rel), c.ok) << c.target;
    if (c.ok) {
      EXPECT_EQ(rel, c.rel) << c.target;
    }
  }
}

TEST(PlayFolder, AcceptEncoding) {
  EXPECT_TRUE(acceptsGzip("GET / HTTP/1.1\r\nAccept-Encoding: gzip, deflate, br\r\n\r\n"));
  EXPECT_TRUE(acceptsGzip("GET / HTTP/1.1\r\naccept-encoding: br;q=1.0, gzip;q=0.8\r\n\r\n"));
  // A weight of 0 means the client does not accept gzip, so finding the word is not enough.
  EXPECT_FALSE(acceptsGzip("GET / HTTP/1.1\r\nAccept-Encoding: gzip;q=0\r\n\r\n"));
  EXPECT_FALSE(acceptsGzip("GET / HTTP/1.1\r\nAccept-Encoding: deflate\r\n\r\n"));
  EXPECT_FALSE(acceptsGzip("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
}

// Unpacks a whole gzip body in one call. The result must fit the 1 MiB buffer; the largest text
// used here is about 200,000 characters.
std::string gunzip(const std::string& in) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own.
  inflateInit2(&z, 15 + 16);
  std::string out(1 << 20, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  inflate(&z, Z_FINISH);
  // Cuts the buffer down to what was really unpacked, or the comparison would see the zeros after
  // it.
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

// Makes a new folder on disk for each test. The served root lies one level below top, so that
// secret.txt is a real file just outside it, within reach of ".." and of a link.
struct Folder : ::testing::Test {
  fs::path top, root;
  void SetUp() override {
    // The process id keeps test programs that run at the same time out of each other's folders.
    top = fs::temp_directory_path() / ("vormel_play_" + std::to_string(::getpid()));
    fs::remove_all(top);
    root = top / "web";
    fs::create_directories(root / "sub");
    write(root / "index.html", "<!doctype html><title>Vormel</title>" + std::string(400, ' '));
    // The length is given because the text starts with a zero byte, at which a plain literal would
    // end. The file is 4 + 5000 = 5004 bytes.
    write(root / "vormel.wasm", std::string("\0asm", 4) + std::string(5000, 'a'));
    write(root / "sub" / "index.html", "sub");
    write(top / "secret.txt", "secret");
    // One link leads out of the root and must give 404; the one below stays inside and must be
    // served. Links as such are not refused: what counts is where they end.
    fs::create_symlink(top / "secret.txt", root / "out.txt");
    fs::create_symlink(root / "sub" / "index.html", root / "in.html");
  }
  void TearDown() override { fs::remove_all(top); }
  // The stream is a temporary, so the file is closed, and its contents written out, by the end of
  // the statement.
  static void write(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
  static std::string header(const std::string& head, const std::string& name) {
    // Searching with the line end in front keeps a name from matching inside another header's
    // text. The 4 added below covers that line end and the ": ". The case must match exactly, and
    // a missing header gives an empty string.
    size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    at += name.size() + 4;
    return head.substr(at, head.find("\r\n", at) - at);
  }
};

TEST_F(Folder, ServesFilesInsideWithTypesAndLengths) {
  WebRoot w(root.string());
  ASSERT_TRUE(w.enabled());
  // The path is handed to answer() on its own, so the target in this text is only a filler; the
  // headers are what matter.
  const std::string get = "GET x HTTP/1.1\r\nHost: h\r\n\r\n";
  struct Case {
    const char* path;
    const char* status;
    const char* type;
  } cases[] = {
      {"/play/", "200", "text/html; charset=utf-8"},
      {"/play/index.html", "200", "text/html; charset=utf-8"},
      {"/play/vormel.wasm", "200", "application/wasm"},
      {"/play/sub/", "200", "text/html; charset=utf-8"},
      {"/play/in.html", "200", "text/html; charset=utf-8"},
      {"/play/out.txt", "404", "text/plain; charset=utf-8"},
      {"/play/../secret.txt", "404", "text/plain; charset=utf-8"},
      {"/play/missing.js", "404", "text/plain; charset=utf-8"},
      {"/play", "301", "text/plain; charset=utf-8"},
  };
  for (const Case& c : cases) {
    WebAnswer a;
    // True means the path belongs to the folder and was answered, even if with 404 or 301. False,
    // as for /servers.txt below, leaves the request to someone else.
    ASSERT_TRUE(w.answer(c.path, get, false, &a)) << c.path;
    EXPECT_EQ(a.head.substr(9, 3), c.status) << c.path;
    EXPECT_EQ(header(a.head, "Content-Type"), c.type) << c.path;
    size_t body = a.body ? a.body->size() : 0;
    EXPECT_EQ(header(a.head, "Content-Length"), std::to_string(body)) << c.path;
    if (a.body) {
      // Error pages are searched too, so the contents of the file outside may not leak through any
      // of the answers.
      EXPECT_EQ(a.body->find("secret"), std::string::npos) << c.path;
    }
  }
  WebAnswer a;
  EXPECT_FALSE(w.answer("/servers.txt", get, false, &a));
  ASSERT_TRUE(w.answer("/play", get, false, &a));
  EXPECT_EQ(header(a.head, "Location"), "/play/");
  ASSERT_TRUE(w.answer("/play/vormel.wasm", get, true, &a));
  EXPECT_FALSE(a.body) << "HEAD has no body";
  // The length a GET would have had, though nothing is sent.
  EXPECT_EQ(header(a.head, "Content-Length"), "5004");
}

TEST_F(Folder, GzipWhenAskedAndChangesSeen) {
  WebRoot w(root.string());
  const std::string gz = "GET x HTTP/1.1\r\nAccept-Encoding: gzip\r\n\r\n";
  WebAnswer a;
  ASSERT_TRUE(w.answer("/play/vormel.wasm", gz, false, &a));
  EXPECT_EQ(header(a.head, "Content-Encoding"), "gzip");
  ASSERT_TRUE(a.body);
  // 5000 equal letters pack into very little, so a body near 5004 bytes would mean it was not
  // compressed.
  EXPECT_LT(a.body->size(), 1000u);
  EXPECT_EQ(gunzip(*a.body), std::string("\0asm", 4) + std::string(5000, 'a'));
  std::string etag = header(a.head, "ETag");
  // Sent with the same Accept-Encoding as the answer the tag came from, so the tag is matched
  // against the same form of the file.
  ASSERT_TRUE(w.answer("/play/vormel.wasm", "GET x HTTP/1.1\r\nAccept-Encoding: gzip\r\nIf-None-Match: " + etag + "\r\n\r\n",
                       false, &a));
  EXPECT_EQ(a.head.substr(9, 3), "304");
  // A rebuilt page is served as it now is.
  write(root / "vormel.wasm", "rebuilt");
  // The second entry is the modification time. Set 5 s ahead, it differs from the first write's
  // even when both fall within one tick of the file system's clock.
  struct timespec later[2] = {{0, UTIME_NOW}, {time(nullptr) + 5, 0}};
  ::utimensat(AT_FDCWD, (root / "vormel.wasm").c_str(), later, 0);
  // Asked without gzip, so the body can be compared as it is.
  ASSERT_TRUE(w.answer("/play/vormel.wasm", "GET x HTTP/1.1\r\n\r\n", false, &a));
  ASSERT_TRUE(a.body);
  EXPECT_EQ(*a.body, "rebuilt");
  EXPECT_EQ(header(a.head, "Content-Encoding"), "");
}

TEST_F(Folder, ALargeFileIsCompressedOffTheLoop) {
  std::string big;
  // Scattered digits, so that there is real work to compress, yet only digits and commas, so that
  // the result is still under half the size. The product stays near 317 million and fits an int.
  for (int i = 0; i < 40000; ++i) big += std::to_string(i * 7919 % 10007) + ",";
  write(root / "big.js", big);
  WebRoot w(root.string());
  const std::string gz = "GET x HTTP/1.1\r\nAccept-Encoding: gzip\r\n\r\n";
  WebAnswer a;
  ASSERT_TRUE(w.answer("/play/big.js", gz, false, &a));
  ASSERT_TRUE(a.body);
  // The first answer does not wait for the compression: whichever form it is, it is whole.
  EXPECT_EQ(header(a.head, "Content-Encoding") == "gzip" ? gunzip(*a.body) : *a.body, big);
  // From here on the compressed form must be ready, so the next answer has no choice of form.
  w.waitForCompression();
  ASSERT_TRUE(w.answer("/play/big.js", gz, false, &a));
  EXPECT_EQ(header(a.head, "Content-Encoding"), "gzip");
  ASSERT_TRUE(a.body);
  EXPECT_LT(a.body->size(), big.size() / 2);
  EXPECT_EQ(gunzip(*a.body), big);
}

TEST_F(Folder, NoFolderServesNothing) {
  WebRoot none((top / "nowhere").string());
  // Without a folder the paths under /play/ are still claimed and get 404, rather than being
  // passed on.
  EXPECT_FALSE(none.enabled());
  WebAnswer a;
  ASSERT_TRUE(none.answer("/play/", "GET x HTTP/1.1\r\n\r\n", false, &a));
  EXPECT_EQ(a.head.substr(9, 3), "404");
}

}  // namespace
