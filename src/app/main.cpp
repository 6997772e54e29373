/*
 * Hands the command line to run_app, which ends the process itself.
 */
#include "app/startup.h"

int main(int argc, char** argv) {
    velkin::app::run_app(argc, argv);
}
