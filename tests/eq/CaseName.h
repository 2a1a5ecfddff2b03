#pragma once

#include <string>

namespace plenvox::test
{
/** Names each case of a parameterised table after its `name` field. */
struct CaseName
{
    template <typename ParamInfo>
    std::string operator() (const ParamInfo& paramInfo) const
    {
        return paramInfo.param.name;
    }
};
} // namespace plenvox::test
