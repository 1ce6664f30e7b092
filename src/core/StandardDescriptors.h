// SPDX-License-Identifier: MIT
#pragma once

// A program started with its standard input, output or error closed (`dsfgen -o - >&-`) would
// hand those numbers to the next files it opens: the toolkit's own descriptors would take
// them, and the script would go into one of those, or a failure would read "Invalid argument".
// Call this first thing in main(): each closed one is held by /dev/null opened the other way
// round (standard input for writing, the outputs for reading), so that using it still fails
// as on a closed descriptor, "Bad file descriptor", and nothing else lands there.
void HoldClosedStandardDescriptors();
