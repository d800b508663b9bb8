#pragma once

/// The program's entry: `microevo [script [model]]`. Runs the script with the
/// single processor, prints the elapsed processor time and returns the exit
/// status (0 for a clean run, non-zero when the run met an error).
int runProgram(int argc, char** argv);
