// The program's entry: the whole run from the start-up line to the exit.
#pragma once

namespace presentation {

// Runs the intro once, front to back, and ends through DOS function 4Ch with return code 0.
void run_timeline();

// Puts every record of the program image back to its load values, so that a host can run the
// program again in the same process (on a fresh machine).
void restore_program_image();

}  // namespace presentation
