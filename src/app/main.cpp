#include "app/ProcessEntry.h"

int main(int argc, char** argv) { return app::runSoftphone(argc, argv); }
