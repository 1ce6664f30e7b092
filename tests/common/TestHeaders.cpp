// SPDX-License-Identifier: MIT
// The translation unit of the target that precompiles the test toolkit's headers for a group
// of tests (tests/CMakeLists.txt); it has nothing of its own.
