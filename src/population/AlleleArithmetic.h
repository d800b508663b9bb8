#pragma once

#include <cmath>
#include <cstddef>
#include <iostream>
#include <span>
#include <string>
#include <vector>

/// The arithmetic of an allele spectrum (ascending values, one share each),
/// written once for every container that holds one: the engine's genes and
/// the plug-in view's spectra must give the same bits.
namespace alleles {

/// Mends a share list of another length than the values' (with a warning) and
/// divides the shares by their sum when it is not 0.
inline void normalise(std::vector<float>& values, std::vector<float>& shares,
                      const std::string& label) {
    if (values.empty()) {
        std::cerr << "Warning! Gene " << label << " has no allele values\n";
        shares.clear();
        return;
    }
    if (shares.empty()) {
        std::cerr << "Warning! Gene " << label
                  << ": no allele concentrations given, the alleles get equal shares\n";
        shares.assign(values.size(), 1.0f);
    } else if (shares.size() != values.size()) {
        std::cerr << "Warning! Gene " << label << ": " << values.size()
                  << " allele values but " << shares.size()
                  << " concentrations; missing shares are 0, extra ones are dropped\n";
        shares.resize(values.size(), 0.0f);
    }
    float sum = 0.0f;
    for (float c : shares) sum += c;
    if (sum != 0.0f) {
        for (float& c : shares) c /= sum;
    }
}

/// Adds `share` of allele `value` (values within `resolution` are one allele)
/// and divides every share by 1 + `share`. A negative or non-finite share is
/// refused with a warning.
template <class Values>
void add(Values& values, Values& shares, float value, float share, float resolution,
         const std::string& label) {
    // A negative or non-finite share would turn the renormalisation below into a
    // division by zero or give negative shares.
    if (!(share >= 0.0f) || std::isinf(share)) {
        std::cerr << "Warning! Allele share " << share << " for value " << value << " of gene "
                  << label
                  << " refused: a share must be a finite number not below 0 (nothing done)\n";
        return;
    }
    const float eps = resolution;
    if (values.empty() || value > values.back() + eps) {
        values.push_back(value);
        shares.push_back(share);
    } else if (values.front() - eps > value) {
        values.insert(values.begin(), value);
        shares.insert(shares.begin(), share);
    } else {
        for (std::size_t k = 0; k < values.size(); ++k) {
            const float a = values[k];
            if (a - eps <= value && value <= a + eps) {
                shares[k] += share;
                break;
            }
            if (a - eps > value) {
                values.insert(values.begin() + static_cast<std::ptrdiff_t>(k), value);
                shares.insert(shares.begin() + static_cast<std::ptrdiff_t>(k), share);
                break;
            }
        }
    }
    const float divisor = share + 1;
    for (float& c : shares) c /= divisor;
}

/// Merges the spectrum (otherValues, otherShares) into (values, shares) with
/// weight `ratio` (finite, not below 0) into `mergedValues` and
/// `mergedShares`, which are cleared first.
inline void merge(std::span<const float> values, std::span<const float> shares,
                  std::span<const float> otherValues, std::span<const float> otherShares,
                  float ratio, float resolution, std::vector<float>& mergedValues,
                  std::vector<float>& mergedShares) {
    mergedValues.clear();
    mergedShares.clear();
    const float eps = resolution;
    const float divisor = ratio + 1;
    std::size_t a = 0;
    std::size_t b = 0;
    while (a < values.size() && b < otherValues.size()) {
        if (std::fabs(values[a] - otherValues[b]) <= eps) {
            mergedValues.push_back(values[a]);
            mergedShares.push_back((shares[a] + ratio * otherShares[b]) / divisor);
            ++a;
            ++b;
        } else if (values[a] < otherValues[b]) {
            mergedValues.push_back(values[a]);
            mergedShares.push_back(shares[a] / divisor);
            ++a;
        } else {
            mergedValues.push_back(otherValues[b]);
            mergedShares.push_back(ratio * otherShares[b] / divisor);
            ++b;
        }
    }
    for (; a < values.size(); ++a) {
        mergedValues.push_back(values[a]);
        mergedShares.push_back(shares[a] / divisor);
    }
    for (; b < otherValues.size(); ++b) {
        mergedValues.push_back(otherValues[b]);
        mergedShares.push_back(ratio * otherShares[b] / divisor);
    }
}

/// Value of the most concentrated allele (the first of equals); 0 when empty.
inline float greatest(std::span<const float> values, std::span<const float> shares) {
    if (values.empty()) return 0.0f;
    float most = 0.0f;
    std::size_t position = 0;
    for (std::size_t k = 0; k < shares.size(); ++k) {
        if (shares[k] > most) {
            most = shares[k];
            position = k;
        }
    }
    return values[position];
}

/// Mode 1: the index-th greatest value (1 = greatest) for 1 <= index <
/// count, else the smallest; any other mode: the value at 0-based position
/// index, clamped to the last position. 0 when empty.
inline float valueAt(std::span<const float> values, int mode, int index) {
    if (values.empty()) return 0.0f;
    const int count = static_cast<int>(values.size());
    if (mode == 1) {
        if (index >= 1 && index < count) return values[static_cast<std::size_t>(count - index)];
        return values.front();
    }
    if (index < 0 || index >= count) return values.back();
    return values[static_cast<std::size_t>(index)];
}

/// First value at which the running sum of shares reaches r; the last value
/// when none does, 0 when empty.
inline float sample(std::span<const float> values, std::span<const float> shares, float r) {
    if (values.empty()) return 0.0f;
    float sum = 0.0f;
    for (std::size_t k = 0; k < values.size(); ++k) {
        sum += shares[k];
        if (sum >= r) return values[k];
    }
    return values.back();
}

}  // namespace alleles
