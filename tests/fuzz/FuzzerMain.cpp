// libFuzzer's entry points for one target, chosen at build time by PLENVOX_FUZZ_TARGET (the
// name of a function of FuzzSupport.h).

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    plenvox::fuzz::initialiseFuzzProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    plenvox::fuzz::PLENVOX_FUZZ_TARGET (data, size);
    return 0;
}
