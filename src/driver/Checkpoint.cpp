#include "driver/Checkpoint.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <set>
#include <span>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "driver/Processor3D.h"
#include "driver/RunInfo.h"
#include "driver/Settings.h"
#include "environment/Environment.h"
#include "environment/Lattice3D.h"
#include "environment/PopulationContainer.h"
#include "environment/SubstratesSet.h"
#include "history/BiographyWriter.h"
#include "history/CellHistory.h"
#include "history/History3D.h"
#include "history/MonomorphWriter.h"
#include "history/NetcdfHistory.h"
#include "history/OutputFiles.h"
#include "history/SafeFileNames.h"
#include "history/SeriesIdentities.h"
#include "history/SpectraWriter.h"
#include "microevo/Version.h"
#include "population/CompactVector.h"
#include "population/GrowthProcessor.h"
#include "population/InfectedPolymorphPopulation.h"
#include "population/MutationSchedule.h"
#include "population/PhagePolymorphPopulation.h"
#include "population/PolymorphPopulation.h"
#include "population/RandomSource.h"
#include "strategies/GrowthContext.h"
#include "strategies/SynthesisStrategyRegistry.h"

namespace {

constexpr char MAGIC[8] = {'M', 'E', 'V', 'O', 'C', 'K', 'P', 'T'};

/// The files a run writes while it runs, by path relative to the run folder:
/// what a checkpoint records and a resume cuts back. Other files of the folder
/// (the script, input files, a batch system's console logs) are left alone.
bool isRunOutput(const std::string& relative) {
    for (const char* name : {"log.txt", "events.txt", "popSize.txt", "dump.substr.txt"})
        if (relative == name) return true;
    if (relative.rfind("statistics/", 0) == 0) return true;
    // The IN_OUT strategy's landscape reports.
    for (const char* prefix : {"fitnessView_", "peak_detected_", "zone_detected_"})
        if (relative.rfind(prefix, 0) == 0) return true;
    return false;
}

/// Files of the run folder that a run may read after it started: the IN_OUT
/// strategy's landscape and range files and its output folder's name, read
/// when a population first grows, and the mutation schedules. A resumed run
/// reads them again, so they must be the files the stopped run read.
bool isRunInput(const std::string& relative) {
    if (relative.find('/') != std::string::npos) return false;
    if (relative == "dirName.txt") return true;
    const auto ends = [&relative](const char* prefix) {
        const std::string start(prefix);
        return relative.size() > start.size() + 4 && relative.rfind(start, 0) == 0 &&
               relative.compare(relative.size() - 4, 4, ".txt") == 0;
    };
    return ends("fitnessConstructor") || ends("distrParameters") || ends("mutations");
}

/// The run's input files in the folder now, by name, with their SHA-1.
std::vector<std::pair<std::string, std::string>> runInputs(const std::vector<std::string>& files) {
    std::vector<std::pair<std::string, std::string>> inputs;
    for (const std::string& file : files)
        if (isRunInput(file)) inputs.emplace_back(file, RunInfo::fileHash(file));
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

/// Files that the run may write anew as a whole rather than append to (the
/// latest events; allele tables that gain columns): the checkpoint keeps their
/// contents, since cutting them back cannot undo a later rewrite.
bool isRewritten(const std::string& relative) {
    return relative == "events.txt" ||
           relative.rfind("statistics/monomorph_concentration/", 0) == 0 ||
           relative.rfind("statistics/global_monomorph_concentration/", 0) == 0;
}

}  // namespace

/// One archive both saves and loads: each type's `io` lists its fields once,
/// so that the two directions cannot drift apart. Numbers are stored in the
/// machine's own byte order and width (a checkpoint moves between machines of
/// the same kind).
class Archive {
public:
    /// Loading reads `source` from byte `start` on.
    explicit Archive(bool load, const std::string* source = nullptr, std::size_t start = 0)
        : loading(load), input(source), position(start) {}

    bool loading;
    std::string output;

    template <typename T>
    void operator()(T& value);

    void raw(void* data, std::size_t size) {
        if (!loading) {
            output.append(static_cast<const char*>(data), size);
            return;
        }
        if (input == nullptr || size > input->size() - position)
            throw CheckpointError("the checkpoint ends too early (damaged?)");
        std::memcpy(data, input->data() + position, size);
        position += size;
    }
    std::uint64_t count(std::uint64_t n) {
        (*this)(n);
        if (loading && input != nullptr && n > input->size())
            throw CheckpointError("the checkpoint holds an impossible count (damaged?)");
        return n;
    }
    bool finished() const { return input == nullptr || position == input->size(); }
    std::size_t consumed() const { return position; }

    /// Genes read with equal traits share them, as the run that wrote them did.
    boost::intrusive_ptr<const GeneTraits> sharedTraits(GeneTraits&& traits) {
        const auto key = std::make_tuple(traits.label, std::bit_cast<std::uint32_t>(traits.minValue),
                                         std::bit_cast<std::uint32_t>(traits.maxValue),
                                         std::bit_cast<std::uint32_t>(traits.resolution));
        boost::intrusive_ptr<const GeneTraits>& shared = traitsRead[key];
        if (!shared) shared = new GeneTraits(std::move(traits));
        return shared;
    }

    /// Populations read with equal traits share them, as the run that wrote
    /// them did.
    boost::intrusive_ptr<const PopulationTraits> sharedTraits(PopulationTraits&& traits) {
        const auto key = std::make_tuple(
            std::bit_cast<std::uint32_t>(traits.deathRate), std::bit_cast<std::uint32_t>(traits.flowRate),
            std::bit_cast<std::uint64_t>(traits.motility),
            std::bit_cast<std::uint64_t>(traits.productionCoefficient),
            std::bit_cast<std::uint64_t>(traits.nonspecificCapacity),
            std::bit_cast<std::uint64_t>(traits.specificCapacity), traits.increaserName,
            traits.synthesisName);
        boost::intrusive_ptr<const PopulationTraits>& shared = populationTraitsRead[key];
        if (!shared) shared = new PopulationTraits(std::move(traits));
        return shared;
    }

    /// Genes read with equal traits, number, type and allele values share
    /// their form, as the run that wrote them did: `form` is kept for the
    /// next such gene, or the one kept before is returned.
    boost::intrusive_ptr<const GeneForm> sharedForm(boost::intrusive_ptr<const GeneForm> form) {
        std::string key(reinterpret_cast<const char*>(&form->number), sizeof form->number);
        key.append(reinterpret_cast<const char*>(&form->type), sizeof form->type);
        const GeneTraits* traits = form->traits.get();
        key.append(reinterpret_cast<const char*>(&traits), sizeof traits);
        key.append(reinterpret_cast<const char*>(form->values.data()),
                   form->values.size() * sizeof(float));
        boost::intrusive_ptr<const GeneForm>& shared = formsRead[key];
        if (!shared) shared = std::move(form);
        return shared;
    }

private:
    const std::string* input;
    std::size_t position;
    /// Keyed by number, type, traits' address and the values' bytes.
    std::unordered_map<std::string, boost::intrusive_ptr<const GeneForm>> formsRead;
    std::map<std::tuple<std::string, std::uint32_t, std::uint32_t, std::uint32_t>,
             boost::intrusive_ptr<const GeneTraits>>
        traitsRead;
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint64_t, std::uint64_t, std::uint64_t,
                        std::uint64_t, std::string, std::string>,
             boost::intrusive_ptr<const PopulationTraits>>
        populationTraitsRead;
};

/// The fields of every class a run's state is made of. Objects that a
/// resumed run rebuilds from their names (growth and synthesis strategies,
/// plug-ins among them) are not saved: their factories make them anew.
class CheckpointState {
public:
    template <typename T>
    static T blank() {
        return T{};
    }

