// The settings-store reader on any file content: it never crashes, and what it recovers, written out
// again, reads back whole and unchanged, also after a line-end conversion to CR LF.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/services.h"

using namespace vormel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::map<std::string, std::string> got;
  FileStore::parse(text, got);
  std::string again = FileStore::serialize(got);
  std::map<std::string, std::string> back;
  if (!FileStore::parse(again, back) || back != got) std::abort();
  std::string crlf;
  for (char c : again) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  if (!FileStore::parse(crlf, back) || back != got) std::abort();
  return 0;
}
