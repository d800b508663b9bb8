/*
 * Defines the storage and starting values of the process-wide parameters declared in Settings.h.
 * `reset` assigns every parameter its starting value again, so a test can begin from a known state
 * after a run changed them. `reportBadModel` writes the unhandled population model value to the
 * error stream, and `std::endl` flushes it at once.
 */
#include "driver/Settings.h"

#include <iostream>

int Settings::POP_MODEL_TYPE = 1;
float Settings::LIEBIG_K = 5.0f;
float Settings::LIEBIG_C = 0.8f;
float Settings::PENALTY_K = 0.37f;
float Settings::PENALTY_N = 10.0f;
float Settings::PENALTY_MAX_LEVEL = 0.3f;
int Settings::PENALTY_MAX_GENES = 30;
int Settings::SEMI_INHIBITORY_STRATEGY_ACTIVATORS_NUM = 1;
int Settings::SEMI_INHIBITORY_STRATEGY_INHIBITORS_NUM = 1;
float Settings::BETA_MEAN_NS = 0.0f;
float Settings::BETA_DISP_NS = 0.1f;
float Settings::BETA_MEAN_SS = 0.5f;
float Settings::BETA_DISP_SS = 0.2f;
float Settings::BETA_MEAN_SP = 0.5f;
float Settings::BETA_DISP_SP = 0.2f;
double Settings::MUT_DENSITY = 100000.0;
double Settings::MIN_P_SIZE = 10.0;
double Settings::TARVO_VELDIS_C1 = 10.0;
double Settings::TARVO_VELDIS_C2 = 100.0;
double Settings::TARVO_VELDIS_C3 = 1.0;
double Settings::TARVO_VELDIS_C4 = 1.0;
double Settings::TARVO_VELDIS_C5 = 21.0;
double Settings::TARVO_VELDIS_X0 = 100.0;
double Settings::TARVO_VELDIS_SIGMA_X = 1.0;

// Each value here repeats the initializer above. A default changed in one place must change in the
// other too, or a reset process would run with different parameters than a fresh one.
void Settings::reset() {
    POP_MODEL_TYPE = 1;
    LIEBIG_K = 5.0f;
    LIEBIG_C = 0.8f;
    PENALTY_K = 0.37f;
    PENALTY_N = 10.0f;
    PENALTY_MAX_LEVEL = 0.3f;
    PENALTY_MAX_GENES = 30;
    SEMI_INHIBITORY_STRATEGY_ACTIVATORS_NUM = 1;
    SEMI_INHIBITORY_STRATEGY_INHIBITORS_NUM = 1;
    BETA_MEAN_NS = 0.0f;
    BETA_DISP_NS = 0.1f;
    BETA_MEAN_SS = 0.5f;
    BETA_DISP_SS = 0.2f;
    BETA_MEAN_SP = 0.5f;
    BETA_DISP_SP = 0.2f;
    MUT_DENSITY = 100000.0;
    MIN_P_SIZE = 10.0;
    TARVO_VELDIS_C1 = 10.0;
    TARVO_VELDIS_C2 = 100.0;
    TARVO_VELDIS_C3 = 1.0;
    TARVO_VELDIS_C4 = 1.0;
    TARVO_VELDIS_C5 = 21.0;
    TARVO_VELDIS_X0 = 100.0;
    TARVO_VELDIS_SIGMA_X = 1.0;
}

void Settings::reportBadModel() {
    std::cerr << "Oops! Settings::POP_MODEL_TYPE == " << POP_MODEL_TYPE << std::endl;
}
