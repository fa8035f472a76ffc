// Output files: created so that a FIFO or a device waiting for its other end gives way to a stop
// signal, written whole or taken away, and checked to their last byte.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
// library set none). A reader that went away is not a failure here (reader_went_away).
int finish_file(std::FILE* file);

// A write that failed because the reader of a pipe went away (EPIPE, `| head -c 1000`) is no
// failure: the run stops as at a stop signal, with every file finished, says nothing and exits
// with 141 (128 + SIGPIPE), as a pipe's writer ends. True for that error, which asks for the
// stop (hosts/common/stop_signal.h) and clears the error of `file` (when given), so that its
// close does not report it; false for any other.
bool reader_went_away(int error, std::FILE* file = nullptr);

// "No space left on device" for ENOSPC; "write failed" for 0.
std::string write_failure(int error);

// True when both paths name one existing file, through any link: the same device and inode.
bool same_file(const std::string& a, const std::string& b);

// An output file a program was asked for: the option and the path it was given.
struct NamedOutput {
    NamedOutput(std::string option_name, std::string path_given, std::string named_as = {})
        : option(std::move(option_name)), path(std::move(path_given)), words(std::move(named_as)) {}
    std::string option;  // "--wav"
    std::string path;    // empty: not asked for
    std::string words;   // how the message names it, when not by the option and its path
};

// The first two outputs that lead to one file, in words ("--wav x.wav and --gf1-log ./x.wav
// name the same file: ..."), or empty. One file: the same device and inode where it is there,
// the same place with every link on the way followed where it is not there yet. A character
// device (/dev/null, a terminal) takes any number of outputs: nothing written there is read
// back as one file.
std::string same_output_twice(const std::vector<NamedOutput>& outputs);

}  // namespace hosts
