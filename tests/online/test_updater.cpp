// A stand-in firmware updater for the install tests. In its working folder it reads
// "updater-sleep-ms" (wait first) and "updater-exit-code" (the status to end with), appends
// "ran" to "updater-marker", and writes a line to stdout and to stderr for the log.
#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

namespace {

int ReadNumber(const char* file, int fallback) {
    std::ifstream in(file);
    int value = fallback;
    if (in && (in >> value)) {
        return value;
    }
    return fallback;
}

}  // namespace

int main(int argc, char** /*argv*/) {
    std::cout << "updater stdout argc=" << argc << std::endl;
    std::cerr << "updater stderr" << std::endl;
    int sleepMs = ReadNumber("updater-sleep-ms", 0);
    if (sleepMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
    }
    {
        std::ofstream marker("updater-marker", std::ios::app);
        marker << "ran\n";
    }
    return ReadNumber("updater-exit-code", 0);
}
