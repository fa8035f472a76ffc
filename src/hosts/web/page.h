// What the wasm asks of the page's host object (Module.host; see web_host.cpp), for the parts of
// the page host that live in files of their own.
#pragma once

#include <cstddef>

#include "machine/machine.h"

extern "C" {
// Stereo samples at the card's rate, interleaved, for the page's audio worklet.
void page_audio(const machine::s16* samples, std::size_t frames);
}
