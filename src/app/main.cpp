#include "app/ProcessEntry.h"

#if defined(SOFTPHONE_SIGNUP_WEBENGINE) && defined(__SANITIZE_ADDRESS__)
// The web engine frees some of its own objects through a base of another size, which the
// sanitizer build would stop on; the rest of the program keeps the check.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
#endif

int main(int argc, char** argv) { return app::runSoftphone(argc, argv); }
