// Small modules built in memory, laid out by the shared module layout.
#pragma once

#include <cstdint>
#include <vector>

#include "player/module.h"

namespace test {

// Builds a complete module image in memory from a few chained calls, so a test states only the
// samples, cells, orders and pans it cares about. The setters keep their values in vectors and can
// be called in any order. build() then writes them at the offsets given by the shared layout and
// appends the sample bytes at the end. It is const and returns a fresh vector, so one builder can
// be built more than once.
struct Sample {
    std::uint32_t data_start = 0;
    std::vector<std::uint8_t> bytes;
    std::uint8_t default_volume = 255;
    std::uint8_t voice_mode = 0;
    std::uint32_t loop_start = 0;
    std::uint32_t loop_end = 0;
    std::uint16_t c4_rate = 8363;
};

// An all-zero cell is an empty one: no note, no instrument and nothing in either effect column.
struct Cell {
    std::uint8_t note = 0, instrument = 0;
    std::uint8_t fx1_command = 0, fx1_param = 0;
    std::uint8_t fx2_command = 0, fx2_param = 0;
};

class ModuleBuilder {
public:
    // Starts with empty cells, pan 7 on each channel and an order list of one entry, pattern 0.
    ModuleBuilder(std::uint8_t type, unsigned channels, unsigned patterns)
        : type_(type),
          channels_(channels),
          patterns_(patterns),
          cells_(patterns * 64 * channels),
          pans_(channels, 7),
          orders_{0} {}

    ModuleBuilder& orders(std::vector<std::uint8_t> list) {
        orders_ = std::move(list);
        return *this;
    }
    // The list needs at least one entry per channel, because build() reads pans_[ch] without a
    // size check.
    ModuleBuilder& pans(std::vector<std::uint8_t> list) {
        pans_ = std::move(list);
        return *this;
    }
    // Cells lie pattern by pattern, then row by row: with 4 channels, pattern 2, row 5, channel 0
    // is element (2 * 64 + 5) * 4 = 532.
    ModuleBuilder& cell(unsigned pattern, unsigned row, unsigned channel, Cell c) {
        cells_[(pattern * 64 + row) * channels_ + channel] = c;
        return *this;
    }
    // Sample header `index` (instrument index + 1).
    ModuleBuilder& sample(unsigned index, Sample s) {
        // A first sample at index 3 also creates slots 0 to 2. Their used_ flags stay false, so
        // build() treats them as unset.
        if (samples_.size() <= index) samples_.resize(index + 1);
        samples_[index] = std::move(s);
        used_.resize(samples_.size());
        used_[index] = true;
        return *this;
    }

    std::vector<std::uint8_t> build() const {
        using namespace player;
        std::vector<std::uint8_t> m(sample_data_offset(channels_, patterns_), 0);
        m[MODULE_TYPE_OFFSET] = type_;
        for (unsigned k = 0; k < SAMPLE_HEADER_COUNT; ++k) {
            std::uint8_t* h = &m[sample_header_offset(k)];
            // Unset headers keep this rate and are otherwise zero.
            write16(h + sample_header::C4_RATE, 8363);
            if (k >= samples_.size() || !used_[k]) continue;
            const Sample& s = samples_[k];
            write24(h + sample_header::LOOP_START, s.loop_start);
            write24(h + sample_header::LOOP_END, s.loop_end);
            write24(h + sample_header::DATA_START, s.data_start);
            // DATA_END is one past the last byte: start 100 with 20 bytes gives 120. data_start
            // does not decide where the bytes lie in the image.
            write24(h + sample_header::DATA_END, s.data_start + static_cast<std::uint32_t>(s.bytes.size()));
            h[sample_header::DEFAULT_VOLUME] = s.default_volume;
            h[sample_header::VOICE_MODE] = s.voice_mode;
            write16(h + sample_header::C4_RATE, s.c4_rate);
        }
        // A short list is padded with ORDER_END; entries beyond ORDER_LIST_SIZE are dropped.
        for (unsigned i = 0; i < ORDER_LIST_SIZE; ++i)
            m[ORDER_LIST_OFFSET + i] = i < orders_.size() ? orders_[i] : ORDER_END;
        m[CHANNELS_MINUS_ONE_OFFSET] = static_cast<std::uint8_t>(channels_ - 1);
        m[PATTERNS_MINUS_ONE_OFFSET] = static_cast<std::uint8_t>(patterns_ - 1);
        for (unsigned ch = 0; ch < channels_; ++ch) m[PAN_TABLE_OFFSET + ch] = pans_[ch];
        for (unsigned p = 0; p < patterns_; ++p) {
            for (unsigned r = 0; r < 64; ++r) {
                for (unsigned ch = 0; ch < channels_; ++ch) {
                    const Cell& c = cells_[(p * 64 + r) * channels_ + ch];
                    std::uint8_t* b = &m[cell_offset(channels_, p, r, ch)];
                    b[pattern_cell::NOTE] = c.note;
                    b[pattern_cell::INSTRUMENT] = c.instrument;
                    b[pattern_cell::FX1_COMMAND] = c.fx1_command;
                    b[pattern_cell::FX1_PARAM] = c.fx1_param;
                    b[pattern_cell::FX2_COMMAND] = c.fx2_command;
                    b[pattern_cell::FX2_PARAM] = c.fx2_param;
                }
            }
        }
        // Sample bytes are packed back to back in index order, with no gap for unset slots.
        for (unsigned k = 0; k < samples_.size(); ++k) {
            if (used_[k]) m.insert(m.end(), samples_[k].bytes.begin(), samples_[k].bytes.end());
        }
        return m;
    }

private:
    std::uint8_t type_;
    unsigned channels_, patterns_;
    std::vector<Cell> cells_;
    std::vector<std::uint8_t> pans_;
    std::vector<std::uint8_t> orders_;
    std::vector<Sample> samples_;
    std::vector<bool> used_;
};

}  // namespace test
