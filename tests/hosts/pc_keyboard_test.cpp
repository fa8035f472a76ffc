// The PC keyboard table: what a program reading INT 16h function 00h gets for each key, and that
// both ways of naming a key (USB usage, KeyboardEvent.code) find the same one.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "hosts/common/pc_keyboard.h"

namespace {

using hosts::KeyModifiers;

struct Case {
    const char* code;
    KeyModifiers modifiers;
    std::uint16_t expected;
    const char* why;
};

constexpr KeyModifiers NONE{};
constexpr KeyModifiers SHIFT{.shift = true};
constexpr KeyModifiers CTRL{.ctrl = true};
constexpr KeyModifiers ALT{.alt = true};
constexpr KeyModifiers CAPS{.caps_lock = true};
constexpr KeyModifiers CAPS_SHIFT{.shift = true, .caps_lock = true};
constexpr KeyModifiers NUM{.num_lock = true};
constexpr KeyModifiers NUM_SHIFT{.shift = true, .num_lock = true};

const Case CASES[] = {
    {"KeyA", NONE, 0x1E61, "a letter"},
    {"KeyA", SHIFT, 0x1E41, "shifted"},
    {"KeyA", CAPS, 0x1E41, "caps lock makes it a capital"},
    {"KeyA", CAPS_SHIFT, 0x1E61, "shift undoes caps lock"},
    {"KeyA", CTRL, 0x1E01, "a control character"},
    {"KeyA", ALT, 0x1E00, "Alt gives the scan code alone"},
    {"KeyA", {.ctrl = true, .alt = true}, 0x1E00, "Alt outweighs Ctrl"},
    {"Digit1", CAPS, 0x0231, "caps lock leaves digits alone"},
    {"Digit1", SHIFT, 0x0221, "!"},
    {"Digit1", CTRL, 0, "Ctrl+1 queues nothing"},
    {"Digit2", CTRL, 0x0300, "Ctrl+2 is NUL"},
    {"Comma", NONE, 0x332C, "comma"},
    {"Slash", SHIFT, 0x353F, "question mark"},
    {"Escape", NONE, 0x011B, "Esc, the one key the pages test"},
    {"Enter", CTRL, 0x1C0A, "Ctrl+Enter is LF"},
    {"Tab", SHIFT, 0x0F00, "back tab"},
    {"F1", NONE, 0x3B00, "function keys have character 0"},
    {"F10", ALT, 0x7100, "Alt+F10"},
    {"F11", NONE, 0x8500, "a 101-key-only key, as the enhanced BIOS reports it"},
    {"F12", SHIFT, 0x8800, "Shift+F12"},
    {"PageDown", NONE, 0x5100, "grey PgDn: the E0 becomes 0"},
    {"Delete", NONE, 0x5300, "grey Delete"},
    {"Delete", NUM, 0x5300, "num lock leaves the grey keys alone"},
    {"ArrowUp", CTRL, 0x8D00, "Ctrl+Up"},
    {"Home", ALT, 0x9700, "Alt+grey Home"},
    {"Numpad1", NONE, 0x4F00, "keypad without num lock: End"},
    {"Numpad1", NUM, 0x4F31, "with num lock: the digit"},
    {"Numpad1", NUM_SHIFT, 0x4F00, "shift undoes num lock"},
    {"Numpad1", SHIFT, 0x4F31, "shift alone gives the digit"},
    {"Numpad5", NONE, 0x4C00, "keypad 5 without num lock"},
    {"Numpad7", ALT, 0, "Alt+keypad digits compose; the press queues nothing"},
    {"NumpadDecimal", NUM, 0x532E, "keypad point"},
    {"NumpadEnter", NONE, 0x1C0D, "grey Enter reads as Enter"},
    {"NumpadDivide", NONE, 0x352F, "grey slash reads as slash"},
    {"NumpadMultiply", NONE, 0x372A, "keypad star"},
    {"NumpadSubtract", NUM, 0x4A2D, "keypad minus"},
    {"NumpadAdd", CTRL, 0x9000, "Ctrl+keypad plus"},
    {"ShiftLeft", NONE, 0, "a modifier queues nothing"},
    {"CapsLock", NONE, 0, "nor does a lock"},
};

TEST(PcKeyboard, DeliversWhatTheBiosDelivers) {
    for (const Case& c : CASES) {
        const hosts::PcKey* key = hosts::pc_key_by_code(c.code);
        ASSERT_NE(key, nullptr) << c.code;
        EXPECT_EQ(hosts::bios_key_word(*key, c.modifiers), c.expected) << c.code << ": " << c.why;
    }
}

TEST(PcKeyboard, EveryKeyButModifiersAndPrintScreenReachesAPrompt) {
    std::size_t count = 0;
    const hosts::PcKey* keys = hosts::pc_keys(&count);
    const std::set<std::string> silent = {"ControlLeft", "ControlRight", "ShiftLeft", "ShiftRight", "AltLeft",
                                          "AltRight", "CapsLock", "NumLock", "ScrollLock", "PrintScreen"};
    for (std::size_t i = 0; i < count; ++i) {
        const hosts::PcKey& key = keys[i];
        const std::uint16_t plain = hosts::bios_key_word(key, {});
        if (silent.count(key.code)) {
            EXPECT_EQ(plain, 0) << key.code;
            continue;
        }
        EXPECT_NE(plain, 0) << key.code;
        EXPECT_NE(hosts::bios_key_word(key, {.num_lock = true}), 0) << key.code;
        // Apart from F11 and F12, whose words the enhanced BIOS renumbered, the word carries the
        // key's own scan code, so the program can tell Esc (01h) from the rest.
        if (key.scan_code < 0x57) {
            EXPECT_EQ(plain >> 8, key.scan_code) << key.code;
        }
    }
}

TEST(PcKeyboard, EachKeyIsFoundByItsUsageItsCodeAndItsName) {
    std::size_t count = 0;
    const hosts::PcKey* keys = hosts::pc_keys(&count);
    EXPECT_GE(count, 101u);  // a full PC keyboard but Pause
    std::set<std::pair<int, bool>> scan_codes;
    for (std::size_t i = 0; i < count; ++i) {
        const hosts::PcKey& key = keys[i];
        EXPECT_EQ(hosts::pc_key_by_usb_usage(key.usb_usage), &key) << key.code;
        EXPECT_EQ(hosts::pc_key_by_code(key.code), &key) << key.code;
        EXPECT_EQ(hosts::pc_key_by_name(key.name), &key) << key.code;
        EXPECT_TRUE(scan_codes.insert({key.scan_code, key.e0_prefix}).second) << key.code << ": scan code used twice";
    }
    EXPECT_EQ(hosts::pc_key_by_code("MetaLeft"), nullptr);
    EXPECT_EQ(hosts::pc_key_by_usb_usage(0), nullptr);
    // USB usages of a few keys, which SDL's scan codes equal.
    EXPECT_EQ(hosts::pc_key_by_usb_usage(4)->scan_code, 0x1E);    // A
    EXPECT_EQ(hosts::pc_key_by_usb_usage(41)->scan_code, 0x01);   // Escape
    EXPECT_EQ(hosts::pc_key_by_usb_usage(89)->scan_code, 0x4F);   // keypad 1
    EXPECT_EQ(hosts::pc_key_by_usb_usage(78)->scan_code, 0x51);   // PageDown
}

// Alt+keypad digits: the code goes into the buffer when Alt is let go, with scan code 0.
TEST(PcKeyboard, AltWithKeypadDigitsComposesACharacterCode) {
    const struct {
        std::vector<const char*> typed;
        std::uint16_t queued;
    } cases[] = {
        {{"Numpad6", "Numpad5"}, 0x0041},             // 65: 'A'
        {{"Numpad1", "Numpad3", "Numpad0"}, 0x0082},  // 130: e acute in code page 437
        {{"Numpad3", "Numpad0", "Numpad0"}, 0x002C},  // 300 mod 256
        {{}, 0},                                      // Alt alone queues nothing
        {{"Numpad6", "KeyA"}, 0},                     // another key ends the entry
        {{"KeyA", "Numpad7"}, 0x0007},                // and a new one can begin
    };
    for (const auto& c : cases) {
        hosts::AltKeypadEntry entry;
        for (const char* code : c.typed) {
            const hosts::PcKey* key = hosts::pc_key_by_code(code);
            ASSERT_NE(key, nullptr);
            const bool digit = std::string(code).rfind("Numpad", 0) == 0;
            EXPECT_EQ(hosts::alt_keypad_press(entry, *key), digit) << code;
        }
        EXPECT_EQ(hosts::alt_keypad_release(entry), c.queued);
        EXPECT_EQ(hosts::alt_keypad_release(entry), 0) << "the entry starts afresh";
    }
    hosts::AltKeypadEntry entry;
    EXPECT_FALSE(hosts::alt_keypad_press(entry, *hosts::pc_key_by_code("NumpadDecimal")));
    EXPECT_FALSE(hosts::alt_keypad_press(entry, *hosts::pc_key_by_code("Digit5")));  // the top row does not compose
}

}  // namespace
