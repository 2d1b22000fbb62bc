#pragma once

namespace app {

// The process entry: builds the application, boots its module list and runs the event loop.
// "--exit-after-boot" leaves with status 0 once the boot has ended.
int runSoftphone(int argc, char** argv);

} // namespace app
