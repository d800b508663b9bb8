#include <iostream>
#include <new>

#include "driver/HugePages.h"
#include "driver/Program.h"

int main(int argc, char** argv) {
    hugepages::restartOnHugePages(argv);
    // The run reports running out of memory itself with what it was building;
    // this is the last resort for memory that runs out outside the run (the
    // arguments, the script's bytes, the provenance).
    try {
        return runProgram(argc, argv);
    } catch (const std::bad_alloc&) {
        std::cerr << "microevo: not enough memory to start or finish the run" << std::endl;
        return 1;
    }
}
