// input.cpp - the keyboard and the pointer: what the window thread records from its
// events, and what key(), keyPressed(), mouseX(), mouseY(), mouseButton() and
// mouseClicked() read.
//
// Invariants:
//  - Only the window thread writes a record's Input, one whole field at a time; the
//    built-ins on the main thread only read it, so a value may be one event old but is
//    never torn. The press counts only grow; what keyPressed() and mouseClicked() have
//    handed out of them is the record's InputTaken, which only the main thread touches,
//    so no press is handed out twice or lost.
//  - A record without a window on screen (headless, or one whose window failed) never
//    gets events: its keys stay up and its pointer outside.
#include "runtime/runtime.h"

namespace runtime {

namespace {

// X keysyms that key() reports, and their codes. Letters and digits are ranges: the
// keysyms of "a".."z", "A".."Z" and "0".."9" are their ASCII codes.
struct KeyRow {
    unsigned long keysym;
    int32_t code;
};
constexpr KeyRow keyRows[] = {
    {0x0020, ' '},      // space
    {0xff0d, keyEnter}, // Return
    {0xff8d, keyEnter}, // KP_Enter
    {0xff51, keyLeft},  // Left
    {0xff52, keyUp},    // Up
    {0xff53, keyRight}, // Right
    {0xff54, keyDown},  // Down
    {0xff96, keyLeft},  // KP_Left
    {0xff97, keyUp},    // KP_Up
    {0xff98, keyRight}, // KP_Right
    {0xff99, keyDown},  // KP_Down
};

bool hasWindowOnScreen(const WindowRecord* w) {
    return w && !w->headless && w->alive;
}

} // namespace

int32_t keyCodeOf(unsigned long keysym) {
    if (keysym >= 'a' && keysym <= 'z') return static_cast<int32_t>(keysym);
    if (keysym >= 'A' && keysym <= 'Z') return static_cast<int32_t>(keysym - 'A' + 'a');
    if (keysym >= '0' && keysym <= '9') return static_cast<int32_t>(keysym);
    if (keysym >= 0xffb0 && keysym <= 0xffb9) return static_cast<int32_t>(keysym - 0xffb0 + '0');
    for (const KeyRow& r : keyRows)
        if (r.keysym == keysym) return r.code;
    return -1;
}

void noteKey(WindowRecord* w, unsigned long keysym, bool down) {
    int32_t code = keyCodeOf(keysym);
    if (code < 0) return;
    if (down && !w->input.keys[code]) w->input.keyPresses[code] = w->input.keyPresses[code] + 1;
    w->input.keys[code] = down ? 1 : 0;
}

void noteAllKeysUp(WindowRecord* w) {
    for (volatile uint8_t& k : w->input.keys) k = 0;
}

void notePointer(WindowRecord* w, int32_t cx, int32_t cy, bool inside) {
    int32_t scale = w->scale > 0 ? w->scale : 1; // window pixels are scale x scale blocks
    int32_t x = cx / scale, y = cy / scale;
    if (!inside || cx < 0 || cy < 0 || x >= w->width || y >= w->height) {
        w->input.pointerInside = 0;
        return;
    }
    w->input.pointerX = x;
    w->input.pointerY = y;
    w->input.pointerInside = 1;
}

void noteButton(WindowRecord* w, unsigned button, bool down) {
    int bit = button == 1 ? 1 : button == 3 ? 2 : button == 2 ? 4 : 0;
    if (!bit) return; // the wheel and extra buttons
    if (down && !(w->input.buttons & bit)) w->input.clicks = w->input.clicks + 1;
    w->input.buttons = down ? (w->input.buttons | bit) : (w->input.buttons & ~bit);
}

int32_t keyHeld(const WindowRecord* w, int32_t code) {
    if (!hasWindowOnScreen(w)) return 0;
    if (code == 13) code = keyEnter;
    if (code < 0 || code > 255) return 0;
    return w->input.keys[code];
}

int32_t takeKeyPress(WindowRecord* w, int32_t code) {
    if (!hasWindowOnScreen(w)) return 0;
    if (code == 13) code = keyEnter;
    if (code < 0 || code > 255) return 0;
    if (w->taken.keyPresses[code] == w->input.keyPresses[code]) return 0;
    ++w->taken.keyPresses[code];
    return 1;
}

int32_t takeClick(WindowRecord* w) {
    if (!hasWindowOnScreen(w) || w->taken.clicks == w->input.clicks) return 0;
    ++w->taken.clicks;
    return 1;
}

MouseState mouseState(const WindowRecord* w) {
    if (!hasWindowOnScreen(w)) return {-1, -1, 0};
    const Input& in = w->input;
    int32_t buttons = in.buttons;
    if (!in.pointerInside) return {-1, -1, buttons};
    // Read x, y, then the flag again: a pointer that left in between reads as outside.
    int32_t x = in.pointerX, y = in.pointerY;
    if (!in.pointerInside) return {-1, -1, buttons};
    return {x, y, buttons};
}

} // namespace runtime
