// Program entry. Sabrel reads no command-line argument; Qt alone sees them (e.g. -platform).
#include "app/Program.h"

int main(int argc, char* argv[]) {
    return sabrel::app::runProgram(argc, argv);
}
