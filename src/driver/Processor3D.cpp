#include "driver/Processor3D.h"

int Processor3D::runProgram(int, char**) { return 0; }
