#pragma once
// The one entry every fuzz driver feeds: bytes as they could arrive from a peer.
#include <cstddef>
#include <cstdint>

/** Runs the bytes through the frame splitter and every decoder a peer's bytes can reach (request,
 *  answer, value, data packet). Malformed input must end in the decoders' own exceptions; a crash,
 *  a sanitizer report or a failed round trip (abort) is a finding. Always returns 0. */
int KmrFuzzOne(const uint8_t *data, size_t size);
