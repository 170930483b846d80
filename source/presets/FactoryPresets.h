#pragma once

#include <array>
#include <cstddef>

namespace qvt
{

// One preset file built into the plug-in, byte for byte as it is installed.
struct FactoryPreset
{
    const char* fileName;
    const char* data;
    std::size_t size;
};

// The files of the source tree's factory folder, embedded by the build and
// ordered by file name.
constexpr int numFactoryPresets = 15;
extern const std::array<FactoryPreset, numFactoryPresets> factoryPresets;

} // namespace qvt
