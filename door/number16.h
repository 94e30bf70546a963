#pragma once
// The door's 16-bit numbers: settings and positions live in 16-bit variables, which
// keep the low 16 bits of the 32-bit values they are computed from.

#include <cstdint>

#include "config/config_reader.h"

// The low 16 bits of `value`, as a 16-bit variable holds them.
constexpr std::int16_t Low16(std::int32_t value) { return static_cast<std::int16_t>(value); }
// The number of `keyword` as a 16-bit setting.
inline std::int16_t ReadNumber16(const char* keyword) { return Low16(GetKeywordNumber(keyword)); }
