// The last step of writing a file: every byte the buffer held back is flushed and checked.
#pragma once

#include <cstdio>
#include <string>

namespace hosts {

// Flushes and closes `file`; 0, or the errno of the first thing that failed (EIO when the C
// library set none).
int finish_file(std::FILE* file);

// "No space left on device" for ENOSPC; "write failed" for 0.
std::string write_failure(int error);

}  // namespace hosts
