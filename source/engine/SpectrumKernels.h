#pragma once

namespace plenvox
{
/** The FFT engine's arithmetic on spectra, with vector paths (SSE2, AVX, AVX2 chosen at run
    time) that all give the same bits.

    Spectra enter the multiply-accumulate in a split layout: each group of 16 complex values (32
    floats) holds its 16 real parts and then its 16 imaginary parts, so that a complex product is
    four plain products and two sums on whole registers, with no shuffling. Within a group the
    values are in the order 0 1 8 9, 2 3 10 11, 4 5 12 13, 6 7 14 15: the order in which one shuffle
    per four floats takes them apart, whatever the register width. n (complex values) is a
    multiple of 16 for every engine.

    Threading: none; the functions keep no state.
*/
struct SpectrumKernels
{
    /** The most products one multiplyAccumulate pass takes. */
    static constexpr int maxPairsPerPass = 8;

    /** Interleaved (re, im) pairs to the split layout, in place. */
    static void split (float* data, int n) noexcept;

    /** The split layout back to interleaved (re, im) pairs, in place. */
    static void interleave (float* data, int n) noexcept;

    /** acc (+)= sum over p < count of a[p]·w[p], element by element over n complex values, all in
        the split layout, every pointer 16-byte aligned. The sum replaces acc unless addToAcc is
        set. Each term is added as (re a·re w - im a·im w, im a·re w + re a·im w); every path adds,
        lane by lane, the same terms in the same order.
    */
    static void multiplyAccumulate (float* acc, const float* const* a, const float* const* w, int count, int n, bool addToAcc) noexcept;

    /** Writes (flushTiny (re[k]), flushTiny (im[k])) (im null: 0) as interleaved complex values
        for k < count (a multiple of 4); returns the largest magnitude written.
    */
    static float interleaveFlushed (float* dst, const float* re, const float* im, int count) noexcept;

    /** Overlap-add of one block from the inverse transform in acc (n = 2h complex values):
        out[k] = part (acc[k]) + tail[k] and tail[k] = part (acc[h + k]) for k < h (a multiple of
        4), part being the real part when imaginary is false.
    */
    static void overlapAdd (float* out, float* tail, const float* acc, int h, bool imaginary) noexcept;
};
} // namespace plenvox
