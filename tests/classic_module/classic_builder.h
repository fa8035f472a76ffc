// Small classic tracker modules built in memory: 31 samples and a tag, or 15 samples without one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test {

// Collects samples, cells, an order list and header values, then lays them out as the bytes of one
// classic module. The setters return the builder, so calls chain in any order, and nothing is
// encoded until build(). That goes front to back: title, sample headers, order list, tag,
// patterns, sample data. The number of patterns comes from the order list, so a cell's pattern
// must be no higher than the highest one listed.
struct ClassicSample {
    std::vector<std::uint8_t> bytes;  // an even number of them
    int finetune = 0;
    unsigned volume = 64;
    unsigned loop_start = 0, loop_length = 0;  // bytes; a loop of 2 bytes or less is none
    std::string name{};                        // at most 22 bytes
};

struct ClassicCell {
    unsigned period = 0, instrument = 0, effect = 0, param = 0;
};

class ClassicBuilder {
public:
    explicit ClassicBuilder(std::string tag = "M.K.", unsigned channels = 4, unsigned samples = 31)
        : tag_(std::move(tag)), channels_(channels), samples_(samples), infos_(samples) {}

    ClassicBuilder& orders(std::vector<std::uint8_t> list) {
        orders_ = std::move(list);
        return *this;
    }
    ClassicBuilder& sample(unsigned number, ClassicSample s) {  // numbers count from 1
        // Number 0 wraps round and, like a number past the sample count, makes at() throw.
        infos_.at(number - 1) = std::move(s);
        return *this;
    }
    ClassicBuilder& cell(unsigned pattern, unsigned row, unsigned channel, ClassicCell c) {
        // Cells are written in the order added, so a later one replaces an earlier one at the same
        // place.
        cells_.push_back({pattern, row, channel, c});
        return *this;
    }
    ClassicBuilder& title(std::string text) {  // at most 20 bytes; none by default
        title_ = std::move(text);
        return *this;
    }
    ClassicBuilder& restart(std::uint8_t value) {
        restart_ = value;
        return *this;
    }

    std::vector<std::uint8_t> build() const {
        std::vector<std::uint8_t> m(20, 0);
        std::copy(title_.begin(), title_.end(), m.begin());
        for (const ClassicSample& s : infos_) {
            std::vector<std::uint8_t> info(30, 0);
            std::copy(s.name.begin(), s.name.end(), info.begin());
            // Lengths and loops are stored in 2-byte words, high byte first: 100 bytes become 50,
            // written 0, 50.
            const unsigned words = static_cast<unsigned>(s.bytes.size() / 2);
            info[22] = static_cast<std::uint8_t>(words >> 8), info[23] = static_cast<std::uint8_t>(words);
            // A signed nibble: -1 is stored as 0x0F, -8 as 0x08.
            info[24] = static_cast<std::uint8_t>(s.finetune & 0x0F);
            info[25] = static_cast<std::uint8_t>(s.volume);
            // No loop is written as a length of one word, not 0.
            const unsigned ls = s.loop_start / 2, ll = s.loop_length > 2 ? s.loop_length / 2 : 1;
            info[26] = static_cast<std::uint8_t>(ls >> 8), info[27] = static_cast<std::uint8_t>(ls);
            info[28] = static_cast<std::uint8_t>(ll >> 8), info[29] = static_cast<std::uint8_t>(ll);
            m.insert(m.end(), info.begin(), info.end());
        }
        m.push_back(static_cast<std::uint8_t>(orders_.size()));
        m.push_back(restart_);
        unsigned patterns = 0;
        for (unsigned i = 0; i < 128; ++i) {
            const std::uint8_t p = i < orders_.size() ? orders_[i] : 0;
            m.push_back(p);
            // The highest entry plus one: orders 1, 0, 1 give 2 patterns, even if one in between
            // is never listed.
            patterns = std::max(patterns, p + 1u);
        }
        if (samples_ == 31) m.insert(m.end(), tag_.begin(), tag_.end());
        const std::size_t first = m.size();
        m.resize(first + patterns * 64 * channels_ * 4, 0);
        for (const Placed& c : cells_) {
            // With 4 channels, pattern 1, row 5, channel 2 is cell 278, so 1112 bytes in.
            std::uint8_t* b = &m[first + ((c.pattern * 64 + c.row) * channels_ + c.channel) * 4];
            // The instrument is split over two bytes: instrument 18 (0x12) with period 428 (0x1AC)
            // gives 0x11, 0xAC, then 0x2 above the effect.
            b[0] = static_cast<std::uint8_t>((c.cell.instrument & 0xF0) | (c.cell.period >> 8));
            b[1] = static_cast<std::uint8_t>(c.cell.period);
            b[2] = static_cast<std::uint8_t>((c.cell.instrument & 0x0F) << 4 | c.cell.effect);
            b[3] = static_cast<std::uint8_t>(c.cell.param);
        }
        for (const ClassicSample& s : infos_) m.insert(m.end(), s.bytes.begin(), s.bytes.end());
        return m;
    }

private:
    struct Placed {
        unsigned pattern, row, channel;
        ClassicCell cell;
    };
    std::string tag_;
    std::string title_;
    unsigned channels_, samples_;
    std::vector<ClassicSample> infos_;
    std::vector<std::uint8_t> orders_{0};
    std::vector<Placed> cells_;
    std::uint8_t restart_ = 0x7F;
};

}  // namespace test
