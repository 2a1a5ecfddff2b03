#pragma once

#include "engine/ResponseBank.h"

#include <map>
#include <memory>

namespace plenvox::test
{
/** The embedded bank decoded at a rate, once per program and rate: decoding it takes long, and
    the tests only read it. Call it from one thread at a time. */
inline std::shared_ptr<ResponseBank> embeddedBankAt (double sampleRate)
{
    static std::map<int, std::shared_ptr<ResponseBank>> banks;
    auto& bank = banks[(int) sampleRate];

    if (bank == nullptr)
    {
        bank = std::make_shared<ResponseBank> (sampleRate);
        bank->loadAll();
    }

    return bank;
}
} // namespace plenvox::test