    static void io(Archive& a, std::string& s) {
        std::uint64_t n = a.count(s.size());
        if (a.loading) s.resize(n);
        if (n > 0) a.raw(s.data(), n);
    }
    /// A list of numbers is written as its count, then its values.
    template <typename List>
    static void numbers(Archive& a, List& v) {
        std::uint64_t n = a.count(v.size());
        if (a.loading) {
            if (n > v.max_size())
                throw CheckpointError("the checkpoint holds an impossible count (damaged?)");
            v.resize(static_cast<std::size_t>(n));
        }
        if (n > 0) a.raw(v.data(), n * sizeof(v[0]));
    }
    /// A list of other items is written as its count, then item by item.
    template <typename List>
    static void items(Archive& a, List& v) {
        using T = typename List::value_type;
        if constexpr (std::is_arithmetic_v<T>) {
            numbers(a, v);
        } else {
            std::uint64_t n = a.count(v.size());
            if (a.loading) {
                if (n > v.max_size())
                    throw CheckpointError("the checkpoint holds an impossible count (damaged?)");
                v.clear();
                v.reserve(static_cast<std::size_t>(n));
                for (std::uint64_t i = 0; i < n; ++i) {
                    v.push_back(blank<T>());
                    a(v.back());
                }
            } else {
                for (T& item : v) a(item);
            }
        }
    }
    template <typename T>
    static void io(Archive& a, std::vector<T>& v) {
        items(a, v);
    }
    /// A history period's buffer is written as the list of numbers it holds.
    template <typename T>
    static void io(Archive& a, PeriodBuffer<T>& v) {
        numbers(a, v);
    }
    /// Lists with 32-bit sizes are written as the vectors they stand for.
    template <typename T>
    static void io(Archive& a, CompactVector<T>& v) {
        items(a, v);
    }
    static void io(Archive& a, SubstrateValues& v) { numbers(a, v); }
    static void io(Archive& a, std::vector<bool>& v) {
        std::uint64_t n = a.count(v.size());
        if (a.loading) v.assign(n, false);
        for (std::uint64_t i = 0; i < n; ++i) {
            bool bit = v[i];
            a(bit);
            v[i] = bit;
        }
    }
    template <typename T, std::size_t N>
    static void io(Archive& a, std::array<T, N>& values) {
        for (T& value : values) a(value);
    }
    template <typename K, typename V, typename C>
    static void io(Archive& a, std::map<K, V, C>& m) {
        std::uint64_t n = a.count(m.size());
        if (a.loading) {
            m.clear();
            for (std::uint64_t i = 0; i < n; ++i) {
                K key = blank<K>();
                V value = blank<V>();
                a(key);
                a(value);
                m.emplace(std::move(key), std::move(value));
            }
        } else {
            for (auto& [key, value] : m) {
                K copy = key;
                a(copy);
                a(value);
            }
        }
    }
    template <typename K>
    static void io(Archive& a, std::set<K>& s) {
        std::uint64_t n = a.count(s.size());
        if (a.loading) {
            s.clear();
            for (std::uint64_t i = 0; i < n; ++i) {
                K key = blank<K>();
                a(key);
                s.insert(std::move(key));
            }
        } else {
            for (const K& key : s) {
                K copy = key;
                a(copy);
            }
        }
    }
    template <typename T, typename U>
    static void io(Archive& a, std::pair<T, U>& p) {
        a(p.first), a(p.second);
    }
    template <typename... T>
    static void io(Archive& a, std::tuple<T...>& t) {
        std::apply([&a](auto&... part) { (a(part), ...); }, t);
    }

