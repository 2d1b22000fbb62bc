#pragma once
// What this folder puts into the SIP engine before it starts: the five background strategies in
// the engine's table of "useMultitasking" values and the maker of the network controller.
namespace connectivity {

class ConnectivityBoot {
public:
    ConnectivityBoot() = delete;
    // Once per process, before the engine's boot module runs; again changes nothing.
    static void install();
};

} // namespace connectivity
