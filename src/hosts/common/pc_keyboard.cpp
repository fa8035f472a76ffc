/*
 * Holds a constant table with one row per key and answers two questions from it: which key an
 * outside identifier means, and which 16-bit word that key puts in the BIOS keyboard buffer. A
 * caller finds a row by USB usage, code or name, then passes it on with the state of the modifiers
 * and locks. Alt with keypad digits takes a second path: presses build up a number in an
 * AltKeypadEntry the caller keeps, and the release of Alt collects it. That entry is the one piece
 * of state that changes between calls.
 */
#include "hosts/common/pc_keyboard.h"

#include <iterator>

namespace hosts {
namespace {

// Scan code in the high byte, character in the low one, as INT 16h returns them in AH and AL:
// word(0x1E, 'a') is 0x1E61.
constexpr std::uint16_t word(std::uint8_t scan, std::uint8_t character) {
    return static_cast<std::uint16_t>(scan << 8 | character);
}
// A key that gives only its scan code, character 0.
constexpr std::uint16_t bare(std::uint8_t scan) { return word(scan, 0); }

using L = LockEffect;

// The IBM BIOS keyboard tables, by set-1 scan code. Columns: plain, Shift, Ctrl, Alt.
// Letters: Ctrl gives the control character, Alt the scan code alone; caps lock swaps the cases.
// Keypad digits: num lock swaps the cursor word and the digit; with Alt they compose a character
// code, which goes into the buffer only when Alt is let go, so a press alone gives nothing.
constexpr PcKey KEYS[] = {
    {41, "Escape", "esc", 0x01, false, L::NONE, word(0x01, 0x1B), word(0x01, 0x1B), word(0x01, 0x1B), bare(0x01)},
    {30, "Digit1", "1", 0x02, false, L::NONE, word(0x02, '1'), word(0x02, '!'), 0, bare(0x78)},
    {31, "Digit2", "2", 0x03, false, L::NONE, word(0x03, '2'), word(0x03, '@'), bare(0x03), bare(0x79)},
    {32, "Digit3", "3", 0x04, false, L::NONE, word(0x04, '3'), word(0x04, '#'), 0, bare(0x7A)},
    {33, "Digit4", "4", 0x05, false, L::NONE, word(0x05, '4'), word(0x05, '$'), 0, bare(0x7B)},
    {34, "Digit5", "5", 0x06, false, L::NONE, word(0x06, '5'), word(0x06, '%'), 0, bare(0x7C)},
    {35, "Digit6", "6", 0x07, false, L::NONE, word(0x07, '6'), word(0x07, '^'), word(0x07, 0x1E), bare(0x7D)},
    {36, "Digit7", "7", 0x08, false, L::NONE, word(0x08, '7'), word(0x08, '&'), 0, bare(0x7E)},
    {37, "Digit8", "8", 0x09, false, L::NONE, word(0x09, '8'), word(0x09, '*'), 0, bare(0x7F)},
    {38, "Digit9", "9", 0x0A, false, L::NONE, word(0x0A, '9'), word(0x0A, '('), 0, bare(0x80)},
    {39, "Digit0", "0", 0x0B, false, L::NONE, word(0x0B, '0'), word(0x0B, ')'), 0, bare(0x81)},
    {45, "Minus", "minus", 0x0C, false, L::NONE, word(0x0C, '-'), word(0x0C, '_'), word(0x0C, 0x1F), bare(0x82)},
    {46, "Equal", "equals", 0x0D, false, L::NONE, word(0x0D, '='), word(0x0D, '+'), 0, bare(0x83)},
    {42, "Backspace", "backspace", 0x0E, false, L::NONE, word(0x0E, 0x08), word(0x0E, 0x08), word(0x0E, 0x7F), bare(0x0E)},
    {43, "Tab", "tab", 0x0F, false, L::NONE, word(0x0F, 0x09), bare(0x0F), bare(0x94), bare(0xA5)},
    {20, "KeyQ", "q", 0x10, false, L::CAPS, word(0x10, 'q'), word(0x10, 'Q'), word(0x10, 0x11), bare(0x10)},
    {26, "KeyW", "w", 0x11, false, L::CAPS, word(0x11, 'w'), word(0x11, 'W'), word(0x11, 0x17), bare(0x11)},
    {8, "KeyE", "e", 0x12, false, L::CAPS, word(0x12, 'e'), word(0x12, 'E'), word(0x12, 0x05), bare(0x12)},
    {21, "KeyR", "r", 0x13, false, L::CAPS, word(0x13, 'r'), word(0x13, 'R'), word(0x13, 0x12), bare(0x13)},
    {23, "KeyT", "t", 0x14, false, L::CAPS, word(0x14, 't'), word(0x14, 'T'), word(0x14, 0x14), bare(0x14)},
    {28, "KeyY", "y", 0x15, false, L::CAPS, word(0x15, 'y'), word(0x15, 'Y'), word(0x15, 0x19), bare(0x15)},
    {24, "KeyU", "u", 0x16, false, L::CAPS, word(0x16, 'u'), word(0x16, 'U'), word(0x16, 0x15), bare(0x16)},
    {12, "KeyI", "i", 0x17, false, L::CAPS, word(0x17, 'i'), word(0x17, 'I'), word(0x17, 0x09), bare(0x17)},
    {18, "KeyO", "o", 0x18, false, L::CAPS, word(0x18, 'o'), word(0x18, 'O'), word(0x18, 0x0F), bare(0x18)},
    {19, "KeyP", "p", 0x19, false, L::CAPS, word(0x19, 'p'), word(0x19, 'P'), word(0x19, 0x10), bare(0x19)},
    {47, "BracketLeft", "lbracket", 0x1A, false, L::NONE, word(0x1A, '['), word(0x1A, '{'), word(0x1A, 0x1B), bare(0x1A)},
    {48, "BracketRight", "rbracket", 0x1B, false, L::NONE, word(0x1B, ']'), word(0x1B, '}'), word(0x1B, 0x1D), bare(0x1B)},
    {40, "Enter", "enter", 0x1C, false, L::NONE, word(0x1C, 0x0D), word(0x1C, 0x0D), word(0x1C, 0x0A), bare(0x1C)},
    {224, "ControlLeft", "lctrl", 0x1D, false, L::NONE, 0, 0, 0, 0},
    {4, "KeyA", "a", 0x1E, false, L::CAPS, word(0x1E, 'a'), word(0x1E, 'A'), word(0x1E, 0x01), bare(0x1E)},
    {22, "KeyS", "s", 0x1F, false, L::CAPS, word(0x1F, 's'), word(0x1F, 'S'), word(0x1F, 0x13), bare(0x1F)},
    {7, "KeyD", "d", 0x20, false, L::CAPS, word(0x20, 'd'), word(0x20, 'D'), word(0x20, 0x04), bare(0x20)},
    {9, "KeyF", "f", 0x21, false, L::CAPS, word(0x21, 'f'), word(0x21, 'F'), word(0x21, 0x06), bare(0x21)},
    {10, "KeyG", "g", 0x22, false, L::CAPS, word(0x22, 'g'), word(0x22, 'G'), word(0x22, 0x07), bare(0x22)},
    {11, "KeyH", "h", 0x23, false, L::CAPS, word(0x23, 'h'), word(0x23, 'H'), word(0x23, 0x08), bare(0x23)},
    {13, "KeyJ", "j", 0x24, false, L::CAPS, word(0x24, 'j'), word(0x24, 'J'), word(0x24, 0x0A), bare(0x24)},
    {14, "KeyK", "k", 0x25, false, L::CAPS, word(0x25, 'k'), word(0x25, 'K'), word(0x25, 0x0B), bare(0x25)},
    {15, "KeyL", "l", 0x26, false, L::CAPS, word(0x26, 'l'), word(0x26, 'L'), word(0x26, 0x0C), bare(0x26)},
    {51, "Semicolon", "semicolon", 0x27, false, L::NONE, word(0x27, ';'), word(0x27, ':'), 0, bare(0x27)},
    {52, "Quote", "quote", 0x28, false, L::NONE, word(0x28, '\''), word(0x28, '"'), 0, bare(0x28)},
    {53, "Backquote", "backquote", 0x29, false, L::NONE, word(0x29, '`'), word(0x29, '~'), 0, bare(0x29)},
    {225, "ShiftLeft", "lshift", 0x2A, false, L::NONE, 0, 0, 0, 0},
    {49, "Backslash", "backslash", 0x2B, false, L::NONE, word(0x2B, '\\'), word(0x2B, '|'), word(0x2B, 0x1C), bare(0x2B)},
    {29, "KeyZ", "z", 0x2C, false, L::CAPS, word(0x2C, 'z'), word(0x2C, 'Z'), word(0x2C, 0x1A), bare(0x2C)},
    {27, "KeyX", "x", 0x2D, false, L::CAPS, word(0x2D, 'x'), word(0x2D, 'X'), word(0x2D, 0x18), bare(0x2D)},
    {6, "KeyC", "c", 0x2E, false, L::CAPS, word(0x2E, 'c'), word(0x2E, 'C'), word(0x2E, 0x03), bare(0x2E)},
    {25, "KeyV", "v", 0x2F, false, L::CAPS, word(0x2F, 'v'), word(0x2F, 'V'), word(0x2F, 0x16), bare(0x2F)},
    {5, "KeyB", "b", 0x30, false, L::CAPS, word(0x30, 'b'), word(0x30, 'B'), word(0x30, 0x02), bare(0x30)},
    {17, "KeyN", "n", 0x31, false, L::CAPS, word(0x31, 'n'), word(0x31, 'N'), word(0x31, 0x0E), bare(0x31)},
    {16, "KeyM", "m", 0x32, false, L::CAPS, word(0x32, 'm'), word(0x32, 'M'), word(0x32, 0x0D), bare(0x32)},
    {54, "Comma", "comma", 0x33, false, L::NONE, word(0x33, ','), word(0x33, '<'), 0, bare(0x33)},
    {55, "Period", "period", 0x34, false, L::NONE, word(0x34, '.'), word(0x34, '>'), 0, bare(0x34)},
    {56, "Slash", "slash", 0x35, false, L::NONE, word(0x35, '/'), word(0x35, '?'), 0, bare(0x35)},
    {229, "ShiftRight", "rshift", 0x36, false, L::NONE, 0, 0, 0, 0},
    {85, "NumpadMultiply", "kpstar", 0x37, false, L::NONE, word(0x37, '*'), word(0x37, '*'), bare(0x96), bare(0x37)},
    {226, "AltLeft", "lalt", 0x38, false, L::NONE, 0, 0, 0, 0},
    {44, "Space", "space", 0x39, false, L::NONE, word(0x39, ' '), word(0x39, ' '), word(0x39, ' '), word(0x39, ' ')},
    {57, "CapsLock", "capslock", 0x3A, false, L::NONE, 0, 0, 0, 0},
    {58, "F1", "f1", 0x3B, false, L::NONE, bare(0x3B), bare(0x54), bare(0x5E), bare(0x68)},
    {59, "F2", "f2", 0x3C, false, L::NONE, bare(0x3C), bare(0x55), bare(0x5F), bare(0x69)},
    {60, "F3", "f3", 0x3D, false, L::NONE, bare(0x3D), bare(0x56), bare(0x60), bare(0x6A)},
    {61, "F4", "f4", 0x3E, false, L::NONE, bare(0x3E), bare(0x57), bare(0x61), bare(0x6B)},
    {62, "F5", "f5", 0x3F, false, L::NONE, bare(0x3F), bare(0x58), bare(0x62), bare(0x6C)},
    {63, "F6", "f6", 0x40, false, L::NONE, bare(0x40), bare(0x59), bare(0x63), bare(0x6D)},
    {64, "F7", "f7", 0x41, false, L::NONE, bare(0x41), bare(0x5A), bare(0x64), bare(0x6E)},
    {65, "F8", "f8", 0x42, false, L::NONE, bare(0x42), bare(0x5B), bare(0x65), bare(0x6F)},
    {66, "F9", "f9", 0x43, false, L::NONE, bare(0x43), bare(0x5C), bare(0x66), bare(0x70)},
    {67, "F10", "f10", 0x44, false, L::NONE, bare(0x44), bare(0x5D), bare(0x67), bare(0x71)},
    {83, "NumLock", "numlock", 0x45, false, L::NONE, 0, 0, 0, 0},
    {71, "ScrollLock", "scrolllock", 0x46, false, L::NONE, 0, 0, 0, 0},
    {95, "Numpad7", "kp7", 0x47, false, L::NUM, bare(0x47), word(0x47, '7'), bare(0x77), 0},
    {96, "Numpad8", "kp8", 0x48, false, L::NUM, bare(0x48), word(0x48, '8'), bare(0x8D), 0},
    {97, "Numpad9", "kp9", 0x49, false, L::NUM, bare(0x49), word(0x49, '9'), bare(0x84), 0},
    {86, "NumpadSubtract", "kpminus", 0x4A, false, L::NONE, word(0x4A, '-'), word(0x4A, '-'), bare(0x8E), bare(0x4A)},
    {92, "Numpad4", "kp4", 0x4B, false, L::NUM, bare(0x4B), word(0x4B, '4'), bare(0x73), 0},
    {93, "Numpad5", "kp5", 0x4C, false, L::NUM, bare(0x4C), word(0x4C, '5'), bare(0x8F), 0},
    {94, "Numpad6", "kp6", 0x4D, false, L::NUM, bare(0x4D), word(0x4D, '6'), bare(0x74), 0},
    {87, "NumpadAdd", "kpplus", 0x4E, false, L::NONE, word(0x4E, '+'), word(0x4E, '+'), bare(0x90), bare(0x4E)},
    {89, "Numpad1", "kp1", 0x4F, false, L::NUM, bare(0x4F), word(0x4F, '1'), bare(0x75), 0},
    {90, "Numpad2", "kp2", 0x50, false, L::NUM, bare(0x50), word(0x50, '2'), bare(0x91), 0},
    {91, "Numpad3", "kp3", 0x51, false, L::NUM, bare(0x51), word(0x51, '3'), bare(0x76), 0},
    {98, "Numpad0", "kp0", 0x52, false, L::NUM, bare(0x52), word(0x52, '0'), bare(0x92), 0},
    {99, "NumpadDecimal", "kpdot", 0x53, false, L::NUM, bare(0x53), word(0x53, '.'), bare(0x93), 0},
    {100, "IntlBackslash", "intlbackslash", 0x56, false, L::NONE, word(0x56, '\\'), word(0x56, '|'), 0, 0},
    {68, "F11", "f11", 0x57, false, L::NONE, bare(0x85), bare(0x87), bare(0x89), bare(0x8B)},
    {69, "F12", "f12", 0x58, false, L::NONE, bare(0x86), bare(0x88), bare(0x8A), bare(0x8C)},
    // The grey keys send E0 first. Function 00h gives the keypad's scan code for the grey Enter
    // and slash, and character 0 for the grey cursor block.
    {88, "NumpadEnter", "kpenter", 0x1C, true, L::NONE, word(0x1C, 0x0D), word(0x1C, 0x0D), word(0x1C, 0x0A), bare(0xA6)},
    {228, "ControlRight", "rctrl", 0x1D, true, L::NONE, 0, 0, 0, 0},
    {84, "NumpadDivide", "kpslash", 0x35, true, L::NONE, word(0x35, '/'), word(0x35, '/'), bare(0x95), bare(0xA4)},
    // Print Screen prints through INT 5 rather than queueing a key; only Ctrl+PrtSc queues one.
    {70, "PrintScreen", "printscreen", 0x37, true, L::NONE, 0, 0, bare(0x72), 0},
    {230, "AltRight", "ralt", 0x38, true, L::NONE, 0, 0, 0, 0},
    {74, "Home", "home", 0x47, true, L::NONE, bare(0x47), bare(0x47), bare(0x77), bare(0x97)},
    {82, "ArrowUp", "up", 0x48, true, L::NONE, bare(0x48), bare(0x48), bare(0x8D), bare(0x98)},
    {75, "PageUp", "pgup", 0x49, true, L::NONE, bare(0x49), bare(0x49), bare(0x84), bare(0x99)},
    {80, "ArrowLeft", "left", 0x4B, true, L::NONE, bare(0x4B), bare(0x4B), bare(0x73), bare(0x9B)},
    {79, "ArrowRight", "right", 0x4D, true, L::NONE, bare(0x4D), bare(0x4D), bare(0x74), bare(0x9D)},
    {77, "End", "end", 0x4F, true, L::NONE, bare(0x4F), bare(0x4F), bare(0x75), bare(0x9F)},
    {81, "ArrowDown", "down", 0x50, true, L::NONE, bare(0x50), bare(0x50), bare(0x91), bare(0xA0)},
    {78, "PageDown", "pgdn", 0x51, true, L::NONE, bare(0x51), bare(0x51), bare(0x76), bare(0xA1)},
    {73, "Insert", "insert", 0x52, true, L::NONE, bare(0x52), bare(0x52), bare(0x92), bare(0xA2)},
    {76, "Delete", "delete", 0x53, true, L::NONE, bare(0x53), bare(0x53), bare(0x93), bare(0xA3)},
    // Pause (E1 1D 45) only halts the BIOS until the next key; it queues nothing, so it is not here.
};

}  // namespace

// Gives the whole table to callers that walk it themselves. The count is written without a test,
// so the pointer must not be null; it comes from the array, so a new row in KEYS needs no change
// here.
const PcKey* pc_keys(std::size_t* count) {
    *count = std::size(KEYS);
    // Constant data that lives as long as the program, as are the rows the lookups return: the
    // caller frees nothing.
    return KEYS;
}

// Returns the first row with this usage, or null for one without a row, such as 72 (Pause). Usages
// tell apart keys that share a scan code: 40 is Enter and 88 the keypad's Enter, both 0x1C.
const PcKey* pc_key_by_usb_usage(unsigned usage) {
    for (const PcKey& key : KEYS)
        if (key.usb_usage == usage) return &key;
    return nullptr;
}

// The strings have the form of the browser's KeyboardEvent.code, which names the physical key
// whatever the user's layout prints on it. The match is exact, so "keya" finds nothing.
const PcKey* pc_key_by_code(std::string_view code) {
    for (const PcKey& key : KEYS)
        if (code == key.code) return &key;
    return nullptr;
}

// Searches the table's short names, a separate set from the codes: "Enter" is found by code and
// "enter" by name, so a caller must know which kind it holds.
const PcKey* pc_key_by_name(std::string_view name) {
    for (const PcKey& key : KEYS)
        if (name == key.name) return &key;
    return nullptr;
}

// A result of 0 means the press queues nothing. Modifier and lock keys have 0 in each column,
// others only in some, such as "1" with Ctrl, so a caller has to test for it before queueing.
std::uint16_t bios_key_word(const PcKey& key, const KeyModifiers& modifiers) {
    // Alt is tested before Ctrl, and Ctrl before Shift, so one column alone is picked:
    // Ctrl+Alt+Delete gives the Alt word, 0xA300. The locks have no say in the Alt and Ctrl
    // columns. Keypad digits give 0 here, as alt_keypad_press handles them.
    if (modifiers.alt) return key.with_alt;
    if (modifiers.ctrl) return key.with_ctrl;
    bool shifted = modifiers.shift;
    // A lock that applies to this key flips Shift rather than setting it, so the two cancel: on
    // "a", caps lock gives 0x1E41, and caps lock with Shift gives 0x1E61 again. Num lock turns
    // keypad 7 from 0x4700 into 0x4737.
    if ((key.lock == LockEffect::CAPS && modifiers.caps_lock) || (key.lock == LockEffect::NUM && modifiers.num_lock))
        shifted = !shifted;
    return shifted ? key.shifted : key.plain;
}

// Adds one key to the number being composed; true means it was a keypad digit. Alt itself is not
// looked at here, so the caller must pass only presses made while it is held.
bool alt_keypad_press(AltKeypadEntry& entry, const PcKey& key) {
    // The Shift column holds the keypad's character whatever num lock says: keypad 7 has 0x4737
    // there, and the low byte is '7'.
    const char digit = static_cast<char>(key.shifted & 0xFF);
    // Both tests are needed: the lock kind keeps out keys off the keypad, and the range keeps out
    // the keypad's point, which has lock NUM too.
    if (key.lock != LockEffect::NUM || digit < '0' || digit > '9') {
        // Another key drops what was typed so far: 6, F1, 5 leaves 5 and not 65. Modifier keys do
        // the same if passed in, Alt included.
        entry.code = -1;
        return false;
    }
    // The first digit starts from 0 in place of -1. Taking the remainder at each step keeps the
    // code within a byte, so long input cannot overflow: 3, 0, 0 goes 3, 30, 300 % 256 = 44.
    entry.code = ((entry.code < 0 ? 0 : entry.code) * 10 + (digit - '0')) % 256;
    return true;
}

// For the moment Alt is let go. The character comes back in the low byte with 0 as its scan code:
// 6 then 5 gives 0x0041, 'A'.
std::uint16_t alt_keypad_release(AltKeypadEntry& entry) {
    const int code = entry.code;
    // Cleared so that the next number starts afresh; a second release in a row gives 0.
    entry.code = -1;
    // 0 stands both for no digits typed and for a code that came to 0, as 2, 5, 6 does (256 %
    // 256); the caller cannot tell them apart.
    return code < 0 ? 0 : static_cast<std::uint16_t>(code);
}

}  // namespace hosts