    // Genomes and populations.
    static void io(Archive& a, Gene& g) {
        GeneTraits traits;
        if (!a.loading) {
            traits.label = g.getLabel();
            traits.minValue = g.getMinValue();
            traits.maxValue = g.getMaxValue();
            traits.resolution = g.getResolution();
        }
        a(traits.label);
        unsigned type = g.getType();
        a(type);
        a(traits.minValue);
        a(traits.maxValue);
        a(traits.resolution);
        unsigned number = g.getNumber();
        a(number);
        std::vector<float> values = g.getAlleleValues();
        std::vector<float> shares = g.getAlleleConcentrations();
        a(values);
        a(shares);
        if (!a.loading) return;
        if (values.size() != shares.size())
            throw CheckpointError("the checkpoint holds a gene of unequal allele lists (damaged?)");
        if (type > 0xFFFF || number > 0xFFFF)
            throw CheckpointError("the checkpoint holds an impossible gene (damaged?)");
        Gene read(number, type, a.sharedTraits(std::move(traits)));
        read.assignAlleles(values, shares);
        read.form = a.sharedForm(std::move(read.form));
        g = std::move(read);
    }
    static void io(Archive& a, PopulationCode& c) {
        a(c.ts), a(c.ss), a(c.n), a(c.c), a(c.d), a(c.i), a(c.v), a(c.ch);
        // Codes once carried a name, never set; the layout keeps its place.
        std::string name;
        a(name);
    }
    /// A genome is written chromosome by chromosome, each as a list of genes.
    static void io(Archive& a, PopulationGenome& g) {
        std::array<PopulationGenome::Chromosome, PopulationGenome::CHROMOSOMES> chromosomes;
        for (int position = 0; position < PopulationGenome::CHROMOSOMES; ++position) {
            if (!a.loading) {
                const PopulationGenome::ChromosomeView genes = g.chromosome(position);
                chromosomes[position].assign(genes.begin(), genes.end());
            }
            a(chromosomes[position]);
        }
        PopulationCode code = a.loading ? PopulationCode() : g.getCode();
        a(code);
        if (!a.loading) return;
        g.genes.clear();
        for (int position = 0; position < PopulationGenome::CHROMOSOMES; ++position) {
            g.beginChromosome(position);
            if (chromosomes[position].size() > PopulationGenome::MAX_GENE_NUMBER + 1)
                throw CheckpointError("the checkpoint holds an impossible genome (damaged?)");
            for (Gene& gene : chromosomes[position]) g.genes.push_back(std::move(gene));
        }
        for (const unsigned index : {code.ts, code.ss})
            if (index > PopulationGenome::MAX_INDEX && index != PopulationGenome::NO_INDEX)
                throw CheckpointError("the checkpoint holds an impossible genome (damaged?)");
        g.trophicIndex = PopulationGenome::narrowIndex(code.ts);
        g.synthesisIndex = PopulationGenome::narrowIndex(code.ss);
        // The stored masks are those of the genes' numbers, each number once.
        for (int position = 0; position < PopulationGenome::CHROMOSOMES; ++position) {
            const unsigned type = PopulationGenome::typeOfChromosome(position);
            const PopulationGenome::ChromosomeView genes = g.chromosome(position);
            bool possible = true;
            for (const Gene& gene : genes)
                possible = possible && gene.getNumber() <= PopulationGenome::MAX_GENE_NUMBER;
            const unsigned held = possible ? g.mask(type) : 0;
            if (!possible || std::popcount(held) != static_cast<int>(genes.size()) ||
                held != code.mask(type))
                throw CheckpointError("the checkpoint holds an impossible genome (damaged?)");
        }
        if (code.v != 0)
            throw CheckpointError("the checkpoint holds an impossible genome (damaged?)");
    }
    /// A record's values are stored as one list per chromosome.
    static void io(Archive& a, SubpopulationRecord& r) {
        a(r.size);
        std::array<std::vector<float>, RecordAlleles::KINDS> lists;
        if (!a.loading)
            for (std::size_t kind = 0; kind < lists.size(); ++kind)
                lists[kind].assign(r.values[kind].begin(), r.values[kind].end());
        a(lists);
        if (!a.loading) return;
        std::size_t total = 0;
        for (const std::vector<float>& list : lists) total += list.size();
        if (total > RecordAlleles::MAX_TOTAL)
            throw CheckpointError("the checkpoint holds an impossible allele combination (damaged?)");
        r.values = RecordAlleles();
        for (std::size_t kind = 0; kind < lists.size(); ++kind) r.values.assign(kind, lists[kind]);
    }
    static void io(Archive& a, MutationScheduleEntry& e) {
        a(e.generation), a(e.allele), a(e.kind), a(e.position), a(e.value);
        a(e.lowerBound), a(e.step), a(e.upperBound), a(e.probability), a(e.fraction);
    }
    static void io(Archive& a, MutationSchedule& s) {
        a(s.entries), a(s.entryNumbers), a(s.loaded), a(s.owner);
    }
    static std::vector<unsigned> geneNumbers(const PopulationGenome::ChromosomeView genes) {
        std::vector<unsigned> numbers;
        for (const Gene& gene : genes) numbers.push_back(gene.getNumber());
        return numbers;
    }
    /// The request a loaded population's genes' substrates hold (0 without).
    static float requestOf(const PolymorphPopulation& p, const std::vector<float>& nonspecific,
                           const std::vector<float>& specific) {
        for (const Gene& gene : p.genome.chromosome(0))
            if (gene.getNumber() < nonspecific.size()) return nonspecific[gene.getNumber()];
        for (const Gene& gene : p.genome.chromosome(1))
            if (gene.getNumber() < specific.size()) return specific[gene.getNumber()];
        return 0.0f;
    }
    static void populationFields(Archive& a, PolymorphPopulation& p) {
        unsigned geneCount = p.geneCount;
        unsigned index = p.index;
        a(p.size), a(p.genome), a(index), a(p.relativeGrowth), a(geneCount);
        if (a.loading) {
            if (geneCount > 3 * (PopulationGenome::MAX_GENE_NUMBER + 1) ||
                index >= PolymorphPopulation::MAX_POPULATIONS)
                throw CheckpointError("the checkpoint holds an impossible count (damaged?)");
            p.geneCount = static_cast<std::uint8_t>(geneCount);
            p.index = static_cast<std::uint16_t>(index);
        }
        PopulationTraits traits;
        if (!a.loading) traits = *p.traits;
        a(traits.deathRate), a(traits.flowRate), a(traits.motility);
        a(traits.productionCoefficient), a(traits.nonspecificCapacity), a(traits.specificCapacity);
        // The S and N gene numbers, kept for the layout: they are the genome's,
        // read from it again after loading.
        std::vector<unsigned> ssNumbers = geneNumbers(p.genome.chromosome(1));
        std::vector<unsigned> nsNumbers = geneNumbers(p.genome.chromosome(0));
        a(ssNumbers), a(nsNumbers);
        // Each part of the stocks is stored as a list of its own.
        const SubstrateStocks& held = p.substrateStocks;
        std::vector<double> nonspecificStock(held.nonspecific().begin(), held.nonspecific().end());
        std::vector<double> specificStock(held.specific().begin(), held.specific().end());
        std::vector<double> production(held.production().begin(), held.production().end());
        a(nonspecificStock), a(specificStock), a(production);
        if (a.loading) {
            // A population releases each specific substrate: its production
            // is as long as its specific stocks.
            if (nonspecificStock.size() > SubstrateStocks::MAX_PART ||
                specificStock.size() > SubstrateStocks::MAX_PART ||
                production.size() != specificStock.size())
                throw CheckpointError("the checkpoint holds an impossible count (damaged?)");
            p.substrateStocks = SubstrateStocks(nonspecificStock.size(), specificStock.size());
            p.substrateStocks.setNonspecific(nonspecificStock);
            p.substrateStocks.setSpecific(specificStock);
            p.substrateStocks.setProduction(production);
        }
        // The requests are written per substrate; the population keeps the
        // one value its genes' substrates share.
        std::vector<float> nonspecificRequests(nonspecificStock.size());
        std::vector<float> specificRequests(specificStock.size());
        for (std::size_t i = 0; i < nonspecificRequests.size(); ++i)
            nonspecificRequests[i] = p.nonspecificRequest(i);
        for (std::size_t i = 0; i < specificRequests.size(); ++i)
            specificRequests[i] = p.specificRequest(i);
        a(nonspecificRequests), a(specificRequests);
        if (a.loading) p.request = requestOf(p, nonspecificRequests, specificRequests);
        bool produced = p.produced;
        bool grown = p.grown;
        a(traits.increaserName), a(traits.synthesisName), a(produced), a(grown);
        if (a.loading) {
            p.produced = produced;
            p.grown = grown;
        }
        if (a.loading) {
            traits.findSharedIncreaser();
            p.traits = a.sharedTraits(std::move(traits));
        }
        // Model-1 records; a population without any keeps no block for them.
        if (a.loading) {
            SubpopulationRecords records;
            a(records);
            if (!records.empty() || p.extras) p.subpopulationRecords() = std::move(records);
        } else {
            // Saving only reads the records.
            a(const_cast<SubpopulationRecords&>(p.getSubpopulations()));
        }
        bool growth = p.hasGrowthProcessor;
        a(growth);
        if (a.loading) {
            // Strategies come from their factories by name and index, as when
            // the population was first made.
            p.makeGrowthStrategy(growth);
            p.useSynthesisStrategy(SynthesisStrategyRegistry::createSynthesisStrategyById(
                static_cast<int>(p.genome.getSynthesisIndex())));
        }
        // A schedule not made yet is saved as an empty one, and one that
        // was never loaded is not made again.
        if (!growth) return;
        MutationSchedule unmade;
        a(p.extras != nullptr && !a.loading ? p.mutationSchedule() : unmade);
        if (a.loading && (unmade.loaded || !unmade.entries.empty()))
            p.mutationSchedule() = std::move(unmade);
    }
    /// A population of any kind, or none, behind an owning pointer.
    template <typename P>
    static void population(Archive& a, std::unique_ptr<P>& p) {
        int kind = p == nullptr ? -1 : p->typeId();
        a(kind);
        if (a.loading) {
            p.reset();
            if (kind == -1) return;
            std::unique_ptr<PolymorphPopulation> made;
            if (kind == PolymorphPopulation::PHAGE) {
                made.reset(new PhagePolymorphPopulation({}, 0.0));
            } else if (kind == PolymorphPopulation::INFECTED) {
                PolymorphPopulation host(0, 0, 0.0, std::string());
                made.reset(new InfectedPolymorphPopulation(PopulationGenome(), 0.0, host, {}));
            } else if (kind == PolymorphPopulation::ORDINARY) {
                made.reset(new PolymorphPopulation(0, 0, 0.0, std::string()));
            } else {
                throw CheckpointError("the checkpoint names an unknown kind of population");
            }
            P* typed = dynamic_cast<P*>(made.get());
            if (typed == nullptr)
                throw CheckpointError("the checkpoint holds a population of the wrong kind");
            made.release();
            p.reset(typed);
        }
        if (kind == -1) return;
        populationFields(a, *p);
        if (auto* phage = dynamic_cast<PhagePolymorphPopulation*>(p.get())) {
            a(phage->phageGenes);
        } else if (auto* infected = dynamic_cast<InfectedPolymorphPopulation*>(p.get())) {
            a(infected->phageGenes), a(infected->previousSize), a(infected->lysisFraction);
        }
    }
    /// A list of owned populations (the cell's own or its viral lists).
    template <typename List>
    static void populationList(Archive& a, List& list) {
        std::uint64_t n = a.count(list.size());
        if (a.loading) {
            list.clear();
            list.resize(n);
        }
        for (auto& entry : list) population(a, entry);
    }
    /// A list's codes, written as the index from code to position they were
    /// once kept in: the codes in ascending order, each with its position.
    /// Loading fills `codes`, which holds `listSize` entries.
    static void codeIndex(Archive& a, std::span<PopulationCode> codes, std::size_t listSize) {
        std::map<PopulationCode, unsigned> index;
        if (!a.loading)
            for (std::size_t k = 0; k < codes.size(); ++k) index[codes[k]] = unsigned(k);
        a(index);
        if (!a.loading) return;
        std::fill(codes.begin(), codes.end(), PopulationCode{});
        for (const auto& [code, position] : index) {
            if (position >= listSize)
                throw CheckpointError(
                    "the checkpoint indexes a population it does not hold (damaged?)");
            codes[position] = code;
        }
    }
    static void codeIndex(Archive& a, PopulationContainer::CodeIndex& codes, std::size_t listSize) {
        if (a.loading) codes.assign(listSize, PopulationCode{});
        codeIndex(a, std::span<PopulationCode>(codes.data(), codes.size()), listSize);
    }
    /// The cell's own populations and their codes, which share one block.
    /// The codes are written as the other lists' are, whole.
    static void populationSlots(Archive& a, PopulationSlots& slots) {
        std::uint64_t n = a.count(slots.size());
        if (a.loading) slots.resize(n);
        for (auto& entry : slots.ownedSlots()) population(a, entry);
        const std::span<PackedCode> packed = slots.codeSlots();
        std::vector<PopulationCode> codes(packed.size());
        if (!a.loading)
            for (std::size_t k = 0; k < packed.size(); ++k) codes[k] = packed[k].code();
        codeIndex(a, std::span<PopulationCode>(codes), slots.size());
        if (a.loading)
            for (std::size_t k = 0; k < packed.size(); ++k) packed[k] = PackedCode(codes[k]);
    }
    static void io(Archive& a, PopulationContainer& c) {
        populationSlots(a, c.populations);
        // Cells without infected or phage populations keep no lists for
        // them; the file holds empty lists alike.
        PopulationContainer::Viral none;
        PopulationContainer::Viral& viral =
            a.loading ? none : (c.viralParts ? *c.viralParts : none);
        populationList(a, viral.infected);
        codeIndex(a, viral.infectedIndex, viral.infected.size());
        populationList(a, viral.phages);
        codeIndex(a, viral.phageIndex, viral.phages.size());
        if (a.loading) {
            // The code indices are read at their lists' lengths.
            if (!none.infected.empty() || !none.phages.empty()) c.viral() = std::move(none);
            c.codesChanged = true;
        }
    }

