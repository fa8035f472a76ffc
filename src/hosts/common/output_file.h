// Output files: created so that a FIFO or a device waiting for its other end gives way to a stop
// signal, written whole or taken away, and checked to their last byte.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace hosts {

// Opens `path` for writing, emptying a file that is there. The wait for a FIFO's reader ends at
// a stop signal (errno EINTR). `created` (when given) tells whether this open made the file.
// nullptr with errno set on failure.
std::FILE* open_output(const std::string& path, bool* created = nullptr);

// The same as a descriptor (O_WRONLY, close-on-exec); -1 with errno set.
int open_output_fd(const std::string& path, bool* created = nullptr);

// Takes away a file this program created and could not write whole; never a device, a FIFO or a
// file that was there before.
void remove_partial(const std::string& path, bool created);

// A file of the given bytes. Returns an empty string on success, else the file and the reason; a
// file it created and could not write whole is removed, and errno tells the reason.
std::string write_file(const std::string& path, std::string_view bytes);

// Flushes and closes `file`; 0, or the errno of the first thing that failed (EIO when the C
// library set none).
int finish_file(std::FILE* file);

// "No space left on device" for ENOSPC; "write failed" for 0.
std::string write_failure(int error);

// True when both paths name one existing file, through any link: the same device and inode.
bool same_file(const std::string& a, const std::string& b);

}  // namespace hosts
