#pragma once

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

constexpr int numFactoryPresets = 15;
extern const FactoryPreset factoryPresets[numFactoryPresets];

} // namespace qvt
