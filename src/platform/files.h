#pragma once
// Whole-file reads for start-up resources (the embedded font).
#include <cstdint>
#include <string>
#include <vector>

namespace vormel {

// Empty when the file cannot be read.
std::vector<uint8_t> readFileBytes(const std::string& path);

}  // namespace vormel
