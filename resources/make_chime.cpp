// Writes the built-in clip: a 4-second mono 16-bit 22,050 Hz PCM WAVE file, a soft two-note
// bell chime that fades out. Run at build time; the file goes into the program's resources.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// 22050 × 4 = 88200 samples, four seconds of one channel.
constexpr std::uint32_t SAMPLE_RATE = 22050;
constexpr std::uint32_t SAMPLES = SAMPLE_RATE * 4;
constexpr double PI = 3.14159265358979323846;

// Little-endian, as WAVE fields are: 0x1234 goes out as 0x34 then 0x12.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// Low half first, so all four bytes are little-endian.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Copies exactly four characters, so the tag must have at least four.
void putTag(std::vector<std::uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(tag[i]));
    }
}

// Zero before the note starts, so a delayed note can be given a negative time.
double bell(double t, double frequency) {
    if (t < 0) {
        return 0;
    }
    // Inharmonic partials of a small bell, each with its own decay.
    const double partials[][3] = {{1.0, 1.0, 1.6}, {2.76, 0.45, 2.6}, {5.4, 0.25, 4.0}};
    double sum = 0;
    for (const auto& p : partials) {
        sum += p[1] * std::exp(-p[2] * t) * std::sin(2 * PI * frequency * p[0] * t);
    }
    // Linear rise over the first 2.5 ms (t × 400 reaches 1 at t = 0.0025), so the note does not
    // start with a jump.
    const double attack = std::min(1.0, t * 400.0);
    return attack * sum;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_chime OUTPUT.wav\n");
        return 2;
    }
    std::vector<std::uint8_t> out;
    const std::uint32_t dataBytes = SAMPLES * 2;
    putTag(out, "RIFF");
    // The RIFF size counts everything after this field: 36 header bytes plus the data, 36 + 176400
    // = 176436.
    put32(out, 36 + dataBytes);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, 1);  // mono
    put32(out, SAMPLE_RATE);
    // Byte rate 22050 × 2 = 44100, then a block of 2 bytes and 16 bits a sample.
    put32(out, SAMPLE_RATE * 2);
    put16(out, 2);
    put16(out, 16);
    putTag(out, "data");
    put32(out, dataBytes);
    for (std::uint32_t i = 0; i < SAMPLES; ++i) {
        const double t = static_cast<double>(i) / SAMPLE_RATE;
        // Full volume until the last eighth of a second, then linear to zero: at t = 3.95, (4 −
        // 3.95) × 8 = 0.4.
        const double fadeOut = std::min(1.0, (4.0 - t) * 8.0);
        // The second, quieter note starts 0.35 s after the first; the sum is scaled by 0.35 and
        // then clamped to ±1 below.
        const double v = 0.35 * (bell(t, 659.26) + 0.8 * bell(t - 0.35, 987.77)) * fadeOut;
        // Clamping before the 32000 scale keeps every sample within ±32000, inside the int16
        // range.
        const auto sample =
            static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32000));
        put16(out, static_cast<std::uint16_t>(sample));
    }
    std::FILE* file = std::fopen(argv[1], "wb");
    // A failed open, short write or failed close is reported through perror with exit code 1; a
    // usage error exits with 2.
    if (file == nullptr || std::fwrite(out.data(), 1, out.size(), file) != out.size() ||
        std::fclose(file) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
