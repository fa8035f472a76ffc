// The keys of a PC keyboard (US layout, 102 keys) as a DOS program reading them through the BIOS
// sees them: the set-1 scan code and the character INT 16h function 00h returns, by shift state.
// Each key is found by where it sits, not by what it is labelled: by its USB HID usage ID (SDL's
// SDL_Scancode values are those IDs) or by its W3C KeyboardEvent.code name ("KeyA", "Numpad1").
// Plain data, no library: the window and the browser host share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hosts {

// How the caps or num lock changes a key: it swaps the plain and the shifted word.
enum class LockEffect : std::uint8_t { NONE, CAPS, NUM };

struct PcKey {
    std::uint8_t usb_usage;  // USB HID keyboard page usage ID
    const char* code;        // W3C KeyboardEvent.code
    const char* name;        // a short lower-case name for key scripts ("pgdn", "kp5", "f1")
    std::uint8_t scan_code;  // set-1 make code, without the E0 prefix
    bool e0_prefix;          // one of the grey keys of the 101-key keyboard
    LockEffect lock;
    // The word INT 16h function 00h returns (scan code << 8 | character); 0: the BIOS puts nothing
    // in the buffer for this combination (a modifier, a lock, Ctrl+1). Grey keys come with
    // character 0, as function 00h turns their E0 into 0. Keys only the 101-key keyboard has
    // (F11, F12, Alt+Backspace, Ctrl+Up...) come as the enhanced function 10h reports them: an
    // 84-key BIOS would drop them, and a user expects every key to do what any key does.
    std::uint16_t plain;
    std::uint16_t shifted;
    std::uint16_t with_ctrl;
    std::uint16_t with_alt;
};

struct KeyModifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool caps_lock = false;
    bool num_lock = false;
};

// Every key the table knows (the main block by scan code, then the grey keys); `count` receives
// their number.
const PcKey* pc_keys(std::size_t* count);

// nullptr for a usage or name the table does not know.
const PcKey* pc_key_by_usb_usage(unsigned usage);
const PcKey* pc_key_by_code(std::string_view code);
const PcKey* pc_key_by_name(std::string_view name);

// The word the program reads for this key with these modifiers held: Alt before Ctrl before Shift,
// as the BIOS weighs them. 0: nothing reaches the buffer.
std::uint16_t bios_key_word(const PcKey& key, const KeyModifiers& modifiers);

// Alt held while keypad digits are typed: the BIOS adds up a character code (mod 256) and queues
// it with scan code 0 when Alt is let go. A host keeps one of these per keyboard.
struct AltKeypadEntry {
    int code = -1;  // -1: no digit typed since Alt went down
};

// A key pressed while Alt is held. True when it was a keypad digit, taken into the code (the key
// itself then queues nothing); any other key ends the entry.
bool alt_keypad_press(AltKeypadEntry& entry, const PcKey& key);

// Alt let go: the word to queue (0: no digit was typed), and a fresh entry.
std::uint16_t alt_keypad_release(AltKeypadEntry& entry);

}  // namespace hosts
