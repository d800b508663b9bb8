#include "driver/Processor3D.h"

int main(int argc, char** argv) { return Processor3D::runProgram(argc, argv); }
