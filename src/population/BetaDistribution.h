#pragma once

/// Beta-distributed shares for the stochastic gene transfer and gene loss:
/// how many genes of a chromosome take part is drawn from a beta distribution
/// given by its mean and dispersion on an interval. Draws come from
/// RandomSource as (random integer modulo 10000) / 10000.
class BetaDistribution {
public:
    /// A value in [lo, hi] (or [hi, lo] when hi < lo) of a beta distribution
    /// with mean m and dispersion d: mu = (m - lo) / (hi - lo), variance
    /// mu * d (at most 0.9 * mu * (1 - mu)), shape k = mu(1 - mu) / variance - 1,
    /// then lo + (hi - lo) * betaSample(k * mu, k - k * mu).
    ///
    /// Always ends and never draws for degenerate parameters: lo == hi gives lo;
    /// d == 0 gives m; mu at or beyond 0 gives lo, at or beyond 1 gives hi (a
    /// non-finite mu gives lo); a zero or non-finite variance gives m.
    static float betaDraw(float m, float d, float lo, float hi);

    /// Johnk's method: x = u1^(1/a), y = u2^(1/b) with fresh uniform u1, u2,
    /// until 0 < x + y <= 1; returns x / (x + y).
    ///
    /// For shapes where acceptance is hopeless (large a + b, or x and y that
    /// vanish in double precision) the loop gives up after MAX_ATTEMPTS pairs
    /// and returns the distribution's mean a / (a + b), where such shapes
    /// concentrate their mass. Shapes that are not positive and finite give
    /// the mean at once (0.5 when it is undefined), without drawing.
    static double betaSample(float a, float b);

    /// Pairs of draws tried by betaSample before it settles for the mean.
    static constexpr int MAX_ATTEMPTS = 10000;
};
