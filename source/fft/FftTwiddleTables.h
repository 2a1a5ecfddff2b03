#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace plenvox::fft
{
/** Number of (cos, sin) entries in the twiddle table for a size from 16 to 32768. */
constexpr int twiddleTableEntries (int size) noexcept  { return size <= 512 ? size / 4 - 1 : size / 8 - 1; }

/** Offset, in entries, of the table for `size` inside the one block that holds all twelve. */
constexpr int twiddleTableOffset (int size) noexcept
{
    int offset = 0;

    for (int n = 16; n < size; n *= 2)
        offset += twiddleTableEntries (n);

    return offset;
}
} // namespace plenvox::fft

/** The twelve twiddle tables of the split-radix FFT, one for each size N = 16, 32, ..., 32768.

    Entry l of the table for size N (l counted from 0) is e^{+iθ} with θ = (l + 1)·2π/N, stored as
    two floats, cosine first: the double-precision value rounded to single precision. The tables
    for N = 16 to 512 hold N/4 - 1 entries (angles up to π/2 - 2π/N); those for N = 1024 to 32768
    hold N/8 - 1 entries (angles below π/4), and the large combining passes complete them by the
    symmetry cos θ = sin (π/2 - θ). √½ is the real part of entry 1 of the size-16 table.

    Threading: the tables live in static storage shared by the whole process. fill() computes them
    once; it may be called from any number of threads at once, and none of the callers returns
    before every entry is written. After that the tables are read-only and any thread may read them
    without synchronisation. The transforms never fill the tables themselves and never test the
    flag: whoever transforms a size of 8 or more calls fill() first (the convolver does so before
    its first transform). Sizes 2 and 4 read no table.
*/
struct FftTwiddleTables
{
    static constexpr int numTables = 12;
    static constexpr int smallestSize = 16;
    static constexpr int largestSize = 32768;

    /** Number of (cos, sin) entries in the table for a size from 16 to 32768. */
    static constexpr int getNumEntries (int size) noexcept  { return plenvox::fft::twiddleTableEntries (size); }

    /** Fills every table once per process; later calls return at once, after one atomic
        load. Thread-safe: a caller that finds the fill running on another thread waits for it
        to finish (about 4000 sine-cosine pairs), so no caller returns before every entry is
        written.
    */
    static void fill() noexcept;

    /** Entry 0 of the table for `size` (16 ... 32768, a power of two) as interleaved
        (cos, sin) floats, or nullptr for any other size.
    */
    static const float* forSize (int size) noexcept;

    /** The table for a size known at compile time. */
    template <int size>
    static const float* get() noexcept
    {
        static_assert (size >= smallestSize && size <= largestSize && (size & (size - 1)) == 0,
                       "twiddle tables exist for the powers of two from 16 to 32768");
        return storage + 2 * entryOffset (size);
    }

    /** √½ as every transform uses it: the real part of entry 1 of the size-16 table. */
    static float sqrtHalf() noexcept     { return storage[2]; }

    /** Offset, in entries, of the table for `size` inside the one block that holds all twelve. */
    static constexpr int entryOffset (int size) noexcept    { return plenvox::fft::twiddleTableOffset (size); }

    static constexpr int totalEntries = plenvox::fft::twiddleTableOffset (2 * largestSize);

private:
    // Zero-initialised static storage: every entry reads zero until the fill has written it.
    alignas (64) static float storage[std::size_t (2 * totalEntries)];
};

/** 0 until every table entry has been written, then 1 for the rest of the process. Stored with
    release order after the last entry, so a thread that loads 1 with acquire order (as fill()
    does on its fast path) sees complete tables.
*/
extern std::atomic<std::uint8_t> twiddleTablesFilled;
