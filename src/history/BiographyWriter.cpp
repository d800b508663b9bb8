#include "history/BiographyWriter.h"

#include <iostream>

#include "environment/SubstratesSet.h"
#include "history/CellHistory.h"
#include "history/OutputFiles.h"
#include "history/SwapContext.h"
#include "history/TextFormat.h"

void BiographyWriter::prepare(const SubstratesSet& substrates,
                              const std::vector<std::string>& declaredNames,
                              const std::vector<PolymorphPopulation*>& registry,
                              const SwapContext& layout, OutputFiles& files,
                              SafeFileNames& names) {
    populationNames = declaredNames;
    headerCells.clear();
    for (std::uint64_t i = 0; i < layout.nx; ++i)
        for (std::uint64_t j = 0; j < layout.ny; ++j)
            for (std::uint64_t k = 0; k < layout.nz; ++k) {
                headerCells += '(';
                TextFormat::appendUnsigned(headerCells, i + 1);
                headerCells += ", ";
                TextFormat::appendUnsigned(headerCells, j + 1);
                headerCells += ", ";
                TextFormat::appendUnsigned(headerCells, k + 1);
                headerCells += ")\t";
            }

    substrateSeries.clear();
    codeSeries.clear();
    scope.clear();
    nonspecificCount = substrates.getNonspecificNames().size();
    for (const std::string& name : substrates.getNonspecificNames())
        addSeries(substrateSeries, name, name, files, names);
    for (const std::string& name : substrates.getSpecificNames())
        addSeries(substrateSeries, name, name, files, names);
    for (std::size_t code = 0; code < registry.size(); ++code)
        addCodeSeries(code, registry[code], files, names);
    isPrepared = true;
}

void BiographyWriter::addSeries(std::vector<Series>& list, const std::string& label,
                                const std::string& fileName, OutputFiles& files,
                                SafeFileNames& names) {
    Series series;
    series.label = label;
    series.path = std::string(FOLDER) + names.claim(scope, fileName) + ".txt";
    std::string header = label + "\t" + headerCells + "\n";
    files.write(series.path, header, false);
    list.push_back(std::move(series));
}

void BiographyWriter::addCodeSeries(std::size_t code, PolymorphPopulation* entry,
                                    OutputFiles& files, SafeFileNames& names) {
    std::string name;
    if (code < populationNames.size()) {
        name = populationNames[code];
    } else {
        int type = entry == nullptr ? -1 : SwapContext::typeOf(*entry);
        switch (type) {
        case 0: name = "Pop"; break;
        case 1: name = "Inf"; break;
        case 2: name = "Phage"; break;
        default:
            std::cerr << "Bad population type in printForEachSubstrateAndPopulationStatistics()\n";
            break;
        }
        name += std::to_string(code + 1);
    }
    addSeries(codeSeries, name, name, files, names);
}

void BiographyWriter::write(const SwapContext& context) {
    if (!isPrepared) return;
    const std::vector<CellHistory>& cells = *context.cells;
    const std::size_t cellCount = cells.size();
    const int firstGeneration = context.generation - static_cast<int>(context.rows);

    for (std::size_t s = 0; s < substrateSeries.size(); ++s) {
        const bool specific = s >= nonspecificCount;
        const std::size_t index = specific ? s - nonspecificCount : s;
        text.clear();
        for (std::size_t r = 0; r < context.rows; ++r) {
            TextFormat::appendInt(text, firstGeneration + static_cast<int>(r));
            text += '\t';
            for (std::size_t cell = 0; cell < cellCount; ++cell) {
                const CellHistory& history = cells[cell];
                float value = 0.0f;
                if (r < history.rows()) {
                    auto row = specific ? history.specific(r) : history.nonspecific(r);
                    if (index < row.size()) value = row[index];
                }
                TextFormat::appendFloat(text, value);
                text += '\t';
            }
            text += '\n';
        }
        context.files->write(substrateSeries[s].path, text, true);
    }

    while (codeSeries.size() < context.registry.size()) {
        std::size_t code = codeSeries.size();
        addCodeSeries(code, context.registry[code], *context.files, *context.names);
    }
    std::vector<int> populationInCell(cellCount);
    for (std::size_t code = 0; code < codeSeries.size(); ++code) {
        for (std::size_t cell = 0; cell < cellCount; ++cell)
            populationInCell[cell] = context.populationOfCode(cell, static_cast<int>(code));
        text.clear();
        for (std::size_t r = 0; r < context.rows; ++r) {
            TextFormat::appendInt(text, firstGeneration + static_cast<int>(r));
            text += '\t';
            for (std::size_t cell = 0; cell < cellCount; ++cell) {
                const CellHistory& history = cells[cell];
                int q = populationInCell[cell];
                bool present = false;
                if (q >= 0 && r < history.rows()) {
                    auto sizes = history.sizes(r);
                    if (static_cast<std::size_t>(q) < sizes.size()) {
                        TextFormat::appendDouble(text, sizes[q]);
                        present = true;
                    }
                }
                if (!present) text += '0';
                text += '\t';
            }
            text += '\n';
        }
        context.files->write(codeSeries[code].path, text, true);
    }
}