    // Cells and the lattice.
    static void io(Archive& a, SubstratesSet& s) {
        int nonspecificCount = s.getNonspecificCount();
        int specificCount = s.getSpecificCount();
        a(nonspecificCount), a(specificCount);
        // Names are shared between sets; they are saved with each and shared
        // again when put back.
        std::vector<std::string> nonspecific = s.getNonspecificNames();
        std::vector<std::string> specific = s.getSpecificNames();
        a(nonspecific), a(specific);
        if (a.loading) s.setNames(nonspecific, specific);
        a(s.nonspecificConcentrations);
        a(s.specificConcentrations), a(s.volume);
        if (a.loading && (std::size_t(nonspecificCount) != s.nonspecificConcentrations.size() ||
                          std::size_t(specificCount) != s.specificConcentrations.size()))
            throw CheckpointError("the checkpoint holds an impossible count (damaged?)");
    }
    static void io(Archive& a, Environment& e) {
        io(a, e.populations);
        a(e.substrates);
        // The demand lasts only for a cell's feeding, so between generations
        // it is 0 for every substrate; the file keeps its place.
        SubstrateValues specificDemand(std::size_t(e.substrates.getSpecificCount()), 0.0f);
        SubstrateValues nonspecificDemand(std::size_t(e.substrates.getNonspecificCount()), 0.0f);
        a(specificDemand), a(nonspecificDemand);
        // Cells without buffered concentrations keep no maps; the file holds
        // empty maps alike.
        Environment::Buffers none;
        Environment::Buffers& buffers = a.loading ? none : (e.buffers ? *e.buffers : none);
        a(buffers.specific), a(buffers.nonspecific);
        if (a.loading)
            e.buffers = none.specific.empty() && none.nonspecific.empty()
                            ? nullptr
                            : std::make_unique<Environment::Buffers>(std::move(none));
        a(e.coordinates), a(e.nonspecificInflow), a(e.cellVolume);
    }
    static void io(Archive& a, PeriodicSubstratePattern& p) {
        a(p.x), a(p.y), a(p.z), a(p.startGeneration), a(p.substrateIndex), a(p.concentration);
        a(p.duration), a(p.period);
    }
    static void io(Archive& a, SubstrateWave& w) {
        a(w.x), a(w.y), a(w.z), a(w.startX), a(w.startY), a(w.startZ), a(w.substrateIndex);
        a(w.concentration), a(w.peakDuration), a(w.counter), a(w.direction);
    }
    static void io(Archive& a, Lattice3D& l) {
        std::array<std::uint64_t, 3> size{l.nx, l.ny, l.nz};
        a(size);
        if (size != std::array<std::uint64_t, 3>{l.nx, l.ny, l.nz})
            throw CheckpointError("the checkpoint's lattice has another size than the script's");
        a(l.nsPatterns), a(l.ssPatterns), a(l.nsWaves), a(l.ssWaves);
        for (std::size_t c = 0; c < l.cells.size(); ++c) {
            Environment* cell = l.cells[c];
            bool present = cell != nullptr;
            a(present);
            if (present != (cell != nullptr))
                throw CheckpointError("the checkpoint's cells differ from the script's lattice");
            if (present) a(*cell);
        }
    }

