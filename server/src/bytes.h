#pragma once
// The wire's byte building and reading and the safe float-to-integer conversions are the protocol
// library's, shared with the client.
#include "proto/bytes.h"
#include "proto/numeric.h"

namespace vormel::srv {

using proto::Bytes;
using proto::Reader;
using proto::safeInt;
using proto::safeRound;
using proto::Writer;

}  // namespace vormel::srv
