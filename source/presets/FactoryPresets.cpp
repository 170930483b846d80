#include "presets/FactoryPresets.h"

#include "FactoryPresetData.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace qvt
{

namespace
{
// The build embeds every file of the factory folder; listed by file name, as
// the folder shows them, whatever order the resource list has.
std::array<FactoryPreset, numFactoryPresets> embeddedPresets()
{
    static_assert (FactoryPresetData::namedResourceListSize == numFactoryPresets,
                   "one embedded file per factory preset");

    std::array<FactoryPreset, numFactoryPresets> presets {};
    for (int i = 0; i < numFactoryPresets; ++i)
    {
        int size = 0;
        const char* resource = FactoryPresetData::namedResourceList[i];
        const char* data = FactoryPresetData::getNamedResource (resource, size);
        presets[static_cast<std::size_t> (i)] = { FactoryPresetData::getNamedResourceOriginalFilename (resource), data,
                                                  static_cast<std::size_t> (size) };
    }
    std::sort (presets.begin(), presets.end(),
               [] (const FactoryPreset& a, const FactoryPreset& b) { return std::strcmp (a.fileName, b.fileName) < 0; });
    return presets;
}
} // namespace

const std::array<FactoryPreset, numFactoryPresets> factoryPresets = embeddedPresets();

} // namespace qvt
