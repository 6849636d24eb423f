#include "app/veldrin_app.h"
#include "diag/trace.h"

int main(int argc, char** argv) {
    // The global application object runs the program.
    if (AfxGetApp() != &theApp) {
        return 1;
    }
    diag::StartTraceFromEnvironment("VELDRIN");
    diag::SetThreadName("window");
    const int result = AfxWinMain(argc, argv);
    diag::StopTrace();
    return result;
}
