// The tsrestore command as a function, so that the program's main() is one
// line and the tests can link everything it runs.
#pragma once

int TsrestoreMain(int argc, char** argv);
