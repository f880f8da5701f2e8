// The prompt function of the benchmark's build of the plug-in: it stands in
// for the password dialog at link time and answers at once with the
// throw-away card's PIN, so that a timed Sign2 is the plug-in's own work and
// the card's, not a window's.
#include "ui/ShowPassDlg.h"

#include <cstring>

#include "bench/BenchPin.h"

int ShowPassDlg(int, char*, char* out)
{
    if (out)
        std::strcpy(out, kBenchPin);
    return 1;
}