    // History.
    template <typename T>
    static void io(Archive& a, CellHistory::Rows<T>& r, CellHistory::EndsSlot slot) {
        // Saved as 64-bit counts; rows of one width are saved with no ends
        // and the flag set.
        std::uint64_t count = r.count;
        std::uint64_t width = r.width;
        CellHistory::Ends none;
        CellHistory::Ends* held = slot.get();
        CellHistory::Ends& ends = held != nullptr ? *held : none;
        bool uniform = held == nullptr;
        a(r.data), a(ends), a(count), a(width), a(uniform);
        if (!a.loading) return;
        if (count > UINT32_MAX || width > UINT32_MAX || (uniform && !ends.empty()))
            throw CheckpointError("the checkpoint holds an impossible history row (damaged?)");
        r.count = static_cast<std::uint32_t>(count);
        r.width = static_cast<std::uint32_t>(width);
        if (uniform)
            slot.reset();
        else if (held == nullptr)
            slot.make() = std::move(none);
    }
    static void io(Archive& a, GeneSeries::RowIndex& r) { a(r.end), a(r.valueStart); }
    // A series is saved with its identity, field by field in the order of
    // the layout, and the identities of a loaded population are kept in the
    // history's pool again before its series are restored.
    static void io(Archive& a, CellHistory& c, std::size_t q, SeriesIdentities& identities) {
        bool known = c.runs.tracks()[q].known;
        a(known);
        const std::uint64_t count = a.count(c.runs.tracks()[q].seriesCount);
        const std::size_t first = c.runs.series().size();
        if (a.loading) {
            // The loaded population's series follow those loaded before.
            if (count > CellHistory::MAX_SERIES || first + count > CellHistory::MAX_CELL_SERIES)
                throw CheckpointError("the checkpoint holds an impossible count (damaged?)");
            c.runs.resizeSeries(first + static_cast<std::size_t>(count));
        }
        // Held only now: making room for the series may move the tracks.
        CellHistory::Population& p = c.runs.tracks()[q];
        p.known = known;
        if (a.loading) {
            p.firstSeries = static_cast<std::uint32_t>(first);
            p.seriesCount = static_cast<std::uint32_t>(count);
        }
        const std::span<GeneSeries> genes = c.genesOf(p);
        /// What a loaded series is restored from once its identity is kept.
        struct Loaded {
            bool uniform = true;
            std::uint32_t uniformWidth = 0;
            std::uint32_t uniformStart = 0;
            GeneSeries::Floats values;
            std::uint32_t lastCount = 0;
            float recent[GeneSeries::RECENT] = {};
            std::uint32_t lastValueStart = 0;
            std::vector<GeneSeries::RowIndex> rows;
            std::vector<double> amounts;
            std::vector<float> columns;
            bool tableSetUp = false;
        };
        std::vector<Loaded> loaded(a.loading ? static_cast<std::size_t>(count) : 0);
        SeriesIdentities::List list(static_cast<std::size_t>(count));
        // Every series is saved with its population's first row and count of
        // rows; a loaded population takes those of its series, which must
        // agree with one another and with its sizes.
        std::uint32_t firstRowOfAll = p.firstRow;
        std::uint32_t rowTotalOfAll = p.rowTotal();
        for (std::size_t n = 0; n < list.size(); ++n) {
            GeneSeries& g = genes[n];
            SeriesIdentity& id = list[n];
            Loaded saved;
            Loaded& l = a.loading ? loaded[n] : saved;
            if (!a.loading) {
                id = *g.identity();
                l.uniform = g.uniform();
                l.uniformWidth = g.uniformWidth(rowTotalOfAll);
                l.uniformStart = g.uniformStart();
                const std::span<const float> held = g.values(rowTotalOfAll);
                l.values.assign(held.begin(), held.end());
                l.lastCount = g.lastCount();
                g.lastValues(rowTotalOfAll, l.recent);
                l.lastValueStart = g.lastValueStart();
                l.rows = std::as_const(g).rows();
                l.amounts = std::as_const(g).amounts();
                l.tableSetUp = g.table() != nullptr;
            }
            std::vector<float>& columns = l.tableSetUp && !a.loading ? *g.table() : l.columns;
            std::size_t firstRow = firstRowOfAll;
            std::size_t rowTotal = rowTotalOfAll;
            a(id.chromosome), a(id.position), a(firstRow), a(l.rows), a(rowTotal), a(l.uniform);
            a(l.uniformWidth), a(l.uniformStart), a(g.shares), a(l.values), a(l.lastCount);
            a(l.lastValueStart);
            for (float& value : l.recent) a(value);
            a(l.amounts), a(id.number), a(id.resolution), a(id.label), a(columns), a(l.tableSetUp);
            if (!a.loading) continue;
            if (id.chromosome < 0 || id.chromosome >= PopulationGenome::CHROMOSOMES ||
                firstRow > UINT32_MAX || rowTotal > UINT32_MAX ||
                (n > 0 && (firstRow != firstRowOfAll || rowTotal != rowTotalOfAll)))
                throw CheckpointError("the checkpoint holds an impossible gene series (damaged?)");
            firstRowOfAll = static_cast<std::uint32_t>(firstRow);
            rowTotalOfAll = static_cast<std::uint32_t>(rowTotal);
        }
        if (a.loading && !list.empty()) {
            const SeriesIdentities::List& kept = identities.keep(std::move(list));
            for (std::size_t n = 0; n < kept.size(); ++n) {
                GeneSeries& g = genes[n];
                Loaded& l = loaded[n];
                g.follow(&kept[n], identities);
                g.restore(identities, rowTotalOfAll, l.uniform, l.uniformWidth, l.uniformStart,
                          std::move(l.values), l.lastCount, l.recent, l.lastValueStart,
                          std::move(l.rows), std::move(l.amounts));
                if (!g.consistent(rowTotalOfAll))
                    throw CheckpointError(
                        "the checkpoint holds an impossible gene series (damaged?)");
                if (l.tableSetUp) g.setUpTable(rowTotalOfAll) = std::move(l.columns);
            }
        }
        a(p.sizes);
        if (!a.loading) return;
        if (count > 0 && p.sizes.size() != rowTotalOfAll)
            throw CheckpointError("the checkpoint holds an impossible gene series (damaged?)");
        p.firstRow = count > 0 ? firstRowOfAll : 0;
    }
    static void io(Archive& a, CellHistory& c, SeriesIdentities& identities) {
        io(a, c.sizeRows, c.endsOf(CellHistory::SIZE_ROWS));
        io(a, c.nsRows, c.endsOf(CellHistory::NONSPECIFIC_ROWS));
        io(a, c.ssRows, c.endsOf(CellHistory::SPECIFIC_ROWS));
        const std::uint64_t count = a.count(c.runs.tracks().size());
        if (a.loading) {
            if (count > std::numeric_limits<std::uint32_t>::max())
                throw CheckpointError("the checkpoint holds an impossible count (damaged?)");
            c.runs.clear();
            c.runs.resizeTracks(static_cast<std::size_t>(count));
        }
        for (std::size_t q = 0; q < c.runs.tracks().size(); ++q) io(a, c, q, identities);
        if (a.loading && !c.consistent())
            throw CheckpointError("the checkpoint holds an impossible history row (damaged?)");
    }
    static void io(Archive& a, BiographyWriter::Series& s) { a(s.path), a(s.label); }
    static void io(Archive& a, BiographyWriter& b) {
        a(b.isPrepared), a(b.substrateSeries), a(b.nonspecificCount), a(b.codeSeries);
        a(b.populationNames), a(b.scope), a(b.headerCells), a(b.text), a(b.block);
    }
    static void io(Archive& a, MonomorphWriter::GlobalTable& t) { a(t.path), a(t.columns), a(t.setUp); }
    static void io(Archive& a, MonomorphWriter& m) { a(m.globalTables), a(m.globalKnown); }
    static void io(Archive& a, NetcdfHistory::Gene& g) { a(g.key), a(g.label); }
    /// The dataset's counters after a sync: the file holds everything they
    /// count, and a resumed run writes on from them.
    static void io(Archive& a, NetcdfHistory& n) {
        a(n.timeRows), a(n.populationCount), a(n.alleleCount), a(n.globalRecordCount);
        a(n.globalAlleleCount), a(n.eventCount), a(n.subpopulationCount);
        a(n.subpopulationValueCount), a(n.genes), a(n.genesWritten), a(n.countWidth), a(n.events);
        if (!a.loading) return;
        if (n.genesWritten > n.genes.size())
            throw CheckpointError("the checkpoint counts more genes written than it holds");
        n.geneIndexes.clear();
        for (std::size_t g = 0; g < n.genes.size(); ++g)
            n.geneIndexes.emplace(n.genes[g].key, static_cast<int>(g));
        n.continueAtCounters();
    }
    static void io(Archive& a, History3D& h, Environment* registry,
                   const SubstratesSet& substrates) {
        std::uint64_t cells = a.count(h.cells.size());
        if (cells != h.cells.size())
            throw CheckpointError("the checkpoint's history has another size than the script's");
        for (CellHistory& cell : h.cells) io(a, cell, *h.identities);
        a(h.eventLines), a(h.names->reported);
        a(h.biographyState()), a(h.monomorphState()), a(h.missingCodeState());
        a(h.declaredVolume), a(h.periodRows), a(h.swapCount);
        a(h.populationNames), a(h.codeNames);
        bool dataset = h.netcdf != nullptr;
        a(dataset);
        if (a.loading) {
            h.registry = registry;
            if (dataset != h.forms.netcdf)
                throw CheckpointError("the checkpoint's history forms differ from this run's");
            if (dataset) h.reopenDataset(substrates);
        }
        if (!dataset) return;
        a(*h.netcdf);
        if (h.netcdf->failed()) throw CheckpointError(h.netcdf->failure());
    }

