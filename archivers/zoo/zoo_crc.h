// The CRC-16 that ZOO keeps for each member's data and each directory entry: reflected
// polynomial 0xA001, initial value 0.
#pragma once

#include <cstddef>
#include <cstdint>

uint16_t zoo_crc16(uint16_t crc, const uint8_t* data, size_t size);
