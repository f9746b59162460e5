#pragma once

// mivolt-record from its arguments to its exit status: parses first, then creates only the Qt
// application the work needs (none with a GUI for help, the version, bad arguments and repairs),
// and checks that the X display can be reached before Qt's xcb plugin would abort.
//
// Exit codes: 0 done, 1 the work failed (or no display, no temporary directory), 2 bad arguments.
class RecordTool {
public:
    static int run(int argc, char** argv);
};