    // The run as a whole.
    static void settings(Archive& a) {
        a(Settings::POP_MODEL_TYPE), a(Settings::LIEBIG_K), a(Settings::LIEBIG_C);
        a(Settings::PENALTY_K), a(Settings::PENALTY_N), a(Settings::PENALTY_MAX_LEVEL);
        a(Settings::PENALTY_MAX_GENES), a(Settings::SEMI_INHIBITORY_STRATEGY_ACTIVATORS_NUM);
        a(Settings::SEMI_INHIBITORY_STRATEGY_INHIBITORS_NUM), a(Settings::BETA_MEAN_NS);
        a(Settings::BETA_DISP_NS), a(Settings::BETA_MEAN_SS), a(Settings::BETA_DISP_SS);
        a(Settings::BETA_MEAN_SP), a(Settings::BETA_DISP_SP), a(Settings::MUT_DENSITY);
        a(Settings::MIN_P_SIZE), a(Settings::TARVO_VELDIS_C1), a(Settings::TARVO_VELDIS_C2);
        a(Settings::TARVO_VELDIS_C3), a(Settings::TARVO_VELDIS_C4), a(Settings::TARVO_VELDIS_C5);
        a(Settings::TARVO_VELDIS_X0), a(Settings::TARVO_VELDIS_SIGMA_X);
    }
    static void randomness(Archive& a) {
        RandomSource::State state = RandomSource::saveState();
        a(state.words), a(state.front), a(state.rear), a(state.fixedSeed), a(state.seed);
        a(state.reseedings), a(state.chainedDraw);
        a(GrowthContext::growthRounds), a(GrowthContext::currentPopulation);
        a(GrowthContext::currentCconsNsp), a(GrowthContext::currentGeneration);
        if (a.loading) RandomSource::restoreState(state);
    }
    /// Waits until the history's files hold everything handed to them.
    static void flushOutputs(Processor3D& p) {
        if (!p.history) return;
        p.history->files->flush();
        const std::string failure = p.history->syncDataset(p.generation);
        if (!failure.empty())
            throw CheckpointError("the run's history cannot be saved: " + failure);
    }
    static void io(Archive& a, Processor3D& p) {
        settings(a);
        randomness(a);
        a(p.flowVector), a(p.observedBox), a(p.diffusionRate), a(p.antiviscosity);
        a(p.mutationProbability), a(p.hgtProbability), a(p.hgtNsProbability);
        a(p.hgtSsProbability), a(p.hgtSpProbability), a(p.geneLossProbability);
        a(p.glNsProbability), a(p.glSsProbability), a(p.glSpProbability), a(p.generation);
        a(p.nsCount), a(p.ssCount), a(p.volume), a(p.nsInflow), a(p.nsConcentrations);
        a(p.ssConcentrations), a(p.declarationFlags), a(p.runFailed);
        a(*p.substrates);
        a(*p.populationRegistry);
        a(*p.lattice);
        io(a, *p.history, p.populationRegistry.get(), *p.substrates);
    }
};

template <>
Gene CheckpointState::blank<Gene>() {
    return Gene(0, 0.0f, 0, std::string());
}

template <typename T>
void Archive::operator()(T& value) {
    if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>)
        raw(&value, sizeof(T));
    else
        CheckpointState::io(*this, value);
}

