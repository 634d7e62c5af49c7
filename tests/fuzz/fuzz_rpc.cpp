// libFuzzer target (clang only): the frame splitter, the wire codec and the data-packet decoder.
#include "FuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return KmrFuzzOne(data, size);
}
