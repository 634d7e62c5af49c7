// libFuzzer target (clang only): see FuzzComprovante.h.
#include "FuzzComprovante.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    KmrFuzzSilencia();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return KmrFuzzCabecalhoImagem(data, size);
}
