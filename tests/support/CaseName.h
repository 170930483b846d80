#pragma once

// Names parameterised test cases after their table row's `name` field.

#include <gtest/gtest.h>

#include <string>

namespace test_support
{

struct CaseName
{
    template <typename Case>
    std::string operator() (const testing::TestParamInfo<Case>& info) const
    {
        return info.param.name;
    }
};

} // namespace test_support
