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
    /// A pair is accepted with probability a! b! / (a + b)! (Gamma functions),
    /// which vanishes as a + b grows (a = b = 8: 1 / 12870), while a uniform
    /// of exactly 0 (one draw in 10000) is always accepted and gives 0 or 1.
    /// Below MIN_ACCEPTANCE the loop would return that artefact or nothing, so
    /// such shapes, which concentrate their mass around the mean, give the
    /// mean a / (a + b) without drawing. Shapes that are not positive and
    /// finite give the mean too (0.5 when it is undefined). A loop that
    /// accepts nothing in MAX_ATTEMPTS pairs (x and y both vanish in double
    /// precision for tiny shapes) also ends with the mean.
    static double betaSample(float a, float b);

    /// Acceptance probability below which betaSample takes the mean.
    static constexpr double MIN_ACCEPTANCE = 1e-4;
    /// Pairs of draws tried by betaSample before it settles for the mean.
    static constexpr int MAX_ATTEMPTS = 10000;
};
