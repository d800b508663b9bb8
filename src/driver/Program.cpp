#include "driver/Program.h"

#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>

#include "driver/Processor3D.h"
#include "driver/Settings.h"

int runProgram(int argc, char** argv) {
    const std::clock_t start = std::clock();
    std::string scriptPath = "test3D.txt";
    Processor3D* processor = Processor3D::getInstance();
    if (argc > 2) {
        int model = 0;
        std::sscanf(argv[2], "%d", &model);
        Settings::POP_MODEL_TYPE = model;
    }
    if (argc > 1) scriptPath = argv[1];

    bool opened = processor->runScript(scriptPath);

    const long elapsed = static_cast<long>((std::clock() - start) / CLOCKS_PER_SEC);
    std::printf("Time elapsed: %ld sec\n", elapsed);
    std::fflush(stdout);
    return (!opened || processor->failed()) ? 1 : 0;
}