namespace {

void appendField(std::string& out, const std::string& text) {
    Archive a(false);
    std::string copy = text;
    a(copy);
    out += a.output;
}

/// CRC-32 of `bytes`, going on from `crc` (the value of the bytes before).
std::uint32_t checksum(const std::string& bytes, std::uint32_t crc = 0) {
    return static_cast<std::uint32_t>(
        crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

/// Every regular file under the working folder (paths relative to it).
std::vector<std::string> filesOfRunFolder() {
    std::vector<std::string> found;
    // The kind of each entry comes with the folder's listing: only links are
    // looked up one by one (a folder of a large lattice holds 10^5 files).
    namespace fs = std::filesystem;
    std::error_code error;
    for (fs::recursive_directory_iterator it(".", error), end; !error && it != end;
         it.increment(error)) {
        std::error_code kind;
        if (!it->is_regular_file(kind)) continue;
        std::string relative = it->path().lexically_relative(".").generic_string();
        found.push_back(relative);
    }
    return found;
}

void writeAll(int fd, const std::string& bytes, const std::string& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw CheckpointError("cannot write the checkpoint \"" + path +
                                  "\": " + std::strerror(errno));
        }
        done += static_cast<std::size_t>(n);
    }
}

/// Renames a finished temporary file over `to`; on failure removes it and
/// says why.
void renameInto(const std::string& temporary, const std::string& to) {
    if (std::rename(temporary.c_str(), to.c_str()) == 0) return;
    const std::string reason = std::strerror(errno);
    ::unlink(temporary.c_str());
    throw CheckpointError("cannot rename \"" + temporary + "\" to \"" + to + "\": " + reason);
}

/// Copies `from` to `to` through a temporary file beside it, flushed to disk
/// and renamed over `to`, so that `to` is always a whole copy. A file system
/// that shares blocks between files (reflinks) makes the copy at once.
void copyDurably(const std::string& from, const std::string& to) {
    const std::string temporary = to + ".tmp";
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw CheckpointError("cannot read \"" + from + "\": " + std::strerror(errno));
    const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        const std::string reason = std::strerror(errno);
        ::close(in);
        throw CheckpointError("cannot create \"" + temporary + "\": " + reason);
    }
    std::string failure;
#ifdef FICLONE
    const bool cloned = ::ioctl(out, FICLONE, in) == 0;
#else
    const bool cloned = false;
#endif
    if (!cloned) {
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) failure = std::strerror(errno);
            if (n <= 0) break;
            try {
                writeAll(out, std::string(buffer.data(), static_cast<std::size_t>(n)), temporary);
            } catch (const CheckpointError& error) {
                failure = error.what();
                break;
            }
        }
    }
    if (failure.empty() && ::fsync(out) != 0) failure = std::strerror(errno);
    ::close(in);
    if (::close(out) != 0 && failure.empty()) failure = std::strerror(errno);
    if (!failure.empty()) {
        ::unlink(temporary.c_str());
        throw CheckpointError("cannot copy \"" + from + "\" to \"" + temporary + "\": " + failure);
    }
    renameInto(temporary, to);
}

}  // namespace

std::string Checkpoint::datasetCopy(const std::string& path) {
    return path + "." + NetcdfHistory::FILE_NAME;
}

void Checkpoint::write(Processor3D& processor, const std::string& path, const Position& position,
                       const std::string& scriptPath, std::uint64_t every) {
    // Everything said or written so far is on disk before sizes are taken.
    std::cerr.flush();
    CheckpointState::flushOutputs(processor);

    Archive body(false);
    std::string script = scriptPath;
    std::string sha1 = RunInfo::fileHash(scriptPath);
    int model = Settings::POP_MODEL_TYPE;
    std::uint64_t line = position.line, next = position.nextStep, period = every;
    int generation = processor.generation;
    body(script), body(sha1), body(model), body(line), body(next), body(period), body(generation);
    bool text = true, netcdf = false;
    std::uint64_t rows = 0;
    if (processor.history) {
        text = processor.history->outputForms().text;
        netcdf = processor.history->outputForms().netcdf;
        rows = processor.history->netcdfRows();
    }
    body(text), body(netcdf), body(rows);
    // The dataset is not among the files cut back by size: it is copied
    // whole, before the checkpoint that counts its rows replaces the previous
    // one (a copy newer than its checkpoint holds more rows, which a resumed
    // run writes again).
    if (netcdf) copyDurably(NetcdfHistory::FILE_NAME, datasetCopy(path));
    const std::vector<std::string> present = filesOfRunFolder();
    std::vector<std::pair<std::string, std::string>> inputs = runInputs(present);
    std::uint64_t inputCount = inputs.size();
    body(inputCount);
    for (auto& [name, sha] : inputs) body(name), body(sha);
    std::vector<OutputFile> outputs;
    for (const std::string& file : present) {
        if (!isRunOutput(file)) continue;
        OutputFile output{file, 0, isRewritten(file), {}};
        if (output.whole) {
            // Restored as a whole on resume: a table read only in part
            // would come back cut. A file gone since the listing is left
            // out, as one whose size cannot be taken.
            if (!RunInfo::fileBytes(file, output.contents)) {
                if (errno == ENOENT) continue;
                throw CheckpointError("cannot read \"" + file + "\": " + std::strerror(errno));
            }
            output.size = output.contents.size();
        } else {
            boost::system::error_code error;
            output.size = boost::filesystem::file_size(file, error);
            if (error) continue;
        }
        outputs.push_back(std::move(output));
    }
    std::uint64_t fileCount = outputs.size();
    body(fileCount);
    for (OutputFile& output : outputs)
        body(output.path), body(output.size), body(output.whole), body(output.contents);
    body(processor);

    // The header, the body and the checksum of both, written one after the
    // other: the body, the bulk of the file, is not copied again.
    std::string header(MAGIC, sizeof MAGIC);
    std::uint32_t format = FORMAT_VERSION;
    header.append(reinterpret_cast<const char*>(&format), sizeof format);
    appendField(header, MICROEVO_VERSION);
    std::uint64_t length = body.output.size();
    header.append(reinterpret_cast<const char*>(&length), sizeof length);
    const std::uint32_t crc = checksum(body.output, checksum(header));
    const std::string trailer(reinterpret_cast<const char*>(&crc), sizeof crc);

    const std::string temporary = path + ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw CheckpointError("cannot create \"" + temporary + "\": " + std::strerror(errno));
    try {
        writeAll(fd, header, temporary);
        writeAll(fd, body.output, temporary);
        writeAll(fd, trailer, temporary);
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(temporary.c_str());
        throw CheckpointError("cannot write the checkpoint \"" + temporary + "\" to disk");
    }
    renameInto(temporary, path);
    // The rename itself reaches the disk with the folder.
    std::string folder = boost::filesystem::path(path).parent_path().string();
    int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

Checkpoint Checkpoint::read(const std::string& path) {
    // Only a regular file: a folder cannot be read, and a FIFO or a device
    // such as /dev/zero would wait for ever or fill the memory.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        throw CheckpointError("cannot open the checkpoint \"" + path + "\" (" +
                              std::strerror(errno) + ")");
    if (!S_ISREG(status.st_mode))
        throw CheckpointError("cannot open the checkpoint \"" + path + "\" (not a regular file)");
    std::string bytes;
    if (!RunInfo::fileBytes(path, bytes))
        throw CheckpointError("cannot open the checkpoint \"" + path + "\" (" +
                              std::strerror(errno) + ")");
    const std::string damaged = "the checkpoint \"" + path + "\" is damaged";
    if (bytes.size() < sizeof MAGIC + 4 + 4 || std::memcmp(bytes.data(), MAGIC, sizeof MAGIC) != 0)
        throw CheckpointError("\"" + path + "\" is not a microevo checkpoint");
    std::uint32_t stored = 0;
    std::memcpy(&stored, bytes.data() + bytes.size() - sizeof stored, sizeof stored);
    bytes.resize(bytes.size() - sizeof stored);
    if (checksum(bytes) != stored) throw CheckpointError(damaged + " (its checksum does not match)");

    Archive header(true, &bytes, sizeof MAGIC);
    std::uint32_t format = 0;
    std::string version;
    std::uint64_t length = 0;
    header(format);
    if (format != FORMAT_VERSION)
        throw CheckpointError("the checkpoint \"" + path + "\" has layout version " +
                              std::to_string(format) + "; this program reads version " +
                              std::to_string(FORMAT_VERSION));
    header(version);
    if (version != MICROEVO_VERSION)
        throw CheckpointError("the checkpoint \"" + path + "\" was written by microevo " + version +
                              "; this is microevo " + MICROEVO_VERSION +
                              ", which resumes only its own checkpoints");
    header(length);
    const std::size_t headerSize = sizeof MAGIC + 4 + 8 + version.size() + 8;
    if (headerSize + length != bytes.size()) throw CheckpointError(damaged + " (wrong length)");

    Checkpoint checkpoint;
    checkpoint.source = path;
    Archive body(true, &bytes, headerSize);
    body(checkpoint.script), body(checkpoint.scriptSha1), body(checkpoint.populationModel);
    body(checkpoint.where.line), body(checkpoint.where.nextStep), body(checkpoint.period);
    body(checkpoint.savedGeneration);
    body(checkpoint.textForm), body(checkpoint.netcdfForm), body(checkpoint.netcdfRows);
    std::uint64_t inputCount = body.count(0);
    for (std::uint64_t n = 0; n < inputCount; ++n) {
        std::pair<std::string, std::string> input;
        body(input.first), body(input.second);
        checkpoint.inputs.push_back(std::move(input));
    }
    std::uint64_t fileCount = body.count(0);
    for (std::uint64_t n = 0; n < fileCount; ++n) {
        OutputFile output;
        body(output.path), body(output.size), body(output.whole), body(output.contents);
        checkpoint.files.push_back(std::move(output));
    }
    // The engine state follows; it is read into the processor on resume.
    bytes.erase(0, body.consumed());
    checkpoint.state = std::move(bytes);
    return checkpoint;
}

