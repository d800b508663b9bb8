#pragma once

#include <string>
#include <type_traits>

class History3D;
class Lattice3D;

/// The script commands SUB_CYCLE (a periodic substrate source in one cell) and
/// SUB_WAVE (a source walking along the x axis).
///
/// The argument is a list of items separated by ";", each a key and a value
/// separated by ":"; keys are case-insensitive. The cell item (LOCATION,
/// START_LOCATION) must come first; a later item of the same key replaces the
/// earlier value and items of other keys are ignored. Every present item is
/// checked as it is read; a failed check writes its message to the error
/// stream and abandons the command without adding anything. Numbers that are
/// not numbers raise ScriptError.
class SubstrateSourceCommands {
public:
    /// What the commands read and change: the lattice, the event log, the
    /// current generation, the substrate counts and the lattice dimensionality.
    struct Run {
        Lattice3D* lattice = nullptr;
        History3D* history = nullptr;
        int generation = 0;
        int nsCount = 0;
        int ssCount = 0;
        int dimensionality = 3;
    };

    /// SUB_CYCLE = LOCATION:(i,j,k); N|S:number; CONCENTRATION:c; DURATION:d;
    /// PERIOD:p. On success adds the pattern to the lattice and records the
    /// event "Periodic Substrate Pattern added: ..." at the current generation.
    static void subCycle(const Run& run, const std::string& argument);
    /// SUB_WAVE = START_LOCATION:(i,j,k); N|S:number; CONCENTRATION:c;
    /// DURATION:d; TYPE:REFLECTED|PERIODIC. On success adds the wave to the
    /// lattice and records the event "Substrate wave initiated at: ...".
    static void subWave(const Run& run, const std::string& argument);

    /// The same on the processor's run (its lattice, history, generation,
    /// nsCount, ssCount and dimensionality).
    template <typename Processor>
        requires(!std::is_same_v<std::remove_cv_t<Processor>, Run>)
    static void subCycle(Processor& processor, const std::string& argument) {
        subCycle(runOf(processor), argument);
    }
    template <typename Processor>
        requires(!std::is_same_v<std::remove_cv_t<Processor>, Run>)
    static void subWave(Processor& processor, const std::string& argument) {
        subWave(runOf(processor), argument);
    }

private:
    template <typename Processor>
    static Run runOf(Processor& processor) {
        Run run;
        run.lattice = processor.lattice.get();
        run.history = processor.history.get();
        run.generation = processor.generation;
        run.nsCount = processor.nsCount;
        run.ssCount = processor.ssCount;
        run.dimensionality = processor.dimensionality;
        return run;
    }
};
