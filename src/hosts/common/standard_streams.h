// Every program's first step: standard input, output and error made safe to use. A descriptor
// 0, 1 or 2 that was closed is opened on /dev/null, so that no output file the program opens
// takes its number and receives the program's text; a reader of a pipe that goes away is a
// failed write (SIGPIPE ignored), reported as such; and standard output is checked at exit: a
// program whose text could not be written exits with 1 and says so on standard error.
#pragma once

namespace hosts {

// `program` names the program in the message at exit ("modplay: standard output: ...").
void start_program(const char* program);

// Flushes standard output: 0, or the errno of the failure (EIO when there is none). The caller
// reports a failure; the check at exit then says nothing more.
int flush_standard_output();

}  // namespace hosts
