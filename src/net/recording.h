#pragma once
// Game recordings (.vrec): a small header, then chunks of records, each chunk with its length and a
// CRC-32, so a cut or damaged file is told apart from a whole one. Records are the server's messages with
// their arrival times on the client's clock and the client's own messages, as the bytes went over the
// wire. docs/replay-format.md has the layout. Nothing here touches a file: the host's OutFile takes the
// bytes, and the reader works on bytes already read.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vormel {

namespace rec {
constexpr int kFormat = 1;
constexpr size_t kHeaderFixed = 8;               // "VREC", format, header length
constexpr size_t kMaxFile = size_t(64) << 20;    // a recording is cut here
constexpr size_t kMaxChunk = size_t(17) << 20;   // one record of the largest frame fits
constexpr size_t kMaxMessage = 0xFFFFFF;         // the transport's largest frame
constexpr size_t kBuffer = size_t(1) << 20;      // what the writer holds between writes
constexpr size_t kWriteAt = size_t(64) << 10;    // the writer writes once it holds this much
constexpr double kFlushMs = 1000;                // or once this long has passed: a crash loses less
constexpr double kTicksPerMs = 1000;             // record times count microseconds
// A frame record marks where the frame loop ran a frame, at the time it ran it on, so a replay runs its
// frames at the same points of the stream.
enum Kind : uint8_t { server = 'S', client = 'C', frame = 'F', cut = 'X', end = 'E' };
uint32_t crc32(const uint8_t* p, size_t n, uint32_t crc = 0);
}  // namespace rec

struct RecordHeader {
  int format = rec::kFormat;
  int protocol_version = 0;  // from the setup message; 0 when none had come when the header was written
  int screen_w = 0, screen_h = 0;
  int skin = 0;
  std::string nick;          // at most 24 bytes
  double start_ms = 0;       // the client's clock when the recording began
};

// Appends records into one buffer reserved when the game starts, so a message costs a copy and no
// allocation; the frame loop hands the buffer to the file between frames (drain).
struct Recorder {
  bool on = false;
  bool cut = false;           // the size limit was reached; the file says so
  bool failed = false;        // the file would not take the bytes: recording stopped
  bool reported = false;      // the cut or failure went to the log
  RecordHeader header;
  std::unique_ptr<OutFile> file;
  std::vector<uint8_t> buf;   // capacity kBuffer, reserved once
  size_t chunk_at = SIZE_MAX; // where the open chunk's header is in buf
  size_t header_at = SIZE_MAX;  // where the header is in buf, until it is written
  size_t file_bytes = 0;      // written and buffered
  uint64_t last_ticks = 0;
  double written_ms = 0;      // when the buffer last went to the file, on the recording's clock

  void begin(std::unique_ptr<OutFile> f, const RecordHeader& h);
  void add(uint8_t kind, double t_ms, const uint8_t* data, size_t len);
  // Closes the open chunk and writes the buffer once it holds kWriteAt bytes or kFlushMs have passed
  // since the last write (t_ms is now), or always with `all`.
  void drain(double t_ms, bool all = false);
  void drain(bool) = delete;  // the time comes first
  void end(double t_ms);      // the end record, everything written, the file closed
  void setProtocol(int v);    // the header's protocol version, while the header is not yet written

 private:
  void openChunk();
  void closeChunk();
  bool writeOut();
  void stop();
};

// One record as read: data points into the recording's bytes.
struct Record {
  uint8_t kind = 0;
  double t_ms = 0;  // since the recording began
  const uint8_t* data = nullptr;
  size_t len = 0;
};

// Reads a recording held in memory. Lengths from the file are checked against what is there and the
// limits above; a fault ends the reading with a status and a message, and what came before it stays good.
struct RecordReader {
  enum Status { reading, ended, cut, truncated, damaged, not_a_recording };
  Status status = not_a_recording;
  RecordHeader header;
  bool unknown_format = false;  // a format other than ours: read as ours as far as it goes
  std::string problem;          // what went wrong, for the title and the log; empty while all is well
  const uint8_t* p = nullptr;
  size_t n = 0;
  size_t pos = 0;               // next byte to read
  size_t chunk_end = 0;         // end of the current chunk's body
  uint64_t ticks = 0;
  size_t records = 0;

  bool open(const uint8_t* data, size_t size);  // false when there is nothing to replay at all
  bool next(Record& r);                         // false at the end or at a fault (see status)

 private:
  void fail(Status s, const std::string& why);
};

// What the game's clock reads during a replay: recorded time, placed on the game's own timeline.
struct ReplayClock : Clock {
  double t = 0;
  double now() override { return t; }
};

}  // namespace vormel
