#pragma once

class Processor3D {
public:
    static int runProgram(int argc, char** argv);
};
