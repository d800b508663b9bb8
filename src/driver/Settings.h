#pragma once

/// Process-wide parameters of a run. Every member is set from the declaration
/// block of the script (POP_MODEL_TYPE from the command line) and read by the
/// strategies and genetic operations. `reset` restores the defaults (tests).
class Settings {
public:
    /// Population model: 1 keeps alleles as subpopulation records with their
    /// own sizes, 2 keeps allele frequencies within one population.
    static int POP_MODEL_TYPE;

    static float LIEBIG_K;
    static float LIEBIG_C;
    static float PENALTY_K;
    static float PENALTY_N;
    static float PENALTY_MAX_LEVEL;
    static int PENALTY_MAX_GENES;
    static int SEMI_INHIBITORY_STRATEGY_ACTIVATORS_NUM;
    static int SEMI_INHIBITORY_STRATEGY_INHIBITORS_NUM;
    static float BETA_MEAN_NS;
    static float BETA_DISP_NS;
    static float BETA_MEAN_SS;
    static float BETA_DISP_SS;
    static float BETA_MEAN_SP;
    static float BETA_DISP_SP;
    /// Mutated share in a stochastic generation = MUT_DENSITY * 10 / size.
    static double MUT_DENSITY;
    static double MIN_P_SIZE;
    static double TARVO_VELDIS_C1;
    static double TARVO_VELDIS_C2;
    static double TARVO_VELDIS_C3;
    static double TARVO_VELDIS_C4;
    static double TARVO_VELDIS_C5;
    static double TARVO_VELDIS_X0;
    static double TARVO_VELDIS_SIGMA_X;

    /// Restores every member to its default.
    static void reset();

    /// Writes "Oops! Settings::POP_MODEL_TYPE == <value>" to the error stream;
    /// every operation that branches on the model calls it for a value other
    /// than 1 or 2 and then does nothing.
    static void reportBadModel();
};
