#pragma once
// Diagnostic listing of the process's open file descriptors, once or repeatedly on its own thread.
namespace core {

class LSOF {
public:
    // Logs every open descriptor below 1024 with its path.
    static void lsof();
    // Ends the previous listing and, 2 s later, lists every interval seconds on the thread "LSOF".
    static void runInLoop(double interval);
    // Ends the repeated listing and its thread.
    static void stop();
};

} // namespace core
