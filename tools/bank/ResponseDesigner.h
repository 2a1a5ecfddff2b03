#pragma once

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

namespace plenvox::bankgen
{
// One response of the bank: where it sits and what it should do.
struct ResponseKey
{
    int bandNumber = 0;   // 1 = high, 2 = middle, 3 = low band
    int frequency = 0;    // nominal frequency in Hz
    std::string type;     // "LE", "B", "MB", "MS", "S", "HE"
    int gainDb = 0;       // -20 ... 20
};

/*  Designs the equaliser responses at 96 kHz.

    Every response is the minimum-phase filter whose magnitude in decibels is the shared colour
    curve plus the type's curve (a bell of given half-gain width in octaves, or a shelf), obtained
    from the target magnitude by the real cepstrum on a fine grid. It is then tapered to end well
    before sample 2000, scaled to a full-scale peak and rounded to 24-bit integers. It starts at
    its first sample, with no silence before it, so that the bands add no latency.

    Tapering smooths the spectrum, which weakens and widens narrow bells at low frequencies. The
    design gain (and, where a bell's width is to be kept, its width) is refined a few times so
    that the tapered response changes its 0 dB sibling by the intended amount; bells that would
    ring past the response's end are widened until they fit.

    Below 240 Hz the bells are second-order peaking shapes, which stay flat towards DC and ring
    briefly, and both their gain and their half-gain width are fitted, measured from 4 Hz up, to
    a table of widths that keeps the four types apart and changes smoothly with the gain.

    The type's amount is the full gain
    where it acts fully, and less at the ends of the range (narrow bells at 30 and 60 Hz, the low
    shelf above 1 kHz, the high shelf below 240 Hz).

    All arithmetic is plain double precision with the deterministic functions of
    DeterministicMath.h, so the 24-bit samples are the same on every machine.
*/
class ResponseDesigner
{
public:
    static constexpr double sampleRate = 96000.0;
    static constexpr int responseLength = 2304;

    ResponseDesigner();

    // The 24-bit samples of one response, its largest magnitude 2^23 - 1.
    // Thread-safe: the designer's tables are read-only after construction.
    std::vector<int32_t> design (const ResponseKey& key) const;

    // Magnitude in dB (of a full-scale-normalised response) at the given frequencies.
    std::vector<double> magnitudeDb (const std::vector<int32_t>& samples,
                                     const std::vector<double>& frequencies) const;

private:
    using Complex = std::complex<double>;

    struct Shape
    {
        std::string type;
        double frequency = 0.0;
        double gainDb = 0.0;
        double widthOctaves = 0.0;
        bool secondOrder = false; // bell of a second-order peaking filter, not a Gaussian in log frequency
    };

    // Frequencies at which responses are measured, with the DFT's cosines and sines at each and
    // the level of the tapered 0 dB response there.
    struct Grid
    {
        std::vector<double> frequencies, cosines, sines, zeroDb;
    };

    struct Measurement
    {
        double effectDb = 0.0;
        double widthOctaves = 0.0;
    };

    std::vector<double> designTapered (const Shape& shape) const;
    std::vector<double> fitGain (Shape& shape, double target, double targetWidth, const Grid& grid) const;
    std::vector<int32_t> designLowBell (const ResponseKey& key) const;
    std::vector<double> spectrumDb (const std::vector<double>& response, const Grid& grid) const;
    Measurement measure (const std::vector<double>& spectrum, const Shape& shape, const Grid& grid) const;
    Grid makeGrid (double lowest, int numPoints) const;
    std::vector<int32_t> finish (const std::vector<double>& tapered) const;
    static double lateEnergyShare (const std::vector<double>& response);
    double shapeErrorDb (const std::vector<double>& response, const Shape& shape, double target) const;

    void fft (std::vector<Complex>& data, bool inverse) const;

    static double colourDb (double frequency);
    static double typeDb (const Shape& shape, double frequency);

    static constexpr int fftOrder = 15;
    static constexpr int fftSize = 1 << fftOrder;

    std::vector<Complex> twiddles;
    std::vector<double> taper;
    Grid audible;   // 20 Hz to 20 kHz
    Grid extended;  // from 4 Hz, where the low band's bells reach below 20 Hz
};
} // namespace plenvox::bankgen
