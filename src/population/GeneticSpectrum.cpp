/*
 * Implements the plain accessors of the allele-spectrum base. The constructor stores the label,
 * the type and the 0-based gene number. Each setter or getter reads or writes one protected field
 * without checking it, so the bounds and resolution keep the header defaults (0.05, 100, 0.01)
 * until they are set.
 */
#include "population/GeneticSpectrum.h"

#include <utility>

GeneticSpectrum::GeneticSpectrum(unsigned number, unsigned type, std::string label)
    : label(std::move(label)), type(type), number(number) {}

void GeneticSpectrum::setMinValue(float value) { minValue = value; }

void GeneticSpectrum::setMaxValue(float value) { maxValue = value; }

void GeneticSpectrum::setResolution(float value) { resolution = value; }

void GeneticSpectrum::setLabel(const std::string& value) { label = value; }

void GeneticSpectrum::setType(unsigned value) { type = value; }

float GeneticSpectrum::getMinValue() const { return minValue; }

float GeneticSpectrum::getMaxValue() const { return maxValue; }

float GeneticSpectrum::getResolution() const { return resolution; }

std::string GeneticSpectrum::getLabel() const { return label; }

unsigned GeneticSpectrum::getType() const { return type; }