void Checkpoint::checkScript() const {
    // Hashing a FIFO would wait for a writer: only a regular file is read.
    boost::system::error_code error;
    if (boost::filesystem::exists(script, error) &&
        !boost::filesystem::is_regular_file(script, error))
        throw CheckpointError("the checkpoint's script \"" + script +
                              "\" is not a regular file in the run folder");
    const std::string sha1 = RunInfo::fileHash(script);
    if (sha1.empty())
        throw CheckpointError("the checkpoint's script \"" + script +
                              "\" is not in the run folder");
    if (sha1 != scriptSha1)
        throw CheckpointError("the script \"" + script +
                              "\" has changed since the checkpoint was written (SHA-1 " + sha1 +
                              ", the checkpoint's " + scriptSha1 + ")");
    // The input files a run reads while it goes on must be those the
    // stopped run read: none changed, none gone, none new.
    std::map<std::string, std::string> now;
    for (auto& [name, sha] : runInputs(filesOfRunFolder())) now.emplace(name, sha);
    for (const auto& [name, sha] : inputs) {
        const auto found = now.find(name);
        if (found == now.end())
            throw CheckpointError("the input file \"" + name +
                                  "\" of the checkpoint is missing from the run folder");
        if (found->second != sha)
            throw CheckpointError("the input file \"" + name +
                                  "\" has changed since the checkpoint was written");
        now.erase(found);
    }
    if (!now.empty())
        throw CheckpointError("the input file \"" + now.begin()->first +
                              "\" was not in the run folder at the checkpoint");
}

void Checkpoint::restoreOutputFiles() const {
    // Every file is checked before any is changed: a refused resume leaves
    // the run folder as it found it.
    std::set<std::string> recorded;
    for (const OutputFile& output : files) {
        recorded.insert(output.path);
        if (output.whole) continue;
        boost::system::error_code error;
        const std::uint64_t now = boost::filesystem::file_size(output.path, error);
        if (error)
            throw CheckpointError("the output file \"" + output.path +
                                  "\" of the checkpoint is missing from the run folder");
        if (now < output.size)
            throw CheckpointError("the output file \"" + output.path + "\" is shorter (" +
                                  std::to_string(now) + " bytes) than at the checkpoint (" +
                                  std::to_string(output.size) + " bytes)");
    }
    if (netcdfForm) {
        const std::string problem = NetcdfHistory::resumeProblem(datasetCopy(source), netcdfRows);
        if (!problem.empty()) throw CheckpointError(problem);
    }
    // Checked; from here on the folder changes. Whatever a stopped run left
    // of the dataset gives way to the checkpoint's copy.
    if (netcdfForm) copyDurably(datasetCopy(source), NetcdfHistory::FILE_NAME);
    for (const OutputFile& output : files) {
        const std::string& file = output.path;
        if (output.whole) {
            boost::system::error_code ignored;
            boost::filesystem::create_directories(boost::filesystem::path(file).parent_path(),
                                                  ignored);
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << output.contents;
            if (!out) throw CheckpointError("cannot write \"" + file + "\" back");
        } else if (::truncate(file.c_str(), static_cast<off_t>(output.size)) != 0) {
            throw CheckpointError("cannot cut \"" + file + "\" back to its size at the checkpoint: " +
                                  std::strerror(errno));
        }
    }
    for (const std::string& file : filesOfRunFolder())
        if (recorded.count(file) == 0 && isRunOutput(file)) {
            boost::system::error_code error;
            boost::filesystem::remove(file, error);
        }
}

void Checkpoint::restoreState(Processor3D& processor) const {
    if (!processor.lattice || !processor.history)
        throw CheckpointError("the script declares no lattice to resume");
    Archive a(true, &state);
    a(processor);
    if (!a.finished()) throw CheckpointError("the checkpoint holds more than this program reads");
}
