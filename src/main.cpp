#include "app/cli.h"
#include "app/screenshot.h"
#include "ui/app_window.h"

int main(int argc, char** argv) {
    int status = vel::run_program(argc, argv, vel::run_app_window);
    // Jobs still running keep their own copies; end without running static
    // destructors under them.
    vel::end_process(status);
}
