// The host of the test executables' precompiled header (tests/CMakeLists.txt):
// it compiles the header and nothing else.
