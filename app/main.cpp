#include "app/veldrin_app.h"

int main(int argc, char** argv) {
    // The global application object runs the program.
    if (AfxGetApp() != &theApp) {
        return 1;
    }
    return AfxWinMain(argc, argv);
}
